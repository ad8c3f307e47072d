#include "ui/orders/order_item_dialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

#include "i18n/translations.h"
#include "platform/text_format.h"
#include "ui/common/dialog_helpers.h"

namespace {

// A quantity as a plain decimal number that always shows its fraction: 5 ->
// "5.0", 4.25 -> "4.25".
QString quantity_text(double value) {
    QString text = QString::fromStdString(kel::shortest_text(value));
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

OrderItemDialog::OrderItemDialog(std::optional<OrderItem> existing, QWidget* parent)
    : RecordDialog(parent), translator(get_translator()), item(existing.value_or(OrderItem{})) {
    init_ui();
    remember_fields();
}

void OrderItemDialog::init_ui() {
    setWindowTitle(translator.t(QStringLiteral("order_item"), QStringLiteral("Order Item")));
    setMinimumWidth(400);
    setStyleSheet(parentWidget() != nullptr ? parentWidget()->styleSheet() : QString());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    name_edit = make_line_field(this, QStringLiteral("name_edit"), item.item_name);
    form->addRow(field_label(translator, QStringLiteral("item_name")), name_edit);

    unit_edit = make_line_field(this, QStringLiteral("unit_edit"), item.unit);
    form->addRow(field_label(translator, QStringLiteral("unit")), unit_edit);

    quantity_spin = make_spin(this, QStringLiteral("quantity_spin"), 0.01, 999999.0, item.quantity);
    form->addRow(field_label(translator, QStringLiteral("quantity")), quantity_spin);
    delivered_qty_spin =
        make_spin(this, QStringLiteral("delivered_qty_spin"), 0.0, 999999.0, item.delivered_qty);
    form->addRow(
        field_label(translator, QStringLiteral("delivered_qty"), QStringLiteral("Delivered Qty")),
        delivered_qty_spin);
    price_spin = make_spin(this, QStringLiteral("price_spin"), 0.0, 999999.0, item.price);
    form->addRow(field_label(translator, QStringLiteral("price")), price_spin);
    discount_spin =
        make_spin(this, QStringLiteral("discount_spin"), 0.0, 100.0, item.discount_percent);
    form->addRow(field_label(translator, QStringLiteral("discount")), discount_spin);
    tax_spin = make_spin(this, QStringLiteral("tax_spin"), 0.0, 100.0, item.tax_percent);
    form->addRow(field_label(translator, QStringLiteral("tax")), tax_spin);

    add_save_cancel_row(this, translator, layout, save_btn, cancel_btn);
}

std::pair<bool, QString> OrderItemDialog::validate() const {
    if (name_edit->text().trimmed().isEmpty()) {
        return {false, translator.t(QStringLiteral("item_name_required"),
                                    QStringLiteral("Item name is required"))};
    }
    if (quantity_spin->value() <= 0) {
        return {false, translator.t(QStringLiteral("quantity_must_be_positive"),
                                    QStringLiteral("Quantity must be greater than 0"))};
    }
    if (price_spin->value() < 0) {
        return {false, translator.t(QStringLiteral("price_cannot_be_negative"),
                                    QStringLiteral("Price cannot be negative"))};
    }
    if (delivered_qty_spin->value() > quantity_spin->value()) {
        QString message =
            translator.t(QStringLiteral("delivered_exceeds_ordered"),
                         QStringLiteral("Delivered quantity cannot exceed ordered quantity"));
        message.replace(QStringLiteral("{delivered}"), quantity_text(delivered_qty_spin->value()));
        message.replace(QStringLiteral("{ordered}"), quantity_text(quantity_spin->value()));
        return {false, message};
    }
    return {true, QString()};
}

OrderItem OrderItemDialog::get_item() {
    item.item_name = name_edit->text().trimmed();
    item.unit = unit_edit->text().trimmed();
    item.quantity = quantity_spin->value();
    item.delivered_qty = delivered_qty_spin->value();
    item.price = price_spin->value();
    item.discount_percent = discount_spin->value();
    item.tax_percent = tax_spin->value();
    item.calculate_total();
    return item;
}

void OrderItemDialog::show_item(const OrderItem& stored) {
    item = stored;
    name_edit->setText(item.item_name);
    unit_edit->setText(item.unit);
    quantity_spin->setValue(item.quantity);
    delivered_qty_spin->setValue(item.delivered_qty);
    price_spin->setValue(item.price);
    discount_spin->setValue(item.discount_percent);
    tax_spin->setValue(item.tax_percent);
    remember_fields();
}
