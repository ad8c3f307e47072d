#include "core/order_item.h"

#include "platform/money.h"
#include "storage/sqlite/row_reader.h"

OrderItem OrderItem::from_row(SQLite::Statement& row) {
    using namespace kel::row;
    OrderItem item;
    item.item_id = strict_id(row, "item_id");
    item.order_id = strict_id(row, "order_id").value_or(0);
    item.item_name = text_or(row, "item_name", QString());
    item.unit = text_or(row, "unit", QStringLiteral("kom"));
    item.quantity = tolerant_double(row, "quantity", 1.0);
    item.delivered_qty = tolerant_double(row, "delivered_qty", 0.0);
    item.price = tolerant_double(row, "price", 0.0);
    item.discount_percent = tolerant_double(row, "discount_percent", 0.0);
    item.tax_percent = tolerant_double(row, "tax_percent", 0.0);
    item.total = tolerant_double(row, "total", 0.0);
    item.created_at = date_time(row, "created_at");
    return item;
}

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

double OrderItem::calculate_total() {
    total = kel::line_total(quantity, price, discount_percent, tax_percent);
    return total;
}
