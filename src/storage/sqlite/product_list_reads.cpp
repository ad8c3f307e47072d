/*
 * Answers two kinds of question from the products table over one connection: the filtered and
 * sorted list, and suggestions for typed text. `read` queries the table on each call and refills
 * the caller's result. `suggest` picks keys from a catalogue held in memory, then loads those
 * products from the table, so the details it returns are the stored ones. The catalogue is kept
 * between calls and rebuilt once the database's version has moved.
 */
#include "storage/sqlite/product_list_reads.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// The bytes of a text column as they lie in the statement's row; empty for a null.
std::string_view column_text(SQLite::Statement& query, int column) {
    // The view points into memory that SQLite owns, so it must be used before the statement is
    // stepped, reset or destroyed.
    const SQLite::Column value = query.getColumn(column);
    const char* bytes = value.getText(nullptr);
    if (bytes == nullptr) {
        return {};
    }
    return std::string_view(bytes, static_cast<std::size_t>(value.getBytes()));
}

}  // namespace

void SqliteProductListReads::read(const ProductListQuery& list, ProductListRows& result) {
    std::string sql =
        "SELECT product_id, price, tax_percent, archived, code, name, unit, currency, notes "
        "FROM products WHERE ";
    switch (list.shown) {
        case ProductListQuery::Shown::Active:
            sql += "archived = 0";
            break;
        case ProductListQuery::Shown::Archived:
            sql += "archived != 0";
            break;
        case ProductListQuery::Shown::All:
            // A condition true for every row keeps the WHERE valid when the search appends its
            // AND.
            sql += "1";
            break;
    }
    if (!list.search.isEmpty()) {
        // SQLite's LIKE folds A-Z alone, as the other searches do.
        sql += " AND (code LIKE ?1 OR name LIKE ?1)";
    }
    sql += " ORDER BY ";
    // A column name cannot be a bound parameter, so it is taken by index from a fixed table; an
    // index outside it, such as -1, leaves the order to name and product_id.
    if (list.sort_column >= 0 && list.sort_column < ProductColumnCount) {
        sql += kProductColumnNames[static_cast<std::size_t>(list.sort_column)];
        sql += list.sort_order == Qt::DescendingOrder ? " DESC, " : " ASC, ";
    }
    sql += "name, product_id";
    SQLite::Statement query(db_, sql);
    // Bound under the same test that put ?1 in the text, since SQLite refuses a parameter the
    // statement lacks; a search for 25 becomes %25%.
    if (!list.search.isEmpty()) {
        kel::sql::bind_all(query, QStringLiteral("%") + list.search + QStringLiteral("%"));
    }
    // Emptied only once the statement is prepared and bound: if either throws, the earlier rows
    // remain.
    result.rows.clear();
    result.text.clear();
    while (query.executeStep()) {
        ProductListRows::Row row;
        row.product_id = query.getColumn(0).getInt64();
        row.price = query.getColumn(1).getDouble();
        row.tax_percent = query.getColumn(2).getDouble();
        row.archived = query.getColumn(3).getInt64() != 0;
        for (int i = 0; i < ProductListRows::TEXT_COUNT; ++i) {
            result.keep(row.texts[i], column_text(query, 4 + i));
        }
        result.rows.push_back(row);
    }
}

void SqliteProductListReads::prepare_suggestions() {
    catalogue();
}

const SuggestionCatalogue& SqliteProductListReads::catalogue() {
    // The version is read before the products: a commit in between makes the next keystroke
    // read them once more, never keeps an older catalogue.
    const long long version = db_.execAndGet("PRAGMA data_version").getInt64();
    if (catalogue_.ready() && version == catalogue_version_) {
        return catalogue_;
    }
    catalogue_.clear();
    SQLite::Statement query(db_, "SELECT product_id, code, name FROM products WHERE archived = 0");
    while (query.executeStep()) {
        // `column_text` gives an empty view for null and for empty text alike, so null is asked
        // for separately.
        const std::optional<std::string_view> code =
            query.getColumn(1).isNull() ? std::nullopt
                                        : std::optional<std::string_view>(column_text(query, 1));
        catalogue_.add(query.getColumn(0).getInt64(), code, column_text(query, 2));
    }
    catalogue_.finish();
    // Stored last: if reading throws midway, the old number still differs and the next call reads
    // again.
    catalogue_version_ = version;
    return catalogue_;
}

std::vector<ProductSuggestion> SqliteProductListReads::suggest(const QString& typed, int limit) {
    std::vector<ProductSuggestion> found;
    const std::vector<long long> chosen = catalogue().choose(typed, limit);
    if (chosen.empty()) {
        return found;
    }
    SQLite::Statement query(db_,
                            "SELECT code, name, unit, price, currency, tax_percent FROM products "
                            "WHERE product_id = ?");
    for (const long long product_id : chosen) {
        query.reset();
        query.bind(1, static_cast<int64_t>(product_id));
        // A product deleted since the catalogue was read is skipped: keys 7, 3, 9 without a stored
        // 3 give 7, 9.
        if (!query.executeStep()) {
            continue;
        }
        ProductSuggestion s;
        s.product_id = product_id;
        s.code = kel::sql::text(query.getColumn(0));
        s.name = kel::sql::text(query.getColumn(1));
        s.unit = kel::sql::text(query.getColumn(2));
        s.price = query.getColumn(3).getDouble();
        s.currency = kel::sql::text(query.getColumn(4));
        s.tax_percent = query.getColumn(5).getDouble();
        found.push_back(std::move(s));
    }
    return found;
}

}  // namespace kel::storage::sqlite
