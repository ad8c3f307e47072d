#pragma once

#include <SQLiteCpp/Database.h>
#include <QList>
#include <QString>
#include <optional>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_confirmation_data.h"
#include "core/order_item.h"

class DatabaseManager;

namespace kel {
class JobControl;
}

// What the book holds of order `order_id` for a printed document, read through the order's keys
// and the lines' order index, so the cost follows the order, not the book. Nothing when no such
// order is stored. Reports the lines read to `control` and stops (kel::JobCancelled) when it is
// cancelled. Throws what the data store throws.
std::optional<OrderDocumentRows> read_order_document_rows(SQLite::Database& db, long long order_id,
                                                          kel::JobControl* control = nullptr);

// The stored value of the setting `key`: the empty text when the key has no row or a null
// value. Throws what the data store throws.
QString read_setting_text(SQLite::Database& db, const QString& key);

// Stores `value` under `key` and commits (the caller's open transaction with it).
void store_setting(DatabaseManager& db, const std::string& key, const QString& value);

// The confirmation of order `order_id` (core/order_confirmation_data.h) with the seller from
// the settings; nothing when no such order is stored. Reports and stops as
// `read_order_document_rows`. Throws what the data store throws.
std::optional<OrderConfirmationData> load_order_confirmation(SQLite::Database& db,
                                                             long long order_id,
                                                             kel::JobControl* control = nullptr);
std::optional<OrderConfirmationData> load_order_confirmation(DatabaseManager& db,
                                                             long long order_id);
