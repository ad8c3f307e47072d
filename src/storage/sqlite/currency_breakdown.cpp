#include "storage/sqlite/currency_breakdown.h"

#include <SQLiteCpp/Statement.h>

#include "storage/sqlite/sql_bind.h"

namespace {
double real_or_zero(const SQLite::Column& column) {
    return column.isNull() ? 0.0 : column.getDouble();
}
}  // namespace

QList<CurrencyFigures> load_currency_breakdown(SQLite::Database& db, const QString& month_start) {
    // The same conditions as the dashboard's cards, each as a filter inside one grouped scan.
    SQLite::Statement query(
        db,
        "SELECT currency, "
        "SUM(CASE WHEN status NOT IN ('DELIVERED', 'CLOSED', 'CANCELLED') THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status IN ('NEW', 'CONFIRMED', 'IN_PROGRESS', 'READY', 'OPEN', 'DRAFT') "
        "THEN total END), "
        "SUM(CASE WHEN status = 'DELIVERED' AND created_date >= ? THEN total END), "
        "SUM(CASE WHEN status IN ('DELIVERED', 'CLOSED', 'CANCELLED') THEN NULL "
        "WHEN probability IS NULL THEN total * CASE status WHEN 'NEW' THEN 0.20 "
        "WHEN 'CONFIRMED' THEN 0.60 WHEN 'IN_PROGRESS' THEN 0.80 WHEN 'READY' THEN 0.95 "
        "ELSE 0 END ELSE total * probability / 100.0 END) "
        "FROM orders GROUP BY currency ORDER BY currency");
    kel::sql::bind_all(query, month_start);
    QList<CurrencyFigures> figures;
    while (query.executeStep()) {
        CurrencyFigures row;
        row.currency = kel::sql::text(query.getColumn(0));
        row.open_orders = query.getColumn(1).getInt64();
        row.open_value = real_or_zero(query.getColumn(2));
        row.delivered_this_month = real_or_zero(query.getColumn(3));
        row.forecast = real_or_zero(query.getColumn(4));
        if (row.open_orders != 0 || row.open_value != 0.0 || row.delivered_this_month != 0.0 ||
            row.forecast != 0.0) {
            figures.append(row);
        }
    }
    return figures;
}
