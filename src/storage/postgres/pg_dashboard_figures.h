#pragma once

#include "storage/dashboard_figures.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The figures of the server book, read through a reader session's connection with the file
// book's rules and in its order. Sums over `numeric` are exact on the server; a figure the
// program shows to two places comes out the same as the file book's.
class PgDashboardFigures : public DashboardFigures {
  public:
    explicit PgDashboardFigures(kel::pg::Connection& connection) : connection_(connection) {}

    void read_dashboard(const QDate& today, DashboardCards& into) override;
    KeyFigures key_figures(const QDate& today) override;
    QList<CurrencyFigures> currency_breakdown(const QDate& today) override;
    void count_insights(const QDate& today, Insights& into) override;

  private:
    kel::pg::Connection& connection_;
};

}  // namespace kel::storage::postgres
