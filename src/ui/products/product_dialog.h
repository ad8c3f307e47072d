#pragma once

#include <optional>

#include "core/product.h"
#include "ui/common/dialog_helpers.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Translator;

// The form for adding or editing one product of the catalogue: code, name, unit, price,
// currency, tax % and notes (archiving is the list's business). The name is required; texts
// are stored trimmed.
class ProductDialog : public RecordDialog {
    Q_OBJECT
  public:
    explicit ProductDialog(std::optional<Product> product = std::nullopt,
                           QWidget* parent = nullptr);

    // The record with the form's values.
    Product get_product();
    // Fills the form with `stored` (the product as the book holds it now) in place of what was
    // typed; a later save writes over that version.
    void show_product(const Product& stored);

    Translator& translator;
    Product product;

    QLineEdit* code_edit = nullptr;
    QLineEdit* name_edit = nullptr;
    QLineEdit* unit_edit = nullptr;
    QDoubleSpinBox* price_spin = nullptr;
    QComboBox* currency_combo = nullptr;
    QDoubleSpinBox* tax_spin = nullptr;
    QPlainTextEdit* notes_edit = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void init_ui();
};
