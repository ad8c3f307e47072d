#pragma once

#include <SQLiteCpp/Database.h>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One stored change of an order's status, as `order_status_history` holds it.
struct StatusChange {
    std::optional<QDateTime> changed_at;  // UTC, as stored; nothing when the row has none
    QString old_status;                   // empty for the first status
    QString new_status;
    QString notes;
};

// The status changes of one order, newest first (ties by the order they were written).
// Reads through the history's order index, so the cost follows the order, not the book.
QList<StatusChange> load_order_history(SQLite::Database& db, long long order_id);
