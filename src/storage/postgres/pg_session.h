#pragma once

#include <functional>
#include <memory>
#include <string>

#include "storage/read_session.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// A reader thread's connection to the server book, kept from job to job. A job that goes
// stale has its running statement cancelled on the server.
class PgSession : public ReadSession {
  public:
    // Connects to `address`; throws kel::pg::Error when the server cannot be reached. A
    // session that does not write reads in read-only transactions.
    PgSession(const std::string& address, bool writable);
    ~PgSession() override;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // The server book stays the one book under its address; a session is current while its
    // connection lives.
    bool still_current() const override;
    void stop_when(std::function<bool()> stop) override;
    // The server keeps its search indexes itself: there is nothing to fill.
    void fill_search_index() override {}
    DashboardFigures& figures() override;
    OrderListReads& order_list() override;
    OrderReads& order_reads() override;
    CustomerListReads& customer_list() override;
    ProductListReads& product_list() override;

    kel::pg::Connection& connection() { return *connection_; }

  private:
    std::unique_ptr<kel::pg::Connection> connection_;
    std::unique_ptr<DashboardFigures> figures_;
    std::unique_ptr<OrderListReads> order_list_;
    std::unique_ptr<OrderReads> order_reads_;
    std::unique_ptr<CustomerListReads> customer_list_;
    std::unique_ptr<ProductListReads> product_list_;
};

}  // namespace kel::storage::postgres
