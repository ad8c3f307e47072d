#pragma once

#include "storage/product_store.h"

class DatabaseManager;

namespace SQLite {
class Statement;
}

namespace kel::storage::sqlite {

// The product catalogue of the file book, on the window's connection and under its
// transaction rule.
class SqliteProductStore : public ProductStore {
  public:
    explicit SqliteProductStore(DatabaseManager& db) : db_(db) {}

    long long add(const Product& product) override;
    void update(long long product_id, const Product& product) override;
    void set_archived(long long product_id, bool archived, long long expected_version) override;
    Removal remove(long long product_id, long long expected_version) override;
    std::optional<Product> find(long long product_id) override;

  private:
    // Throws CodeTaken when a product other than `product_id` (0: any) has `code`.
    void check_code(const std::optional<QString>& code, long long product_id);

    DatabaseManager& db_;
};

// The product of a `SELECT *` row of `products`.
Product read_product(SQLite::Statement& row);

}  // namespace kel::storage::sqlite
