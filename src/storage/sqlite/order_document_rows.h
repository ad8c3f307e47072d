#pragma once

#include <SQLiteCpp/Database.h>
#include <QList>
#include <QString>
#include <optional>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"

class DatabaseManager;

namespace kel {
class JobControl;
}

// What the book holds of one order for a printed document, read through the order's keys and
// the lines' order index, so the cost follows the order, not the book.
struct OrderDocumentRows {
    Order order;
    // False when the order's stored total is null or not a finite number: the order's total
    // is not known, and `order.total` says nothing.
    bool total_known = true;
    std::optional<Customer> customer;  // nothing when the order's customer row is gone
    QList<OrderItem> items;            // in the order they were entered
};

// Reads the order `order_id`; nothing when no such order is stored. Reports the lines read to
// `control` and stops (kel::JobCancelled) when it is cancelled. Throws what the data store
// throws.
std::optional<OrderDocumentRows> read_order_document_rows(SQLite::Database& db, long long order_id,
                                                          kel::JobControl* control = nullptr);

// The stored value of the setting `key`: the empty text when the key has no row or a null
// value. Throws what the data store throws.
QString read_setting_text(SQLite::Database& db, const QString& key);

// Stores `value` under `key` and commits (the caller's open transaction with it).
void store_setting(DatabaseManager& db, const std::string& key, const QString& value);
