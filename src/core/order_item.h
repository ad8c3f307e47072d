#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/field_map.h"

// One line of an order as stored in `order_items`.
struct OrderItem {
    std::optional<long long> item_id;  // absent until stored
    long long order_id = 0;
    QString item_name;
    QString unit = QStringLiteral("kom");
    double quantity = 1.0;
    double delivered_qty = 0.0;
    double price = 0.0;
    double discount_percent = 0.0;
    double tax_percent = 0.0;
    double total = 0.0;
    std::optional<QDateTime> created_at;
    // The catalogue product the line was made from; nothing for a line typed by hand. The line
    // keeps its own name, unit, price and tax whatever becomes of the product.
    std::optional<long long> product_id;
    // The stored version this line was read at (0: not read from the book); a save or a
    // deletion acts only on that version.
    long long row_version = 0;

    // order_id, item_name, unit, quantity, delivered_qty, price, discount_percent,
    // tax_percent, total.
    FieldMap to_dict() const;

    // Computes the line total (kel::line_total of platform/money.h), stores it in `total` and
    // returns it.
    double calculate_total();
};
