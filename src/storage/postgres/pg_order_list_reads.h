#pragma once

#include "storage/order_list.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The orders list read through a reader's connection to the server book, in the same order and
// with the same matches as the file book's list (storage/sqlite/order_list_query.h); a stale
// job's statement is cancelled on the server.
class PgOrderListReads : public OrderListReads {
  public:
    explicit PgOrderListReads(kel::pg::Connection& connection) : db_(connection) {}

    OrderListRows first_rows(const OrderListFilter& filter, int limit, const QDate& today) override;
    std::vector<long long> order_ids(const OrderListFilter& filter) override;
    OrderListRows rows(const std::vector<long long>& ids, const QDate& today) override;

  private:
    kel::pg::Connection& db_;
};

}  // namespace kel::storage::postgres
