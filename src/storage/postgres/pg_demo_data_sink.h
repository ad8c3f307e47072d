#pragma once

#include <memory>

#include "storage/demo_data_sink.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage {
class OrderStore;
}

namespace kel::storage::postgres {

// The demo data of the server book, written through the connection it is given: each customer
// its own transaction, each order with its lines one transaction.
class PgDemoDataSink : public DemoDataSink {
  public:
    explicit PgDemoDataSink(kel::pg::Connection& connection);
    ~PgDemoDataSink() override;

    long long add_customer(const Customer& customer) override;
    // The order store's number, under the same lock as every desk's order form.
    QString reserve_order_number() override;
    long long begin_order(const Order& order) override;
    void add_line(const OrderItem& item) override;
    double finish_order(long long order_id, bool has_lines, bool with_fulfilment) override;
    void abandon_order() noexcept override;
    BookCounts counts() override;

  private:
    void open_transaction();

    kel::pg::Connection& connection_;
    std::unique_ptr<OrderStore> orders_;
};

}  // namespace kel::storage::postgres
