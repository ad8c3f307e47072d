#pragma once

#include <SQLiteCpp/Database.h>
#include <QDate>
#include <QList>
#include <QStringList>
#include <string>

#include "storage/dashboard_figures.h"

namespace kel::storage::sqlite {

// One statement of the dashboard and its text parameters, bound in order.
struct FigureStatement {
    std::string sql;
    QStringList params;
};

// The statements of one dashboard refresh for the local date `today`, in the order they run:
// open orders, open value, delivered this month, overdue, forecast, the 30 chart days (one
// statement, one column per day, oldest first), and the count of all orders. The split by
// currency follows them (load_currency_breakdown).
QList<FigureStatement> dashboard_statements(const QDate& today);

// The figures of the file book, read through a reader session's connection.
class SqliteDashboardFigures : public DashboardFigures {
  public:
    explicit SqliteDashboardFigures(SQLite::Database& db) : db_(db) {}

    void read_dashboard(const QDate& today, DashboardCards& into) override;
    KeyFigures key_figures(const QDate& today) override;
    QList<CurrencyFigures> currency_breakdown(const QDate& today) override;
    void count_insights(const QDate& today, Insights& into) override;

  private:
    SQLite::Database& db_;
};

}  // namespace kel::storage::sqlite
