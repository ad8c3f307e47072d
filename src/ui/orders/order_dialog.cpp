/*
 * Edits one order: widgets are filled from the member `order`, checked by validate() and accept(),
 * and read back into the same member by get_order(). A new order, recognised by its missing
 * order_id, also reserves a number and follows the payment terms of the chosen customer until the
 * user types other terms. show_order() refills an open form from another copy of the order. Both
 * ways of filling end with remember_fields(), after the last widget has its value. Customer names
 * come from a small list model of their own, defined between the dialog's methods.
 */
#include "ui/orders/order_dialog.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/payment_terms.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "ui/common/dialog_helpers.h"
#include "ui/common/message_box.h"
#include "ui/common/terms_field.h"

namespace {
Q_LOGGING_CATEGORY(lcOrderDialog, "ui.order_dialog")

// A date field with a calendar, in the stored form of dates.
QDateEdit* make_date_edit(QWidget* parent, const QString& name, const QDate& date) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(date);
    return edit;
}

// A fixed choice showing `current`, or the first entry when `current` is not one of them.
QComboBox* make_choice(QWidget* parent, const QString& name, const QStringList& entries,
                       const QString& current) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(entries);
    // An unknown value gives indexOf() -1, and max(0, -1) picks entry 0, so a non-empty list never
    // leaves the combo without a selection.
    combo->setCurrentIndex(std::max<qsizetype>(0, entries.indexOf(current)));
    return combo;
}
}  // namespace

OrderDialog::OrderDialog(kel::storage::Book& book_of_orders, std::optional<Order> existing,
                         QWidget* parent)
    : RecordDialog(parent),
      book(book_of_orders),
      translator(get_translator()),
      order(existing.value_or(Order{})) {
    // Reserving comes before init_ui(), which shows a number row for a new order only if
    // reserved_number is filled.
    if (!order.order_id) {
        reserve_number();
    }
    init_ui();
    // Must stay last: by now the fields also hold what init_ui() filled in by itself, such as
    // today's date or the customer's terms, and these belong to the starting state.
    remember_fields();
}

void OrderDialog::reserve_number() {
    try {
        reserved_number = book.orders().reserve_order_number();
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        kel::log::error(lcOrderDialog,
                        QStringLiteral("Error reserving order number: %1").arg(error));
        // Left empty, it makes init_ui() skip the number row and validate() refuse the new order,
        // while the dialog still opens.
        reserved_number.clear();
        // Shown over the parent, because the constructor is still running and the dialog is not
        // yet on screen.
        MessageBox::warning(parentWidget(),
                            translator.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                            translator.t(QStringLiteral("could_not_reserve_order_number"),
                                         QStringLiteral("Could not reserve order number")) +
                                QStringLiteral(": ") + error);
    }
}

void OrderDialog::init_ui() {
    setWindowTitle(order.order_id ? translator.t(QStringLiteral("edit_order"))
                                  : translator.t(QStringLiteral("new_order")));
    setMinimumWidth(600);
    setStyleSheet(parentWidget() != nullptr ? parentWidget()->styleSheet() : QString());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    // The number: the stored one, or the proposed one in bold; no row when none
    // was proposed.
    if (order.order_id) {
        number_label = new QLabel(order.order_number, this);
    } else if (!reserved_number.isEmpty()) {
        number_label = new QLabel(reserved_number, this);
        number_label->setStyleSheet(QStringLiteral("font-weight: bold; color: #007acc;"));
    }
    if (number_label != nullptr) {
        number_label->setObjectName(QStringLiteral("number_label"));
        // Keeps markup characters in a stored number from being rendered as rich text.
        number_label->setTextFormat(Qt::PlainText);
        form->addRow(field_label(translator, QStringLiteral("order_number")), number_label);
    }

    // Who changed the stored order last, when the book says (a server book names the login).
    changed_by_label = new QLabel(this);
    changed_by_label->setObjectName(QStringLiteral("changed_by_label"));
    changed_by_label->setTextFormat(Qt::PlainText);
    changed_by_label->setStyleSheet(QStringLiteral("color: #666666;"));
    // Added without a label, so the row spans both columns of the form.
    form->addRow(changed_by_label);
    show_changed_by();

    // A date field cannot be empty, so a missing date is shown as today's.
    date_edit = make_date_edit(this, QStringLiteral("date_edit"),
                               order.created_date.value_or(QDate::currentDate()));
    form->addRow(field_label(translator, QStringLiteral("created_date")), date_edit);

    customer_combo = new QComboBox(this);
    customer_combo->setObjectName(QStringLiteral("customer_combo"));
    // Sized for a long company name without measuring every name on the list.
    customer_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    customer_combo->setMinimumContentsLength(32);
    // Every entry is one line of text: the list lays out thousands of them without measuring.
    if (auto* list = qobject_cast<QListView*>(customer_combo->view())) {
        list->setUniformItemSizes(true);
    }
    // Selects an entry before any signal is connected, which is why take_customer_terms() is
    // called once by hand further down.
    load_customers();
    form->addRow(field_label(translator, QStringLiteral("customer")), customer_combo);

    currency_combo =
        make_choice(this, QStringLiteral("currency_combo"), CURRENCIES, order.currency);
    form->addRow(field_label(translator, QStringLiteral("currency")), currency_combo);

    status_combo = make_choice(this, QStringLiteral("status_combo"), ORDER_STATUSES, order.status);
    form->addRow(field_label(translator, QStringLiteral("status")), status_combo);

    eta_edit = make_date_edit(this, QStringLiteral("eta_edit"),
                              order.eta_date.value_or(QDate::currentDate()));
    form->addRow(field_label(translator, QStringLiteral("eta_date")), eta_edit);

    probability_spin =
        make_spin(this, QStringLiteral("probability_spin"), 0.0, 100.0, order.probability);
    form->addRow(field_label(translator, QStringLiteral("probability")), probability_spin);

    // Empty: the customer's default terms apply, else the business's.
    payment_terms_edit = make_terms_field(
        this, QStringLiteral("payment_terms_edit"), order.payment_terms_days,
        translator.t(QStringLiteral("terms_default_applies"), QStringLiteral("Default applies")));
    form->addRow(field_label(translator, QStringLiteral("payment_terms_days"),
                             QStringLiteral("Payment terms (days)")),
                 payment_terms_edit);

    reference_edit = new QLineEdit(this);
    reference_edit->setObjectName(QStringLiteral("reference_edit"));
    show_reference();
    form->addRow(field_label(translator, QStringLiteral("customer_reference"),
                             QStringLiteral("Customer's reference")),
                 reference_edit);

    notes_edit = make_text_area(this, QStringLiteral("notes_edit"), order.notes, 100);
    form->addRow(field_label(translator, QStringLiteral("notes")), notes_edit);

    add_save_cancel_row(this, translator, layout, save_btn, cancel_btn);

    // Only a new order follows its customer's terms. In a stored order, changing the customer must
    // leave the agreed terms as they are.
    if (!order.order_id) {
        take_customer_terms();
        connect(customer_combo, &QComboBox::currentIndexChanged, this,
                &OrderDialog::take_customer_terms);
    }
}

void OrderDialog::show_reference() {
    // A longer reference stored by another program is shown and kept whole (a line edit would
    // cut it to its limit); it cannot grow.
    reference_edit->setMaxLength(static_cast<int>(
        std::max<qsizetype>(kCustomerReferenceChars, order.customer_reference.size())));
    reference_edit->setText(order.customer_reference);
}

void OrderDialog::take_customer_terms() {
    // customer_terms_ holds the text this method filled in last. If the field differs from it, the
    // user has typed something, and that stays. For example, terms of 30 days filled in for one
    // customer give way to the next customer's 14, but a typed 45 survives the change.
    if (payment_terms_edit->text() != customer_terms_) {
        return;
    }
    // Stays empty when no customer is chosen, the customer is not found, has no terms of its own,
    // or the read fails. The field then gets the text for "no terms" instead of keeping the
    // previous customer's.
    std::optional<int> days;
    const long long customer_id = customer_combo->currentData().toLongLong();
    if (customer_id != 0) {
        try {
            if (const std::optional<Customer> customer = book.customers().find(customer_id)) {
                days = customer->payment_terms_days;
            }
        } catch (const std::exception& e) {
            kel::log::error(lcOrderDialog, QStringLiteral("Error reading the customer's payment "
                                                          "terms: %1")
                                               .arg(QString::fromUtf8(e.what())));
        }
    }
    // The remembered text and the field are set together; if they drifted apart, the next change
    // of customer would take the filled-in terms for typed ones.
    customer_terms_ = kel::terms::field_text(days);
    payment_terms_edit->setText(customer_terms_);
}

namespace {

// The customers to choose from: the name shown, the key as the entry's data.
class CustomerChoiceModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    void set_customers(std::vector<std::pair<qlonglong, QString>> customers) {
        // The whole list is swapped between the two reset calls, so attached views drop their old
        // indexes and read the new rows once.
        beginResetModel();
        customers_ = std::move(customers);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat list has rows only under the invalid root index; a valid parent is an entry, and
        // entries have no children.
        return parent.isValid() ? 0 : static_cast<int>(customers_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        const auto& [id, name] = customers_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            // A pasted letter as a company name is shown by its start.
            return kel::cut_text(name, kel::kCellChars);
        }
        // Qt::UserRole is the role that findData() and currentData() use by default, so the key is
        // found there without naming a role. Other roles get an empty value, which leaves the look
        // to the view.
        return role == Qt::UserRole ? QVariant(id) : QVariant();
    }

  private:
    std::vector<std::pair<qlonglong, QString>> customers_;
};

}  // namespace

void OrderDialog::load_customers() {
    // A book may hold twenty thousand customers: their names go into a plain list model in one
    // read, instead of one combo entry (and one model update) each.
    auto* model = new CustomerChoiceModel(customer_combo);
    try {
        // Collected in a local list first, so a read that fails halfway leaves the model empty
        // rather than partly filled.
        std::vector<std::pair<qlonglong, QString>> customers;
        for (auto& [id, name] : book.orders().customer_choices()) {
            customers.emplace_back(static_cast<qlonglong>(id), std::move(name));
        }
        model->set_customers(std::move(customers));
    } catch (const std::exception& e) {
        kel::log::error(
            lcOrderDialog,
            QStringLiteral("Error loading customers: %1").arg(QString::fromUtf8(e.what())));
    }
    // Set even after a failed read. QComboBox selects the first entry of a model it is given, so a
    // new order starts on the first customer; with an empty model the index is -1 and validate()
    // asks for a customer.
    customer_combo->setModel(model);
    if (order.customer_id != 0) {
        const int index = customer_combo->findData(static_cast<qlonglong>(order.customer_id));
        // An id that is not in the list gives -1, and the selection stays where setModel() put it.
        if (index >= 0) {
            customer_combo->setCurrentIndex(index);
        }
    }
}

// Returns the first rule that fails, with its message, or true with an empty text. It changes
// nothing and shows nothing.
std::pair<bool, QString> OrderDialog::validate() const {
    if (customer_combo->currentIndex() < 0) {
        return {false, translator.t(QStringLiteral("please_select_customer"),
                                    QStringLiteral("Please select a customer"))};
    }
    if (!date_edit->date().isValid()) {
        return {false, translator.t(QStringLiteral("please_select_valid_date"),
                                    QStringLiteral("Please select a valid date"))};
    }
    // A stored order has its number already, so only a new one depends on the reservation.
    if (!order.order_id && reserved_number.isEmpty()) {
        return {false, translator.t(QStringLiteral("could_not_reserve_order_number"),
                                    QStringLiteral("Order number could not be reserved"))};
    }
    if (!kel::terms::parse_field(payment_terms_edit->text()).valid) {
        return {false, terms_rule_text()};
    }
    return {true, QString()};
}

void OrderDialog::accept() {
    // Terms that do not pass leave the dialog open with all entries in place. The other rules are
    // not checked here but in validate().
    if (!terms_of(this, payment_terms_edit)) {
        return;
    }
    RecordDialog::accept();
}

// Writes the form into the member and returns a copy. Values without an editable field, such as
// order_id and changed_by, pass through as they were loaded.
Order OrderDialog::get_order() {
    // Filled only for a new order, so an existing number is not overwritten.
    if (!reserved_number.isEmpty()) {
        order.order_number = reserved_number;
    }
    order.created_date = date_edit->date();
    order.eta_date = eta_edit->date();
    // With nothing selected this gives 0, a case that validate() refuses.
    order.customer_id = customer_combo->currentData().toLongLong();
    order.currency = currency_combo->currentText();
    order.status = status_combo->currentText();
    order.probability = probability_spin->value();
    // Takes the days without looking at the `valid` flag, so the text must have passed validate()
    // or accept() first.
    order.payment_terms_days = kel::terms::parse_field(payment_terms_edit->text()).days;
    order.customer_reference = reference_edit->text().trimmed();
    order.notes = notes_edit->toPlainText().trimmed();
    return order;
}

void OrderDialog::show_changed_by() {
    // Hidden for a new order and for one without a recorded name, so no sentence with a gap in it
    // appears.
    changed_by_label->setVisible(order.order_id.has_value() && !order.changed_by.isEmpty());
    changed_by_label->setText(
        translator.t(QStringLiteral("last_changed_by"), QStringLiteral("Last changed by {who}"))
            .replace(QStringLiteral("{who}"), kel::cut_text(order.changed_by, kel::kCellChars)));
}

void OrderDialog::show_order(const Order& stored) {
    // Replaced first, because load_customers(), show_reference() and show_changed_by() below read
    // from the member. Whatever was typed into these fields is overwritten.
    order = stored;
    date_edit->setDate(order.created_date.value_or(QDate::currentDate()));
    // Looked up in the list already loaded, which saves reading all customers again in the usual
    // case.
    const int customer = customer_combo->findData(static_cast<qlonglong>(order.customer_id));
    if (customer >= 0) {
        customer_combo->setCurrentIndex(customer);
    } else {
        // A customer added on another desk since the form opened.
        load_customers();
    }
    currency_combo->setCurrentIndex(std::max<qsizetype>(0, CURRENCIES.indexOf(order.currency)));
    status_combo->setCurrentIndex(std::max<qsizetype>(0, ORDER_STATUSES.indexOf(order.status)));
    eta_edit->setDate(order.eta_date.value_or(QDate::currentDate()));
    probability_spin->setValue(order.probability);
    // Shows the order's own terms, not the customer's default; an order without any leaves the
    // default to apply.
    payment_terms_edit->setText(kel::terms::field_text(order.payment_terms_days));
    show_reference();
    notes_edit->setPlainText(order.notes);
    show_changed_by();
    remember_fields();
}
