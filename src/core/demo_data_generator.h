#pragma once

#include <QList>
#include <QString>

#include "core/order_item.h"

namespace kel {
class JobControl;
}
namespace kel::storage {
class Book;
class DemoDataSink;
}  // namespace kel::storage

// Counts and plain sums of order totals (currencies mixed) of the generated orders.
struct OrderStats {
    long long total = 0;
    long long open = 0;
    long long delivered = 0;
    long long overdue = 0;
    long long cancelled = 0;
    double open_value = 0.0;
    double delivered_value = 0.0;
    double overdue_value = 0.0;
    // Orders that could not be stored (rolled back whole); not in the figures above.
    long long failed = 0;
};

// Outcome of a whole run. On success the counts are the table sizes after the run (rows that
// were there before included); on failure only `error` is set. A run in which single
// customers or orders could not be stored still succeeds, and says how many failed.
struct GenerateResult {
    bool success = false;
    // The user stopped the run: the counts say what was stored up to then.
    bool cancelled = false;
    long long failed_customers = 0;
    long long failed_orders = 0;
    long long customers = 0;
    long long orders = 0;
    long long items = 0;
    OrderStats order_stats;
    QString error;
};

// Fills the database with plausible customers, orders and order lines for trying the
// application out. Adds to what is there; deletes nothing.
class DemoDataGenerator {
  public:
    // With a `control`, every customer and order tried counts as one step of the progress, and
    // a cancel stops the run after the customer or order in hand (which is stored whole or not
    // at all); the result then says what was stored.
    explicit DemoDataGenerator(kel::storage::Book& book, kel::JobControl* control = nullptr);

    // Inserts `count` customers, each committed on its own, and returns the ids of those
    // stored, in insertion order.
    QList<long long> generate_customers(int count = 50);

    // Inserts `count` orders with their lines for customers picked from `customer_ids`. Each
    // order is one transaction: the order, its lines, its total and its fulfilment are stored
    // together or not at all. Throws when no customer can be picked.
    OrderStats generate_orders(const QList<long long>& customer_ids, int count = 200);

    // Inserts one line into the order and returns its total.
    double generate_order_item(long long order_id, const QString& currency,
                               const QString& order_status = QStringLiteral("OPEN"));

    // Customers, then orders; never throws.
    GenerateResult generate_all(int customers_count = 50, int orders_count = 200);

  private:
    // Counts one customer or order tried and reports the progress.
    void step_done();

    // A made-up line of an order in `currency` whose status is `order_status`.
    OrderItem make_order_item(long long order_id, const QString& currency,
                              const QString& order_status);

    kel::storage::DemoDataSink& sink_;
    kel::JobControl* control_ = nullptr;
    long long customers_tried_ = 0;
    long long steps_done_ = 0;
    long long steps_total_ = 0;
};
