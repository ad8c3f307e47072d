#pragma once

#include <memory>
#include <vector>

#include "storage/export_cursor.h"
#include "storage/postgres/pg_connection.h"

namespace kel::storage::postgres {

// An export's rows from the server book through a connection of its own: the count and the
// rows are read in one read-only transaction of one snapshot, and the rows come through a
// cursor on the server a batch at a time, so a million rows are never held at once. Each cell
// has the kind the file book's row has: keys whole numbers, money and percentages floating
// point, dates the file book's "YYYY-MM-DD" text.
class PgExportCursor : public ExportCursor {
  public:
    // Throws kel::pg::Error when the book cannot be read (a missing table), before any row.
    PgExportCursor(std::unique_ptr<kel::pg::Connection> connection, ExportTable table);
    ~PgExportCursor() override;
    PgExportCursor(const PgExportCursor&) = delete;
    PgExportCursor& operator=(const PgExportCursor&) = delete;

    long long total_rows() const override { return total_; }
    int columns() const override { return static_cast<int>(kinds_.size()); }
    bool next() override;
    ExportCell cell(int column) const override;

  private:
    std::unique_ptr<kel::pg::Connection> connection_;
    std::vector<ExportCell::Kind> kinds_;
    kel::pg::Result batch_;
    int row_ = -1;
    bool finished_ = false;
    long long total_ = 0;
};

}  // namespace kel::storage::postgres
