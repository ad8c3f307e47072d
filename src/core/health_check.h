#pragma once

#include <QStringList>

class DatabaseManager;
namespace SQLite {
class Database;
}

// The state of the order book after start: six counts and up to three ready-made messages
// (overdue, stale, could be closed), in that order.
struct Insights {
    long long overdue_orders = 0;
    long long stale_orders_90d = 0;
    long long smart_close_suggestions = 0;
    long long orders_without_items = 0;
    long long low_fulfillment_orders = 0;
    long long total_open_orders = 0;
    QStringList messages;
};

// Counts the orders that call for attention. Reads only; never commits or rolls back.
class HealthCheck {
  public:
    explicit HealthCheck(DatabaseManager& db_manager);

    // Cut-off days come from today's local date. A failing query ends the counting: the
    // failure is logged and the insights gathered so far are returned. A failure to open the
    // connection reaches the caller.
    Insights get_insights();
    // The same counts read through `db` (the window reads them on the reader's thread).
    static Insights insights_of(SQLite::Database& db);

  private:
    DatabaseManager& db_manager_;
};
