#pragma once

#include "storage/product_list.h"
#include "storage/product_suggestions.h"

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
    void prepare_suggestions() override;

  private:
    // Read again whenever the book changed since (another connection committed).
    const SuggestionCatalogue& catalogue();

    SQLite::Database& db_;
    SuggestionCatalogue catalogue_;
    long long catalogue_version_ = -1;
};

}  // namespace kel::storage::sqlite
