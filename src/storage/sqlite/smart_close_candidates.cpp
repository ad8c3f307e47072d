#include "storage/sqlite/smart_close_candidates.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "storage/sqlite/sql_bind.h"

QList<SmartCloseCandidate> read_smart_close_candidates(SQLite::Database& db,
                                                       const QString& cutoff) {
    SQLite::Statement query(db,
                            "SELECT o.order_id, o.order_number, o.fulfillment_percent, "
                            "c.company_name, o.last_activity, o.status, "
                            "(SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.order_id) "
                            "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
                            "WHERE o.status NOT IN ('CLOSED', 'CANCELLED') AND "
                            "o.fulfillment_percent >= 85.0 AND o.last_activity <= ? ORDER BY "
                            "o.fulfillment_percent DESC, o.last_activity ASC");
    kel::sql::bind_all(query, cutoff);
    QList<SmartCloseCandidate> candidates;
    while (query.executeStep()) {
        SmartCloseCandidate candidate;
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
