#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Moving a whole order book between a file (SQLite) and a server (PostgreSQL), either way:
// every customer, order, order line, status change and setting with its own key, into a book
// that holds no orders and no customers. The target is kept only when complete and equal to
// the source in its counts and money sums: a server target is written in one transaction, a
// file target is built under a temporary name and renamed into place.
namespace kel::storage::book_copy {

// What a column holds, so that each side reads and writes it in its own types.
enum class Kind {
    Integer,  // a key or a count
    Number,   // money, quantities, percentages
    Text,
    Date,    // "YYYY-MM-DD"
    Moment,  // "YYYY-MM-DD HH:MM:SS", UTC
};

struct Column {
    const char* name;
    Kind kind;
};

// A table of the book; its first column is its key.
struct Table {
    const char* name;
    std::vector<Column> columns;
};

// The tables in the order they are copied (a row's references come before it).
const std::vector<Table>& tables();

// One value as the source holds it: its type there and its text (a number in its shortest
// exact form).
struct Cell {
    enum class Type { Null, Integer, Real, Text, Other };
    Type type = Type::Null;
    std::string text;
};
using Row = std::vector<Cell>;

// The rows of one table, in key order.
class Rows {
  public:
    virtual ~Rows() = default;
    // Fills `row` with the next row; false at the end.
    virtual bool next(Row& row) = 0;
};

// What is compared after the copy: each table's rows and the money columns' sums.
struct Figures {
    std::vector<long long> rows;  // in the order of tables()
    double orders_total = 0.0;
    double items_total = 0.0;
};

class Source {
  public:
    virtual ~Source() = default;
    virtual std::unique_ptr<Rows> rows(const Table& table) = 0;
    // Whether the source's columns are typed (a server book): its values need no check.
    virtual bool typed() const = 0;
    virtual Figures figures() = 0;
};

class Target {
  public:
    // Throws Refused when the target is not empty or cannot take the book; nothing is written
    // then. Leaving without keep() discards everything written.
    virtual ~Target() = default;
    virtual void write(const Table& table, Rows& rows) = 0;
    // After the last table: identity sequences continue after the greatest keys.
    virtual void finish_keys() = 0;
    virtual Figures figures() = 0;
    // Commits (server) or renames into place (file).
    virtual void keep() = 0;
};

// A value of the source that the target's columns cannot hold.
struct BadValue {
    std::string table;
    std::string key;
    std::string order_number;  // the order's number, when the row is an order
    std::string column;
    std::string value;
};

// Why a copy was refused; nothing was written into the target.
class Refused : public std::runtime_error {
  public:
    enum class Reason {
        SourceMissing,   // no such file
        SourceNotABook,  // not an order book of this program (detail: why)
        SourceOlder,     // an earlier version (detail: its version)
        BookNewer,       // source or target of a newer program (detail: its version)
        TargetNotABook,  // the target file is something else (detail: why)
        TargetNotEmpty,  // it holds orders or customers
        TargetInUse,     // another program has the target file open
        BadValues,       // values the target cannot hold (bad, bad_count)
        Mismatch,        // the figures read back differ
    };
    Refused(Reason reason, std::string where, std::string detail = std::string());
    Reason reason;
    std::string where;   // the book concerned (a path, or an address without its password)
    std::string detail;  // what the reason names
    std::vector<BadValue> bad;
    long long bad_count = 0;
};

// What the copy tells while it runs.
class Listener {
  public:
    virtual ~Listener() = default;
    // `rows` of `table` written so far; `done` once the table is complete.
    virtual void progress(const std::string& table, long long rows, bool done) = 0;
    // The copy moves on to a step that reports no rows: reading every value of a file book
    // before anything is written, or building the target's indexes and comparing.
    enum class Step { Checking, Finishing };
    virtual void step(Step step) = 0;
    // One figure compared after the copy ("customers", "orders.total").
    virtual void compared(const std::string& what, const std::string& source,
                          const std::string& target, bool same) = 0;
};

// The sides, opened by the file book's and the server book's parts. An address that starts
// with postgresql:// or postgres:// names a server book; anything else a file.
std::unique_ptr<Source> open_file_source(const std::string& path);
std::unique_ptr<Target> open_file_target(const std::string& path);
std::unique_ptr<Source> open_server_source(const std::string& address);
std::unique_ptr<Target> open_server_target(const std::string& address);

// Copies the book at `source` into the empty book at `target`. Throws Refused, or the failure
// of either book (nothing kept in the target).
void copy_book(const std::string& source, const std::string& target, Listener& listener);

// How many offending values a refusal lists (all are counted).
constexpr std::size_t kBadValuesListed = 20;

// Tests only: a pause after every `kRowsPerPause` rows written, so that a test can stop the
// copy part-way.
constexpr long long kRowsPerPause = 500;
void pause_while_writing_for_tests(int ms);

}  // namespace kel::storage::book_copy
