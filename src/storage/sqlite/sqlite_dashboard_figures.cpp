#include "storage/sqlite/sqlite_dashboard_figures.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/order_rules.h"
#include "storage/sqlite/currency_breakdown.h"
#include "storage/sqlite/sql_bind.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::sqlite {
namespace {

constexpr int kChartDays = DashboardFigures::kChartDays;
constexpr double kMaxDouble = std::numeric_limits<double>::max();

QString iso(const QDate& day) {
    return day.toString(Qt::ISODate);
}

QString month_start(const QDate& today) {
    return iso(QDate(today.year(), today.month(), 1));
}

std::string not_closed() {
    return "status NOT IN " + kel::sql_rules::status_list(kel::rules::closed_statuses());
}

std::string open_value_condition() {
    return "status IN " + kel::sql_rules::status_list(kel::rules::open_value_statuses());
}

std::string overdue_condition() {
    return kel::sql_rules::overdue_condition("eta_date", "status", "?");
}

// A stored probability (per cent) weighs an order; without one, its status does.
std::string forecast_sum() {
    return "SUM(" + kel::sql_rules::forecast_share("total", "probability", "status") + ")";
}

// Runs one statement with its text parameters and hands its single result row to `read`.
template <typename Read>
void run_row(SQLite::Database& db, const std::string& sql, const QStringList& params, Read&& read) {
    SQLite::Statement stmt(db, sql);
    for (qsizetype i = 0; i < params.size(); ++i) {
        stmt.bind(static_cast<int>(i + 1), params[i].toStdString());
    }
    if (!stmt.executeStep()) {
        throw std::runtime_error("no result row");
    }
    read(stmt);
}

// One column per chart day; every day's sum sees the same rows in the same order as a query of
// that day alone, and the whole window is read in one pass over the delivered orders.
std::string chart_sql() {
    std::string sql = "SELECT ";
    for (int day = 1; day <= kChartDays; ++day) {
        if (day > 1) {
            sql += ", ";
        }
        sql += "SUM(CASE WHEN DATE(created_date) = ?" + std::to_string(day) + " THEN total END)";
    }
    sql += " FROM orders WHERE status = ?" + std::to_string(kChartDays + 1) +
           " AND DATE(created_date) BETWEEN ?1 AND ?" + std::to_string(kChartDays);
    return sql;
}

// A null count or sum counts as 0.
long long count_of(const SQLite::Column& column) {
    return column.isNull() ? 0 : column.getInt64();
}
double sum_of(const SQLite::Column& column) {
    return column.isNull() ? 0.0 : column.getDouble();
}

// The single count a statement selects; the arguments are bound in order.
template <typename... Args>
long long count(SQLite::Database& db, const std::string& sql, const Args&... args) {
    SQLite::Statement query(db, sql);
    if constexpr (sizeof...(Args) > 0) {
        kel::sql::bind_all(query, args...);
    }
    query.executeStep();
    return query.getColumn(0).getInt64();
}

}  // namespace

QList<FigureStatement> dashboard_statements(const QDate& today) {
    QStringList chart_params;
    for (int i = kChartDays; i >= 1; --i) {
        chart_params << iso(today.addDays(-i));
    }
    chart_params << QStringLiteral("DELIVERED");
    return {
        {"SELECT COUNT(*) FROM orders WHERE " + not_closed(), {}},
        {"SELECT COALESCE(SUM(total), 0) FROM orders WHERE " + open_value_condition(), {}},
        {"SELECT COALESCE(SUM(total), 0) FROM orders WHERE status = ? AND created_date >= ?",
         {QStringLiteral("DELIVERED"), month_start(today)}},
        // An empty text is no date: such an order is not overdue.
        {"SELECT COUNT(*) FROM orders WHERE " + overdue_condition(), {iso(today)}},
        {"SELECT COALESCE(" + forecast_sum() + ", 0) FROM orders WHERE " + not_closed(), {}},
        {chart_sql(), chart_params},
        {"SELECT COUNT(*) FROM orders", {}},
    };
}

void SqliteDashboardFigures::read_dashboard(const QDate& today, DashboardCards& into) {
    // A stored null is no currency code either; both fall back like a missing row, and so
    // does a settings table that cannot be read.
    into.display_currency = QStringLiteral("RSD");
    try {
        SQLite::Statement setting(db_, "SELECT setting_value FROM settings WHERE setting_key = ?");
        kel::sql::bind_all(setting, QStringLiteral("currency"));
        if (setting.executeStep() && !setting.getColumn(0).isNull()) {
            into.display_currency = kel::sql::text(setting.getColumn(0));
        }
    } catch (const SQLite::Exception&) {
        // the fallback stands
    }
    const QList<FigureStatement> statements = dashboard_statements(today);
    const auto step = [&](int index, auto&& read) {
        run_row(db_, statements[index].sql, statements[index].params, read);
        ++into.steps;
    };
    step(0, [&](SQLite::Statement& row) { into.open_orders = row.getColumn(0).getInt64(); });
    step(1, [&](SQLite::Statement& row) { into.open_value = row.getColumn(0).getDouble(); });
    step(2, [&](SQLite::Statement& row) { into.delivered = row.getColumn(0).getDouble(); });
    step(3, [&](SQLite::Statement& row) { into.overdue = row.getColumn(0).getInt64(); });
    step(4, [&](SQLite::Statement& row) { into.forecast = row.getColumn(0).getDouble(); });
    step(5, [&](SQLite::Statement& row) {
        QList<double> series;
        series.reserve(kChartDays);
        for (int day = 0; day < kChartDays; ++day) {
            // A day without sales is 0.0; a sum past the range of doubles (an infinity) counts
            // as the largest value.
            const double sum = row.getColumn(day).getDouble();
            series.append(std::isnan(sum) ? 0.0 : std::clamp(sum, -kMaxDouble, kMaxDouble));
        }
        into.series = series;
    });
    step(6, [&](SQLite::Statement& row) { into.empty = row.getColumn(0).getInt64() == 0; });
    into.by_currency = load_currency_breakdown(db_, month_start(today));
    ++into.steps;
}

KeyFigures SqliteDashboardFigures::key_figures(const QDate& today) {
    KeyFigures figures;
    run_row(db_, "SELECT COUNT(*) FROM orders", {},
            [&](SQLite::Statement& r) { figures.total_orders = count_of(r.getColumn(0)); });
    run_row(db_, "SELECT COUNT(*) FROM orders WHERE " + not_closed(), {},
            [&](SQLite::Statement& r) { figures.open_orders = count_of(r.getColumn(0)); });
    run_row(db_, "SELECT SUM(total) FROM orders WHERE " + open_value_condition(), {},
            [&](SQLite::Statement& r) { figures.open_value = sum_of(r.getColumn(0)); });
    run_row(db_, "SELECT COUNT(*), SUM(total) FROM orders WHERE status = ? AND created_date >= ?",
            {QStringLiteral("DELIVERED"), month_start(today)}, [&](SQLite::Statement& r) {
                figures.delivered_month_count = count_of(r.getColumn(0));
                figures.delivered_month_value = sum_of(r.getColumn(1));
            });
    run_row(db_, "SELECT COUNT(*), SUM(total) FROM orders WHERE " + overdue_condition(),
            {iso(today)}, [&](SQLite::Statement& r) {
                figures.overdue_count = count_of(r.getColumn(0));
                figures.overdue_value = sum_of(r.getColumn(1));
            });
    run_row(db_, "SELECT COUNT(*), SUM(total) FROM orders WHERE status = ?",
            {QStringLiteral("CANCELLED")}, [&](SQLite::Statement& r) {
                figures.cancelled_count = count_of(r.getColumn(0));
                figures.cancelled_value = sum_of(r.getColumn(1));
            });
    run_row(db_, "SELECT " + forecast_sum() + " FROM orders WHERE " + not_closed(), {},
            [&](SQLite::Statement& r) { figures.forecast = sum_of(r.getColumn(0)); });
    run_row(db_, "SELECT COUNT(*) FROM customers", {},
            [&](SQLite::Statement& r) { figures.total_customers = count_of(r.getColumn(0)); });
    run_row(db_, "SELECT COUNT(*) FROM order_items", {},
            [&](SQLite::Statement& r) { figures.total_items = count_of(r.getColumn(0)); });
    figures.by_currency = load_currency_breakdown(db_, month_start(today));
    return figures;
}

QList<CurrencyFigures> SqliteDashboardFigures::currency_breakdown(const QDate& today) {
    return load_currency_breakdown(db_, month_start(today));
}

void SqliteDashboardFigures::count_insights(const QDate& today, Insights& into) {
    const QString days_90_ago = iso(today.addDays(-90));
    const QString days_30_ago = iso(today.addDays(-30));
    const QString days_14_ago = iso(today.addDays(-14));
    // Orders neither closed nor cancelled (a delivered one among them): the same pair smart
    // close treats as settled.
    const std::string not_settled =
        "status NOT IN " + kel::sql_rules::status_list(kel::rules::smart_close_settled_statuses());
    const std::string has_lines =
        "EXISTS (SELECT 1 FROM order_items WHERE order_items.order_id = orders.order_id)";

    // Past the expected delivery date and not finished. An empty date is no date.
    into.overdue_orders =
        count(db_, "SELECT COUNT(*) FROM orders WHERE " + overdue_condition(), iso(today));
    // Early-stage orders at least 90 days old, untouched for at least 30 days.
    into.stale_orders_90d =
        count(db_,
              "SELECT COUNT(*) FROM orders WHERE created_date <= ? "
              "AND status IN (?, ?, ?, ?) AND last_activity <= ?",
              days_90_ago, QStringLiteral("NEW"), QStringLiteral("OPEN"), QStringLiteral("DRAFT"),
              QStringLiteral("CONFIRMED"), days_30_ago);
    // Nearly delivered and idle for two weeks: could be closed.
    into.smart_close_suggestions =
        count(db_,
              "SELECT COUNT(*) FROM orders WHERE " + not_settled +
                  " AND fulfillment_percent >= 85.0 AND last_activity <= ?",
              days_14_ago);
    into.orders_without_items =
        count(db_, "SELECT COUNT(*) FROM orders WHERE NOT " + has_lines + " AND status != ?",
              QStringLiteral("CANCELLED"));
    into.low_fulfillment_orders = count(db_, "SELECT COUNT(*) FROM orders WHERE " + not_closed() +
                                                 " AND fulfillment_percent = 0.0 AND " + has_lines);
    into.total_open_orders = count(db_, "SELECT COUNT(*) FROM orders WHERE " + not_settled);
}

}  // namespace kel::storage::sqlite
