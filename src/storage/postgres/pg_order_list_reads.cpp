#include "storage/postgres/pg_order_list_reads.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/order_rules.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_text_match.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::postgres {
namespace {

const char* const kRowColumns =
    "o.order_id, o.order_number, o.created_date::text AS created_date, c.company_name, o.status, "
    "o.eta_date::text AS eta_date, o.currency, o.fulfillment_percent, o.total";

// A statement's text and its parameters, numbered as they are added.
struct Statement {
    std::string sql;
    kel::pg::Params params;

    template <typename T>
    std::string parameter(const T& value) {
        params.add(value);
        return "$" + std::to_string(params.size());
    }
};

// The overdue mark of an order: an expected delivery date before `today` and a status that is
// not a closed one (core/order_rules.h). Never null, as the file book's is never null.
std::string overdue_condition(const std::string& today) {
    return "(o.eta_date IS NOT NULL AND o.eta_date < " + today + " AND o.status NOT IN " +
           kel::sql_rules::status_list(kel::rules::closed_statuses()) + ")";
}

// The column a header click sorts by, then the list's own order (newest creation date first,
// then the greater key) so that equal values keep a fixed sequence. The order is the file
// book's: texts by their bytes, and a missing value below every other (first when ascending,
// last when descending). Each key with its ties is written as in its sort index (the book's
// schema steps), so that the first screenful of a million orders is read from the index.
std::string order_by(const OrderListFilter& filter, Statement& statement) {
    struct Key {
        const char* expression;
        // The column may be null (the other keys never are, so they name no place for nulls).
        bool nullable;
    };
    static const Key kSortKeys[] = {
        {"o.order_id", false},
        {"o.order_number COLLATE \"C\"", false},
        {"o.created_date", false},
        {"c.company_name COLLATE \"C\"", false},
        {"o.status COLLATE \"C\"", false},
        {"o.eta_date", true},
        {"COALESCE(NULLIF(o.currency, ''), 'RSD') COLLATE \"C\"", false},
        {"o.fulfillment_percent", true},
        {"o.total", true},
    };
    static_assert(std::size(kSortKeys) == kel::storage::ListOverdue);
    const bool descending = filter.sort_order == Qt::DescendingOrder;
    std::string sql = " ORDER BY ";
    if (filter.sort_column >= 0 && filter.sort_column < kel::storage::ListOverdue) {
        const Key& key = kSortKeys[filter.sort_column];
        sql += key.expression;
        if (key.nullable) {
            sql += descending ? " DESC NULLS LAST, " : " ASC NULLS FIRST, ";
        } else {
            sql += descending ? " DESC, " : " ASC, ";
        }
    } else if (filter.sort_column == kel::storage::ListOverdue) {
        // The file book judges it against the local date of the read.
        sql += overdue_condition(statement.parameter(QDate::currentDate().toString(Qt::ISODate)) +
                                 "::date");
        sql += descending ? " DESC, " : " ASC, ";
    }
    return sql + "o.created_date DESC, o.order_id DESC";
}

bool needs_customers(const OrderListFilter& filter) {
    return filter.sort_column == kel::storage::ListCustomer;
}

// " FROM ... WHERE ..." of the list. Every order of the server book has its customer (its
// foreign key is always enforced), so the customers are joined as the file book's LEFT JOIN
// finds them; `with_customers` joins them only for the rows' names or the sort by name. The
// search matches the order number or the customer's name; the customers whose name matches are
// found first (their name's trigram index), so that each condition can use its own index.
std::string from_where(const OrderListFilter& filter, Statement& statement, bool with_customers) {
    std::string sql = " FROM orders o";
    if (with_customers) {
        sql += " JOIN customers c ON o.customer_id = c.customer_id";
    }
    sql += " WHERE true";
    if (!filter.search.isEmpty()) {
        const std::string pattern =
            statement.parameter(QStringLiteral("%") + filter.search + QStringLiteral("%"));
        sql += " AND (" + ascii_folded_like("o.order_number", pattern) +
               " OR o.customer_id = ANY(ARRAY(SELECT customer_id FROM customers WHERE " +
               ascii_folded_like("company_name", pattern) + ")))";
    }
    if (!filter.status.isEmpty()) {
        // Compared by bytes, as the status sort index holds it (equal texts are equal either way).
        sql += " AND o.status COLLATE \"C\" = " + statement.parameter(filter.status);
    }
    if (filter.customer_id != 0) {
        sql += " AND o.customer_id = " + statement.parameter(filter.customer_id);
    }
    return sql;
}

// Reads rows of the list's columns (kRowColumns) into `out` as they arrive. An order is
// overdue by the overdue rule against `today`; a missing total is listed as 0 and reported as
// odd. The server holds only real dates, so no expected delivery date is odd here.
class RowReader {
  public:
    RowReader(const QDate& today, OrderListRows& out)
        : today_(today.toString(Qt::ISODate).toStdString()), out_(out) {
        for (const QString& status : kel::rules::closed_statuses()) {
            closed_.push_back(status.toStdString());
        }
    }

    void operator()(const kel::pg::Result& found, int index) {
        std::string& texts = out_.texts;
        OrderListRow row;
        row.order_id = found.integer(index, 0);
        static constexpr int kTextColumns[OrderListRow::TEXT_COUNT] = {1, 2, 3, 4, 5, 6};
        for (int i = 0; i < OrderListRow::TEXT_COUNT; ++i) {
            const std::string_view text = found.text(index, kTextColumns[i]);
            row.texts[i] = OrderListRow::Slice{texts.size(), text.size()};
            texts.append(text);
        }
        row.fulfillment_percent = found.real(index, 7);
        row.total = found.real(index, 8);
        if (found.is_null(index, 8)) {
            out_.odd_orders.emplace_back(row.order_id, QStringLiteral("no total"));
        }
        const std::string_view eta = found.text(index, 5);
        if (!eta.empty() && eta < std::string_view(today_) && !is_closed(found.text(index, 4))) {
            row.overdue = true;
        }
        out_.rows.push_back(row);
    }

  private:
    bool is_closed(std::string_view status) const {
        for (const std::string& code : closed_) {
            if (status == code) {
                return true;
            }
        }
        return false;
    }

    std::string today_;
    std::vector<std::string> closed_;
    OrderListRows& out_;
};

}  // namespace

std::unique_ptr<OrderListReads> make_order_list_reads(kel::pg::Connection& connection) {
    return std::make_unique<PgOrderListReads>(connection);
}

OrderListRows PgOrderListReads::first_rows(const OrderListFilter& filter, int limit,
                                           const QDate& today) {
    Statement statement;
    statement.sql = std::string("SELECT ") + kRowColumns + from_where(filter, statement, true);
    statement.sql += order_by(filter, statement);
    statement.sql += " LIMIT " + statement.parameter(limit);
    OrderListRows rows;
    RowReader read(today, rows);
    db_.each_row(statement.sql, statement.params,
                 [&read](const kel::pg::Result& found) { read(found, 0); });
    return rows;
}

std::vector<long long> PgOrderListReads::order_ids(const OrderListFilter& filter) {
    Statement statement;
    statement.sql = "SELECT o.order_id" + from_where(filter, statement, needs_customers(filter));
    statement.sql += order_by(filter, statement);
    std::vector<long long> ids;
    db_.each_row(statement.sql, statement.params,
                 [&ids](const kel::pg::Result& found) { ids.push_back(found.integer(0, 0)); });
    return ids;
}

OrderListRows PgOrderListReads::rows(const std::vector<long long>& ids, const QDate& today) {
    OrderListRows found;
    if (ids.empty()) {
        return found;
    }
    // The keys travel as one array parameter: "{1,2,3}".
    std::string keys = "{";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        keys += (i == 0 ? "" : ",") + std::to_string(ids[i]);
    }
    keys += "}";
    RowReader read(today, found);
    db_.each_row(std::string("SELECT ") + kRowColumns +
                     " FROM orders o JOIN customers c ON o.customer_id = c.customer_id "
                     "WHERE o.order_id = ANY($1::bigint[])",
                 kel::pg::Params(keys), [&read](const kel::pg::Result& row) { read(row, 0); });

    // The server returns them in its own order: put them in the order asked for.
    std::unordered_map<long long, std::size_t> position;
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        position.emplace(found.rows[i].order_id, i);
    }
    OrderListRows ordered;
    ordered.texts = std::move(found.texts);
    ordered.odd_orders = std::move(found.odd_orders);
    ordered.rows.reserve(found.rows.size());
    for (long long id : ids) {
        const auto at = position.find(id);
        if (at != position.end()) {
            ordered.rows.push_back(found.rows[at->second]);
        }
    }
    return ordered;
}

}  // namespace kel::storage::postgres
