#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <string>

#include "database/sql_bind.h"

// Owns the one connection to the database file, creates the schema of a new file, and offers
// the few operations that several parts of the program share.
//
// Transaction rule of the shared connection: a data-changing statement run through
// `execute` opens a transaction when none is open, and that transaction lasts until a caller
// commits or rolls back. Reads, schema statements and PRAGMAs run on their own.
class DatabaseManager {
public:
    explicit DatabaseManager(std::string db_path = "kel.db");
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // The shared connection, opened on first use and after `close`.
    SQLite::Database& connect();
    void close();
    bool is_connected() const { return connection_ != nullptr; }
    void initialize_database();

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

private:
    std::string db_path_;
    std::unique_ptr<SQLite::Database> connection_;
};
