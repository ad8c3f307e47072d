#pragma once

#include <optional>
#include <utility>

#include "core/order.h"
#include "ui/common/dialog_helpers.h"

namespace kel::storage {
class Book;
}
class Translator;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form for a new order or for changing a stored one. A new order is offered
// the next free order number, which is only proposed here: the order takes it
// when it is stored. A new order's payment terms start as its customer's default and follow
// the customer chosen until the user types terms of their own; a stored order's terms change
// only when the user changes them. Terms are empty (the customer's or the business's default
// applies) or a whole number of days from 0 to 365: Save tells anything else and keeps the form
// open.
class OrderDialog : public RecordDialog {
    Q_OBJECT
  public:
    OrderDialog(kel::storage::Book& book, std::optional<Order> order = std::nullopt,
                QWidget* parent = nullptr);

    // Fills the customer choice from the stored customers, by name.
    void load_customers();
    // (valid, message); the message is empty when valid.
    std::pair<bool, QString> validate() const;
    // Save: refused, with the form kept open, while the payment terms are not valid.
    void accept() override;
    // The record with the values of the form.
    Order get_order();
    // Fills the form with `stored` (the order as the book holds it now) in place of what was
    // typed; a later save writes over that version.
    void show_order(const Order& stored);

    kel::storage::Book& book;
    Translator& translator;
    Order order;
    QString reserved_number;

    QLabel* number_label = nullptr;
    // "Last changed by {who}", shown while the book names who changed the order last.
    QLabel* changed_by_label = nullptr;
    QDateEdit* date_edit = nullptr;
    QComboBox* customer_combo = nullptr;
    QComboBox* currency_combo = nullptr;
    QComboBox* status_combo = nullptr;
    QDateEdit* eta_edit = nullptr;
    QDoubleSpinBox* probability_spin = nullptr;
    QLineEdit* payment_terms_edit = nullptr;
    // The customer's own reference (their purchase order number).
    QLineEdit* reference_edit = nullptr;
    QPlainTextEdit* notes_edit = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void reserve_number();
    void init_ui();
    void show_changed_by();
    // A new order: the terms field takes the default of the customer chosen now, unless the
    // user has typed terms of their own.
    void take_customer_terms();
    // Shows the order's reference: typed up to kCustomerReferenceChars characters.
    void show_reference();

    // What the terms field was last filled with from a customer's default.
    QString customer_terms_;
};
