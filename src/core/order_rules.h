#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The business rules about an order's life that the list, the dashboard, the key-figure window,
// the currency breakdown, smart close and the documents all apply. Each is written here once;
// a statement that needs one builds its condition from these (storage/sqlite/sql_rules.h).
namespace kel::rules {

// DELIVERED, CLOSED and CANCELLED end an order's open life: such an order is neither counted
// among the open orders nor ever overdue.
const QStringList& closed_statuses();
bool is_closed(const QString& status);

// The statuses whose orders make up the open value (the work still to deliver and bill).
const QStringList& open_value_statuses();

// An open order whose expected delivery date lies before `today`. An order without a date is
// never overdue.
bool is_overdue(const std::optional<QDate>& eta_date, const QString& status, const QDate& today);

// The weight a status gives an order's total in the forecast when the order carries no
// probability of its own; any other status weighs nothing.
struct ForecastWeight {
    QString status;
    // The weight as an exact decimal text ("0.20"), so that statements and arithmetic agree.
    const char* weight;
};
const QList<ForecastWeight>& forecast_weights();
double forecast_weight(const QString& status);
// An open order's share of the forecast: its total times its stored probability (per cent)
// when it has one, else times its status's weight. A closed order adds nothing.
double forecast_share(double total, std::optional<double> probability, const QString& status);

// Smart close never proposes an order that is already CLOSED or CANCELLED.
const QStringList& smart_close_settled_statuses();

}  // namespace kel::rules
