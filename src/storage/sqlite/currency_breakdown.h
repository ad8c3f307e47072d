#pragma once

#include <SQLiteCpp/Database.h>
#include <QList>
#include <QString>

#include "storage/dashboard_figures.h"

// The money figures per currency (kel::storage::CurrencyFigures) in one statement over the
// orders, grouped by currency, ordered by currency code; only currencies with any figure other
// than zero. `month_start` is the local month's first day.
QList<kel::storage::CurrencyFigures> load_currency_breakdown(SQLite::Database& db,
                                                             const QString& month_start);
