/*
 * Builds SQL fragments as strings from the statuses and weights of the rules. Statuses pass
 * through literal, which checks and quotes them; column names and the `today` expression go in
 * unchecked, so they must be the program's own.
 */
#include "storage/sqlite/sql_rules.h"

#include <stdexcept>

#include "core/order_rules.h"

namespace kel::sql_rules {
namespace {

// The permitted characters leave no room for a quote, so the text needs no escaping.
std::string literal(const QString& status) {
    for (const QChar c : status) {
        if (!(c.isUpper() || c == QLatin1Char('_'))) {
            throw std::logic_error("a status name of the program has an unexpected character");
        }
    }
    return "'" + status.toStdString() + "'";
}

}  // namespace

std::string status_list(const QStringList& statuses) {
    std::string sql = "(";
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        sql += (i > 0 ? ", " : "") + literal(statuses.at(i));
    }
    return sql + ")";
}

std::string forecast_weight_case(const std::string& status_column) {
    std::string sql = "CASE " + status_column;
    for (const kel::rules::ForecastWeight& entry : kel::rules::forecast_weights()) {
        sql += " WHEN " + literal(entry.status) + " THEN " + entry.weight;
    }
    return sql + " ELSE 0 END";
}

// Only a null probability falls back to the weight; a stored 0 gives a share of 0. A total of 250
// at 40 gives 250 * 40 / 100.0 = 100.
std::string forecast_share(const std::string& total_column, const std::string& probability_column,
                           const std::string& status_column) {
    return "CASE WHEN " + probability_column + " IS NULL THEN " + total_column + " * " +
           forecast_weight_case(status_column) + " ELSE " + total_column + " * " +
           probability_column + " / 100.0 END";
}

// The comparison is strict, so an order due today is not overdue. The empty-text test is needed
// because '' sorts before any date.
std::string overdue_condition(const std::string& eta_column, const std::string& status_column,
                              const std::string& today) {
    return eta_column + " IS NOT NULL AND " + eta_column + " <> '' AND " + eta_column + " < " +
           today + " AND " + status_column + " NOT IN " +
           status_list(kel::rules::closed_statuses());
}

std::string overdue_condition_on_dates(const std::string& eta_column,
                                       const std::string& status_column, const std::string& today) {
    return eta_column + " IS NOT NULL AND " + eta_column + " < " + today + " AND " + status_column +
           " NOT IN " + status_list(kel::rules::closed_statuses());
}

}  // namespace kel::sql_rules
