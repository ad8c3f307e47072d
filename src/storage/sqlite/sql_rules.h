#pragma once

#include <QStringList>
#include <string>

// Conditions of statements built from the business rules of core/order_rules.h, so that a
// statement and the rule it applies cannot drift apart. The texts put in are the program's own
// status names (capitals and underscores), never a user's.
namespace kel::sql_rules {

// "('DELIVERED', 'CLOSED', 'CANCELLED')": a list of statuses for IN / NOT IN.
std::string status_list(const QStringList& statuses);
// "CASE <status_column> WHEN 'NEW' THEN 0.20 … ELSE 0 END": the forecast weight of a status.
std::string forecast_weight_case(const std::string& status_column);
// An order's share of the forecast for an open order: its total times its stored probability
// (per cent), or times its status's weight when it has none.
std::string forecast_share(const std::string& total_column, const std::string& probability_column,
                           const std::string& status_column);
// "<eta> IS NOT NULL AND <eta> <> '' AND <eta> < <today> AND <status> NOT IN (…)": the
// overdue rule, with `today` an expression (a parameter or DATE('now', 'localtime')).
std::string overdue_condition(const std::string& eta_column, const std::string& status_column,
                              const std::string& today);
// The same rule for a book whose ETA column is a date (the server book), where an order without
// a date holds NULL and an empty text cannot be written: "<eta> IS NOT NULL AND <eta> < <today>
// AND <status> NOT IN (…)".
std::string overdue_condition_on_dates(const std::string& eta_column,
                                       const std::string& status_column, const std::string& today);

}  // namespace kel::sql_rules
