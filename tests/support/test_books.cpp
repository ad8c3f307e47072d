/*
 * Gives a test a fresh book of either kind and lets it run its own SQL the same way on both.
 * TempBook creates a DatabaseManager on a file in a temporary folder, or a PgBook on a
 * TempServerDatabase, and keeps a raw pointer to the one it made; a non-null file_ sends each
 * statement to SQLite, otherwise it goes to the server's connection with its placeholders
 * rewritten by numbered. row builds on table and evens out how the two books print values. The
 * server's address comes from the environment, and with_database points it at the test's own
 * database.
 */
#include "support/test_books.h"

#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sql_bind.h"

namespace {

// The server's address with another database in place of the one it names.
std::string with_database(const std::string& address, const std::string& database) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        throw std::invalid_argument("KEL_TEST_SERVER must be a postgresql:// URI");
    }
    const std::size_t path = address.find('/', scheme + 3);
    const std::size_t query = address.find('?', scheme + 3);
    const std::string authority = address.substr(
        0, std::min(path, query) == std::string::npos ? address.size() : std::min(path, query));
    const std::string rest = query == std::string::npos ? std::string() : address.substr(query);
    return authority + "/" + database + rest;
}

// `?` placeholders as the server writes them: $1, $2, … (a `?` inside quotes stays).
std::string numbered(const std::string& sql) {
    // "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2". A doubled quote
    // inside a literal flips the flag twice and so leaves it as it was.
    std::string out;
    int next = 1;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'') {
            quoted = !quoted;
        }
        if (c == '?' && !quoted) {
            out += "$" + std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

kel::pg::Params server_params(const std::vector<QVariant>& values) {
    kel::pg::Params params;
    for (const QVariant& value : values) {
        params.add(value);
    }
    return params;
}

}  // namespace

std::string test_server_address() {
    return qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
}

Backend test_backend() {
    if (qEnvironmentVariable("KEL_TEST_ON_SERVER") != QLatin1String("1")) {
        return Backend::File;
    }
    if (test_server_address().empty()) {
        // CI insists on the server runs; elsewhere they are skipped without a server.
        const bool required = qEnvironmentVariable("KEL_REQUIRE_SERVER") == QLatin1String("1");
        std::fprintf(stderr, "no test server (KEL_TEST_SERVER; make test starts one): %s\n",
                     required ? "failed" : "skipped");
        // Where a server is required, code 1 makes the run fail; 77 would let it pass as skipped.
        std::exit(required ? 1 : 77);
    }
    return Backend::Server;
}

TempServerDatabase::TempServerDatabase() {
    const std::string server = test_server_address();
    if (server.empty()) {
        throw std::runtime_error("no test server: set KEL_TEST_SERVER");
    }
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, the counter the databases
    // within one program.
    name = "kel_test_" + std::to_string(QCoreApplication::applicationPid()) + "_" +
           std::to_string(++counter);
    kel::pg::Connection admin(server);
    // A killed run may have left a database of this name once its process id is reused. PostgreSQL
    // refuses to create or drop a database inside a transaction block or while connected to it,
    // hence separate scripts on a connection to the server's own address.
    admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    admin.exec_script("CREATE DATABASE " + name);
    address = with_database(server, name);
}

TempServerDatabase::~TempServerDatabase() {
    // An exception leaving a destructor would end the program, so a failed drop only warns and the
    // database stays behind.
    try {
        kel::pg::Connection admin(test_server_address());
        admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (const std::exception& e) {
        qWarning("could not drop the test database %s: %s", name.c_str(), e.what());
    }
}

TempBook::TempBook(Backend backend) : backend_(backend) {
    if (!dir_.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    if (backend == Backend::File) {
        auto file = std::make_unique<DatabaseManager>(path().toStdString());
        file->initialize_database();
        // Taken before the move: book_ owns the object, and file_ only gives access to the SQLite
        // side.
        file_ = file.get();
        book_ = std::move(file);
        return;
    }
    // The database has to exist before the book connects to it. Should PgBook throw, the already
    // built database_ member still drops it.
    database_ = std::make_unique<TempServerDatabase>();
    auto server = std::make_unique<kel::storage::postgres::PgBook>(database_->address);
    server_ = server.get();
    book_ = std::move(server);
}

TempBook::~TempBook() {
    // The book's connection goes before its database is dropped.
    book_.reset();
}

QString TempBook::path(const QString& name) const {
    return dir_.filePath(name);
}

long long TempBook::exec(const std::string& sql, const std::vector<QVariant>& values) {
    if (file_ != nullptr) {
        SQLite::Statement stmt(file_->connect(), sql);
        // SQLite numbers its parameters from 1, not 0.
        int index = 1;
        for (const QVariant& value : values) {
            kel::sql::bind_one(stmt, index++, value);
        }
        return stmt.exec();
    }
    return server_->connection().exec(numbered(sql), server_params(values)).affected();
}

long long TempBook::scalar(const std::string& sql, const std::vector<QVariant>& values) {
    if (file_ != nullptr) {
        SQLite::Statement stmt(file_->connect(), sql);
        int index = 1;
        for (const QVariant& value : values) {
            kel::sql::bind_one(stmt, index++, value);
        }
        // A statement without any row also gives 0, so a test cannot tell that from a stored 0
        // here.
        return stmt.executeStep() ? stmt.getColumn(0).getInt64() : 0;
    }
    const kel::pg::Result rows = server_->connection().exec(numbered(sql), server_params(values));
    return rows.rows() > 0 ? rows.integer(0, 0) : 0;
}

QString TempBook::text(const std::string& sql, const std::vector<QVariant>& values) {
    if (file_ != nullptr) {
        SQLite::Statement stmt(file_->connect(), sql);
        int index = 1;
        for (const QVariant& value : values) {
            kel::sql::bind_one(stmt, index++, value);
        }
        return stmt.executeStep() ? kel::sql::text(stmt.getColumn(0)) : QString();
    }
    const kel::pg::Result rows = server_->connection().exec(numbered(sql), server_params(values));
    return rows.rows() > 0 ? rows.qtext(0, 0) : QString();
}

QList<QStringList> TempBook::table(const std::string& sql, const std::vector<QVariant>& values) {
    QList<QStringList> rows;
    if (file_ != nullptr) {
        SQLite::Statement stmt(file_->connect(), sql);
        int index = 1;
        for (const QVariant& value : values) {
            kel::sql::bind_one(stmt, index++, value);
        }
        while (stmt.executeStep()) {
            QStringList row;
            for (int column = 0; column < stmt.getColumnCount(); ++column) {
                row << kel::sql::text(stmt.getColumn(column));
            }
            rows << row;
        }
        return rows;
    }
    const kel::pg::Result result = server_->connection().exec(numbered(sql), server_params(values));
    for (int r = 0; r < result.rows(); ++r) {
        QStringList row;
        for (int column = 0; column < result.columns(); ++column) {
            row << result.qtext(r, column);
        }
        rows << row;
    }
    return rows;
}

QString TempBook::row(const std::string& sql, const std::vector<QVariant>& values) {
    const QList<QStringList> rows = table(sql, values);
    if (rows.isEmpty()) {
        return QStringLiteral("<no row>");
    }
    QStringList cells;
    // Iterates over copies, since each cell is rewritten before it is joined.
    for (QString cell : rows.first()) {
        bool number = false;
        // Cells are judged by their text, not by the column's type: "41.00" becomes "41", but a
        // text such as "007" also becomes "7". An empty cell is no number and stays empty.
        const double value = cell.toDouble(&number);
        if (number) {
            // Fifteen significant digits hide binary rounding, so 0.30000000000000004 reads "0.3".
            // Whole numbers of 16 digits or more come out rounded in exponent form; compare those
            // through scalar or text.
            cell = QString::number(value, 'g', 15);
        } else if (cell == QLatin1String("t") || cell == QLatin1String("f")) {
            // PostgreSQL prints truths as t and f. A text column holding just one of these letters
            // is changed as well.
            cell = cell == QLatin1String("t") ? QStringLiteral("1") : QStringLiteral("0");
        } else if (cell.endsWith(QLatin1String("+00")) && cell.size() == 22) {
            // Only a UTC moment in whole seconds has this length: "2026-12-01 10:20:30+00" is 22
            // characters and keeps its first 19. With fractions of a second the suffix stays.
            cell.chop(3);
        }
        cells << cell;
    }
    return cells.join(QLatin1Char('|'));
}

bool TempBook::in_transaction() {
    return file_ != nullptr ? file_->in_transaction() : server_->connection().in_transaction();
}

void TempBook::commit() {
    // Asks first, because SQLite reports an error for a COMMIT with no transaction open.
    if (file_ != nullptr && file_->in_transaction()) {
        file_->commit();
    }
}

void add_backend_rows() {
    // Column name and type must match the QFETCH(Backend, backend) in the tests.
    QTest::addColumn<Backend>("backend");
    QTest::newRow("file book") << Backend::File;
    QTest::newRow("server book") << Backend::Server;
}
