/*
 * Computes the order figures of a PostgreSQL book with aggregate queries: the dashboard's cards
 * and chart, the key figures, the breakdown by currency and the insight counts. The status
 * conditions are built by small helpers from the shared rules, so that a figure shown in two
 * places follows the same condition in both. The caller's `today` sets the month, the overdue test
 * and the day windows, and sums pass through sum_of before they are stored. No transaction is
 * opened here, so the figures share one view of the data only if the caller's connection provides
 * it.
 */
#include "storage/postgres/pg_dashboard_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/order_rules.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::postgres {
namespace {

constexpr int kChartDays = DashboardFigures::kChartDays;
// chart_series limits a day's infinite sum to this, so that the chart gets finite values.
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Gives yyyy-MM-dd, the form the `::date` casts in the queries take and chart_series reads back.
QString iso(const QDate& day) {
    return day.toString(Qt::ISODate);
}

// For 17 March 2024 this is 2024-03-01. The queries compare with `>=`, so the first of the month
// counts, and they set no upper limit.
QString month_start(const QDate& today) {
    return iso(QDate(today.year(), today.month(), 1));
}

// In SQL a null status makes NOT IN null rather than true, so such a row would not be counted as
// open.
std::string not_closed() {
    return "status NOT IN " + kel::sql_rules::status_list(kel::rules::closed_statuses());
}

// This list comes from a rule of its own, so the open value and the number of open orders need not
// cover the same orders.
std::string open_value_condition() {
    return "status IN " + kel::sql_rules::status_list(kel::rules::open_value_statuses());
}

// `today` is the statement's parameter `parameter` ("$1").
std::string overdue_condition(const std::string& parameter) {
    // The parameter is sent as ISO text, and the cast makes the server compare it as a date.
    return kel::sql_rules::overdue_condition_on_dates("eta_date", "status", parameter + "::date");
}

// Only the sum is built here; the caller adds the condition on the orders. Over no rows it is
// null, so the result has to go through sum_of.
std::string forecast_sum() {
    return "SUM(" + kel::sql_rules::forecast_share("total", "probability", "status") + ")";
}

// A sum as a double; null is 0. An exact server sum past the range of doubles reads as an
// infinity, as the file book's double sum overflows to one; one too small for a double is 0.
double sum_of(const kel::pg::Result& result, int row, int column) {
    // SUM over no rows is null, not 0.
    if (result.is_null(row, column)) {
        return 0.0;
    }
    const std::string_view text = result.text(row, column);
    double value = 0.0;
    // This parse only finds out whether the number fits a double; the value returned for one that
    // fits comes from result.real below.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports the same error for a number too large and for one too small, and the
        // first digit tells them apart. The server writes a numeric without an exponent, so a tiny
        // one starts with 0: "-0.000...1" gives 0, while a number of 400 digits starting with 7
        // gives infinity.
        const std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
        if (digits.starts_with("0")) {
            return 0.0;
        }
        return text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    }
    return result.real(row, column);
}

// One grouped scan: the same conditions as the cards, each as a filter, by currency code in
// byte order (the file book's text order).
const std::string& breakdown_sql() {
    // The text is put together on the first call and reused afterwards. Its parameters are the
    // month's first day as `$1` and the delivered status as `$2`, and load_breakdown must pass
    // them in that order.
    static const std::string sql = [] {
        const std::string closed = kel::sql_rules::status_list(kel::rules::closed_statuses());
        // Each FILTER narrows only its own aggregate, so one scan serves all four figures. A
        // currency with no matching order still gets its row, with a count of 0 or a null sum.
        return "SELECT currency, "
               "COUNT(*) FILTER (WHERE status NOT IN " +
               closed +
               "), "
               "SUM(total) FILTER (WHERE status IN " +
               kel::sql_rules::status_list(kel::rules::open_value_statuses()) +
               "), "
               "SUM(total) FILTER (WHERE status = $2 AND created_date >= $1::date), "
               "SUM(" +
               kel::sql_rules::forecast_share("total", "probability", "status") +
               ") FILTER (WHERE status NOT IN " + closed +
               ") "
               "FROM orders GROUP BY currency ORDER BY currency COLLATE \"C\"";
    }();
    return sql;
}

QList<CurrencyFigures> load_breakdown(kel::pg::Connection& connection, const QDate& today) {
    const kel::pg::Result rows =
        connection.query(breakdown_sql(), month_start(today), QStringLiteral("DELIVERED"));
    QList<CurrencyFigures> figures;
    for (int row = 0; row < rows.rows(); ++row) {
        CurrencyFigures figure;
        figure.currency = rows.qtext(row, 0);
        figure.open_orders = rows.integer(row, 1);
        figure.open_value = sum_of(rows, row, 2);
        figure.delivered_this_month = sum_of(rows, row, 3);
        figure.forecast = sum_of(rows, row, 4);
        // A currency whose orders are all cancelled, for example, can come back with four zeros
        // and is left out of the list.
        if (figure.open_orders != 0 || figure.open_value != 0.0 ||
            figure.delivered_this_month != 0.0 || figure.forecast != 0.0) {
            figures.append(figure);
        }
    }
    return figures;
}

// The delivered totals of the 30 days before `today`, oldest first, from one grouped read of
// the delivered orders of the window.
QList<double> chart_series(kel::pg::Connection& connection, const QDate& today) {
    // The window ends yesterday. With 30 days and 31 March as today it runs from 1 March, index 0,
    // to 30 March, index 29.
    const QDate first = today.addDays(-kChartDays);
    const QDate last = today.addDays(-1);
    // The query returns no row for a day without deliveries, so the zeros set here stand for those
    // days.
    QList<double> series(kChartDays, 0.0);
    const kel::pg::Result rows = connection.query(
        "SELECT created_date, SUM(total) FROM orders WHERE status = $1 "
        "AND created_date BETWEEN $2::date AND $3::date GROUP BY created_date",
        QStringLiteral("DELIVERED"), iso(first), iso(last));
    for (int row = 0; row < rows.rows(); ++row) {
        const QDate day = QDate::fromString(rows.qtext(row, 0), Qt::ISODate);
        // The rows arrive in no set order, and the distance from the first day gives each its
        // place.
        const qint64 index = first.daysTo(day);
        // daysTo returns 0 for an invalid date, which would put its sum on the first day, hence
        // the test of isValid besides the range.
        if (day.isValid() && index >= 0 && index < kChartDays) {
            // A sum past the range of doubles counts as the largest value; a sum that is not a
            // number (a stored NaN) as no sales.
            const double sum = sum_of(rows, row, 1);
            series[index] = std::isnan(sum) ? 0.0 : std::clamp(sum, -kMaxDouble, kMaxDouble);
        }
    }
    return series;
}

}  // namespace

// Fills `into` piece by piece and raises steps after each of the eight figures, so if a query
// throws, the earlier figures stay and steps tells how far the read came. The currency is read
// first and is not counted as a step.
void PgDashboardFigures::read_dashboard(const QDate& today, DashboardCards& into) {
    // A missing or null setting, or one that cannot be read, leaves RSD; a stopped read is
    // passed on.
    into.display_currency = QStringLiteral("RSD");
    try {
        const kel::pg::Result setting = connection_.query(
            "SELECT setting_value FROM settings WHERE setting_key = $1", "currency");
        if (setting.rows() > 0 && !setting.is_null(0, 0)) {
            into.display_currency = setting.qtext(0, 0);
        }
    } catch (const kel::pg::Stopped&) {
        // This handler has to stand before the one for Error, which swallows what it catches.
        throw;
    } catch (const kel::pg::Error&) {
        // the fallback stands
    }
    into.open_orders =
        connection_.exec("SELECT COUNT(*) FROM orders WHERE " + not_closed()).scalar();
    ++into.steps;
    into.open_value = sum_of(
        connection_.exec("SELECT SUM(total) FROM orders WHERE " + open_value_condition()), 0, 0);
    ++into.steps;
    into.delivered = sum_of(connection_.query("SELECT SUM(total) FROM orders WHERE status = $1 "
                                              "AND created_date >= $2::date",
                                              "DELIVERED", month_start(today)),
                            0, 0);
    ++into.steps;
    into.overdue =
        connection_
            .query("SELECT COUNT(*) FROM orders WHERE " + overdue_condition("$1"), iso(today))
            .scalar();
    ++into.steps;
    into.forecast = sum_of(
        connection_.exec("SELECT " + forecast_sum() + " FROM orders WHERE " + not_closed()), 0, 0);
    ++into.steps;
    into.series = chart_series(connection_, today);
    ++into.steps;
    // Tells a book without orders from one whose figures merely come to zero. EXISTS can stop at
    // the first row.
    into.empty = connection_.exec("SELECT NOT EXISTS (SELECT 1 FROM orders)").text(0, 0) == "t";
    ++into.steps;
    into.by_currency = load_breakdown(connection_, today);
    ++into.steps;
}

// Open orders, open value, overdue and forecast use the same helpers as read_dashboard, so a
// changed rule reaches both.
KeyFigures PgDashboardFigures::key_figures(const QDate& today) {
    KeyFigures figures;
    figures.total_orders = connection_.exec("SELECT COUNT(*) FROM orders").scalar();
    figures.open_orders =
        connection_.exec("SELECT COUNT(*) FROM orders WHERE " + not_closed()).scalar();
    figures.open_value = sum_of(
        connection_.exec("SELECT SUM(total) FROM orders WHERE " + open_value_condition()), 0, 0);
    // Count and sum come from one statement here and in the pairs below, so both describe the same
    // rows.
    const kel::pg::Result delivered = connection_.query(
        "SELECT COUNT(*), SUM(total) FROM orders WHERE status = $1 AND created_date >= $2::date",
        "DELIVERED", month_start(today));
    figures.delivered_month_count = delivered.integer(0, 0);
    figures.delivered_month_value = sum_of(delivered, 0, 1);
    const kel::pg::Result overdue = connection_.query(
        "SELECT COUNT(*), SUM(total) FROM orders WHERE " + overdue_condition("$1"), iso(today));
    figures.overdue_count = overdue.integer(0, 0);
    figures.overdue_value = sum_of(overdue, 0, 1);
    const kel::pg::Result cancelled =
        connection_.query("SELECT COUNT(*), SUM(total) FROM orders WHERE status = $1", "CANCELLED");
    figures.cancelled_count = cancelled.integer(0, 0);
    figures.cancelled_value = sum_of(cancelled, 0, 1);
    figures.forecast = sum_of(
        connection_.exec("SELECT " + forecast_sum() + " FROM orders WHERE " + not_closed()), 0, 0);
    figures.total_customers = connection_.exec("SELECT COUNT(*) FROM customers").scalar();
    figures.total_items = connection_.exec("SELECT COUNT(*) FROM order_items").scalar();
    figures.by_currency = load_breakdown(connection_, today);
    return figures;
}

QList<CurrencyFigures> PgDashboardFigures::currency_breakdown(const QDate& today) {
    return load_breakdown(connection_, today);
}

// Each insight is a separate count, and an order may be counted in several of them.
void PgDashboardFigures::count_insights(const QDate& today, Insights& into) {
    // With 30 June 2024 as today the limits are 1 April, 31 May and 16 June. The queries use `<=`,
    // so the limit day itself counts.
    const QString days_90_ago = iso(today.addDays(-90));
    const QString days_30_ago = iso(today.addDays(-30));
    const QString days_14_ago = iso(today.addDays(-14));
    // Orders neither closed nor cancelled (a delivered one among them): the pair smart close
    // treats as settled.
    const std::string not_settled =
        "status NOT IN " + kel::sql_rules::status_list(kel::rules::smart_close_settled_statuses());
    // Testing for a line with EXISTS instead of a join counts an order once, however many lines it
    // has.
    const std::string has_lines =
        "EXISTS (SELECT 1 FROM order_items WHERE order_items.order_id = orders.order_id)";

    into.overdue_orders =
        connection_
            .query("SELECT COUNT(*) FROM orders WHERE " + overdue_condition("$1"), iso(today))
            .scalar();
    // Both dates must be old: an order created 200 days ago but active last week is not stale.
    into.stale_orders_90d = connection_
                                .query(
                                    "SELECT COUNT(*) FROM orders WHERE created_date <= $1::date "
                                    "AND status IN ($2, $3, $4, $5) "
                                    "AND last_activity <= $6::date",
                                    days_90_ago, "NEW", "OPEN", "DRAFT", "CONFIRMED", days_30_ago)
                                .scalar();
    // Exactly 85.0 percent is enough, but the order must also have been quiet for at least 14
    // days.
    into.smart_close_suggestions =
        connection_
            .query("SELECT COUNT(*) FROM orders WHERE " + not_settled +
                       " AND fulfillment_percent >= 85.0 AND last_activity <= $1::date",
                   days_14_ago)
            .scalar();
    into.orders_without_items =
        connection_
            .query("SELECT COUNT(*) FROM orders WHERE NOT " + has_lines + " AND status <> $1",
                   "CANCELLED")
            .scalar();
    // The test for lines keeps out orders without items, so no order falls under both this count
    // and the one above.
    into.low_fulfillment_orders = connection_
                                      .exec("SELECT COUNT(*) FROM orders WHERE " + not_closed() +
                                            " AND fulfillment_percent = 0.0 AND " + has_lines)
                                      .scalar();
    // Uses not_settled rather than not_closed, so this total can differ from the open orders on
    // the cards.
    into.total_open_orders =
        connection_.exec("SELECT COUNT(*) FROM orders WHERE " + not_settled).scalar();
}

// The object keeps only a reference, so the connection must outlive it.
std::unique_ptr<DashboardFigures> make_dashboard_figures(kel::pg::Connection& connection) {
    return std::make_unique<PgDashboardFigures>(connection);
}

}  // namespace kel::storage::postgres
