/*
 * Turns columns of the current result row into ids, numbers, texts and dates, looking each one up
 * by name first. The strict readers go through required_column, which throws when the column is
 * absent, while the tolerant and date readers ask find_column and treat absence as no value.
 * Conversion then follows the storage class SQLite reports for the value itself, so a number kept
 * as text still converts. Nothing here steps the statement, so the row must already stand on a
 * result.
 */
#include "storage/sqlite/row_reader.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/iso_date.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::row {

namespace {

[[noreturn]] void fail(const char* name, const std::string& what) {
    throw std::runtime_error("column " + std::string(name) + ": " + what);
}

int required_column(SQLite::Statement& row, const char* name) {
    const auto index = find_column(row, name);
    if (!index) {
        fail(name, "missing from the row");
    }
    return *index;
}

// A value is empty when it is null, empty text or a numeric zero.
bool is_empty(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return column.getInt64() == 0;
        case SQLITE_FLOAT:
            return column.getDouble() == 0.0;
        default:
            // Text is judged by length alone, so "0" or a single blank is not empty here.
            return column.getBytes() == 0;
    }
}

// Keeps the whole-number part of a real value, so 2.7 becomes 2 and -2.7 becomes -2. Text must be
// a whole number once trimmed: " 42 " gives 42, while "2.7" and empty text throw.
long long to_integer(const SQLite::Column& column, const char* name) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return column.getInt64();
        case SQLITE_FLOAT: {
            // Only a finite value inside the range of whole numbers has a whole-number part;
            // anything else (1e300, an infinity, NaN) is not an id.
            const double value = column.getDouble();
            // The bounds are uneven because a long long reaches -2^63 but stops one short of 2^63;
            // casting a double outside them is undefined behaviour.
            if (!std::isfinite(value) || value < -9223372036854775808.0 ||
                value >= 9223372036854775808.0) {
                fail(name, "not a whole number");
            }
            return static_cast<long long>(value);
        }
        default: {
            bool ok = false;
            const long long value = kel::sql::text(column).trimmed().toLongLong(&ok);
            if (!ok) {
                fail(name, "not a whole number");
            }
            return value;
        }
    }
}

// The column's text when it is usable as a date: missing, null and empty give std::nullopt.
std::optional<QString> date_text(SQLite::Statement& row, const char* name) {
    const auto index = find_column(row, name);
    if (!index) {
        return std::nullopt;
    }
    const SQLite::Column column = row.getColumn(*index);
    if (column.getType() == SQLITE_NULL) {
        return std::nullopt;
    }
    // A number or blob is refused rather than converted, so a date kept as the integer 20240131
    // throws.
    if (column.getType() != SQLITE_TEXT) {
        fail(name, "a date must be stored as text");
    }
    const QString text = kel::sql::text(column);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<int> find_column(SQLite::Statement& row, const char* name) {
    try {
        return row.getColumnIndex(name);
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

// Only null counts as no id: a stored 0 comes back as 0, and empty text throws, unlike in
// integer_or.
std::optional<long long> strict_id(SQLite::Statement& row, const char* name) {
    const SQLite::Column column = row.getColumn(required_column(row, name));
    if (column.isNull()) {
        return std::nullopt;
    }
    return to_integer(column, name);
}

QString text_or(SQLite::Statement& row, const char* name, const QString& substitute) {
    const SQLite::Column column = row.getColumn(required_column(row, name));
    if (is_empty(column)) {
        return substitute;
    }
    return kel::sql::text(column);
}

// The emptiness test runs before the conversion, so a stored 0, 0.0 or empty text gives the
// substitute, while the text "0" passes the test and gives 0.
long long integer_or(SQLite::Statement& row, const char* name, long long substitute) {
    const SQLite::Column column = row.getColumn(required_column(row, name));
    if (is_empty(column)) {
        return substitute;
    }
    return to_integer(column, name);
}

double tolerant_double(SQLite::Statement& row, const char* name, double fallback) {
    const auto index = find_column(row, name);
    if (!index) {
        return fallback;
    }
    const SQLite::Column column = row.getColumn(*index);
    switch (column.getType()) {
        case SQLITE_NULL:
            return fallback;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return column.getDouble();
        // Text is parsed with a decimal point whatever the locale: "12.5" gives 12.5, while "12,5"
        // and empty text throw.
        default: {
            bool ok = false;
            const double value = kel::sql::text(column).trimmed().toDouble(&ok);
            if (!ok) {
                fail(name, "not a number");
            }
            return value;
        }
    }
}

std::optional<long long> tolerant_integer(SQLite::Statement& row, const char* name) {
    const auto index = find_column(row, name);
    if (!index) {
        return std::nullopt;
    }
    const SQLite::Column column = row.getColumn(*index);
    switch (column.getType()) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return column.getInt64();
        case SQLITE_FLOAT: {
            const double value = column.getDouble();
            // Unlike in to_integer, a fraction is not cut off: 3.0 gives 3, but 2.5 gives nothing.
            // The size limit also keeps the cast well inside the range of long long.
            if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 1e15) {
                return std::nullopt;
            }
            return static_cast<long long>(value);
        }
        default: {
            bool ok = false;
            const long long value = kel::sql::text(column).trimmed().toLongLong(&ok);
            return ok ? std::optional<long long>(value) : std::nullopt;
        }
    }
}

std::optional<QDate> date(SQLite::Statement& row, const char* name) {
    const auto text = date_text(row, name);
    if (!text) {
        return std::nullopt;
    }
    const auto value = kel::parse_iso_date(*text);
    if (!value) {
        fail(name, "invalid date '" + text->toStdString() + "'");
    }
    return value;
}

std::optional<QDateTime> date_time(SQLite::Statement& row, const char* name) {
    const auto text = date_text(row, name);
    if (!text) {
        return std::nullopt;
    }
    const auto value = kel::parse_iso_datetime(*text);
    if (!value) {
        fail(name, "invalid date and time '" + text->toStdString() + "'");
    }
    return value;
}

}  // namespace kel::row
