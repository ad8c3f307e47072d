#pragma once

#include <QList>
#include <optional>

#include "core/business_details.h"
#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/order_totals.h"

class DatabaseManager;

namespace SQLite {
class Database;
}
namespace kel {
class JobControl;
}

// Everything an order confirmation prints, read in one go: the seller, the order with its
// customer and lines (in the order they were entered) and the totals block.
struct OrderConfirmationData {
    BusinessDetails business;
    Order order;
    Customer customer;  // empty when the order's customer row is gone
    QList<OrderItem> items;
    kel::OrderTotals totals;
};

// Reads the order `order_id` through its keys and the lines' order index; nothing when no such
// order is stored. An order whose total is not stored (null) gets the sum of its lines as its
// total, and the log says so. Reports the lines read to `control` and stops
// (kel::JobCancelled) when it is cancelled. Throws what the data store throws.
std::optional<OrderConfirmationData> load_order_confirmation(SQLite::Database& db,
                                                             long long order_id,
                                                             kel::JobControl* control = nullptr);
std::optional<OrderConfirmationData> load_order_confirmation(DatabaseManager& db,
                                                             long long order_id);
