/*
 * Checks and carries out order status changes against the database. transition() reads the stored
 * status, has can_transition() judge the move, and then writes the order row and a history row in
 * one commit. Both methods pass codes through normalize_status() first, so the move table, the
 * rules and the written rows see upper-case current codes. can_transition() only reads, so it can
 * also be asked beforehand without changing the order.
 */
#include "utils/status_engine.h"

#include <SQLiteCpp/Statement.h>

#include <exception>

#include "database/db_manager.h"
#include "platform/logging.h"
#include "platform/text_format.h"

namespace {
Q_LOGGING_CATEGORY(lcStatusEngine, "utils.status_engine")

const QString kClosed = QStringLiteral("CLOSED");
const QString kDelivered = QStringLiteral("DELIVERED");

// Returns a pointer into the global table, which stays valid for the life of the program. The loop
// binds by reference for that reason: a copied pair would leave the pointer dangling. An unknown
// status gives nullptr, while a terminal one such as CLOSED gives a pointer to an empty list.
const QStringList* targets_of(const QString& status) {
    for (const auto& [from, targets] : STATUS_TRANSITIONS) {
        if (from == status) {
            return &targets;
        }
    }
    return nullptr;
}

}  // namespace

// A listed move is only the first condition. Moves to CLOSED and DELIVERED must also pass the
// quantity rules in can_transition(), so adding a target here does not lift those.
const std::vector<std::pair<QString, QStringList>> STATUS_TRANSITIONS = {
    {QStringLiteral("DRAFT"), {QStringLiteral("OPEN"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("OPEN"),
     {QStringLiteral("IN_PROGRESS"), QStringLiteral("CONFIRMED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("CONFIRMED"),
     {QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("IN_PROGRESS"),
     {QStringLiteral("READY"), QStringLiteral("DELIVERED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("READY"), {QStringLiteral("DELIVERED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("DELIVERED"), {QStringLiteral("CLOSED")}},
    {QStringLiteral("CLOSED"), {}},
    {QStringLiteral("CANCELLED"), {}},
    {QStringLiteral("NEW"),
     {QStringLiteral("CONFIRMED"), QStringLiteral("IN_PROGRESS"), QStringLiteral("CANCELLED")}},
};

// Looked up once per code and not followed further, so each right-hand side must already be a
// final form.
const std::vector<std::pair<QString, QString>> STATUS_MAPPING = {
    {QStringLiteral("NEW"), QStringLiteral("OPEN")},
    {QStringLiteral("CONFIRMED"), QStringLiteral("CONFIRMED")},
    {QStringLiteral("IN_PROGRESS"), QStringLiteral("IN_PROGRESS")},
    {QStringLiteral("READY"), QStringLiteral("READY")},
    {QStringLiteral("DELIVERED"), QStringLiteral("DELIVERED")},
    {QStringLiteral("CLOSED"), QStringLiteral("CLOSED")},
    {QStringLiteral("CANCELLED"), QStringLiteral("CANCELLED")},
};

StatusEngine::StatusEngine(DatabaseManager& db_manager) : db_manager_(db_manager) {}

// Codes without an entry come back merely upper-cased: "new" becomes NEW and then OPEN, while
// "draft" becomes DRAFT through the last line. Spaces are not trimmed, and an unknown code is not
// reported here; it fails later because the move table has no row for it.
QString StatusEngine::normalize_status(const QString& status) {
    const QString upper = status.toUpper();
    for (const auto& [code, current] : STATUS_MAPPING) {
        if (code == upper) {
            return current;
        }
    }
    return upper;
}

std::pair<bool, QString> StatusEngine::can_transition(long long order_id,
                                                      const QString& from_status,
                                                      const QString& to_status, bool force) {
    const QString from = normalize_status(from_status);
    const QString to = normalize_status(to_status);
    // Compared after normalizing and before the table is consulted, so NEW to OPEN counts as no
    // change, and CANCELLED to CANCELLED is allowed although its list is empty.
    if (from == to) {
        return {true, QString()};
    }

    const QStringList* targets = targets_of(from);
    // The null test must come first, since an unknown status has no list to search.
    const bool listed = targets != nullptr && targets->contains(to);
    if (!listed && !force) {
        return {false, QStringLiteral("Cannot transition from %1 to %2").arg(from, to)};
    }

    if (to == kClosed) {
        SQLite::Statement query(db_manager_.connect(),
                                "SELECT fulfillment_percent, "
                                "(SELECT COUNT(*) FROM order_items WHERE order_id = ?) "
                                "as item_count FROM orders WHERE order_id = ?");
        // The id is bound twice, once for the item count subquery and once for the order row
        // itself. With `force` the query still runs, so a database failure can surface even on a
        // forced move.
        kel::sql::bind_all(query, order_id, order_id);
        if (query.executeStep()) {
            const double fulfillment =
                query.getColumn(0).isNull() ? 0.0 : query.getColumn(0).getDouble();
            const long long item_count =
                query.getColumn(1).isNull() ? 0 : query.getColumn(1).getInt64();
            if (item_count == 0 && !force) {
                return {false, QStringLiteral("Cannot close order without items")};
            }
            // A NULL percentage was read as 0, so it is refused like any value below 100: 99.5
            // fails, 100.0 passes.
            if (fulfillment < 100.0 && !force) {
                return {false, QStringLiteral("Cannot close order with ") +
                                   kel::format_one_decimal(fulfillment) +
                                   QStringLiteral("% fulfillment (requires 100% or force)")};
            }
        }
    }

    if (to == kDelivered) {
        SQLite::Statement query(
            db_manager_.connect(),
            "SELECT SUM(delivered_qty) as total_delivered FROM order_items WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        double total_delivered = 0.0;
        // SUM over no rows, or over NULL quantities only, is NULL and leaves the total at 0. Any
        // non-zero sum is enough: two lines with 0 and 2.5 delivered give 2.5 and pass.
        if (query.executeStep() && !query.getColumn(0).isNull()) {
            total_delivered = query.getColumn(0).getDouble();
        }
        if (total_delivered == 0.0 && !force) {
            return {false, QStringLiteral("Cannot mark as Delivered without delivered quantities")};
        }
    }

    return {true, QString()};
}

std::pair<bool, QString> StatusEngine::transition(long long order_id, const QString& new_status,
                                                  bool force, std::optional<QString> reason) {
    // The text is taken out of the column and the block then ends the statement, so no read is
    // left open on the connection when the updates below start.
    QString stored;
    {
        SQLite::Statement query(db_manager_.connect(),
                                "SELECT status FROM orders WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        if (!query.executeStep()) {
            return {false, QStringLiteral("Order not found")};
        }
        stored = kel::sql::text(query.getColumn(0));
    }

    const QString old_status = normalize_status(stored);
    const QString target = normalize_status(new_status);

    // can_transition() normalizes these codes again, which changes nothing because each mapped
    // form maps to itself or has no entry.
    auto [allowed, why] = can_transition(order_id, old_status, target, force);
    if (!allowed) {
        return {false, why};
    }

    // The status and its history row are stored together or not at all.
    try {
        // Only a move to CLOSED stamps closed_at; the other update leaves that column as it is.
        if (target == kClosed) {
            db_manager_.execute(
                "UPDATE orders SET status = ?, closed_at = CURRENT_TIMESTAMP, "
                "updated_at = CURRENT_TIMESTAMP, last_activity = CURRENT_DATE "
                "WHERE order_id = ?",
                target, order_id);
        } else {
            db_manager_.execute(
                "UPDATE orders SET status = ?, updated_at = CURRENT_TIMESTAMP, "
                "last_activity = CURRENT_DATE WHERE order_id = ?",
                target, order_id);
        }
        // The history holds the normalized old status, so an order stored as NEW is recorded as
        // leaving OPEN.
        db_manager_.execute(
            "INSERT INTO order_status_history (order_id, old_status, new_status, notes) "
            "VALUES (?, ?, ?, ?)",
            order_id, old_status, target, reason);
        db_manager_.commit();
    } catch (const std::exception& e) {
        // Undoes the order update when the history insert or the commit fails, so no status change
        // stands without its history row.
        db_manager_.rollback();
        const QString message = QString::fromUtf8(e.what());
        kel::log::error(lcStatusEngine, QStringLiteral("Error transitioning status: ") + message);
        return {false, message};
    }

    // Reached only after the commit, so the log names stored changes. The two statuses go into one
    // arg() call, which fills %2 and %3 together and does not reinterpret a percent sign inside a
    // status.
    kel::log::info(
        lcStatusEngine,
        QStringLiteral("Order %1 status changed: %2 -> %3").arg(order_id).arg(old_status, target));
    return {true, QString()};
}
