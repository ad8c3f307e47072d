#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

// A thin owner of one libpq connection to the server book, as SQLiteCpp is of a file book's:
// statements run with their values sent as protocol parameters (never written into the text),
// as unnamed statements, so the server plans each search for the pattern it is given; a
// failure throws `kel::pg::Error` with the server's SQLSTATE.
namespace kel::pg {

// How long a statement waits for a row or table that another connection holds before it
// fails as busy (SQLSTATE 55P03), as the file book waits for its write lock.
constexpr int kLockWaitMs = 2000;

// A failure of the server or of the connection to it. `sqlstate()` is the five-character code
// of the server ("23505" a duplicate key, "40001" a serialization failure), empty when the
// connection itself failed (refused, dropped, a bad address).
class Error : public std::runtime_error {
  public:
    Error(const std::string& message, std::string sqlstate)
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
    const std::string& sqlstate() const { return sqlstate_; }
    // True when the connection was lost or never made, rather than a statement refused.
    bool connection_lost() const { return sqlstate_.empty() || sqlstate_.starts_with("08"); }

  private:
    std::string sqlstate_;
};

// Thrown when a statement was cancelled because its session was told to stop (a newer
// keystroke superseded the read).
class Stopped : public Error {
  public:
    Stopped() : Error("the read was superseded and stopped", "57014") {}
};

// The values of a statement's parameters, in order from $1: each is its text form, or null.
// Numbers are written in their shortest exact form, so a double goes to `numeric` and back
// unchanged.
class Params {
  public:
    Params() = default;
    template <typename... Args>
    explicit Params(const Args&... args) {
        values_.reserve(sizeof...(args));
        (add(args), ...);
    }
    Params& add(std::nullopt_t);
    Params& add(std::nullptr_t);
    Params& add(bool value);
    Params& add(int value);
    Params& add(long value);
    Params& add(long long value);
    Params& add(unsigned long long value);
    Params& add(double value);
    Params& add(const char* value);
    Params& add(const std::string& value);
    Params& add(std::string_view value);
    Params& add(const QString& value);
    // A field map value: null, whole number, real number or text.
    Params& add(const QVariant& value);
    template <typename T>
    Params& add(const std::optional<T>& value) {
        return value ? add(*value) : add(std::nullopt);
    }

    int size() const { return static_cast<int>(values_.size()); }
    // The values as libpq wants them (nullptr for a null), valid while this object lives.
    std::vector<const char*> pointers() const;

  private:
    std::vector<std::optional<std::string>> values_;
};

// The rows of one statement. Values are read in their text form; a null reads as empty text,
// 0 or nothing through the `optional_` readers.
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* result);
    int rows() const;
    int columns() const;
    // The number of rows an INSERT, UPDATE or DELETE changed.
    long long affected() const;
    bool is_null(int row, int column) const;
    std::string_view text(int row, int column) const;
    // UTF-8 text as a QString; a null gives a null QString, a stored empty text an empty one.
    QString qtext(int row, int column) const;
    long long integer(int row, int column) const;
    double real(int row, int column) const;
    std::optional<long long> optional_integer(int row, int column) const;
    std::optional<double> optional_real(int row, int column) const;
    // The column's position by name; -1 when there is none.
    int column(const char* name) const;
    // The only value of a one-row, one-column result; throws when there is no row.
    long long scalar() const;

  private:
    std::shared_ptr<pg_result> result_;
};

class Connection {
  public:
    // Connects with a libpq connection string or URI ("postgresql://user@host/db",
    // "host=/run/postgresql dbname=kel"); PGHOST, PGSERVICE and ~/.pgpass apply as libpq
    // applies them. Throws Error when the server cannot be reached or refuses.
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement with `params` as $1, $2, … and returns its rows.
    Result exec(const std::string& sql, const Params& params = Params());
    template <typename... Args>
    Result query(const std::string& sql, const Args&... args) {
        return exec(sql, Params(args...));
    }
    // Runs statements without parameters, separated by semicolons (schema steps).
    void exec_script(const std::string& sql);
    // Runs `sql` and hands its rows to `each` one at a time as they arrive, without holding
    // them all (a million-row export, the keys of the whole orders list).
    void each_row(const std::string& sql, const Params& params,
                  const std::function<void(const Result& row)>& each);

    // Runs a COPY … FROM STDIN statement and sends it the rows that `next` puts into its
    // argument (COPY text, lines with their newlines), until `next` returns false. When `next`
    // throws, the COPY is abandoned on the server (the caller's transaction fails with it) and
    // the exception is passed on.
    void copy_in(const std::string& sql, const std::function<bool(std::string& rows)>& next);

    // The server process that serves this connection (pg_stat_activity.pid); 0 when there is
    // no connection.
    int backend_pid() const;

    // A notification the server passed on from a NOTIFY (on a channel this connection LISTENs
    // to): its channel, its text and the server process of the connection that sent it.
    struct Notification {
        std::string channel;
        std::string payload;
        int sender = 0;
    };
    // The connection's socket, for watching what the server sends unasked; -1 without one.
    int socket() const;
    // Reads what the server has sent, without waiting, and returns the notifications in it.
    // Throws Error when the connection dropped.
    std::vector<Notification> take_notifications();

    // From now on a statement that is running when `stop` says true is cancelled on the server
    // within a few milliseconds and throws Stopped. An empty function stops nothing.
    void stop_when(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Asks the server to cancel what this connection is running; safe from any thread.
    void cancel() noexcept;

    bool in_transaction() const;
    // BEGIN, COMMIT and ROLLBACK. `rollback` never throws and does nothing outside a
    // transaction.
    void begin();
    void commit();
    void rollback() noexcept;

    // "PostgreSQL 15.18"
    QString server_text() const;
    // True while the connection is usable; false once the server or the network dropped it.
    bool ok() const;
    // A connection the server or the network dropped is made again by the next statement
    // outside a transaction (a transaction that was open when it dropped is gone: the
    // statements after it fail until it is rolled back). Throws Error while the server is
    // still away.
    void reconnect();

  private:
    // Makes a dropped connection again before a statement, unless a transaction was open.
    void ready();
    // The session's settings, run on every new connection.
    void set_up();
    // Sends the statement and waits for its results, looking at the stop check in between.
    Result run(const std::string& sql, const Params& params, bool single_rows,
               const std::function<void(const Result&)>* each);
    [[noreturn]] void fail(const char* what) const;

    pg_conn* conn_ = nullptr;
    pg_cancel* cancel_ = nullptr;
    std::function<bool()> stop_;
    // BEGIN was sent and neither COMMIT nor ROLLBACK since.
    bool transaction_open_ = false;
};

// Runs `work` in a transaction of its own on `connection`: committed when it returns, rolled
// back and passed on when it throws.
template <typename Work>
auto in_transaction(Connection& connection, Work&& work) {
    connection.begin();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            connection.commit();
        } else {
            auto result = work();
            connection.commit();
            return result;
        }
    } catch (...) {
        connection.rollback();
        throw;
    }
}

// The connection string without its password, for logs and the window: a password given in
// the URI or as `password=` is replaced by "***".
std::string without_password(const std::string& conninfo);
// True when `text` names a server book (a "postgresql://" or "postgres://" URI).
bool is_server_address(std::string_view text);

}  // namespace kel::pg
