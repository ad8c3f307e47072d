#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/book.h"

class DatabaseManager;
namespace kel::storage::postgres {
class PgBook;
}

// The two kinds of book a test can run on: the file book (SQLite) and the server book
// (PostgreSQL). The server is the one named by KEL_TEST_SERVER (a libpq URI such as
// "postgresql:///postgres?host=/tmp/kel-pg&user=postgres", as scripts/pg-test-cluster prints);
// without it, server cases are skipped.
enum class Backend { File, Server };
Q_DECLARE_METATYPE(Backend)

// The test server's address, empty when none is set.
std::string test_server_address();

// The book this run of a test program works on: the server book when CTest registered the run
// for the server (KEL_TEST_ON_SERVER=1), otherwise the file book. A server run without a test
// server ends the program with exit code 77, which CTest counts as skipped.
Backend test_backend();

// A fresh, empty database on the test server for one test, dropped (with whatever is still
// connected to it) when the test ends.
struct TempServerDatabase {
    TempServerDatabase();
    ~TempServerDatabase();
    TempServerDatabase(const TempServerDatabase&) = delete;
    TempServerDatabase& operator=(const TempServerDatabase&) = delete;

    std::string name;
    // The database's URI.
    std::string address;
};

// A fresh book of either kind with the full schema, for one test. Statements of the test's own
// (fixture rows, checks) are written with `?` for their parameters and run on the book's own
// connection, whichever the kind.
struct TempBook {
    explicit TempBook(Backend backend);
    ~TempBook();
    TempBook(const TempBook&) = delete;
    TempBook& operator=(const TempBook&) = delete;

    kel::storage::Book& book() { return *book_; }
    kel::storage::OrderStore& orders() { return book_->orders(); }
    kel::storage::CustomerStore& customers() { return book_->customers(); }
    kel::storage::SettingsStore& settings() { return book_->settings(); }
    // True while the book's own connection has a transaction open (a save left unfinished).
    bool in_transaction();
    // The widgets and services take the book as it is.
    operator kel::storage::Book&() { return *book_; }
    Backend backend() const { return backend_; }
    // The file book's folder (a server book's backups go there too).
    QString path(const QString& name = QStringLiteral("kel.db")) const;

    // Runs one statement and returns the rows it changed.
    long long exec(const std::string& sql, const std::vector<QVariant>& values = {});
    // The one whole number a statement selects (0 for a null).
    long long scalar(const std::string& sql, const std::vector<QVariant>& values = {});
    // The one text a statement selects (a null QString for a null).
    QString text(const std::string& sql, const std::vector<QVariant>& values = {});
    // Every row a statement selects, each as its columns' texts (a null QString for a null).
    QList<QStringList> table(const std::string& sql, const std::vector<QVariant>& values = {});
    // The first row a statement selects as its cells joined by "|", each written the same way
    // whichever book holds it: a number in its shortest form ("41", "0.1", never "41.0" or
    // "41.00"), a truth as 1 or 0, a moment without a time zone, a null as empty text;
    // "<no row>" when there is none.
    QString row(const std::string& sql, const std::vector<QVariant>& values = {});
    // The same as `exec` with the values as arguments: execute("… (?, ?)", name, 12.5).
    template <typename... Args>
    long long execute(const std::string& sql, const Args&... args) {
        return exec(sql, {to_variant(args)...});
    }
    // Commits what `exec` left open on the file book's connection (the file book's statements
    // open a transaction of their own); on the server each statement commits itself.
    void commit();

    static QVariant to_variant(const QVariant& value) { return value; }
    static QVariant to_variant(const QString& value) { return value; }
    static QVariant to_variant(const char* value) { return QString::fromUtf8(value); }
    static QVariant to_variant(const std::string& value) { return QString::fromStdString(value); }
    static QVariant to_variant(int value) { return value; }
    static QVariant to_variant(long value) { return static_cast<qlonglong>(value); }
    static QVariant to_variant(long long value) { return static_cast<qlonglong>(value); }
    static QVariant to_variant(double value) { return value; }
    static QVariant to_variant(std::nullopt_t) { return QVariant(); }
    template <typename T>
    static QVariant to_variant(const std::optional<T>& value) {
        return value ? to_variant(*value) : QVariant();
    }

    DatabaseManager* file() const { return file_; }
    kel::storage::postgres::PgBook* server() const { return server_; }

  protected:
    Backend backend_;
    QTemporaryDir dir_;
    std::unique_ptr<TempServerDatabase> database_;
    std::unique_ptr<kel::storage::Book> book_;
    DatabaseManager* file_ = nullptr;
    kel::storage::postgres::PgBook* server_ = nullptr;
};

// The data rows "file book" and "server book" of a data-driven test, in a column "backend";
// call `skip_without_server(backend)` first thing in the test.
void add_backend_rows();
// Skips the current data row when it is a server case and no test server is set.
#define SKIP_WITHOUT_SERVER(backend)                                                \
    do {                                                                            \
        if ((backend) == Backend::Server && test_server_address().empty()) {        \
            if (qEnvironmentVariable("KEL_REQUIRE_SERVER") == QLatin1String("1")) { \
                QFAIL("no test server, and CI requires one (KEL_REQUIRE_SERVER)");  \
            }                                                                       \
            QSKIP("no test server (KEL_TEST_SERVER; make test starts one)");        \
        }                                                                           \
    } while (false)

// The first line of a test about the file book alone (its file, its lock, another connection
// to the file): skipped on a server run.
#define FILE_BOOK_ONLY()                         \
    do {                                         \
        if (test_backend() == Backend::Server) { \
            QSKIP("about the file book only");   \
        }                                        \
    } while (false)
