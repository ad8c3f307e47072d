#pragma once

#include <SQLiteCpp/Database.h>
#include <memory>
#include <string>

#include "storage/export_cursor.h"

struct sqlite3_stmt;

// The statements behind the two exports, in export column order.
extern const char* const ORDERS_EXPORT_QUERY;
extern const char* const CUSTOMERS_EXPORT_QUERY;

namespace kel::storage::sqlite {

// An export's rows from the file book at `db_path`, through a connection of its own: in WAL
// mode it reads a consistent state beside the window's connection, and waits for a busy file
// rather than failing. The rows are stepped through SQLite directly and handed out as they are
// stored, with no copy of a text.
class SqliteExportCursor : public ExportCursor {
  public:
    SqliteExportCursor(const std::string& db_path, ExportTable table);
    ~SqliteExportCursor() override;
    SqliteExportCursor(const SqliteExportCursor&) = delete;
    SqliteExportCursor& operator=(const SqliteExportCursor&) = delete;

    long long total_rows() const override { return total_; }
    int columns() const override { return columns_; }
    bool next() override;
    ExportCell cell(int column) const override;

  private:
    struct StatementCloser {
        void operator()(sqlite3_stmt* stmt) const;
    };
    // Closing the connection ends its read transaction; the statement goes first.
    SQLite::Database db_;
    std::unique_ptr<sqlite3_stmt, StatementCloser> stmt_;
    long long total_ = 0;
    int columns_ = 0;
};

}  // namespace kel::storage::sqlite
