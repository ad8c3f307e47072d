#include "storage/sqlite/smart_close_candidates.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "core/order_rules.h"
#include "storage/sqlite/sql_bind.h"
#include "storage/sqlite/sql_rules.h"

QList<kel::storage::SmartCloseCandidate> read_smart_close_candidates(SQLite::Database& db,
                                                                     const QDate& cutoff) {
    static const std::string sql =
        "SELECT o.order_id, o.order_number, o.fulfillment_percent, c.company_name, "
        "o.last_activity, o.status, "
        "(SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.order_id) "
        "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
        "WHERE o.status NOT IN " +
        kel::sql_rules::status_list(kel::rules::smart_close_settled_statuses()) +
        " AND o.fulfillment_percent >= 85.0 AND o.last_activity <= ? ORDER BY "
        "o.fulfillment_percent DESC, o.last_activity ASC";
    SQLite::Statement query(db, sql);
    kel::sql::bind_all(query, cutoff.toString(Qt::ISODate));
    QList<kel::storage::SmartCloseCandidate> candidates;
    while (query.executeStep()) {
        kel::storage::SmartCloseCandidate candidate;
        candidate.order_id = query.getColumn(0).getInt64();
        candidate.order_number = kel::sql::text(query.getColumn(1));
        candidate.fulfillment_percent =
            query.getColumn(2).isNull() ? 0.0 : query.getColumn(2).getDouble();
        candidate.company_name = kel::sql::text(query.getColumn(3));
        candidate.last_activity = kel::sql::text(query.getColumn(4));
        candidate.status = kel::sql::text(query.getColumn(5));
        candidate.item_count = query.getColumn(6).getInt64();
        candidates.append(candidate);
    }
    return candidates;
}
