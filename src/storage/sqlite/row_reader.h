#pragma once

#include <SQLiteCpp/Statement.h>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// Reading of record fields from a result row by column name, in the three ways the records
// use: strict (the column must exist), strict with a substitute for an empty value (null,
// empty text or zero), and tolerant (a missing column or null gives the default). Failures
// throw std::runtime_error naming the column.
namespace kel::row {

// Index of the column, or std::nullopt when the row has no such column.
std::optional<int> find_column(SQLite::Statement& row, const char* name);

// Strict: the column's value; null gives std::nullopt.
std::optional<long long> strict_id(SQLite::Statement& row, const char* name);
// Strict with substitute.
QString text_or(SQLite::Statement& row, const char* name, const QString& substitute);
long long integer_or(SQLite::Statement& row, const char* name, long long substitute);
// Tolerant.
double tolerant_double(SQLite::Statement& row, const char* name, double fallback);
// A whole number, or nothing when the column is missing, null, empty or holds no whole number
// (text another program wrote there).
std::optional<long long> tolerant_integer(SQLite::Statement& row, const char* name);
// Missing, null or empty give std::nullopt; text that does not parse throws.
std::optional<QDate> date(SQLite::Statement& row, const char* name);
std::optional<QDateTime> date_time(SQLite::Statement& row, const char* name);

}  // namespace kel::row
