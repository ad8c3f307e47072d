/*
 * Declares the customer store that works on a DatabaseManager handed in from outside, with reads
 * and version-checked writes sharing that one manager.
 */
#pragma once

#include "storage/customer_store.h"

class DatabaseManager;

namespace kel::storage::sqlite {

// The customers of the file book, on the window's connection and under its transaction rule.
class SqliteCustomerStore : public CustomerStore {
  public:
    explicit SqliteCustomerStore(DatabaseManager& db) : db_(db) {}

    long long add(const Customer& customer) override;
    // The version to check travels in the customer's row_version; 0 overwrites whatever is stored.
    void update(long long customer_id, const Customer& customer) override;
    void remove(long long customer_id, long long expected_version) override;
    std::optional<Customer> find(long long customer_id) override;
    CustomerSummary summary(long long customer_id) override;
    QList<DuplicateCandidate> customers_with(Field field, const QString& value,
                                             std::optional<long long> exclude_id) override;
    bool order_number_taken(const QString& order_number,
                            std::optional<long long> exclude_id) override;

  private:
    // Held by reference and not owned: the manager must outlive this store.
    DatabaseManager& db_;
};

}  // namespace kel::storage::sqlite
