/*
 * Streams one table of the file book, row by row, to an export. The constructor does the setup: it
 * opens a connection, begins a transaction, counts the rows and prepares the statement, throwing
 * when a step fails. The caller then calls next() until it returns false and reads the current row
 * with cell() after each true. Count and rows are read in one transaction, so both describe the
 * same state of the data.
 */
#include "storage/sqlite/sqlite_export_cursor.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

// The exported columns, newest order first; the customer's name is empty when the order's
// customer no longer exists.
const char* const ORDERS_EXPORT_QUERY =
    "SELECT o.order_id, o.order_number, o.created_date, c.company_name, o.currency, o.status, "
    "o.eta_date, o.probability, o.total, o.notes "
    "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
    "ORDER BY o.created_date DESC";

// Byte order of the UTF-8 names (SQLite's default collation): capitals before small letters.
const char* const CUSTOMERS_EXPORT_QUERY =
    "SELECT customer_id, company_name, contact_person, phone, email, address, tags, notes "
    "FROM customers ORDER BY company_name";

// Byte order of the names, as the customers'.
const char* const PRODUCTS_EXPORT_QUERY =
    "SELECT product_id, code, name, unit, price, currency, tax_percent, archived, notes "
    "FROM products ORDER BY name, product_id";

namespace kel::storage::sqlite {
namespace {

constexpr int kBusyTimeoutMs = 30000;

struct ExportStatements {
    const char* rows;
    const char* count;
};

ExportStatements statements_of(ExportTable table) {
    switch (table) {
        case ExportTable::Customers:
            return {CUSTOMERS_EXPORT_QUERY, "SELECT COUNT(*) FROM customers"};
        case ExportTable::Products:
            return {PRODUCTS_EXPORT_QUERY, "SELECT COUNT(*) FROM products"};
        case ExportTable::Orders:
            break;
    }
    return {ORDERS_EXPORT_QUERY, "SELECT COUNT(*) FROM orders"};
}

}  // namespace

void SqliteExportCursor::StatementCloser::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

SqliteExportCursor::SqliteExportCursor(const std::string& db_path, ExportTable table)
    : db_(db_path, SQLite::OPEN_READWRITE, kBusyTimeoutMs) {
    const ExportStatements statements = statements_of(table);
    db_.exec("PRAGMA busy_timeout=30000");
    // A plain BEGIN fixes no state yet. The count below is the first read, and the rows are later
    // stepped from the state it saw.
    db_.exec("BEGIN");
    // Failures (a damaged database, a missing table) surface here, before any file is
    // touched.
    total_ = db_.execAndGet(statements.count).getInt64();
    sqlite3* handle = db_.getHandle();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(handle, statements.rows, -1, &raw, nullptr);
    // Owned before the check, so a throw below leaves no statement open; after a failed prepare
    // the pointer is null and the closer is not run.
    stmt_.reset(raw);
    if (rc != SQLITE_OK) {
        throw SQLite::Exception(handle, rc);
    }
    columns_ = sqlite3_column_count(raw);
}

SqliteExportCursor::~SqliteExportCursor() = default;

bool SqliteExportCursor::next() {
    // The first call moves onto the first row, so cell() has nothing to read before it. Once false
    // is returned the caller must stop, as a further step would run the statement from the start
    // again.
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw SQLite::Exception(db_.getHandle(), rc);
}

ExportCell SqliteExportCursor::cell(int column) const {
    sqlite3_stmt* stmt = stmt_.get();
    ExportCell cell;
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            cell.kind = ExportCell::Kind::Null;
            break;
        case SQLITE_INTEGER:
            cell.kind = ExportCell::Kind::Integer;
            cell.integer = sqlite3_column_int64(stmt, column);
            break;
        case SQLITE_FLOAT:
            cell.kind = ExportCell::Kind::Real;
            cell.real = sqlite3_column_double(stmt, column);
            break;
        default: {
            // A blob is handed on as its bytes, like a text.
            cell.kind = ExportCell::Kind::Text;
            // The text is asked for before its length, because that call may convert the value and
            // the byte count must be that of the result. The view points into SQLite's memory and
            // ends with the next step, so a caller that keeps the text copies it.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const int bytes = sqlite3_column_bytes(stmt, column);
            cell.text = text != nullptr ? std::string_view(text, static_cast<std::size_t>(bytes))
                                        : std::string_view("", 0);
            break;
        }
    }
    return cell;
}

}  // namespace kel::storage::sqlite
