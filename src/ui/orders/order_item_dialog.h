#pragma once

#include <optional>
#include <utility>

#include "core/order_item.h"
#include "ui/common/dialog_helpers.h"

class Translator;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

// The form for one order line: name, unit, ordered and delivered quantity,
// price, discount and tax. It hands back the line with its total; storing is
// the orders tab's business.
class OrderItemDialog : public RecordDialog {
    Q_OBJECT
  public:
    explicit OrderItemDialog(std::optional<OrderItem> item = std::nullopt,
                             QWidget* parent = nullptr);

    // (valid, message); the message is empty when valid.
    std::pair<bool, QString> validate() const;
    // The line with the values of the form and its computed total.
    OrderItem get_item();
    // Fills the form with `stored` (the line as the book holds it now) in place of what was
    // typed; a later save writes over that version.
    void show_item(const OrderItem& stored);

    Translator& translator;
    OrderItem item;

    QLineEdit* name_edit = nullptr;
    QLineEdit* unit_edit = nullptr;
    QDoubleSpinBox* quantity_spin = nullptr;
    QDoubleSpinBox* delivered_qty_spin = nullptr;
    QDoubleSpinBox* price_spin = nullptr;
    QDoubleSpinBox* discount_spin = nullptr;
    QDoubleSpinBox* tax_spin = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void init_ui();
};
