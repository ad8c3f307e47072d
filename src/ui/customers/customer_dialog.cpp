#include "ui/customers/customer_dialog.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "i18n/translations.h"
#include "ui/common/dialog_helpers.h"

CustomerDialog::CustomerDialog(std::optional<Customer> record, QWidget* parent)
    : RecordDialog(parent), translator(get_translator()), customer(record.value_or(Customer{})) {
    init_ui();
    remember_fields();
}

void CustomerDialog::init_ui() {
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
    tags_edit = make_line_field(this, QStringLiteral("tags_edit"), customer.tags);
    notes_edit = make_text_area(this, QStringLiteral("notes_edit"), customer.notes, 100);

    form->addRow(field_label(translator, QStringLiteral("company_name")), company_name_edit);
    form->addRow(field_label(translator, QStringLiteral("contact_person")), contact_person_edit);
    form->addRow(field_label(translator, QStringLiteral("phone")), phone_edit);
    form->addRow(field_label(translator, QStringLiteral("email")), email_edit);
    form->addRow(field_label(translator, QStringLiteral("address")), address_edit);
    form->addRow(field_label(translator, QStringLiteral("tags")), tags_edit);
    form->addRow(field_label(translator, QStringLiteral("notes")), notes_edit);

    add_save_cancel_row(this, translator, form, save_btn, cancel_btn);
}

Customer CustomerDialog::get_customer() {
    customer.company_name = company_name_edit->text().trimmed();
    customer.contact_person = contact_person_edit->text().trimmed();
    customer.phone = phone_edit->text().trimmed();
    customer.email = email_edit->text().trimmed();
    customer.address = address_edit->toPlainText().trimmed();
    customer.tags = tags_edit->text().trimmed();
    customer.notes = notes_edit->toPlainText().trimmed();
    return customer;
}

void CustomerDialog::show_customer(const Customer& stored) {
    customer = stored;
    company_name_edit->setText(customer.company_name);
    contact_person_edit->setText(customer.contact_person);
    phone_edit->setText(customer.phone);
    email_edit->setText(customer.email);
    address_edit->setPlainText(customer.address);
    tags_edit->setText(customer.tags);
    notes_edit->setPlainText(customer.notes);
    remember_fields();
}
