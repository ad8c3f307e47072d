#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <optional>
#include <vector>

#include "core/import/import_fields.h"

namespace kel {
class JobControl;
}

// What importing a file would do to the book, row by row, before anything is written: which
// rows add a record, which change one that is stored, which leave it as it is and which are
// refused, and why.
namespace kel::import {

// The values of one customer or product: the texts trimmed (a currency in capitals, a
// product's code "" when it has none) and the numbers read. `given` holds the fields a row
// of the file gave a value for; a stored record has all of its kind's.
struct Record {
    std::array<QString, kFieldCount> text{};
    std::optional<double> price;
    std::optional<double> tax_percent;
    std::optional<long long> payment_terms;
    std::bitset<kFieldCount> given;

    const QString& operator[](Field field) const {
        return text[static_cast<std::size_t>(index_of(field))];
    }
    QString& operator[](Field field) { return text[static_cast<std::size_t>(index_of(field))]; }
    bool has(Field field) const { return given.test(static_cast<std::size_t>(index_of(field))); }
};

// A customer or product as the book holds it.
struct StoredRecord {
    long long id = 0;
    Record values;
};

// Whether rows that match a stored record change it.
enum class Mode { AddOnly, AddAndUpdate };

struct PlanOptions {
    Kind kind = Kind::Customers;
    Mode mode = Mode::AddOnly;
    // The currency of a product whose row names none (the business's currency).
    QString default_currency = QStringLiteral("EUR");
};

enum class Action {
    Add,        // a new record
    Update,     // a stored record gets the row's values
    Unchanged,  // a stored record already holds the row's values
    Existing,   // a stored record matches and "add new only" leaves it alone
    Refused,    // nothing is written; `refusal` says why
};

enum class Refusal {
    None,
    MissingName,      // the company or product name is empty
    BadNumber,        // `field`'s cell `value` is not a number
    NotWhole,         // `field`'s cell `value` is not a whole number (payment terms in days)
    OutOfRange,       // `field`'s cell `value` is a number outside what the field takes
    UnknownCurrency,  // `value` is no currency the program knows
    TooLong,          // `field`'s text is longer than max_chars(field)
    Duplicate,        // an earlier row of the file (`duplicate_of`) is the same record
};

struct PlanRow {
    int source_row = 0;  // the row's number in the file (the header row is 1)
    Action action = Action::Refused;
    Refusal refusal = Refusal::None;
    Field field = Field::CompanyName;  // the cell a refusal is about
    QString value;                     // that cell's text
    int duplicate_of = 0;              // the earlier row's number in the file
    long long stored_id = 0;           // the matched record (Update, Unchanged, Existing)
    // What is written: the row's values for an Add, the stored record with the row's values
    // over it for an Update.
    Record record;
};

struct PlanCounts {
    long long added = 0;
    long long updated = 0;
    long long unchanged = 0;
    long long existing = 0;
    long long refused = 0;
};

struct Plan {
    Kind kind = Kind::Customers;
    std::vector<PlanRow> rows;  // one per row of the file, in the file's order
    PlanCounts counts;
};

// Plans the import of `rows` (each the cells of one row of the file, `source_rows` its row
// number there) into a book holding `stored`. A customer matches a stored one by its tax
// number, else its e-mail (in any case of letters), else its exact company name; a product by
// its code, else its exact name. A record found by a weaker key is not taken when both give
// the stronger key and it differs (two firms with different tax numbers are two firms). A row
// that matches an earlier row of the file, or the stored record an earlier row matched, is
// refused naming that row. An empty cell gives no value: an update leaves that field as
// stored. Reports progress in rows to `control` and throws JobCancelled once it is cancelled.
Plan make_plan(const PlanOptions& options, const Mapping& mapping,
               const std::vector<QStringList>& rows, const std::vector<int>& source_rows,
               const std::vector<StoredRecord>& stored, kel::JobControl* control = nullptr);

// Why a row is refused, in the interface language ("Price: \"12,5x\" is not a number"); empty
// for a row that is not refused.
QString refusal_text(const PlanRow& row);

}  // namespace kel::import
