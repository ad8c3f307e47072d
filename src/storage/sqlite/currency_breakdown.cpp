/*
 * Sums up the orders per currency in one grouped scan, so amounts of different currencies are
 * never added together. The SQL text takes its status lists and forecast formula from the shared
 * rules, and the loader binds the month's start and the delivered status to it. Rows come back
 * ordered by currency, and those with nothing to show are left out.
 */
#include "storage/sqlite/currency_breakdown.h"

#include <SQLiteCpp/Statement.h>

#include "core/order_rules.h"
#include "storage/sqlite/sql_bind.h"
#include "storage/sqlite/sql_rules.h"

namespace {
// SUM gives NULL when no row of the group matches its CASE, as for a currency without deliveries
// this month.
double real_or_zero(const SQLite::Column& column) {
    return column.isNull() ? 0.0 : column.getDouble();
}

// The same conditions as the dashboard's cards, each as a filter inside one grouped scan.
const std::string& breakdown_sql() {
    static const std::string sql = [] {
        const std::string closed = kel::sql_rules::status_list(kel::rules::closed_statuses());
        return "SELECT currency, "
               "SUM(CASE WHEN status NOT IN " +
               closed +
               " THEN 1 ELSE 0 END), "
               "SUM(CASE WHEN status IN " +
               kel::sql_rules::status_list(kel::rules::open_value_statuses()) +
               " THEN total END), "
               "SUM(CASE WHEN status = ?2 AND created_date >= ?1 THEN total END), "
               "SUM(CASE WHEN status IN " +
               closed + " THEN NULL ELSE " +
               kel::sql_rules::forecast_share("total", "probability", "status") +
               " END) "
               "FROM orders GROUP BY currency ORDER BY currency";
    }();
    return sql;
}
}  // namespace

QList<kel::storage::CurrencyFigures> load_currency_breakdown(SQLite::Database& db,
                                                             const QString& month_start) {
    SQLite::Statement query(db, breakdown_sql());
    // Order matters: the month's start is ?1 and the status ?2, though ?2 comes first in the SQL.
    kel::sql::bind_all(query, month_start, QStringLiteral("DELIVERED"));
    QList<kel::storage::CurrencyFigures> figures;
    while (query.executeStep()) {
        kel::storage::CurrencyFigures row;
        row.currency = kel::sql::text(query.getColumn(0));
        row.open_orders = query.getColumn(1).getInt64();
        row.open_value = real_or_zero(query.getColumn(2));
        row.delivered_this_month = real_or_zero(query.getColumn(3));
        row.forecast = real_or_zero(query.getColumn(4));
        // The count is tested too, so a currency whose open orders total 0.0 stays, while one with
        // only old closed orders goes.
        if (row.open_orders != 0 || row.open_value != 0.0 || row.delivered_this_month != 0.0 ||
            row.forecast != 0.0) {
            figures.append(row);
        }
    }
    return figures;
}
