/*
 * Turns an order line into a field map and works out its total.
 */
#include "core/order_item.h"

#include "platform/money.h"

FieldMap OrderItem::to_dict() const {
    return {
        {QStringLiteral("order_id"), order_id},
        {QStringLiteral("item_name"), item_name},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("quantity"), quantity},
        {QStringLiteral("delivered_qty"), delivered_qty},
        {QStringLiteral("price"), price},
        {QStringLiteral("discount_percent"), discount_percent},
        {QStringLiteral("tax_percent"), tax_percent},
        {QStringLiteral("total"), total},
    };
}

// Overwrites the stored total, and to_dict passes on whatever `total` holds; call this after
// changing quantity, price, discount or tax and before to_dict.
double OrderItem::calculate_total() {
    total = kel::line_total(quantity, price, discount_percent, tax_percent);
    return total;
}
