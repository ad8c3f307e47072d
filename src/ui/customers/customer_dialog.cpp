/*
 * Shows one customer in a form and turns the form back into a record. The customer member is the
 * working copy: it fills the fields at the start, show_customer replaces it, and get_customer
 * writes the field texts into it. Saving passes through accept, which checks the payment terms
 * before the base class closes the dialog. A caller should therefore take the record after an
 * accepted dialog.
 */
#include "ui/customers/customer_dialog.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/payment_terms.h"
#include "i18n/translations.h"
#include "ui/common/dialog_helpers.h"
#include "ui/common/terms_field.h"

CustomerDialog::CustomerDialog(std::optional<Customer> record, QWidget* parent)
    : RecordDialog(parent), translator(get_translator()), customer(record.value_or(Customer{})) {
    init_ui();
    // This comes after init_ui because the fields must exist and hold the record's values before
    // they are remembered as the unchanged state.
    remember_fields();
}

void CustomerDialog::init_ui() {
    // A record without an id is a new customer, which is also what the constructor makes when it
    // is given none.
    setWindowTitle(customer.customer_id ? translator.t(QStringLiteral("edit_customer"))
                                        : translator.t(QStringLiteral("new_customer")));
    setMinimumWidth(500);

    auto* form = new QFormLayout(this);
    company_name_edit =
        make_line_field(this, QStringLiteral("company_name_edit"), customer.company_name);
    contact_person_edit =
        make_line_field(this, QStringLiteral("contact_person_edit"), customer.contact_person);
    phone_edit = make_line_field(this, QStringLiteral("phone_edit"), customer.phone);
    email_edit = make_line_field(this, QStringLiteral("email_edit"), customer.email);
    address_edit = make_text_area(this, QStringLiteral("address_edit"), customer.address, 80);
    tax_number_edit = make_line_field(this, QStringLiteral("tax_number_edit"), customer.tax_number);
    // Empty: the business's default terms apply to the customer's orders.
    payment_terms_edit = make_terms_field(
        this, QStringLiteral("payment_terms_edit"), customer.payment_terms_days,
        translator.t(QStringLiteral("terms_default_applies"), QStringLiteral("Default applies")));
    tags_edit = make_line_field(this, QStringLiteral("tags_edit"), customer.tags);
    notes_edit = make_text_area(this, QStringLiteral("notes_edit"), customer.notes, 100);

    form->addRow(field_label(translator, QStringLiteral("company_name")), company_name_edit);
    form->addRow(field_label(translator, QStringLiteral("contact_person")), contact_person_edit);
    form->addRow(field_label(translator, QStringLiteral("phone")), phone_edit);
    form->addRow(field_label(translator, QStringLiteral("email")), email_edit);
    form->addRow(field_label(translator, QStringLiteral("address")), address_edit);
    form->addRow(
        field_label(translator, QStringLiteral("tax_number"), QStringLiteral("Tax number")),
        tax_number_edit);
    form->addRow(field_label(translator, QStringLiteral("default_payment_terms_days"),
                             QStringLiteral("Default payment terms (days)")),
                 payment_terms_edit);
    form->addRow(field_label(translator, QStringLiteral("tags")), tags_edit);
    form->addRow(field_label(translator, QStringLiteral("notes")), notes_edit);

    add_save_cancel_row(this, translator, form, save_btn, cancel_btn);
}

// Overwrites only what the form shows. Other parts of the record, such as customer_id, keep the
// values they were loaded with, so a save still refers to the same customer. A new field in the
// form needs a line here, in init_ui and in show_customer.
Customer CustomerDialog::get_customer() {
    customer.company_name = company_name_edit->text().trimmed();
    customer.contact_person = contact_person_edit->text().trimmed();
    customer.phone = phone_edit->text().trimmed();
    customer.email = email_edit->text().trimmed();
    customer.address = address_edit->toPlainText().trimmed();
    customer.tax_number = tax_number_edit->text().trimmed();
    // Invalid text would give no days here, the same as an empty field; accept is what keeps the
    // two apart.
    customer.payment_terms_days = kel::terms::parse_field(payment_terms_edit->text()).days;
    customer.tags = tags_edit->text().trimmed();
    customer.notes = notes_edit->toPlainText().trimmed();
    return customer;
}

void CustomerDialog::accept() {
    // This tests only whether the text was accepted, not whether there are days: an empty field
    // passes, while text such as "abc" shows the message box and leaves the dialog open.
    if (!terms_of(this, payment_terms_edit)) {
        return;
    }
    RecordDialog::accept();
}

void CustomerDialog::show_customer(const Customer& stored) {
    // The whole record is replaced, not just the visible texts, so the parts without a field also
    // come from the stored version.
    customer = stored;
    company_name_edit->setText(customer.company_name);
    contact_person_edit->setText(customer.contact_person);
    phone_edit->setText(customer.phone);
    email_edit->setText(customer.email);
    address_edit->setPlainText(customer.address);
    tax_number_edit->setText(customer.tax_number);
    payment_terms_edit->setText(kel::terms::field_text(customer.payment_terms_days));
    tags_edit->setText(customer.tags);
    notes_edit->setPlainText(customer.notes);
    // The stored values become the new unchanged state; without this, Cancel would compare against
    // the texts from before the reload.
    remember_fields();
}
