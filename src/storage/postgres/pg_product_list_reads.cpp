#include <array>
#include <string>

#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_text_match.h"
#include "storage/product_list.h"

namespace kel::storage::postgres {
namespace {

// The list's columns in display order (ProductListColumn); each sorts by its own values.
constexpr std::array<const char*, ProductColumnCount> kSortColumns = {
    "code", "name", "unit", "price", "currency", "tax_percent", "archived", "notes"};
constexpr std::array<bool, ProductColumnCount> kTextColumns = {true, true,  true,  false,
                                                               true, false, false, true};

// How the file book orders a column: texts by their bytes, a null before every value going
// up and after them going down.
std::string sort_term(int column, Qt::SortOrder order) {
    const auto at = static_cast<std::size_t>(column);
    std::string term = kSortColumns[at];
    if (kTextColumns[at]) {
        term += " COLLATE \"C\"";
    }
    term += order == Qt::DescendingOrder ? " DESC NULLS LAST" : " ASC NULLS FIRST";
    return term;
}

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

// "`column` LIKE `parameter`" folded as the other searches fold, with a backslash escaping.
std::string literal_like(const std::string& column, const std::string& parameter) {
    return ascii_folded(column) + " LIKE " + ascii_folded(parameter) + " ESCAPE '\\'";
}

class PgProductListReads : public ProductListReads {
  public:
    explicit PgProductListReads(kel::pg::Connection& connection) : connection_(connection) {}

    void read(const ProductListQuery& list, ProductListRows& result) override {
        std::string sql =
            "SELECT product_id, price, tax_percent, archived, code, name, unit, currency, notes "
            "FROM products WHERE ";
        switch (list.shown) {
            case ProductListQuery::Shown::Active:
                sql += "archived = 0";
                break;
            case ProductListQuery::Shown::Archived:
                sql += "archived <> 0";
                break;
            case ProductListQuery::Shown::All:
                sql += "true";
                break;
        }
        kel::pg::Params params;
        if (!list.search.isEmpty()) {
            sql += " AND (" + ascii_folded_like("code", "$1") + " OR " +
                   ascii_folded_like("name", "$1") + ")";
            params.add(QStringLiteral("%") + list.search + QStringLiteral("%"));
        }
        sql += " ORDER BY ";
        if (list.sort_column >= 0 && list.sort_column < ProductColumnCount) {
            sql += sort_term(list.sort_column, list.sort_order) + ", ";
        }
        sql += "name COLLATE \"C\", product_id";

        result.rows.clear();
        result.text.clear();
        connection_.each_row(sql, params, [&](const kel::pg::Result& one) {
            ProductListRows::Row row;
            row.product_id = one.integer(0, 0);
            row.price = one.real(0, 1);
            row.tax_percent = one.real(0, 2);
            row.archived = one.integer(0, 3) != 0;
            for (int i = 0; i < ProductListRows::TEXT_COUNT; ++i) {
                const std::string_view text =
                    one.is_null(0, 4 + i) ? std::string_view() : one.text(0, 4 + i);
                row.texts[i] = ProductListRows::Span{result.text.size(), text.size()};
                result.text.append(text);
            }
            result.rows.push_back(row);
        });
    }

    std::vector<ProductSuggestion> suggest(const QString& typed, int limit) override {
        std::vector<ProductSuggestion> found;
        const QString text = typed.trimmed();
        if (text.isEmpty() || limit <= 0) {
            return found;
        }
        const QString escaped = literal_pattern(text);
        // A pattern that starts the text lets the trigram indexes find it however short it is.
        const QString anywhere = text.size() >= kContainsFrom ? QStringLiteral("%") : QString();
        const std::string sql =
            "SELECT product_id, code, name, unit, price, currency, tax_percent FROM products "
            "WHERE archived = 0 AND (" +
            literal_like("code", "$1") + " OR " + literal_like("name", "$1") +
            ") ORDER BY CASE WHEN " + ascii_folded("code") + " = " + ascii_folded("$2") +
            " THEN 0 WHEN " + literal_like("code", "$3") + " THEN 1 WHEN " +
            literal_like("name", "$3") +
            " THEN 2 ELSE 3 END, name COLLATE \"C\", product_id LIMIT $4";
        const kel::pg::Result rows =
            connection_.exec(sql, kel::pg::Params(anywhere + escaped + QStringLiteral("%"), text,
                                                  escaped + QStringLiteral("%"), limit));
        found.reserve(static_cast<std::size_t>(rows.rows()));
        for (int row = 0; row < rows.rows(); ++row) {
            ProductSuggestion s;
            s.product_id = rows.integer(row, 0);
            s.code = rows.qtext(row, 1);
            s.name = rows.qtext(row, 2);
            s.unit = rows.qtext(row, 3);
            s.price = rows.real(row, 4);
            s.currency = rows.qtext(row, 5);
            s.tax_percent = rows.real(row, 6);
            found.push_back(std::move(s));
        }
        return found;
    }

  private:
    kel::pg::Connection& connection_;
};

}  // namespace

std::unique_ptr<ProductListReads> make_product_list_reads(kel::pg::Connection& connection) {
    return std::make_unique<PgProductListReads>(connection);
}

}  // namespace kel::storage::postgres
