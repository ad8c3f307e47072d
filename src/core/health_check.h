#pragma once

#include <QStringList>
#include <functional>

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

// Turns the orders that call for attention into the start-up messages. The counting itself is
// a read of the book (kel::storage::DashboardFigures::count_insights); this part only decides
// what the user is told about them.
class HealthCheck {
  public:
    // Runs `count`, which fills the six counts in their order and throws when a read fails.
    // A failure ends the counting: it is logged, and the counts gathered so far keep their
    // messages. Reads only; never commits or rolls back.
    static Insights gather(const std::function<void(Insights&)>& count);
    // The messages for the counts of `insights`, in their order.
    static QStringList messages_for(const Insights& insights);
};
