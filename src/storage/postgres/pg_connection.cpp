#include "storage/postgres/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>

namespace kel::pg {
namespace {

// How long a wait for the server's answer sleeps before it looks at the stop check again.
constexpr int kStopLookMs = 5;

std::string trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// What went wrong with a statement in the server's own words, as the file book hands out its
// engine's message: the primary message alone, without the severity word ("ERROR:") and the
// lines of context the server adds for its own log.
std::string statement_error(const PGresult* result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return primary != nullptr ? trimmed(primary) : trimmed(PQresultErrorMessage(result));
}

template <typename Number>
std::string number_text(Number value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    return std::string(buffer.data(), end);
}

// Notices of the server ("extension already exists, skipping") are not the program's to show.
void ignore_notice(void*, const char*) {}

}  // namespace

// ---------------------------------------------------------------------------------------------

Params& Params::add(std::nullopt_t) {
    values_.emplace_back(std::nullopt);
    return *this;
}
Params& Params::add(std::nullptr_t) {
    return add(std::nullopt);
}
Params& Params::add(bool value) {
    values_.emplace_back(value ? "1" : "0");
    return *this;
}
Params& Params::add(int value) {
    values_.emplace_back(number_text(value));
    return *this;
}
Params& Params::add(long value) {
    values_.emplace_back(number_text(value));
    return *this;
}
Params& Params::add(long long value) {
    values_.emplace_back(number_text(value));
    return *this;
}
Params& Params::add(unsigned long long value) {
    values_.emplace_back(number_text(value));
    return *this;
}
Params& Params::add(double value) {
    values_.emplace_back(number_text(value));
    return *this;
}
Params& Params::add(const char* value) {
    values_.emplace_back(std::string(value));
    return *this;
}
Params& Params::add(const std::string& value) {
    values_.emplace_back(value);
    return *this;
}
Params& Params::add(std::string_view value) {
    values_.emplace_back(std::string(value));
    return *this;
}
Params& Params::add(const QString& value) {
    values_.emplace_back(value.toStdString());
    return *this;
}
Params& Params::add(const QVariant& value) {
    if (value.isNull()) {
        return add(std::nullopt);
    }
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            return add(value.toLongLong());
        case QMetaType::Double:
            return add(value.toDouble());
        default:
            return add(value.toString());
    }
}

std::vector<const char*> Params::pointers() const {
    std::vector<const char*> list;
    list.reserve(values_.size());
    for (const auto& value : values_) {
        list.push_back(value ? value->c_str() : nullptr);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------

Result::Result(pg_result* result) : result_(result, PQclear) {}

int Result::rows() const {
    return result_ ? PQntuples(result_.get()) : 0;
}
int Result::columns() const {
    return result_ ? PQnfields(result_.get()) : 0;
}
long long Result::affected() const {
    if (!result_) {
        return 0;
    }
    const char* text = PQcmdTuples(result_.get());
    long long count = 0;
    std::from_chars(text, text + std::strlen(text), count);
    return count;
}
bool Result::is_null(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}
std::string_view Result::text(int row, int column) const {
    return std::string_view(PQgetvalue(result_.get(), row, column),
                            static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}
QString Result::qtext(int row, int column) const {
    if (is_null(row, column)) {
        return QString();
    }
    const std::string_view value = text(row, column);
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}
long long Result::integer(int row, int column) const {
    return optional_integer(row, column).value_or(0);
}
double Result::real(int row, int column) const {
    return optional_real(row, column).value_or(0.0);
}
std::optional<long long> Result::optional_integer(int row, int column) const {
    if (is_null(row, column)) {
        return std::nullopt;
    }
    const std::string_view value = text(row, column);
    long long number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) {
        // A numeric column holding a whole number reads "12" or "12.00"; take its whole part.
        const std::optional<double> real = optional_real(row, column);
        return real ? std::optional<long long>(static_cast<long long>(*real)) : std::nullopt;
    }
    return number;
}
std::optional<double> Result::optional_real(int row, int column) const {
    if (is_null(row, column)) {
        return std::nullopt;
    }
    const std::string_view value = text(row, column);
    double number = 0.0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc()) {
        if (value == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (value == "Infinity" || value == "-Infinity") {
            return value.front() == '-' ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity();
        }
        return std::nullopt;
    }
    (void)end;
    return number;
}
int Result::column(const char* name) const {
    return result_ ? PQfnumber(result_.get(), name) : -1;
}
long long Result::scalar() const {
    if (rows() < 1 || columns() < 1) {
        throw Error("the statement gave no value", std::string());
    }
    return integer(0, 0);
}

// ---------------------------------------------------------------------------------------------

Connection::Connection(const std::string& conninfo) {
    // Defaults first; what the caller's address says overrides them. A server that does not
    // answer is given up after ten seconds, and a network that drops silently is noticed by
    // keepalives within about half a minute.
    const std::array<const char*, 8> keywords = {"connect_timeout",
                                                 "keepalives_idle",
                                                 "keepalives_interval",
                                                 "keepalives_count",
                                                 "application_name",
                                                 "client_encoding",
                                                 "dbname",
                                                 nullptr};
    const std::array<const char*, 8> values = {
        "10", "10", "5", "3", "kelwick", "UTF8", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (conn_ == nullptr) {
        throw Error("out of memory while connecting to the server", std::string());
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw Error(message.empty() ? "the server could not be reached" : message, std::string());
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    set_up();
}

void Connection::set_up() {
    if (cancel_ != nullptr) {
        PQfreeCancel(cancel_);
    }
    cancel_ = PQgetCancel(conn_);
    // Dates and times are read and written as ISO text, the way the file book stores them,
    // and compared in UTC. A row or table another desk holds is waited for as long as the file
    // book waits for its write lock, then the statement fails as busy: the window never waits
    // on another desk for longer than that.
    exec_script(
        "SET datestyle = 'ISO, YMD'; SET timezone = 'UTC'; SET intervalstyle = 'iso_8601'; "
        "SET lock_timeout = '" +
        std::to_string(kLockWaitMs) + "ms'");
}

void Connection::reconnect() {
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        fail("the server could not be reached");
    }
    transaction_open_ = false;
    set_up();
}

void Connection::ready() {
    if (PQstatus(conn_) == CONNECTION_OK) {
        return;
    }
    if (transaction_open_) {
        fail("the connection to the server was lost");
    }
    reconnect();
}

Connection::~Connection() {
    if (cancel_ != nullptr) {
        PQfreeCancel(cancel_);
    }
    if (conn_ != nullptr) {
        PQfinish(conn_);
    }
}

void Connection::fail(const char* what) const {
    std::string message = trimmed(PQerrorMessage(conn_));
    if (message.empty()) {
        message = what;
    }
    throw Error(message, std::string());
}

Result Connection::exec(const std::string& sql, const Params& params) {
    return run(sql, params, false, nullptr);
}

void Connection::exec_script(const std::string& sql) {
    ready();
    if (PQsendQuery(conn_, sql.c_str()) == 0) {
        fail("the statement could not be sent");
    }
    std::string error;
    std::string sqlstate;
    while (PGresult* raw = PQgetResult(conn_)) {
        Result result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
            error = statement_error(raw);
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            sqlstate = state != nullptr ? state : "";
        }
    }
    if (!error.empty()) {
        throw Error(error, sqlstate);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        fail("the connection to the server was lost");
    }
}

void Connection::each_row(const std::string& sql, const Params& params,
                          const std::function<void(const Result& row)>& each) {
    run(sql, params, true, &each);
}

Result Connection::run(const std::string& sql, const Params& params, bool single_rows,
                       const std::function<void(const Result&)>* each) {
    ready();
    const std::vector<const char*> values = params.pointers();
    if (PQsendQueryParams(conn_, sql.c_str(), params.size(), nullptr, values.data(), nullptr,
                          nullptr, 0) == 0) {
        fail("the statement could not be sent");
    }
    if (single_rows) {
        PQsetSingleRowMode(conn_);
    }
    bool stopped = false;
    bool lost = false;
    std::exception_ptr caller_failure;
    std::string error;
    std::string sqlstate;
    Result last;
    const auto stop_now = [&] {
        if (!stopped && ((stop_ && stop_()) || caller_failure)) {
            stopped = true;
            cancel();
        }
    };
    for (;;) {
        // Wait for the next result, looking at the stop check while the server works.
        while (!lost && PQisBusy(conn_) != 0) {
            stop_now();
            pollfd watch{PQsocket(conn_), POLLIN, 0};
            const int ready = poll(&watch, 1, stop_ ? kStopLookMs : -1);
            if (ready < 0 && errno != EINTR) {
                lost = true;
                break;
            }
            if (ready > 0 && PQconsumeInput(conn_) == 0) {
                lost = true;
            }
        }
        if (lost) {
            break;
        }
        PGresult* raw = PQgetResult(conn_);
        if (raw == nullptr) {
            break;
        }
        Result result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (each != nullptr && !caller_failure && !stopped) {
                try {
                    (*each)(result);
                } catch (...) {
                    caller_failure = std::current_exception();
                    stop_now();
                }
            }
            continue;
        }
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            last = result;
            continue;
        }
        if (error.empty()) {
            error = statement_error(raw);
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            sqlstate = state != nullptr ? state : "";
        }
    }
    if (caller_failure) {
        std::rethrow_exception(caller_failure);
    }
    if (lost || PQstatus(conn_) != CONNECTION_OK) {
        fail("the connection to the server was lost");
    }
    if (stopped && (error.empty() || sqlstate == "57014")) {
        throw Stopped();
    }
    if (!error.empty()) {
        throw Error(error, sqlstate);
    }
    return last;
}

void Connection::copy_in(const std::string& sql,
                         const std::function<bool(std::string& rows)>& next) {
    ready();
    {
        PGresult* raw = PQexec(conn_, sql.c_str());
        const Result started(raw);
        if (PQresultStatus(raw) != PGRES_COPY_IN) {
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            std::string message = trimmed(PQresultErrorMessage(raw));
            if (message.empty()) {
                message = "the statement is not a COPY FROM STDIN";
            }
            throw Error(message, state != nullptr ? state : "");
        }
    }
    std::exception_ptr caller_failure;
    std::string rows;
    try {
        while (next(rows)) {
            if (!rows.empty() &&
                PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1) {
                fail("the rows could not be sent");
            }
            rows.clear();
        }
    } catch (...) {
        caller_failure = std::current_exception();
    }
    PQputCopyEnd(conn_, caller_failure ? "abandoned by the program" : nullptr);
    std::string error;
    std::string sqlstate;
    while (PGresult* raw = PQgetResult(conn_)) {
        const Result result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status != PGRES_COMMAND_OK && error.empty()) {
            error = trimmed(PQresultErrorMessage(raw));
            const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
            sqlstate = state != nullptr ? state : "";
        }
    }
    if (caller_failure) {
        std::rethrow_exception(caller_failure);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        fail("the connection to the server was lost");
    }
    if (!error.empty()) {
        throw Error(error, sqlstate);
    }
}

int Connection::backend_pid() const {
    return conn_ != nullptr ? PQbackendPID(conn_) : 0;
}

int Connection::socket() const {
    return conn_ != nullptr ? PQsocket(conn_) : -1;
}

std::vector<Connection::Notification> Connection::take_notifications() {
    if (conn_ == nullptr || PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
        fail("the connection to the server was lost");
    }
    std::vector<Notification> notifications;
    while (PGnotify* notify = PQnotifies(conn_)) {
        notifications.push_back({notify->relname != nullptr ? notify->relname : "",
                                 notify->extra != nullptr ? notify->extra : "", notify->be_pid});
        PQfreemem(notify);
    }
    return notifications;
}

void Connection::cancel() noexcept {
    if (cancel_ != nullptr) {
        std::array<char, 256> message{};
        PQcancel(cancel_, message.data(), static_cast<int>(message.size()));
    }
}

bool Connection::in_transaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void Connection::begin() {
    exec_script("BEGIN");
    transaction_open_ = true;
}

void Connection::commit() {
    if (PQstatus(conn_) != CONNECTION_OK) {
        transaction_open_ = false;
        fail("the connection to the server was lost; nothing was saved");
    }
    // A transaction that failed part-way ends in a rollback even when COMMIT is sent: the
    // server answers "ROLLBACK", which must not pass for a saved change.
    const bool failed = PQtransactionStatus(conn_) == PQTRANS_INERROR;
    exec_script("COMMIT");
    transaction_open_ = false;
    if (failed) {
        throw Error("the transaction had failed and was rolled back", "25P02");
    }
}

void Connection::rollback() noexcept {
    transaction_open_ = false;
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK || !in_transaction()) {
        return;
    }
    try {
        exec_script("ROLLBACK");
    } catch (const std::exception&) {
        // A connection that is gone has nothing left to roll back: the server ended the
        // transaction when it dropped the connection.
    }
}

QString Connection::server_text() const {
    const int version = PQserverVersion(conn_);
    return QStringLiteral("PostgreSQL %1.%2").arg(version / 10000).arg(version % 10000);
}

bool Connection::ok() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

// ---------------------------------------------------------------------------------------------

std::string without_password(const std::string& conninfo) {
    std::string text = conninfo;
    constexpr std::size_t npos = std::string::npos;
    // postgresql://user:secret@host/… → postgresql://user:***@host/…
    if (is_server_address(text)) {
        const std::size_t start = text.find("://") + 3;
        const std::size_t end = text.find_first_of("/?#", start);
        const std::size_t at = end == start ? npos : text.rfind('@', end == npos ? npos : end - 1);
        if (at != npos && at >= start) {
            const std::size_t colon = text.find(':', start);
            if (colon != npos && colon < at) {
                text.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    // …?password=secret&… and password=secret / password='a secret'
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    static const std::string kKey = "password";
    for (std::size_t pos = 0; pos + kKey.size() <= text.size(); ++pos) {
        bool key = pos == 0 || space(text[pos - 1]) || text[pos - 1] == '?' || text[pos - 1] == '&';
        for (std::size_t k = 0; key && k < kKey.size(); ++k) {
            key = lower(text[pos + k]) == kKey[k];
        }
        if (!key) {
            continue;
        }
        std::size_t value = pos + kKey.size();
        while (value < text.size() && space(text[value])) {
            ++value;
        }
        if (value >= text.size() || text[value] != '=') {
            continue;
        }
        ++value;
        while (value < text.size() && space(text[value])) {
            ++value;
        }
        std::size_t value_end = value;
        if (value < text.size() && text[value] == '\'') {
            ++value_end;
            while (value_end < text.size() && text[value_end] != '\'') {
                value_end += text[value_end] == '\\' ? 2 : 1;
            }
            value_end = std::min(value_end + 1, text.size());
        } else {
            while (value_end < text.size() && !space(text[value_end]) && text[value_end] != '&') {
                ++value_end;
            }
        }
        text.replace(pos, value_end - pos, "password=***");
        pos += std::string("password=***").size() - 1;
    }
    return text;
}

bool is_server_address(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

}  // namespace kel::pg
