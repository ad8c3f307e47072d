/*
 * Builds the form for a new or an existing order and turns its fields back into an Order. The
 * presence of order_id decides the mode: without one, a number is reserved before the widgets are
 * built, and with one the stored number is shown. The member `order` is both the source of the
 * first field values and the record that get_order() writes into. validate() is a separate step
 * that reads the widgets, and it should succeed before get_order() is used.
 */
#include "ui/order_dialog.h"

#include <SQLiteCpp/Statement.h>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/db_manager.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "ui/message_box.h"

namespace {
Q_LOGGING_CATEGORY(lcOrderDialog, "ui.order_dialog")

QString label_text(const Translator& translator, const QString& key) {
    return translator.t(key) + QStringLiteral(":");
}
}  // namespace

OrderDialog::OrderDialog(DatabaseManager& db, std::optional<Order> existing, QWidget* parent)
    : QDialog(parent),
      db_manager(db),
      translator(get_translator()),
      order(existing.value_or(Order{})) {
    // The number must be reserved before init_ui(), which decides from reserved_number whether the
    // form gets a number row. An Order passed in without an id is treated as new as well.
    if (!order.order_id) {
        reserve_number();
    }
    init_ui();
}

void OrderDialog::reserve_number() {
    try {
        reserved_number = db_manager.reserve_order_number();
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        kel::log::error(lcOrderDialog,
                        QStringLiteral("Error reserving order number: %1").arg(error));
        // An empty reserved_number is the mark of failure: init_ui() then leaves out the number
        // row and validate() refuses the new order. The dialog itself still opens.
        reserved_number.clear();
        // The box belongs to the parent because this runs from the constructor, before the dialog
        // is on screen.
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
        // Plain text keeps a number that contains markup characters from being rendered as rich
        // text.
        number_label->setTextFormat(Qt::PlainText);
        form->addRow(label_text(translator, QStringLiteral("order_number")), number_label);
    }

    date_edit = new QDateEdit(this);
    date_edit->setObjectName(QStringLiteral("date_edit"));
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The date field has no empty state, so an order without a date opens on today's.
    date_edit->setDate(order.created_date.value_or(QDate::currentDate()));
    form->addRow(label_text(translator, QStringLiteral("created_date")), date_edit);

    customer_combo = new QComboBox(this);
    customer_combo->setObjectName(QStringLiteral("customer_combo"));
    load_customers();
    form->addRow(label_text(translator, QStringLiteral("customer")), customer_combo);

    currency_combo = new QComboBox(this);
    currency_combo->setObjectName(QStringLiteral("currency_combo"));
    currency_combo->addItems(CURRENCIES);
    // indexOf() gives -1 for a currency that is not in the list, and max(0, -1) selects entry 0.
    // The combo therefore has a selection whenever the list has entries.
    currency_combo->setCurrentIndex(std::max<qsizetype>(0, CURRENCIES.indexOf(order.currency)));
    form->addRow(label_text(translator, QStringLiteral("currency")), currency_combo);

    status_combo = new QComboBox(this);
    status_combo->setObjectName(QStringLiteral("status_combo"));
    status_combo->addItems(ORDER_STATUSES);
    status_combo->setCurrentIndex(std::max<qsizetype>(0, ORDER_STATUSES.indexOf(order.status)));
    form->addRow(label_text(translator, QStringLiteral("status")), status_combo);

    eta_edit = new QDateEdit(this);
    eta_edit->setObjectName(QStringLiteral("eta_edit"));
    eta_edit->setCalendarPopup(true);
    eta_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    eta_edit->setDate(order.eta_date.value_or(QDate::currentDate()));
    form->addRow(label_text(translator, QStringLiteral("eta_date")), eta_edit);

    probability_spin = new QDoubleSpinBox(this);
    probability_spin->setObjectName(QStringLiteral("probability_spin"));
    // The range must be set before the value: a QDoubleSpinBox starts with a maximum of 99.99, so
    // a stored 100 would be cut to that. Values outside 0 to 100 are clamped to the nearer end.
    probability_spin->setRange(0.0, 100.0);
    probability_spin->setDecimals(2);
    probability_spin->setSingleStep(1.0);
    probability_spin->setValue(order.probability);
    form->addRow(label_text(translator, QStringLiteral("probability")), probability_spin);

    notes_edit = new QPlainTextEdit(this);
    notes_edit->setObjectName(QStringLiteral("notes_edit"));
    notes_edit->setMaximumHeight(100);
    notes_edit->setPlainText(order.notes);
    form->addRow(label_text(translator, QStringLiteral("notes")), notes_edit);

    auto* buttons = new QHBoxLayout();
    save_btn = new QPushButton(translator.t(QStringLiteral("save")), this);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    cancel_btn = new QPushButton(translator.t(QStringLiteral("cancel")), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(save_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);
    // The connection itself runs no check on the fields; that is the job of validate().
    connect(save_btn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void OrderDialog::load_customers() {
    try {
        // Filling an empty combo selects its first entry, so a new order starts on the first
        // company name in the query's order.
        SQLite::Statement query(db_manager.connect(),
                                "SELECT customer_id, company_name FROM customers ORDER BY "
                                "company_name");
        while (query.executeStep()) {
            // The key travels as the entry's data, cast to the same type that findData() below
            // searches with and get_order() reads back.
            customer_combo->addItem(kel::sql::text(query.getColumn(1)),
                                    static_cast<qlonglong>(query.getColumn(0).getInt64()));
        }
    } catch (const std::exception& e) {
        // A failed read is only logged. With no entries the combo's index stays at -1, and
        // validate() then asks for a customer.
        kel::log::error(
            lcOrderDialog,
            QStringLiteral("Error loading customers: %1").arg(QString::fromUtf8(e.what())));
    }
    if (order.customer_id != 0) {
        const int index = customer_combo->findData(static_cast<qlonglong>(order.customer_id));
        // findData() returns -1 for an id that is not in the list, and the selection is then left
        // alone.
        if (index >= 0) {
            customer_combo->setCurrentIndex(index);
        }
    }
}

// Checks in a fixed order and returns the first failure with its translated message; the text is
// empty on success.
std::pair<bool, QString> OrderDialog::validate() const {
    if (customer_combo->currentIndex() < 0) {
        return {false, translator.t(QStringLiteral("please_select_customer"),
                                    QStringLiteral("Please select a customer"))};
    }
    if (!date_edit->date().isValid()) {
        return {false, translator.t(QStringLiteral("please_select_valid_date"),
                                    QStringLiteral("Please select a valid date"))};
    }
    // Applies to new orders only, since a stored one keeps its own number and never reserves
    // another.
    if (!order.order_id && reserved_number.isEmpty()) {
        return {false, translator.t(QStringLiteral("could_not_reserve_order_number"),
                                    QStringLiteral("Order number could not be reserved"))};
    }
    return {true, QString()};
}

// Overwrites the fields shown on the form in the member and returns a copy, so what the form does
// not show, such as order_id, keeps the value it was opened with.
Order OrderDialog::get_order() {
    // Only a new order has a reserved number, so a stored number is not replaced.
    if (!reserved_number.isEmpty()) {
        order.order_number = reserved_number;
    }
    order.created_date = date_edit->date();
    order.eta_date = eta_edit->date();
    // Without a selection the data is an invalid QVariant, which converts to 0; validate() rules
    // that case out beforehand.
    order.customer_id = customer_combo->currentData().toLongLong();
    order.currency = currency_combo->currentText();
    order.status = status_combo->currentText();
    order.probability = probability_spin->value();
    order.notes = notes_edit->toPlainText().trimmed();
    return order;
}
