#pragma once

#include "storage/customer_store.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The customers of the server book, on the window's connection: each change its own
// transaction, as the file book commits each one.
class PgCustomerStore : public CustomerStore {
  public:
    explicit PgCustomerStore(kel::pg::Connection& connection) : connection_(connection) {}

    long long add(const Customer& customer) override;
    void update(long long customer_id, const Customer& customer) override;
    // The server refuses the deletion (foreign key, SQLSTATE 23503) while an order names the
    // customer; the refusal reaches the caller as the kel::pg::Error it is.
    void remove(long long customer_id, long long expected_version) override;
    std::optional<Customer> find(long long customer_id) override;
    CustomerSummary summary(long long customer_id) override;
    QList<DuplicateCandidate> customers_with(Field field, const QString& value,
                                             std::optional<long long> exclude_id) override;
    bool order_number_taken(const QString& order_number,
                            std::optional<long long> exclude_id) override;

  private:
    kel::pg::Connection& connection_;
};

}  // namespace kel::storage::postgres
