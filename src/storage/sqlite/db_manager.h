#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/book.h"
#include "storage/order_store.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
class SqliteCustomerStore;
class SqliteProductStore;
class SqliteSettingsStore;
class SqliteBookMaintenance;
}  // namespace kel::storage::sqlite

// Owns the one connection to the database file, creates the schema of a new file, and offers
// the few operations that several parts of the program share.
//
// Transaction rule of the shared connection: a data-changing statement run through
// `execute` opens a transaction when none is open, and that transaction lasts until a caller
// commits or rolls back. Reads, schema statements and PRAGMAs run on their own.
namespace kel::storage::sqlite {
class SqliteOrderStore;
}

class DatabaseManager : public kel::storage::Book {
  public:
    explicit DatabaseManager(std::string db_path = "kel.db");
    ~DatabaseManager() override;

    // The file book's name is its path; its readers' sessions are connections of their own.
    const std::string& book_key() const override { return db_path_; }
    std::unique_ptr<kel::storage::ReadSession> open_session(bool writable) override;
    QString engine_text() const override;
    kel::storage::DemoDataSink& demo_data() override;
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // The shared connection, opened on first use and after `close`. A connection whose file
    // was replaced under the book's name (a restore) is closed and the new file opened, unless
    // a transaction is open on it.
    SQLite::Database& connect();
    void close();
    // Closes the connection at the end of the run: committed changes still in the write-ahead
    // log are written back into the book first. Closed as the last connection to the book
    // (close the readers' before), SQLite removes the log and its shared-memory file, so the
    // book is the one file `db_path` and may be copied alone. False (logged) when they stay
    // beside it because another program still has the book open.
    bool close_and_checkpoint() noexcept override;
    std::unique_ptr<kel::storage::Book> open_for_worker() const override;
    bool is_connected() const { return connection_ != nullptr; }
    // Creates the schema of the current version (see migrations.h) and the default settings in
    // the connected file, in one transaction; a file of an older version is brought up to it.
    void initialize_database();
    // Makes a new database file with the full schema: it is built under the name
    // `<db_path>` + kBuildingSuffix and renamed into place only once complete, so a first
    // start that fails or is killed part-way leaves no database file that a later start would
    // take for a finished one. Leaves the connection open on the new file.
    void create_database();
    static constexpr const char* kBuildingSuffix = ".new";
    // Gives a book made before the order number search index its index (empty; the older
    // orders are filled in later beside the window). A failure is logged, not thrown: without
    // the index, searches scan.
    void ensure_order_search() noexcept;

    // True while a connection of another process holds the database at `path` open: its
    // shared-memory file or its lock bytes carry a lock. Locks of this process do not count,
    // and closing the probe drops this process's own locks on the file: call it with this
    // process's connections to the file closed.
    static bool held_by_another_connection(const std::string& path);
    // Deletes the file at `path` and its journal, write-ahead log and shared-memory files.
    static void remove_database_files(const std::string& path);

    // Failures of the operating kind (a column that already exists, a busy or read-only file),
    // as opposed to damage, constraint violations or misuse.
    static bool is_operational_error(const SQLite::Exception& e);

    const std::string& db_path() const { return db_path_; }

    // Runs a data-changing statement (INSERT, UPDATE, DELETE, REPLACE) under the transaction
    // rule; returns the number of rows changed.
    template <typename... Args>
    int execute(const std::string& sql, const Args&... args) {
        SQLite::Statement stmt(connect(), sql);
        kel::sql::bind_all(stmt, args...);
        return execute(stmt);
    }
    int execute(SQLite::Statement& stmt);

    // Opens the implicit transaction when the connection is in autocommit mode.
    void begin_implicit();
    bool in_transaction();
    void commit();
    // Rolls back an open transaction; does nothing (and never throws) when none is open.
    void rollback() noexcept;

    // Order bookkeeping shared by the tabs.

    // The next free order number of the current local year, "SO-2025-000042", found under a
    // write lock (BEGIN IMMEDIATE) and committed; nothing is stored, so two calls without a
    // save in between give the same number. A failure of BEGIN IMMEDIATE goes to the caller
    // as it is; a later failure is rolled back, logged and passed on.
    QString reserve_order_number();

    // The stored value of a setting: the caller's default when the key has no row,
    // std::nullopt when the stored value is null. Never throws: a failure is logged and gives
    // the default.
    std::optional<QString> get_setting(const QString& key,
                                       std::optional<QString> default_value = std::nullopt);

    // The three operations below write inside the caller's transaction (opening one when none
    // is open) and do not commit: a line change, its order's total, fulfilment and last
    // activity are stored together by the caller's one commit, or not at all.

    // Recomputes `orders.total` from the order's line totals.
    void update_order_total(long long order_id);
    // Recomputes `orders.fulfillment_percent` from the lines' quantities, marks the order's
    // last activity and returns the percentage.
    double update_order_fulfillment(long long order_id);
    // Sets the order's last activity to today (UTC).
    void update_order_activity(long long order_id);
    // The order's total, then its fulfilment and last activity, after a change of its lines.
    void recompute_order(long long order_id);

    // The orders and their lines (storage/sqlite/sqlite_order_store.h).
    kel::storage::OrderStore& orders() override;

  private:
    std::string db_path_;
    std::unique_ptr<kel::storage::DemoDataSink> demo_data_;
    std::unique_ptr<SQLite::Database> connection_;
    // Which file the connection has open.
    unsigned long long file_device_ = 0;
    unsigned long long file_inode_ = 0;

  public:
    // An export's rows through a connection of its own to the file at db_path().
    std::unique_ptr<kel::storage::ExportCursor> open_export(
        kel::storage::ExportTable table) override;
    // The stores of the book on this connection, each made on first use.
    kel::storage::CustomerStore& customers() override;
    kel::storage::ProductStore& products() override;
    kel::storage::SettingsStore& settings() override;
    kel::storage::BookMaintenance& maintenance() override;

  private:
    std::unique_ptr<kel::storage::sqlite::SqliteCustomerStore> customer_store_;
    std::unique_ptr<kel::storage::sqlite::SqliteProductStore> product_store_;
    std::unique_ptr<kel::storage::sqlite::SqliteSettingsStore> settings_store_;
    std::unique_ptr<kel::storage::sqlite::SqliteBookMaintenance> maintenance_;
    // The store behind `orders()`.
    std::unique_ptr<kel::storage::sqlite::SqliteOrderStore> orders_;
};
