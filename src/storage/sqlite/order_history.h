#pragma once

#include <SQLiteCpp/Database.h>
#include <QList>

#include "storage/order_store.h"

// The status changes of one order, newest first (ties by the order they were written).
// Reads through the history's order index, so the cost follows the order, not the book.
QList<kel::storage::StatusChange> load_order_history(SQLite::Database& db, long long order_id);
