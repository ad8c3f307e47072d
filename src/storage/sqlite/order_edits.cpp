/*
 * Writes an edited order over its stored row, with a history row when the status differs, and
 * looks up an order's number by its key.
 */
#include "storage/sqlite/order_edits.h"

#include <SQLiteCpp/Statement.h>

#include "core/order.h"
#include "storage/sqlite/db_manager.h"

namespace kel::order_edits {
namespace {

std::optional<QString> iso_or_null(const std::optional<QDate>& date) {
    // No date stays no value here instead of becoming an empty text.
    if (!date) {
        return std::nullopt;
    }
    return date->toString(Qt::ISODate);
}

}  // namespace

void save_form(DatabaseManager& db, long long order_id, const Order& order,
               const QString& stored_status) {
    // The order's number, total and fulfillment are not in the SET list and keep their stored
    // values. The old status is not read here: stored_status must be the one the row held before
    // this update, or the history names a wrong one.
    db.execute(
        "UPDATE orders SET created_date=?, customer_id=?, currency=?, "
        "status=?, eta_date=?, "
        "probability=?, notes=?, updated_at=CURRENT_TIMESTAMP WHERE order_id=?",
        order.created_date ? order.created_date->toString(Qt::ISODate) : QString(),
        order.customer_id, order.currency, order.status, iso_or_null(order.eta_date),
        order.probability, order.notes, order_id);
    // The form writes its status as chosen, without the workflow's rules; the history says
    // where the change came from.
    if (order.status != stored_status) {
        db.execute(
            "INSERT INTO order_status_history (order_id, old_status, new_status, notes) "
            "VALUES (?, ?, ?, ?)",
            order_id, stored_status, order.status, kFormStatusNote);
    }
}

std::optional<QString> order_number(SQLite::Database& db, long long order_id) {
    SQLite::Statement query(db, "SELECT order_number FROM orders WHERE order_id = ?");
    kel::sql::bind_all(query, order_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return kel::sql::text(query.getColumn(0));
}

}  // namespace kel::order_edits
