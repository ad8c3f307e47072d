/*
 * Reads the status history of one order into a list, stepping a single query to its end.
 */
#include "storage/sqlite/order_history.h"

#include <SQLiteCpp/Statement.h>

#include "platform/iso_date.h"
#include "storage/sqlite/sql_bind.h"

QList<kel::storage::StatusChange> load_order_history(SQLite::Database& db, long long order_id) {
    // CURRENT_TIMESTAMP counts whole seconds, so two changes can share a time; the key then
    // decides, and of rows 7 and 8 written in one second, 8 comes first. The columns are read by
    // position below, so their order here must match.
    SQLite::Statement query(db,
                            "SELECT changed_at, old_status, new_status, notes, changed_by "
                            "FROM order_status_history WHERE order_id = ? "
                            "ORDER BY changed_at DESC, history_id DESC");
    kel::sql::bind_all(query, order_id);
    QList<kel::storage::StatusChange> changes;
    while (query.executeStep()) {
        kel::storage::StatusChange change;
        change.changed_at = kel::parse_iso_datetime(kel::sql::text(query.getColumn(0)));
        change.old_status = kel::sql::text(query.getColumn(1));
        change.new_status = kel::sql::text(query.getColumn(2));
        change.notes = kel::sql::text(query.getColumn(3));
        change.changed_by = kel::sql::text(query.getColumn(4));
        changes.append(change);
    }
    return changes;
}
