/*
 * Reads one table's export from the server through a server-side cursor, row by row. The
 * constructor picks the table's two statements and its cell kinds, opens a transaction, counts the
 * rows and declares the cursor `export_rows`. After that `next()` moves through the current batch
 * and fetches another when it runs out, and `cell()` turns a value of the current row into its
 * column's kind. The cursor lives only as long as the transaction, so both the end of the rows and
 * the destructor finish with a rollback.
 */
#include "storage/postgres/pg_export_cursor.h"

#include "storage/postgres/pg_parts.h"

namespace kel::storage::postgres {
namespace {

// How many rows one fetch from the server cursor brings.
constexpr int kBatchRows = 2000;

using Kind = ExportCell::Kind;

// `kinds` lines up with the columns of `rows` by position, and its size is the column count that
// `columns()` gives. A column added to a statement needs its kind at the same place.
struct ExportShape {
    const char* rows;
    const char* count;
    std::vector<Kind> kinds;
};

// The file book's two exports in the same columns and order. Equal dates go newest key first
// and equal names oldest key first, as the file book's index scans hand them out; names sort
// by their bytes.
ExportShape shape_of(ExportTable table) {
    switch (table) {
        case ExportTable::Customers:
            return {
                "SELECT customer_id, company_name, contact_person, phone, email, address, "
                "tags, notes FROM customers ORDER BY company_name COLLATE \"C\", customer_id",
                "SELECT COUNT(*) FROM customers",
                {Kind::Integer, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text,
                 Kind::Text, Kind::Text}};
        case ExportTable::Products:
            return {
                "SELECT product_id, code, name, unit, price, currency, tax_percent, archived, "
                "notes FROM products ORDER BY name COLLATE \"C\", product_id",
                "SELECT COUNT(*) FROM products",
                {Kind::Integer, Kind::Text, Kind::Text, Kind::Text, Kind::Real, Kind::Text,
                 Kind::Real, Kind::Integer, Kind::Text}};
        case ExportTable::Orders:
            break;
    }
    return {
        "SELECT o.order_id, o.order_number, o.created_date, c.company_name, o.currency, "
        "o.status, o.eta_date, o.probability, o.total, o.notes "
        "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
        "ORDER BY o.created_date DESC, o.order_id DESC",
        "SELECT COUNT(*) FROM orders",
        {Kind::Integer, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Text,
         Kind::Real, Kind::Real, Kind::Text}};
}

}  // namespace

PgExportCursor::PgExportCursor(std::unique_ptr<kel::pg::Connection> connection, ExportTable table)
    : connection_(std::move(connection)) {
    ExportShape shape = shape_of(table);
    kinds_ = std::move(shape.kinds);
    connection_->begin();
    try {
        // One snapshot for the count and every row.
        connection_->exec_script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        total_ = connection_->exec(shape.count).scalar();
        connection_->exec(std::string("DECLARE export_rows NO SCROLL CURSOR FOR ") + shape.rows);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the transaction
        // is ended here.
        connection_->rollback();
        throw;
    }
}

PgExportCursor::~PgExportCursor() {
    connection_->rollback();
}

bool PgExportCursor::next() {
    if (finished_) {
        return false;
    }
    // `row_` starts at -1 with no batch, so the first call goes straight on to a fetch.
    if (row_ + 1 < batch_.rows()) {
        ++row_;
        return true;
    }
    // With 4500 rows the fetches bring 2000, 2000 and 500, and a fourth, empty one marks the end.
    // The new batch replaces the old, so texts are read from it before the next call.
    batch_ = connection_->exec("FETCH FORWARD " + std::to_string(kBatchRows) + " FROM export_rows");
    row_ = 0;
    if (batch_.rows() == 0) {
        // The flag keeps later calls from fetching on a cursor that went with the transaction.
        finished_ = true;
        batch_ = kel::pg::Result();
        connection_->rollback();
        return false;
    }
    return true;
}

ExportCell PgExportCursor::cell(int column) const {
    ExportCell cell;
    if (batch_.is_null(row_, column)) {
        // A null goes out as a default cell, without its column's kind.
        return cell;
    }
    cell.kind = kinds_[static_cast<std::size_t>(column)];
    switch (cell.kind) {
        case Kind::Integer:
            cell.integer = batch_.integer(row_, column);
            break;
        case Kind::Real:
            cell.real = batch_.real(row_, column);
            break;
        case Kind::Text:
        case Kind::Null:
            // libpq ends every value with a zero byte.
            cell.text = batch_.text(row_, column);
            break;
    }
    return cell;
}

std::unique_ptr<ExportCursor> make_export_cursor(std::unique_ptr<kel::pg::Connection> connection,
                                                 ExportTable table) {
    return std::make_unique<PgExportCursor>(std::move(connection), table);
}

}  // namespace kel::storage::postgres
