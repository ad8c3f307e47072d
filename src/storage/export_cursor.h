#pragma once

#include <string_view>

namespace kel::storage {

// The tables the reports tab exports, each with its columns in export order.
enum class ExportTable {
    // Order id, number, created date, customer's company name (empty when the customer no
    // longer exists), currency, status, ETA date, probability, total, notes; newest first.
    Orders,
    // Customer id, company name, contact person, phone, email, address, tags, notes; by
    // company name in byte order of the UTF-8 text (capitals before small letters).
    Customers,
    // Product id, code, name, unit, price, currency, tax %, archived (1) or not (0), notes; by
    // name in byte order of the UTF-8 text, then by id.
    Products,
};

// One value of an exported row as stored: nothing, a whole number, a floating-point number or
// a text (bytes as stored, meant as UTF-8, not necessarily well-formed).
struct ExportCell {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    long long integer = 0;
    double real = 0.0;
    // Valid until the cursor moves on; a zero byte follows the text's last byte.
    std::string_view text;
};

// The rows of one export, read on the export's worker through a connection of its own. The
// count and the rows are read in one read transaction, so they agree; a failure to read the
// book (a damaged file, a missing table) surfaces when the cursor is opened, before any file
// is touched. Failures are std::exception.
class ExportCursor {
  public:
    virtual ~ExportCursor() = default;

    // How many rows the export has.
    virtual long long total_rows() const = 0;
    // How many cells each row has.
    virtual int columns() const = 0;
    // Moves to the next row; false after the last one. Throws on a failing read.
    virtual bool next() = 0;
    // A cell of the current row, 0 <= column < columns().
    virtual ExportCell cell(int column) const = 0;
};

}  // namespace kel::storage
