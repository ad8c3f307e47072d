// The server book's side of moving a book between a file and a server: its rows read for the
// copy, and an empty server book filled in one transaction through COPY.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "storage/book_copy.h"
#include "storage/postgres/pg_address.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"

namespace kel::storage::book_copy {
namespace {

// Rows read from the server in one statement, and the size of one piece of COPY data sent.
constexpr int kPageRows = 5000;
constexpr std::size_t kSendBytes = 1 << 20;

// The columns as the file book stores them: moments as "YYYY-MM-DD HH:MM:SS", dates in ISO.
std::string select_list(const Table& table) {
    std::string list;
    for (const Column& column : table.columns) {
        list += list.empty() ? "" : ", ";
        if (column.kind == Kind::Moment) {
            list += std::string("to_char(") + column.name + ", 'YYYY-MM-DD HH24:MI:SS')";
        } else {
            list += column.name;
        }
    }
    return list;
}

std::string column_list(const Table& table) {
    std::string list;
    for (const Column& column : table.columns) {
        list += list.empty() ? "" : ", ";
        list += column.name;
    }
    return list;
}

Cell::Type type_of(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return Cell::Type::Integer;
        case Kind::Number:
            return Cell::Type::Real;
        default:
            return Cell::Type::Text;
    }
}

// The keys of the tables whose keys the server counts itself.
constexpr const char* kIdentities[][2] = {{"customers", "customer_id"},
                                          {"products", "product_id"},
                                          {"orders", "order_id"},
                                          {"order_items", "item_id"},
                                          {"order_status_history", "history_id"}};

// The address connected with: a server on the network only over TLS with its certificate
// checked, as the program's own start connects.
std::string reached(const std::string& address) {
    return kel::pg::with_tls(address).address;
}

// A table's rows read a page at a time in key order, so that a million are never held at once.
class ServerRows : public Rows {
  public:
    ServerRows(kel::pg::Connection& connection, const Table& table)
        : connection_(connection), table_(table), by_key_(table.columns[0].kind == Kind::Integer) {}

    bool next(Row& row) override {
        if (at_ >= page_.rows()) {
            if (finished_) {
                return false;
            }
            read_page();
            if (page_.rows() == 0) {
                return false;
            }
        }
        row.resize(table_.columns.size());
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const int column = static_cast<int>(i);
            Cell& cell = row[i];
            if (page_.is_null(at_, column)) {
                cell.type = Cell::Type::Null;
                cell.text.clear();
            } else {
                cell.type = type_of(table_.columns[i].kind);
                cell.text.assign(page_.text(at_, column));
            }
        }
        ++at_;
        return true;
    }

  private:
    void read_page() {
        const std::string select = "SELECT " + select_list(table_) + " FROM " + table_.name;
        const std::string key = table_.columns[0].name;
        if (!by_key_) {
            // The settings: a few rows, read at once.
            page_ = connection_.exec(select + " ORDER BY " + key);
            finished_ = true;
        } else {
            page_ =
                connection_.query(select + " WHERE " + key + " > $1 ORDER BY " + key + " LIMIT $2",
                                  last_key_, kPageRows);
            finished_ = page_.rows() < kPageRows;
            if (page_.rows() > 0) {
                last_key_ = page_.integer(page_.rows() - 1, 0);
            }
        }
        at_ = 0;
    }

    kel::pg::Connection& connection_;
    const Table& table_;
    bool by_key_;
    kel::pg::Result page_;
    int at_ = 0;
    bool finished_ = false;
    long long last_key_ = std::numeric_limits<long long>::min();
};

Figures server_figures(kel::pg::Connection& connection) {
    Figures figures;
    for (const Table& table : tables()) {
        figures.rows.push_back(
            connection.exec(std::string("SELECT COUNT(*) FROM ") + table.name).scalar());
    }
    figures.orders_total = connection.exec("SELECT COALESCE(SUM(total), 0) FROM orders").real(0, 0);
    figures.items_total =
        connection.exec("SELECT COALESCE(SUM(total), 0) FROM order_items").real(0, 0);
    return figures;
}

class ServerSource : public Source {
  public:
    explicit ServerSource(const std::string& address) : connection_(reached(address)) {
        const int version = kel::pg_schema::version_of(connection_);
        const std::string where = kel::pg::without_password(address);
        if (version == 0) {
            throw Refused(Refused::Reason::SourceNotABook, where, "schema_version");
        }
        if (version > kel::pg_schema::step_count()) {
            throw Refused(Refused::Reason::BookNewer, where, std::to_string(version));
        }
        if (version < kel::pg_schema::step_count()) {
            throw Refused(Refused::Reason::SourceOlder, where, std::to_string(version));
        }
        // Every table and figure read from the same moment of the book, while other desks
        // may go on writing into it.
        connection_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    ~ServerSource() override { connection_.rollback(); }
    std::unique_ptr<Rows> rows(const Table& table) override {
        return std::make_unique<ServerRows>(connection_, table);
    }
    bool typed() const override { return true; }
    Figures figures() override { return server_figures(connection_); }

  private:
    kel::pg::Connection connection_;
};

// One value in COPY's text form.
void append_value(std::string& out, const Cell& cell) {
    if (cell.type == Cell::Type::Null) {
        out += "\\N";
        return;
    }
    for (const char c : cell.text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
}

class ServerTarget : public Target {
  public:
    explicit ServerTarget(const std::string& address) : connection_(reached(address)) {
        const std::string where = kel::pg::without_password(address);
        const int version = kel::pg_schema::version_of(connection_);
        if (version > kel::pg_schema::step_count()) {
            throw Refused(Refused::Reason::BookNewer, where, std::to_string(version));
        }
        // A book older than the catalogue of products has none.
        const std::string products = version >= 4 ? " + (SELECT COUNT(*) FROM products)" : "";
        if (version > 0 &&
            connection_
                    .exec("SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM "
                          "customers)" +
                          products)
                    .scalar() > 0) {
            throw Refused(Refused::Reason::TargetNotEmpty, where);
        }
        // An empty database gets the tables; an older empty book is brought up to date.
        kel::pg_schema::upgrade(connection_);
        connection_.begin();
        connection_.exec("DELETE FROM settings");
        // A million rows go in several times faster into tables without their sorting and
        // searching indexes, which are then built once from the whole table, within the same
        // transaction (a copy that fails gets them back with the rollback). The indexes of the
        // keys and of the unique order number stay and check every row.
        connection_.exec("SET LOCAL maintenance_work_mem = '256MB'");
        const kel::pg::Result indexes = connection_.exec(
            "SELECT i.indexrelid::regclass::text, pg_get_indexdef(i.indexrelid) "
            "FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid "
            "WHERE t.relnamespace = current_schema()::regnamespace AND t.relname IN "
            "('customers', 'orders', 'order_items', 'order_status_history') "
            "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid)");
        for (int row = 0; row < indexes.rows(); ++row) {
            set_aside_.emplace_back(indexes.text(row, 1));
            connection_.exec("DROP INDEX " + std::string(indexes.text(row, 0)));
        }
    }
    ~ServerTarget() override { connection_.rollback(); }

    void write(const Table& table, Rows& rows) override {
        Row row;
        connection_.copy_in(
            std::string("COPY ") + table.name + " (" + column_list(table) + ") FROM STDIN",
            [&](std::string& buffer) {
                // True while it has put rows in the buffer; the last call puts none.
                while (buffer.size() < kSendBytes) {
                    if (!rows.next(row)) {
                        return !buffer.empty();
                    }
                    for (std::size_t i = 0; i < row.size(); ++i) {
                        if (i > 0) {
                            buffer += '\t';
                        }
                        append_value(buffer, row[i]);
                    }
                    buffer += '\n';
                }
                return true;
            });
    }

    void finish_keys() override {
        for (const std::string& index : set_aside_) {
            connection_.exec(index);
        }
        connection_.exec("ANALYZE customers, orders, order_items, order_status_history");
        for (const auto& [table, key] : kIdentities) {
            connection_.exec(std::string("SELECT setval(pg_get_serial_sequence('") + table +
                             "', '" + key + "'), COALESCE(MAX(" + key + "), 0) + 1, false) FROM " +
                             table);
        }
        kel::pg_schema::count_order_numbers(connection_);
    }
    Figures figures() override { return server_figures(connection_); }
    void keep() override { connection_.commit(); }

  private:
    kel::pg::Connection connection_;
    // The definitions of the indexes dropped for the copy, made again at its end.
    std::vector<std::string> set_aside_;
};

}  // namespace

std::unique_ptr<Source> open_server_source(const std::string& address) {
    return std::make_unique<ServerSource>(address);
}

std::unique_ptr<Target> open_server_target(const std::string& address) {
    return std::make_unique<ServerTarget>(address);
}

}  // namespace kel::storage::book_copy
