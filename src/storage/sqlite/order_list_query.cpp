#include "storage/sqlite/order_list_query.h"

#include "storage/sqlite/order_search.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/order_rules.h"
#include "platform/iso_date.h"
#include "storage/sqlite/sql_rules.h"

namespace {

// How long the list may walk in its own order looking for a search's first screenful before
// the search index answers instead, and how often SQLite checks.
constexpr qint64 kWalkBudgetMs = 30;
constexpr int kCheckSteps = 1000;

const char* const kRowColumns =
    "o.order_id, o.order_number, o.created_date, c.company_name, o.status, o.eta_date, "
    "o.currency, o.fulfillment_percent, o.total";

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

StatementPtr prepare(SQLite::Database& db, const std::string& sql) {
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &raw, nullptr);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) {
        throw SQLite::Exception(handle, rc);
    }
    return stmt;
}

// The column a header click sorts by; every sort ends with the list's own order so that equal
// values keep a fixed sequence.
std::string order_by(const OrderListFilter& filter) {
    static const char* const kSortKeys[] = {
        "o.order_id",
        "o.order_number",
        "o.created_date",
        "c.company_name",
        "o.status",
        "o.eta_date",
        // As written in the currency's sort index (the book's schema steps), so that it is used.
        "COALESCE(NULLIF(o.currency, ''), 'RSD')",
        "o.fulfillment_percent",
        "o.total",
    };
    static_assert(std::size(kSortKeys) == kel::storage::ListOverdue);
    // The overdue mark: an open order whose expected delivery date has passed.
    static const std::string overdue_key =
        "(" +
        kel::sql_rules::overdue_condition("o.eta_date", "o.status", "DATE('now', 'localtime')") +
        ")";
    std::string sql = " ORDER BY ";
    if (filter.sort_column >= 0 && filter.sort_column < kel::storage::ListOverdue) {
        sql += kSortKeys[filter.sort_column];
        sql += filter.sort_order == Qt::DescendingOrder ? " DESC, " : " ASC, ";
    } else if (filter.sort_column == kel::storage::ListOverdue) {
        sql += overdue_key;
        sql += filter.sort_order == Qt::DescendingOrder ? " DESC, " : " ASC, ";
    }
    return sql + "o.created_date DESC, o.order_id DESC";
}

// The whole list sorted by customer is read one customer after another in the order of their
// names (their name index, then each one's orders newest first), which yields its first rows at
// once. A filtered list is smaller and is sorted as it is found. Orders whose customer is
// missing, which the book's foreign key does not let happen, are not met that way: they are
// read apart and placed where a missing name sorts (first when ascending, last when
// descending).
bool customers_first(const OrderListFilter& filter) {
    return filter.sort_column == kel::storage::ListCustomer && filter.search.isEmpty() &&
           filter.status.isEmpty() && filter.customer_id == 0;
}

const char* const kCustomersFirst =
    " FROM customers c CROSS JOIN orders o ON o.customer_id = c.customer_id";
const char* const kWithoutCustomer =
    " FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
    "WHERE o.customer_id NOT IN (SELECT customer_id FROM customers)";

bool needs_customers(const OrderListFilter& filter) {
    return !filter.search.isEmpty() || filter.sort_column == kel::storage::ListCustomer;
}

// Whether the search holds three or more characters in a row without LIKE's wildcards (`%`,
// `_`). Characters are counted as code points: two emoji are four UTF-16 units but two
// characters.
bool has_three_character_run(const QString& search) {
    int run = 0;
    for (qsizetype i = 0; i < search.size(); ++i) {
        const QChar c = search.at(i);
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            run = 0;
            continue;
        }
        // The second half of a surrogate pair belongs to the character counted before it.
        if (c.isLowSurrogate() && i > 0 && search.at(i - 1).isHighSurrogate()) {
            continue;
        }
        if (++run >= 3) {
            return true;
        }
    }
    return false;
}

// The search index finds order numbers by runs of three or more characters. SQLite's trigram
// index measures the runs of a pattern in bytes: a run of two characters of several bytes each
// (two emoji, "Mü") becomes a query that matches nothing, where a scan finds the orders. Beside
// one run of three characters such a run is harmless; without one, the list scans.
bool index_can_search(SQLite::Database& db, const OrderListFilter& filter) {
    return has_three_character_run(filter.search) && kel::order_search::ready(db);
}

// "FROM ... WHERE ..." of the list; the search is parameter 1, the status parameter 2, the
// customer's key parameter 3. With
// `candidates`, the orders are first narrowed to those the search index finds by number and
// those of customers whose name matches; the search's own LIKE then decides, as in a scan.
std::string from_where(const OrderListFilter& filter, bool with_customers, bool candidates) {
    std::string sql = " FROM ";
    if (candidates) {
        sql +=
            "(SELECT rowid AS candidate FROM order_search WHERE order_number LIKE ?1 UNION "
            "SELECT order_id FROM orders WHERE customer_id IN (SELECT customer_id FROM customers "
            "WHERE company_name LIKE ?1)) AS found CROSS JOIN orders o "
            "ON o.order_id = found.candidate";
    } else {
        sql += "orders o";
    }
    if (with_customers) {
        sql += " LEFT JOIN customers c ON o.customer_id = c.customer_id";
    }
    sql += " WHERE 1=1";
    if (!filter.search.isEmpty()) {
        sql += " AND (o.order_number LIKE ?1 OR c.company_name LIKE ?1)";
    }
    if (!filter.status.isEmpty()) {
        sql += " AND o.status = ?2";
    }
    if (filter.customer_id != 0) {
        sql += " AND o.customer_id = ?3";
    }
    return sql;
}

// Binds the filter's values; the texts are copied, so the statement outlives them safely.
void bind_filter(sqlite3_stmt* stmt, const OrderListFilter& filter) {
    if (!filter.search.isEmpty()) {
        const QByteArray pattern =
            (QStringLiteral("%") + filter.search + QStringLiteral("%")).toUtf8();
        sqlite3_bind_text(stmt, 1, pattern.constData(), static_cast<int>(pattern.size()),
                          SQLITE_TRANSIENT);
    }
    if (!filter.status.isEmpty()) {
        const QByteArray status = filter.status.toUtf8();
        sqlite3_bind_text(stmt, 2, status.constData(), static_cast<int>(status.size()),
                          SQLITE_TRANSIENT);
    }
    if (filter.customer_id != 0) {
        sqlite3_bind_int64(stmt, 3, filter.customer_id);
    }
}

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Whether the stored expected delivery date lies before `today_iso`; no value when the text is
// no date. The common form "YYYY-MM-DD" is compared as text (ISO dates sort like the days they
// name); every other form goes through the ISO reader.
std::optional<bool> eta_before(std::string_view eta, const std::string& today_iso) {
    if (eta.size() == 10 && eta[4] == '-' && eta[7] == '-' && all_digits(eta.substr(0, 4)) &&
        all_digits(eta.substr(5, 2)) && all_digits(eta.substr(8, 2)) &&
        QDate::isValid(to_int(eta.substr(0, 4)), to_int(eta.substr(5, 2)),
                       to_int(eta.substr(8, 2)))) {
        return eta < std::string_view(today_iso);
    }
    const QString text = QString::fromUtf8(eta.data(), static_cast<qsizetype>(eta.size()));
    const std::optional<QDate> date = kel::parse_iso_date(text);
    if (!date) {
        return std::nullopt;
    }
    return *date < QDate::fromString(QString::fromStdString(today_iso), Qt::ISODate);
}

// Appends the rows of a prepared statement that selects the list's columns by name
// (order_id, order_number, created_date, company_name, status, eta_date, currency,
// fulfillment_percent, total), stepping it to the end; SQLite's own column calls keep a page of
// the list close to the cost of the query itself. An order is overdue by the overdue rule
// (core/order_rules.h) against `today`. Throws on a database error; the rows read before it
// stay appended.
void read_list_rows(sqlite3_stmt* stmt, const QDate& today, OrderListRows& out) {
    const std::string today_iso = today.toString(Qt::ISODate).toStdString();
    // The closed statuses, compared with the stored bytes without making a text of each row's.
    std::vector<std::string> closed;
    for (const QString& status : kel::rules::closed_statuses()) {
        closed.push_back(status.toStdString());
    }
    const auto is_closed = [&closed](std::string_view status) {
        for (const std::string& code : closed) {
            if (status == code) {
                return true;
            }
        }
        return false;
    };
    const auto column = [stmt](std::string_view name) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (name == sqlite3_column_name(stmt, i)) {
                return i;
            }
        }
        throw std::runtime_error("no column " + std::string(name));
    };
    const int id_col = column("order_id");
    const int text_cols[OrderListRow::TEXT_COUNT] = {column("order_number"), column("created_date"),
                                                     column("company_name"), column("status"),
                                                     column("eta_date"),     column("currency")};
    const int fulfillment_col = column("fulfillment_percent");
    const int total_col = column("total");
    std::string& texts = out.texts;

    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            throw SQLite::Exception(sqlite3_db_handle(stmt), rc);
        }
        OrderListRow row;
        row.order_id = sqlite3_column_int64(stmt, id_col);
        for (int i = 0; i < OrderListRow::TEXT_COUNT; ++i) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, text_cols[i]));
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(stmt, text_cols[i]));
            row.texts[i] = OrderListRow::Slice{texts.size(), length};
            if (length > 0) {
                texts.append(text, length);
            }
        }
        row.fulfillment_percent = sqlite3_column_double(stmt, fulfillment_col);
        QStringList odd;
        if (sqlite3_column_type(stmt, total_col) == SQLITE_NULL) {
            odd.append(QStringLiteral("no total"));
        }
        row.total = sqlite3_column_double(stmt, total_col);

        const auto slice = [&](OrderListRow::Text which) {
            return std::string_view(texts).substr(row.texts[which].offset, row.texts[which].length);
        };
        const std::string_view eta = slice(OrderListRow::ETA);
        if (!eta.empty()) {
            const std::optional<bool> before = eta_before(eta, today_iso);
            if (!before) {
                odd.append(
                    QStringLiteral("expected delivery date '%1' is no date")
                        .arg(QString::fromUtf8(eta.data(), static_cast<qsizetype>(eta.size()))));
                row.texts[OrderListRow::ETA].length = 0;
            } else if (!is_closed(slice(OrderListRow::STATUS))) {
                row.overdue = *before;
            }
        }
        if (!odd.isEmpty()) {
            out.odd_orders.emplace_back(row.order_id, odd.join(QStringLiteral(", ")));
        }
        out.rows.push_back(row);
    }
}

}  // namespace

OrderListRows read_first_order_rows(SQLite::Database& db, const OrderListFilter& filter, int limit,
                                    const QDate& today, const std::function<bool()>& stale) {
    const auto first_rows = [&](bool candidates) {
        // Should orders without a customer come first, the keys read next put them there.
        const std::string sql =
            std::string("SELECT ") + kRowColumns +
            (customers_first(filter) ? kCustomersFirst : from_where(filter, true, candidates)) +
            order_by(filter) + " LIMIT " + std::to_string(limit);
        const StatementPtr stmt = prepare(db, sql);
        bind_filter(stmt.get(), filter);
        OrderListRows rows;
        read_list_rows(stmt.get(), today, rows);
        return rows;
    };
    if (!index_can_search(db, filter)) {
        return first_rows(false);
    }
    // A search that many orders match finds its first screenful at once by walking the list in
    // its own order; one that few orders match would walk the whole book that way, and is
    // answered from the index instead. The walk is given a short time to find out which it is.
    struct Budget {
        QElapsedTimer clock;
        const std::function<bool()>* stale;
    } budget{{}, &stale};
    budget.clock.start();
    const auto over_budget = [](void* data) {
        auto* b = static_cast<Budget*>(data);
        return (b->clock.elapsed() > kWalkBudgetMs || (*b->stale)()) ? 1 : 0;
    };
    sqlite3_progress_handler(db.getHandle(), kCheckSteps, over_budget, &budget);
    std::optional<OrderListRows> walked;
    try {
        walked = first_rows(false);
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) != SQLITE_INTERRUPT) {
            sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
            throw;
        }
    }
    const auto when_stale = [](void* data) {
        return (*static_cast<const std::function<bool()>*>(data))() ? 1 : 0;
    };
    sqlite3_progress_handler(db.getHandle(), kCheckSteps, when_stale,
                             const_cast<std::function<bool()>*>(&stale));
    // The handlers above point into this call: they go when it ends, whichever way.
    struct Unwatch {
        sqlite3* handle;
        ~Unwatch() { sqlite3_progress_handler(handle, 0, nullptr, nullptr); }
    } unwatch{db.getHandle()};
    if (walked) {
        return std::move(*walked);
    }
    if (stale()) {
        throw SQLite::Exception("the read was superseded", SQLITE_INTERRUPT);
    }
    return first_rows(true);
}

namespace {

void append_ids(SQLite::Database& db, const std::string& sql, const OrderListFilter& filter,
                std::vector<long long>& ids) {
    const StatementPtr stmt = prepare(db, sql);
    bind_filter(stmt.get(), filter);
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            throw SQLite::Exception(db.getHandle(), rc);
        }
        ids.push_back(sqlite3_column_int64(stmt.get(), 0));
    }
}

}  // namespace

std::vector<long long> read_order_ids(SQLite::Database& db, const OrderListFilter& filter) {
    std::vector<long long> ids;
    if (!customers_first(filter)) {
        append_ids(db,
                   "SELECT o.order_id" +
                       from_where(filter, needs_customers(filter), index_can_search(db, filter)) +
                       order_by(filter),
                   filter, ids);
        return ids;
    }
    const std::string without_customer =
        std::string("SELECT o.order_id") + kWithoutCustomer + order_by(filter);
    const bool ascending = filter.sort_order != Qt::DescendingOrder;
    if (ascending) {
        append_ids(db, without_customer, filter, ids);
    }
    append_ids(db, std::string("SELECT o.order_id") + kCustomersFirst + order_by(filter), filter,
               ids);
    if (!ascending) {
        append_ids(db, without_customer, filter, ids);
    }
    return ids;
}

OrderListRows read_order_rows(SQLite::Database& db, const std::vector<long long>& ids,
                              const QDate& today) {
    OrderListRows found;
    if (ids.empty()) {
        return found;
    }
    std::string sql = std::string("SELECT ") + kRowColumns +
                      " FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
                      "WHERE o.order_id IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sql += i == 0 ? "?" : ",?";
    }
    sql += ")";
    const StatementPtr stmt = prepare(db, sql);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sqlite3_bind_int64(stmt.get(), static_cast<int>(i + 1), ids[i]);
    }
    read_list_rows(stmt.get(), today, found);

    // The database returns them in its own order: put them in the order asked for.
    std::unordered_map<long long, std::size_t> position;
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        position.emplace(found.rows[i].order_id, i);
    }
    OrderListRows ordered;
    ordered.texts = std::move(found.texts);
    ordered.odd_orders = std::move(found.odd_orders);
    for (long long id : ids) {
        const auto at = position.find(id);
        if (at != position.end()) {
            ordered.rows.push_back(found.rows[at->second]);
        }
    }
    return ordered;
}
