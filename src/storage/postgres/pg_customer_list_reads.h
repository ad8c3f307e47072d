#pragma once

#include "storage/customer_list.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The customers list of the server book on a reader's connection: the file book's rows in
// its order (text in byte order, an empty cell first when ascending) and its search (ASCII
// letters folded, `%` and `_` wildcards).
class PgCustomerListReads : public CustomerListReads {
  public:
    explicit PgCustomerListReads(kel::pg::Connection& connection) : connection_(connection) {}

    void read(const CustomerListQuery& query, CustomerListRows& rows) override;

  private:
    kel::pg::Connection& connection_;
};

}  // namespace kel::storage::postgres
