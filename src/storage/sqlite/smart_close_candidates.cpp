/*
 * Finds nearly fulfilled orders that have gone idle, in two steps. The first query streams light
 * keys, already filtered and sorted, to a callback; the second loads fuller rows, with customer
 * name and line count, for the ids it is given. The second applies no filter of its own, so it
 * also returns an order that no longer meets the conditions of the first.
 */
#include "storage/sqlite/smart_close_candidates.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <unordered_map>

#include "core/order_rules.h"
#include "storage/sqlite/sql_bind.h"
#include "storage/sqlite/sql_rules.h"

void read_smart_close_keys(SQLite::Database& db, const QDate& cutoff,
                           const std::function<void(const kel::storage::SmartCloseKey&)>& each) {
    // Whether an order has lines at all is what the closing rule asks; EXISTS stops at the
    // first line instead of counting them all.
    static const std::string sql =
        "SELECT o.order_id, o.status, o.fulfillment_percent, "
        "EXISTS (SELECT 1 FROM order_items i WHERE i.order_id = o.order_id) "
        "FROM orders o WHERE o.status NOT IN " +
        kel::sql_rules::status_list(kel::rules::smart_close_settled_statuses()) +
        " AND o.fulfillment_percent >= 85.0 AND o.last_activity <= ? ORDER BY "
        "o.fulfillment_percent DESC, o.last_activity ASC, o.order_id ASC";
    SQLite::Statement query(db, sql);
    // The cutoff is bound as yyyy-MM-dd text, a form in which alphabetical order is also date
    // order.
    kel::sql::bind_all(query, cutoff.toString(Qt::ISODate));
    // One key object is refilled for each row, so a callback that keeps a key must copy it.
    kel::storage::SmartCloseKey key;
    while (query.executeStep()) {
        key.order_id = query.getColumn(0).getInt64();
        key.status = kel::sql::text(query.getColumn(1));
        key.fulfillment_percent =
            query.getColumn(2).isNull() ? 0.0 : query.getColumn(2).getDouble();
        // EXISTS yields 0 or 1, so an order with 12 lines has 1 here, where read_smart_close_rows
        // gives 12.
        key.item_count = query.getColumn(3).getInt64();
        each(key);
    }
}

QList<kel::storage::SmartCloseCandidate> read_smart_close_rows(SQLite::Database& db,
                                                               const std::vector<long long>& ids) {
    QList<kel::storage::SmartCloseCandidate> ordered;
    if (ids.empty()) {
        return ordered;
    }
    std::string sql =
        "SELECT o.order_id, o.order_number, o.fulfillment_percent, c.company_name, "
        "o.last_activity, o.status, "
        "(SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.order_id) "
        "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
        "WHERE o.order_id IN (";
    // Three ids give "?,?,?"; the list must stay within SQLite's limit on parameters per
    // statement.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sql += i == 0 ? "?" : ",?";
    }
    sql += ")";
    SQLite::Statement query(db, sql);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        kel::sql::bind_one(query, static_cast<int>(i + 1), ids[i]);
    }
    std::unordered_map<long long, kel::storage::SmartCloseCandidate> found;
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
        found.emplace(candidate.order_id, std::move(candidate));
    }
    // The database returns them in its own order: put them in the order asked for.
    ordered.reserve(static_cast<qsizetype>(found.size()));
    // For ids 7, 3, 9 with only 3 and 7 stored, the result is 7, 3. Each candidate is moved out of
    // the map, so the ids must be distinct.
    for (long long id : ids) {
        const auto at = found.find(id);
        if (at != found.end()) {
            ordered.append(std::move(at->second));
        }
    }
    return ordered;
}
