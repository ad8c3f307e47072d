#pragma once

#include <optional>

#include "core/customer.h"
#include "ui/common/dialog_helpers.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Translator;

// The form for adding or editing one customer: eight text fields and the default payment terms,
// Save and Cancel. Nothing is required and the texts are not checked for form; they are stored
// as typed, without leading and trailing white space. The payment terms are empty for none or
// a whole number of days from 0 to 365: Save tells anything else and keeps the form open.
// Cancel asks before throwing away changed fields.
class CustomerDialog : public RecordDialog {
    Q_OBJECT
  public:
    explicit CustomerDialog(std::optional<Customer> customer = std::nullopt,
                            QWidget* parent = nullptr);

    // The record with the field texts, each trimmed, and the payment terms (nothing when the
    // field does not hold valid terms: Save refuses those).
    Customer get_customer();
    // Fills the form with `stored` (the customer as the book holds it now) in place of what
    // was typed; a later save writes over that version.
    void show_customer(const Customer& stored);

    Translator& translator;
    Customer customer;

    QLineEdit* company_name_edit = nullptr;
    QLineEdit* contact_person_edit = nullptr;
    QLineEdit* phone_edit = nullptr;
    QLineEdit* email_edit = nullptr;
    QPlainTextEdit* address_edit = nullptr;
    QLineEdit* tax_number_edit = nullptr;
    QLineEdit* payment_terms_edit = nullptr;
    QLineEdit* tags_edit = nullptr;
    QPlainTextEdit* notes_edit = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  public slots:
    void accept() override;

  private:
    void init_ui();
};
