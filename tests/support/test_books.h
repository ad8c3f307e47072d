#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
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
    Backend backend() const { return backend_; }
    // The file book's folder (a server book's backups go there too).
    QString path(const QString& name = QStringLiteral("kel.db")) const;

    // Runs one statement and returns the rows it changed.
    long long exec(const std::string& sql, const std::vector<QVariant>& values = {});
    // The one whole number a statement selects (0 for a null).
    long long scalar(const std::string& sql, const std::vector<QVariant>& values = {});
    // The one text a statement selects (a null QString for a null).
    QString text(const std::string& sql, const std::vector<QVariant>& values = {});

    DatabaseManager* file() const { return file_; }
    kel::storage::postgres::PgBook* server() const { return server_; }

  private:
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
#define SKIP_WITHOUT_SERVER(backend)                                         \
    do {                                                                     \
        if ((backend) == Backend::Server && test_server_address().empty()) { \
            QSKIP("no test server (KEL_TEST_SERVER; make test starts one)"); \
        }                                                                    \
    } while (false)
