#include "storage/sqlite/product_list_reads.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <string>

#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// The list's columns in display order (ProductListColumn); each sorts by its own values.
constexpr std::array<const char*, ProductColumnCount> kSortColumns = {
    "code", "name", "unit", "price", "currency", "tax_percent", "archived", "notes"};

// `typed` for a LIKE with ESCAPE '\': its own percent signs, underscores and backslashes match
// themselves.
QString literal_pattern(const QString& typed) {
    QString escaped;
    escaped.reserve(typed.size() + 4);
    for (const QChar c : typed) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

void append_span(std::string& text, ProductListRows::Span& span, const SQLite::Column& column) {
    const char* bytes = column.isNull() ? nullptr : column.getText(nullptr);
    const std::size_t size = bytes != nullptr ? static_cast<std::size_t>(column.getBytes()) : 0;
    span = ProductListRows::Span{text.size(), size};
    if (size > 0) {
        text.append(bytes, size);
    }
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
            sql += "1";
            break;
    }
    if (!list.search.isEmpty()) {
        // SQLite's LIKE folds A-Z alone, as the other searches do.
        sql += " AND (code LIKE ?1 OR name LIKE ?1)";
    }
    sql += " ORDER BY ";
    if (list.sort_column >= 0 && list.sort_column < ProductColumnCount) {
        sql += kSortColumns[static_cast<std::size_t>(list.sort_column)];
        sql += list.sort_order == Qt::DescendingOrder ? " DESC, " : " ASC, ";
    }
    sql += "name, product_id";
    SQLite::Statement query(db_, sql);
    if (!list.search.isEmpty()) {
        kel::sql::bind_all(query, QStringLiteral("%") + list.search + QStringLiteral("%"));
    }
    result.rows.clear();
    result.text.clear();
    while (query.executeStep()) {
        ProductListRows::Row row;
        row.product_id = query.getColumn(0).getInt64();
        row.price = query.getColumn(1).getDouble();
        row.tax_percent = query.getColumn(2).getDouble();
        row.archived = query.getColumn(3).getInt64() != 0;
        for (int i = 0; i < ProductListRows::TEXT_COUNT; ++i) {
            append_span(result.text, row.texts[i], query.getColumn(4 + i));
        }
        result.rows.push_back(row);
    }
}

std::vector<ProductSuggestion> SqliteProductListReads::suggest(const QString& typed, int limit) {
    std::vector<ProductSuggestion> found;
    const QString text = typed.trimmed();
    if (text.isEmpty() || limit <= 0) {
        return found;
    }
    // lower() and LIKE fold A-Z alone, as the other searches do.
    SQLite::Statement query(
        db_,
        "SELECT product_id, code, name, unit, price, currency, tax_percent FROM products "
        "WHERE archived = 0 AND (code LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\') "
        "ORDER BY CASE WHEN lower(code) = lower(?2) THEN 0 "
        "WHEN code LIKE ?3 ESCAPE '\\' THEN 1 "
        "WHEN name LIKE ?3 ESCAPE '\\' THEN 2 ELSE 3 END, name, product_id LIMIT ?4");
    const QString escaped = literal_pattern(text);
    const QString anywhere = text.size() >= kContainsFrom ? QStringLiteral("%") : QString();
    kel::sql::bind_all(query, anywhere + escaped + QStringLiteral("%"), text,
                       escaped + QStringLiteral("%"), limit);
    while (query.executeStep()) {
        ProductSuggestion s;
        s.product_id = query.getColumn(0).getInt64();
        s.code = kel::sql::text(query.getColumn(1));
        s.name = kel::sql::text(query.getColumn(2));
        s.unit = kel::sql::text(query.getColumn(3));
        s.price = query.getColumn(4).getDouble();
        s.currency = kel::sql::text(query.getColumn(5));
        s.tax_percent = query.getColumn(6).getDouble();
        found.push_back(std::move(s));
    }
    return found;
}

}  // namespace kel::storage::sqlite
