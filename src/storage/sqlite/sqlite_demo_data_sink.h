#pragma once

#include "storage/demo_data_sink.h"

class DatabaseManager;

namespace kel::storage::sqlite {

// The demo data of the file book, written through the window's connection and its transaction
// rule.
class SqliteDemoDataSink : public DemoDataSink {
  public:
    explicit SqliteDemoDataSink(DatabaseManager& db) : db_(db) {}

    long long add_customer(const Customer& customer) override;
    QString reserve_order_number() override;
    long long begin_order(const Order& order) override;
    void add_line(const OrderItem& item) override;
    double finish_order(long long order_id, bool has_lines, bool with_fulfilment) override;
    void abandon_order() noexcept override;
    BookCounts counts() override;

  private:
    DatabaseManager& db_;
};

}  // namespace kel::storage::sqlite
