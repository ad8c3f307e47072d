/*
 * Asks the user what to do when a record was changed or deleted on another desk before their own
 * save or deletion. Each ask_about_conflict overload picks the record's name and has fields_of
 * turn the stored and the own record into pairs of display texts. ask then builds the message with
 * main_text and the comparison with detail_text, shows the box and translates the pressed button
 * into a ConflictAnswer. Nothing is written to the book here: carrying out the answer is up to the
 * caller.
 */
#include "ui/common/conflict_box.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "i18n/translations.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/conflict.h"
#include "storage/customer_store.h"
#include "ui/common/message_box.h"

namespace kel::ui {
namespace {

using kel::storage::Conflict;

// One field of the record: its label key (with the English text), the stored value and this
// desk's value, each as the user reads it.
struct FieldValues {
    QString key;
    QString english;
    QString stored;
    QString mine;
};

// A missing date reads as empty text, so a date set on one desk only shows up as a difference.
QString date_text(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QString();
}

QString number_text(double value) {
    // Fifteen significant digits drop the noise of binary fractions: 0.1 + 0.2 reads "0.3" and not
    // "0.30000000000000004", so it is not reported as differing from 0.3. Trailing zeros go too,
    // and 12.50 reads "12.5".
    return QString::number(value, 'g', 15);
}

// No terms and terms of zero days stay apart: the first reads as empty text, the second as "0".
QString days_text(const std::optional<int>& days) {
    return days ? QString::number(*days) : QString();
}

// A value in the detail: a pasted letter is shown by its start.
QString shown(const QString& value) {
    return kel::cut_text(value, kel::kCellChars);
}

// An order holds only the customer's id, so the name is looked up in the book. Id 0 stands for no
// customer and reads as empty text. If 42 is not found, or the lookup throws, the text is "42".
QString customer_name(kel::storage::Book& book, long long customer_id) {
    if (customer_id == 0) {
        return QString();
    }
    // The lookup may fail for reasons that have nothing to do with the conflict, and the user must
    // still get the question.
    try {
        if (const std::optional<Customer> customer = book.customers().find(customer_id)) {
            return customer->company_name;
        }
    } catch (const std::exception&) {
        // The key stands in for a name the book cannot give now.
    }
    return QString::number(customer_id);
}

// The only one of these overloads that needs the book, for the customers' names. The list's order
// is the order in which the detail shows the fields.
QList<FieldValues> fields_of(kel::storage::Book& book, const std::optional<Order>& stored,
                             const Order& mine) {
    // A default record takes the place of a stored one that is gone. It is a named local because
    // `s` refers to it until the list is built.
    const Order none;
    const Order& s = stored ? *stored : none;
    // The customer is looked up for the stored side only when there is a stored order, which
    // spares the book a useless query.
    return {
        {QStringLiteral("created_date"), QStringLiteral("Created Date"), date_text(s.created_date),
         date_text(mine.created_date)},
        {QStringLiteral("customer"), QStringLiteral("Customer"),
         stored ? customer_name(book, s.customer_id) : QString(),
         customer_name(book, mine.customer_id)},
        {QStringLiteral("currency"), QStringLiteral("Currency"), s.currency, mine.currency},
        {QStringLiteral("status"), QStringLiteral("Status"), s.status, mine.status},
        {QStringLiteral("eta_date"), QStringLiteral("Expected Delivery"), date_text(s.eta_date),
         date_text(mine.eta_date)},
        {QStringLiteral("probability"), QStringLiteral("Probability (%)"),
         number_text(s.probability), number_text(mine.probability)},
        {QStringLiteral("payment_terms_days"), QStringLiteral("Payment terms (days)"),
         days_text(s.payment_terms_days), days_text(mine.payment_terms_days)},
        {QStringLiteral("customer_reference"), QStringLiteral("Customer's reference"),
         s.customer_reference, mine.customer_reference},
        {QStringLiteral("notes"), QStringLiteral("Notes"), s.notes, mine.notes},
    };
}

// An order line carries its shown values itself, so no lookup is needed. As with orders, a missing
// stored line is replaced by a default one.
QList<FieldValues> fields_of(const std::optional<OrderItem>& stored, const OrderItem& mine) {
    const OrderItem none;
    const OrderItem& s = stored ? *stored : none;
    return {
        {QStringLiteral("item_name"), QStringLiteral("Item Name"), s.item_name, mine.item_name},
        {QStringLiteral("unit"), QStringLiteral("Unit"), s.unit, mine.unit},
        {QStringLiteral("quantity"), QStringLiteral("Quantity"), number_text(s.quantity),
         number_text(mine.quantity)},
        {QStringLiteral("delivered_qty"), QStringLiteral("Delivered Qty"),
         number_text(s.delivered_qty), number_text(mine.delivered_qty)},
        {QStringLiteral("price"), QStringLiteral("Price"), number_text(s.price),
         number_text(mine.price)},
        {QStringLiteral("discount"), QStringLiteral("Discount"), number_text(s.discount_percent),
         number_text(mine.discount_percent)},
        {QStringLiteral("tax"), QStringLiteral("Tax (%)"), number_text(s.tax_percent),
         number_text(mine.tax_percent)},
    };
}

// A field that is left out of this list can differ without the user seeing it in the detail, so a
// new field of a customer that can be edited belongs here too.
QList<FieldValues> fields_of(const std::optional<Customer>& stored, const Customer& mine) {
    const Customer none;
    const Customer& s = stored ? *stored : none;
    return {
        {QStringLiteral("company_name"), QStringLiteral("Company Name"), s.company_name,
         mine.company_name},
        {QStringLiteral("contact_person"), QStringLiteral("Contact Person"), s.contact_person,
         mine.contact_person},
        {QStringLiteral("phone"), QStringLiteral("Phone"), s.phone, mine.phone},
        {QStringLiteral("email"), QStringLiteral("Email"), s.email, mine.email},
        {QStringLiteral("address"), QStringLiteral("Address"), s.address, mine.address},
        {QStringLiteral("tax_number"), QStringLiteral("Tax number"), s.tax_number, mine.tax_number},
        {QStringLiteral("default_payment_terms_days"),
         QStringLiteral("Default payment terms (days)"), days_text(s.payment_terms_days),
         days_text(mine.payment_terms_days)},
        {QStringLiteral("tags"), QStringLiteral("Tags"), s.tags, mine.tags},
        {QStringLiteral("notes"), QStringLiteral("Notes"), s.notes, mine.notes},
    };
}

QList<FieldValues> fields_of(const std::optional<Product>& stored, const Product& mine) {
    const Product none;
    const Product& s = stored ? *stored : none;
    const Translator& tr = get_translator();
    // The flag is shown as a translated word, since a bare true or false would mean little to the
    // user.
    const auto state = [&tr](bool archived) {
        return archived ? tr.t(QStringLiteral("product_archived"), QStringLiteral("Archived"))
                        : tr.t(QStringLiteral("product_active"), QStringLiteral("Active"));
    };
    // The state stays empty without a stored product; the default record would otherwise claim a
    // state for something that no longer exists.
    return {
        {QStringLiteral("product_code"), QStringLiteral("Code"), s.code, mine.code},
        {QStringLiteral("product_name"), QStringLiteral("Name"), s.name, mine.name},
        {QStringLiteral("unit"), QStringLiteral("Unit"), s.unit, mine.unit},
        {QStringLiteral("price"), QStringLiteral("Price"), number_text(s.price),
         number_text(mine.price)},
        {QStringLiteral("currency"), QStringLiteral("Currency"), s.currency, mine.currency},
        {QStringLiteral("tax"), QStringLiteral("Tax (%)"), number_text(s.tax_percent),
         number_text(mine.tax_percent)},
        {QStringLiteral("product_state"), QStringLiteral("State"),
         stored ? state(s.archived) : QString(), state(mine.archived)},
        {QStringLiteral("notes"), QStringLiteral("Notes"), s.notes, mine.notes},
    };
}

// The detail: for a deleted record that it was deleted; otherwise each field, the stored value
// beside this desk's, the differing fields first.
QString detail_text(const Translator& tr, const Conflict& conflict,
                    const QList<FieldValues>& fields, ConflictAction action) {
    // With the record gone there is nothing to compare, so `fields` is not looked at.
    if (conflict.gone()) {
        return tr.t(QStringLiteral("conflict_deleted_detail"),
                    QStringLiteral("It was deleted on another desk."));
    }
    // On a save, the own values are those in the form. On a deletion there is no form, and they
    // are the values the record had when the user chose it, so the wording changes with the
    // action.
    const QString differs =
        action == ConflictAction::Save
            ? tr.t(QStringLiteral("conflict_field_differs"),
                   QStringLiteral("{field}: stored \"{stored}\", in your form \"{mine}\""))
            : tr.t(QStringLiteral("conflict_field_differs_seen"),
                   QStringLiteral("{field}: stored \"{stored}\", when you chose it \"{mine}\""));
    const QString same =
        tr.t(QStringLiteral("conflict_field_same"), QStringLiteral("{field}: \"{value}\" on both"));
    QStringList changed;
    QStringList kept;
    for (const FieldValues& field : fields) {
        const QString label = tr.t(field.key, field.english);
        // The full texts are compared, before shown cuts them. Two long notes that differ only
        // near the end are therefore listed as differing even if their visible beginnings are
        // alike.
        if (field.stored != field.mine) {
            // replace works in place, so each field starts from a fresh copy of the pattern. A
            // price stored as 12 with 10 in the form gives: Price: stored "12", in your form "10".
            changed << QString(differs)
                           .replace(QStringLiteral("{field}"), label)
                           .replace(QStringLiteral("{stored}"), shown(field.stored))
                           .replace(QStringLiteral("{mine}"), shown(field.mine));
        } else {
            kept << QString(same)
                        .replace(QStringLiteral("{field}"), label)
                        .replace(QStringLiteral("{value}"), shown(field.stored));
        }
    }
    // Both groups keep the order of fields_of. If only the price and the notes of a product
    // differ, the lines run Price, Notes, Code, Name, Unit and so on.
    return (changed + kept).join(QLatin1Char('\n'));
}

// Builds the phrase that opens the message, such as: The product "Bolt". The name is cut by shown,
// so a very long one cannot swell the sentence.
QString record_name(const Translator& tr, const Conflict& conflict, const QString& name) {
    switch (conflict.kind()) {
        case Conflict::Kind::Order:
            return tr.t(QStringLiteral("conflict_order_named"), QStringLiteral("Order {number}"))
                .replace(QStringLiteral("{number}"), shown(name));
        case Conflict::Kind::Line:
            return tr
                .t(QStringLiteral("conflict_line_named"), QStringLiteral("The line \"{name}\""))
                .replace(QStringLiteral("{name}"), shown(name));
        case Conflict::Kind::Product:
            return tr
                .t(QStringLiteral("conflict_product_named"),
                   QStringLiteral("The product \"{name}\""))
                .replace(QStringLiteral("{name}"), shown(name));
        case Conflict::Kind::Customer:
            // Customers take the return after the switch, which also gives the function a result
            // on every path. Without a default label, a compiler can warn when a new kind is not
            // handled here.
            break;
    }
    return tr
        .t(QStringLiteral("conflict_customer_named"), QStringLiteral("The customer \"{name}\""))
        .replace(QStringLiteral("{name}"), shown(name));
}

// Builds paragraphs that are joined by blank lines: first what happened, then what each choice
// does. The choices described must match the buttons that ask offers.
QString main_text(const Translator& tr, const Conflict& conflict, const QString& name,
                  ConflictAction action) {
    const QString record = record_name(tr, conflict, name);
    QStringList parts;
    // A deleted record returns early: there is no last change to report, and the text names no
    // overwriting because ask leaves that button out.
    if (conflict.gone()) {
        parts << tr.t(QStringLiteral("conflict_deleted"),
                      QStringLiteral("{record} was deleted on another desk after you opened it."))
                     .replace(QStringLiteral("{record}"), record);
        parts << (action == ConflictAction::Save
                      ? tr.t(QStringLiteral("conflict_choice_gone_save"),
                             QStringLiteral("Reload shows the book as it is now; Cancel takes "
                                            "you back to your form."))
                      : tr.t(QStringLiteral("conflict_choice_gone_delete"),
                             QStringLiteral("Reload shows the book as it is now.")));
        return parts.join(QStringLiteral("\n\n"));
    }
    parts << tr.t(QStringLiteral("conflict_changed"),
                  QStringLiteral("{record} was changed on another desk after you opened it."))
                 .replace(QStringLiteral("{record}"), record);
    // The moment in the clerk's local time; who, only when the book names someone.
    if (conflict.changed_at()) {
        const QString when =
            conflict.changed_at()->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!conflict.changed_by().isEmpty()) {
            // Added to the last paragraph and not as a new part, so that the time stands in the
            // same paragraph as the change it belongs to.
            parts.last() += QLatin1Char(' ') +
                            tr.t(QStringLiteral("conflict_changed_by_at"),
                                 QStringLiteral("The last change was made by {who} at {when}."))
                                .replace(QStringLiteral("{who}"), shown(conflict.changed_by()))
                                .replace(QStringLiteral("{when}"), when);
        } else {
            parts.last() +=
                QLatin1Char(' ') + tr.t(QStringLiteral("conflict_changed_at"),
                                        QStringLiteral("The last change was made at {when}."))
                                       .replace(QStringLiteral("{when}"), when);
        }
    }
    // The middle choice is named Overwrite for a save and Delete Anyway for a deletion, the same
    // words that ask puts on the button.
    parts << (action == ConflictAction::Save
                  ? tr.t(QStringLiteral("conflict_choice_save"),
                         QStringLiteral("Reload shows the stored version and drops your changes; "
                                        "Overwrite saves your values over it; Cancel takes you "
                                        "back to your form."))
                  : tr.t(QStringLiteral("conflict_choice_delete"),
                         QStringLiteral("Reload shows the stored version; Delete Anyway deletes "
                                        "it as it is now; Cancel leaves it.")));
    return parts.join(QStringLiteral("\n\n"));
}

// Uses standard buttons under labels of its own: Reset stands for Reload, and Save stands for
// Overwrite or Delete Anyway. Code that reads the answer must go by these roles and not by the
// usual meaning of the buttons.
ConflictAnswer ask(QWidget* parent, const Conflict& conflict, const QString& name,
                   const QList<FieldValues>& fields, ConflictAction action) {
    const Translator& tr = get_translator();
    QMessageBox::StandardButtons buttons = QMessageBox::Reset | QMessageBox::Cancel;
    // Only a record that still exists can be overwritten or deleted, so the button is added just
    // for that case.
    if (!conflict.gone()) {
        buttons |= QMessageBox::Save;
    }
    const QString overwrite =
        action == ConflictAction::Save
            ? tr.t(QStringLiteral("overwrite"), QStringLiteral("Overwrite"))
            : tr.t(QStringLiteral("delete_anyway"), QStringLiteral("Delete Anyway"));
    const QMessageBox::StandardButton answer = MessageBox::warning_question_with_detail(
        parent,
        tr.t(QStringLiteral("changed_on_another_desk"), QStringLiteral("Changed on Another Desk")),
        main_text(tr, conflict, name, action), detail_text(tr, conflict, fields, action), buttons,
        QMessageBox::Cancel,
        {{QMessageBox::Reset, tr.t(QStringLiteral("reload"), QStringLiteral("Reload"))},
         {QMessageBox::Save, overwrite},
         {QMessageBox::Cancel, tr.t(QStringLiteral("cancel"), QStringLiteral("Cancel"))}});
    if (answer == QMessageBox::Reset) {
        return ConflictAnswer::Reload;
    }
    // Overwriting is never taken for a record that is gone, whatever was pressed.
    if (answer == QMessageBox::Save && buttons.testFlag(QMessageBox::Save)) {
        return ConflictAnswer::Overwrite;
    }
    // Whatever else the box returns counts as Cancel, the one answer that changes nothing.
    return ConflictAnswer::Cancel;
}

}  // namespace

ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book& book,
                                  const Conflict& conflict, const Order& mine,
                                  ConflictAction action) {
    // The stored number comes first, since it names the order as the book has it now. The own copy
    // supplies it when the conflict holds no stored order.
    const QString number =
        conflict.stored_order() ? conflict.stored_order()->order_number : mine.order_number;
    return ask(parent, conflict, number, fields_of(book, conflict.stored_order(), mine), action);
}

// The book is taken but not used, which lets callers ask about a line in the same way as about an
// order.
ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book&, const Conflict& conflict,
                                  const OrderItem& mine, ConflictAction action) {
    const QString name =
        conflict.stored_line() ? conflict.stored_line()->item_name : mine.item_name;
    return ask(parent, conflict, name, fields_of(conflict.stored_line(), mine), action);
}

ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book&, const Conflict& conflict,
                                  const Customer& mine, ConflictAction action) {
    // The name is chosen as for orders: stored first, own copy if there is none.
    const QString name =
        conflict.stored_customer() ? conflict.stored_customer()->company_name : mine.company_name;
    return ask(parent, conflict, name, fields_of(conflict.stored_customer(), mine), action);
}

ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book&, const Conflict& conflict,
                                  const Product& mine, ConflictAction action) {
    // If another desk renamed "Bolt" to "Bolt M8", the message speaks of "Bolt M8", and the detail
    // lists both names among the differing fields.
    const QString name = conflict.stored_product() ? conflict.stored_product()->name : mine.name;
    return ask(parent, conflict, name, fields_of(conflict.stored_product(), mine), action);
}

}  // namespace kel::ui
