#pragma once

#include <SQLiteCpp/Database.h>
#include <QList>
#include <QString>

// The dashboard's money figures split by order currency. The cards add amounts of every
// currency under the display currency's code; these are the honest parts of those sums, with
// the same status rules as the cards.
struct CurrencyFigures {
    QString currency;
    long long open_orders = 0;  // status not DELIVERED, CLOSED or CANCELLED
    double open_value = 0.0;    // the open value card's statuses
    double delivered_this_month = 0.0;
    double forecast = 0.0;  // weighted as the forecast card weighs
};

// One statement over the orders, grouped by currency, ordered by currency code; only
// currencies with any figure other than zero. `month_start` is the local month's first day.
QList<CurrencyFigures> load_currency_breakdown(SQLite::Database& db, const QString& month_start);
