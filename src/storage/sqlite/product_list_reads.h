#pragma once

#include "storage/product_list.h"

namespace SQLite {
class Database;
}

namespace kel::storage::sqlite {

// The products list and the line form's suggestions on a reader's connection.
class SqliteProductListReads : public ProductListReads {
  public:
    explicit SqliteProductListReads(SQLite::Database& db) : db_(db) {}

    void read(const ProductListQuery& query, ProductListRows& rows) override;
    std::vector<ProductSuggestion> suggest(const QString& typed, int limit) override;

  private:
    SQLite::Database& db_;
};

}  // namespace kel::storage::sqlite
