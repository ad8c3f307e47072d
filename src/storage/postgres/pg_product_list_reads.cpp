/*
 * Serves the products list and the product suggestions from the server book over one connection.
 * read builds a SELECT from the filter, search and sort it is given and streams the rows into the
 * caller's result; the search text travels as a parameter and never becomes part of the SQL.
 * suggest picks ids from a catalogue of active products kept in memory and then fetches those
 * products from the server. The catalogue is checked on each use and loaded again after a products
 * notification or a change of server session.
 */
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_text_match.h"
#include "storage/product_list.h"
#include "storage/product_suggestions.h"

namespace kel::storage::postgres {
namespace {

// Goes by the same index as kProductColumnNames, so the two have to change together. True adds a
// collation to the sort, which PostgreSQL refuses for a column that is not text.
constexpr std::array<bool, ProductColumnCount> kTextColumns = {true, true,  true,  false,
                                                               true, false, false, true};

// How the file book orders a column: texts by their bytes, a null before every value going
// up and after them going down.
std::string sort_term(int column, Qt::SortOrder order) {
    // The index is not checked here; read calls this only for a column within range.
    const auto at = static_cast<std::size_t>(column);
    std::string term = kProductColumnNames[at];
    if (kTextColumns[at]) {
        term += " COLLATE \"C\"";
    }
    // PostgreSQL by itself puts nulls last going up and first going down, the reverse of what is
    // wanted, so both are spelled out.
    term += order == Qt::DescendingOrder ? " DESC NULLS LAST" : " ASC NULLS FIRST";
    return term;
}

class PgProductListReads : public ProductListReads {
  public:
    explicit PgProductListReads(kel::pg::Connection& connection) : connection_(connection) {}

    void read(const ProductListQuery& list, ProductListRows& result) override {
        // The numbers come first and the five texts last, from column 4 on; the row reader below
        // counts on this order.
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
                // Keeps the WHERE clause complete, so the search can be added with AND in all
                // three cases.
                sql += "true";
                break;
        }
        kel::pg::Params params;
        // One parameter serves both comparisons: "bolt" is sent as "%bolt%" and may match in the
        // code or the name. An empty search adds neither a condition nor a parameter.
        if (!list.search.isEmpty()) {
            sql += " AND (" + ascii_folded_like("code", "$1") + " OR " +
                   ascii_folded_like("name", "$1") + ")";
            params.add(QStringLiteral("%") + list.search + QStringLiteral("%"));
        }
        sql += " ORDER BY ";
        // A column out of range, such as -1, adds no term, and the list is then ordered by name
        // alone.
        if (list.sort_column >= 0 && list.sort_column < ProductColumnCount) {
            sql += sort_term(list.sort_column, list.sort_order) + ", ";
        }
        // Ends each ordering, so rows that are equal in the chosen column still come in a fixed
        // order, down to product_id.
        sql += "name COLLATE \"C\", product_id";

        // Emptied before the query runs, so a failed read does not leave the previous list's rows
        // behind.
        result.rows.clear();
        result.text.clear();
        connection_.each_row(sql, params, [&](const kel::pg::Result& one) {
            ProductListRows::Row row;
            row.product_id = one.integer(0, 0);
            row.price = one.real(0, 1);
            row.tax_percent = one.real(0, 2);
            row.archived = one.integer(0, 3) != 0;
            for (int i = 0; i < ProductListRows::TEXT_COUNT; ++i) {
                // Text i stands in column 4 + i, so 0 reads the code. A null is kept as an empty
                // text.
                result.keep(row.texts[i],
                            one.is_null(0, 4 + i) ? std::string_view() : one.text(0, 4 + i));
            }
            result.rows.push_back(row);
        });
    }

    std::vector<ProductSuggestion> suggest(const QString& typed, int limit) override {
        std::vector<ProductSuggestion> found;
        const std::vector<long long> chosen = catalogue().choose(typed, limit);
        if (chosen.empty()) {
            return found;
        }
        // Builds an array literal for the single parameter: 7 and 12 give "{7,12}". A size above 1
        // means that an id already follows the brace, so a comma is due.
        std::string ids = "{";
        for (const long long id : chosen) {
            ids += (ids.size() > 1 ? "," : "") + std::to_string(id);
        }
        ids += "}";
        const kel::pg::Result rows = connection_.exec(
            "SELECT product_id, code, name, unit, price, currency, tax_percent FROM products "
            "WHERE product_id = ANY($1::bigint[])",
            kel::pg::Params(ids));
        found.reserve(chosen.size());
        // The server may return the rows in any order, so walking the chosen ids restores the
        // catalogue's order. A product deleted since it was chosen has no row and is left out.
        for (const long long id : chosen) {
            for (int row = 0; row < rows.rows(); ++row) {
                if (rows.integer(row, 0) != id) {
                    continue;
                }
                ProductSuggestion s;
                s.product_id = id;
                s.code = rows.qtext(row, 1);
                s.name = rows.qtext(row, 2);
                s.unit = rows.qtext(row, 3);
                s.price = rows.real(row, 4);
                s.currency = rows.qtext(row, 5);
                s.tax_percent = rows.real(row, 6);
                found.push_back(std::move(s));
            }
        }
        return found;
    }

    // Loads the catalogue ahead of time, so the first suggestion need not wait for it.
    void prepare_suggestions() override { catalogue(); }

  private:
    // Read again when the book announces a change of its products, and after the connection
    // was made again (what was announced meanwhile is lost).
    const SuggestionCatalogue& catalogue() {
        // One round trip a keystroke, on purpose: the server sends what another desk announced
        // before it answers, so a change committed before the keystroke is heard by it; and a
        // dropped connection is made again here. Listening again changes nothing.
        connection_.exec_script(std::string("LISTEN ") + kel::pg_schema::kChangeChannel);
        // A different backend process id means a new server session, which has missed earlier
        // announcements.
        bool stale = !catalogue_.ready() || connection_.backend_pid() != listening_pid_;
        // The loop goes through all waiting notifications even once stale is set, so one reload
        // answers the whole batch. Payloads on the channel without the "products:" prefix do not
        // cause a reload.
        for (const kel::pg::Connection::Notification& heard : connection_.take_notifications()) {
            stale = stale || (heard.channel == kel::pg_schema::kChangeChannel &&
                              std::string_view(heard.payload).starts_with("products:"));
        }
        if (!stale) {
            return catalogue_;
        }
        listening_pid_ = connection_.backend_pid();
        catalogue_.clear();
        // Runs after LISTEN, so a change committed while these rows are read is still announced
        // and makes the next call load again.
        connection_.each_row(
            "SELECT product_id, code, name FROM products WHERE archived = 0", kel::pg::Params(),
            [this](const kel::pg::Result& one) {
                catalogue_.add(one.integer(0, 0),
                               one.is_null(0, 1) ? std::nullopt
                                                 : std::optional<std::string_view>(one.text(0, 1)),
                               one.text(0, 2));
            });
        catalogue_.finish();
        return catalogue_;
    }

    kel::pg::Connection& connection_;
    SuggestionCatalogue catalogue_;
    // The server session the catalogue was last loaded in; 0 until the first load.
    int listening_pid_ = 0;
};

}  // namespace

std::unique_ptr<ProductListReads> make_product_list_reads(kel::pg::Connection& connection) {
    return std::make_unique<PgProductListReads>(connection);
}

}  // namespace kel::storage::postgres
