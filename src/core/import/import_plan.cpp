/*
 * Decides, without writing to the book, what an import would do with each row of a spreadsheet:
 * add it, update a stored record, leave it, or refuse it with a reason. Stored records go into a
 * matcher first. Rows then follow in file order: cells are read and checked, keys are derived, a
 * match is looked up, and an accepted row joins the matcher so that later rows can be recognised
 * as its duplicates. The first of two duplicates therefore wins. Refused rows keep the details
 * from which the message for the user is built.
 */
#include "core/import/import_plan.h"

#include <QHash>
#include <cmath>

#include "core/order.h"
#include "i18n/translations.h"
#include "platform/job_control.h"

namespace kel::import {
namespace {

// How often the plan looks at Cancel and reports how far it got.
constexpr std::size_t kReportEvery = 1024;

// What a price, a tax rate and payment terms may be: the line form's bounds for the first two,
// a year for the terms.
constexpr double kMaxPrice = 999999.0;
constexpr double kMaxTaxPercent = 100.0;
constexpr long long kMaxTermsDays = 365;

// The keys a record is recognised by, strongest first: a customer's tax number, e-mail and
// company name; a product's code and name. Each as compared: a tax number in capitals without
// spaces, an e-mail in lower case.
constexpr int kLevels = 3;
using Keys = std::array<QString, kLevels>;

// Example: the tax number "rs 123 456" gives "RS123456". Company names, codes and product names
// are compared exactly, case included. Products have no third key, and Matcher skips the empty
// text in its place.
Keys keys_of(Kind kind, const Record& record) {
    if (kind == Kind::Customers) {
        QString tax = record[Field::TaxNumber].toUpper();
        tax.remove(QLatin1Char(' '));
        return {tax, record[Field::Email].toLower(), record[Field::CompanyName]};
    }
    return {record[Field::Code], record[Field::Name], QString()};
}

// Where a key was seen: a stored record, or a row of the file planned before.
struct Seen {
    bool in_file = false;
    int index = 0;  // into `stored` or the plan's rows
};

// Finds records by any of their keys. Each level maps a key to all records that carry it, in the
// order they were added, so stored records, which make_plan adds first, come before file rows.
// `strongest_` keeps each record's first key for the conflict test in find().
class Matcher {
  public:
    void add(const Keys& keys, Seen seen) {
        for (int level = 0; level < kLevels; ++level) {
            if (!keys[static_cast<std::size_t>(level)].isEmpty()) {
                index_[level][keys[static_cast<std::size_t>(level)]].push_back(seen);
            }
        }
        if (!keys[0].isEmpty()) {
            strongest_.insert(pack(seen), keys[0]);
        }
    }

    // The first record, stored or planned, that `keys` finds; nothing when none does.
    std::optional<Seen> find(const Keys& keys) const {
        for (int level = 0; level < kLevels; ++level) {
            const QString& key = keys[static_cast<std::size_t>(level)];
            if (key.isEmpty()) {
                continue;
            }
            const auto found = index_[level].constFind(key);
            if (found == index_[level].constEnd()) {
                continue;
            }
            for (const Seen& seen : *found) {
                // Found by a weaker key, a record whose strongest key differs from the row's
                // is another one.
                const QString other = strongest_.value(pack(seen));
                // Example: a row with tax number 111 shares its e-mail with a stored firm that has
                // 222, so that firm is passed over and the search goes on. Were either tax number
                // empty, the e-mail alone would decide.
                if (level > 0 && !keys[0].isEmpty() && !other.isEmpty() && other != keys[0]) {
                    continue;
                }
                return seen;
            }
        }
        return std::nullopt;
    }

  private:
    // Gives both kinds of index one number space without overlap: stored 0, 1, 2 stay as they are,
    // file rows 0, 1, 2 become -1, -2, -3.
    static long long pack(Seen seen) { return seen.in_file ? -1 - seen.index : seen.index; }

    QHash<QString, std::vector<Seen>> index_[kLevels];
    QHash<long long, QString> strongest_;
};

// Numbers are compared as values, so a cell "12,50" equals a stored 12.5 and causes no update.
// Text is compared exactly: an e-mail that differs only in case finds its record through keys_of
// but still counts as a change.
bool same_value(Field field, const Record& row, const Record& stored) {
    switch (field) {
        case Field::Price:
            return row.price == stored.price;
        case Field::TaxPercent:
            return row.tax_percent == stored.tax_percent;
        case Field::PaymentTerms:
            return row.payment_terms == stored.payment_terms;
        default:
            return row[field] == stored[field];
    }
}

void set_given(Record& record, Field field) {
    record.given.set(static_cast<std::size_t>(index_of(field)));
}

// A cell's text as it is stored: trimmed, and without the zero characters a damaged or crafted
// file may hold (no business text has them, and the server book refuses them).
QString cell_text(const QStringList& cells, std::size_t column) {
    // The caller checks that `column` is within the row. Zero characters go first because
    // trimmed() does not see them as blanks: a space standing before one at the end would
    // otherwise survive.
    QString text = cells[static_cast<qsizetype>(column)];
    text.remove(QChar(u'\0'));
    return text.trimmed();
}

// Reads the row's cells into `row.record`; refuses the row for the first cell that cannot be
// taken. False when refused.
bool read_cells(const PlanOptions& options, const Mapping& mapping, const QStringList& cells,
                PlanRow& row) {
    Record& record = row.record;
    const auto refuse = [&row](Refusal refusal, Field field, const QString& value) {
        row.action = Action::Refused;
        row.refusal = refusal;
        row.field = field;
        row.value = value;
        return false;
    };
    // The name first, so that a row refused for another cell is still named in the list.
    const Field name = required_field(options.kind);
    for (std::size_t column = 0; column < mapping.size(); ++column) {
        if (mapping[column] == name && column < static_cast<std::size_t>(cells.size())) {
            record[name] = cell_text(cells, column);
        }
    }
    for (std::size_t column = 0; column < mapping.size(); ++column) {
        if (!mapping[column] || column >= static_cast<std::size_t>(cells.size())) {
            continue;
        }
        const Field field = *mapping[column];
        const QString cell = cell_text(cells, column);
        if (cell.isEmpty()) {
            continue;
        }
        // An overlong number is reported as a bad number with its first characters and an
        // ellipsis, because that message quotes the value; the message for overlong text gives
        // only the cap.
        if (cell.size() > max_chars(field)) {
            return refuse(
                is_number(field) ? Refusal::BadNumber : Refusal::TooLong, field,
                is_number(field) ? cell.left(max_chars(field)) + QStringLiteral("…") : QString());
        }
        if (is_number(field)) {
            const std::optional<double> number = parse_number(cell);
            // A NaN would slip through the range checks below, since each comparison with it is
            // false.
            if (!number || !std::isfinite(*number)) {
                return refuse(Refusal::BadNumber, field, cell);
            }
            if (field == Field::PaymentTerms) {
                // "30,0" is whole and becomes 30; "14,5" is refused, and so is "400,5", for its
                // fraction before the range is looked at.
                if (*number != std::floor(*number)) {
                    return refuse(Refusal::NotWhole, field, cell);
                }
                if (*number < 0 || *number > static_cast<double>(kMaxTermsDays)) {
                    return refuse(Refusal::OutOfRange, field, cell);
                }
                record.payment_terms = static_cast<long long>(*number);
            } else {
                const double top = field == Field::Price ? kMaxPrice : kMaxTaxPercent;
                if (*number < 0 || *number > top) {
                    return refuse(Refusal::OutOfRange, field, cell);
                }
                (field == Field::Price ? record.price : record.tax_percent) = *number;
            }
            record[field] = cell;
        } else if (field == Field::Currency) {
            const QString code = cell.toUpper();
            if (!CURRENCIES.contains(code)) {
                return refuse(Refusal::UnknownCurrency, field, cell);
            }
            record[field] = code;
        } else {
            record[field] = cell;
        }
        set_given(record, field);
    }
    // Comes last, so a row with both a bad price and no name is refused for the price.
    if (!record.has(name)) {
        return refuse(Refusal::MissingName, name, QString());
    }
    return true;
}

// A new record's fields the row leaves empty take the book's defaults.
void fill_defaults(const PlanOptions& options, Record& record) {
    // Only products have defaults, and make_plan calls this for new records alone, as an update
    // starts from the stored values. The `given` marks are not touched here, so they still show
    // what the file itself filled.
    if (options.kind != Kind::Products) {
        return;
    }
    if (record[Field::Unit].isEmpty()) {
        record[Field::Unit] = QStringLiteral("kom");
    }
    if (record[Field::Currency].isEmpty()) {
        record[Field::Currency] = options.default_currency;
    }
    record.price = record.price.value_or(0.0);
    record.tax_percent = record.tax_percent.value_or(0.0);
}

}  // namespace

Plan make_plan(const PlanOptions& options, const Mapping& mapping,
               const std::vector<QStringList>& rows, const std::vector<int>& source_rows,
               const std::vector<StoredRecord>& stored, kel::JobControl* control) {
    Plan plan;
    plan.kind = options.kind;
    // Sized once up front, so the `row` reference stays valid and later rows can look back at
    // earlier ones by index.
    plan.rows.resize(rows.size());
    Matcher matcher;
    for (std::size_t at = 0; at < stored.size(); ++at) {
        matcher.add(keys_of(options.kind, stored[at].values), Seen{false, static_cast<int>(at)});
    }
    // For each stored record, the row of the file that matched it (0: none yet).
    std::vector<int> claimed(stored.size(), 0);
    const std::vector<Field>& fields = fields_of(options.kind);

    for (std::size_t at = 0; at < rows.size(); ++at) {
        if (at % kReportEvery == 0) {
            kel::stop_if_cancelled(control);
            kel::report_progress(control, static_cast<qint64>(at),
                                 static_cast<qint64>(rows.size()));
        }
        PlanRow& row = plan.rows[at];
        // Without a source number, the first data row counts as row 2, the header being row 1. The
        // number must not be 0, because `claimed` uses 0 for "none yet".
        row.source_row = at < source_rows.size() ? source_rows[at] : static_cast<int>(at) + 2;
        // A refused row never reaches the matcher, so a later, correct row for the same record is
        // judged on its own and not called a duplicate.
        if (!read_cells(options, mapping, rows[at], row)) {
            ++plan.counts.refused;
            continue;
        }
        Keys keys = keys_of(options.kind, row.record);
        const std::optional<Seen> seen = matcher.find(keys);
        // Either way an earlier row already stands for this record. A file row's index points into
        // the plan, not into `stored`, so `in_file` must be tested before `claimed` is read.
        if (seen && (seen->in_file || claimed[static_cast<std::size_t>(seen->index)] != 0)) {
            row.action = Action::Refused;
            row.refusal = Refusal::Duplicate;
            row.duplicate_of = seen->in_file
                                   ? plan.rows[static_cast<std::size_t>(seen->index)].source_row
                                   : claimed[static_cast<std::size_t>(seen->index)];
            ++plan.counts.refused;
            continue;
        }
        if (seen) {
            // Later rows know this one by the stored record's keys the row leaves empty too.
            const Keys stored_keys =
                keys_of(options.kind, stored[static_cast<std::size_t>(seen->index)].values);
            // Example: the book has code A1 named Screw. Row 2 gives Screw without a code, matches
            // it and takes over A1. Row 3 gives B2 and Screw: the stored product and row 2 both
            // carry A1, so neither matches and row 3 is added. Had row 2 kept an empty code, row 3
            // would be refused as its duplicate.
            for (int level = 0; level < kLevels; ++level) {
                if (keys[static_cast<std::size_t>(level)].isEmpty()) {
                    keys[static_cast<std::size_t>(level)] =
                        stored_keys[static_cast<std::size_t>(level)];
                }
            }
        }
        matcher.add(keys, Seen{true, static_cast<int>(at)});
        if (!seen) {
            row.action = Action::Add;
            fill_defaults(options, row.record);
            ++plan.counts.added;
            continue;
        }
        const StoredRecord& match = stored[static_cast<std::size_t>(seen->index)];
        // Set before the mode is looked at, so a second row for the same record is refused in
        // AddOnly mode as well.
        claimed[static_cast<std::size_t>(seen->index)] = row.source_row;
        row.stored_id = match.id;
        if (options.mode == Mode::AddOnly) {
            row.action = Action::Existing;
            ++plan.counts.existing;
            continue;
        }
        // Starts from the stored values and takes over only the fields that the row fills and that
        // differ, so an empty cell does not clear what is stored.
        Record merged = match.values;
        bool changed = false;
        for (const Field field : fields) {
            if (!row.record.has(field) || same_value(field, row.record, match.values)) {
                continue;
            }
            changed = true;
            // For number fields the text and the parsed value must move together, or the record
            // would hold two different amounts.
            merged[field] = row.record[field];
            if (field == Field::Price) {
                merged.price = row.record.price;
            } else if (field == Field::TaxPercent) {
                merged.tax_percent = row.record.tax_percent;
            } else if (field == Field::PaymentTerms) {
                merged.payment_terms = row.record.payment_terms;
            }
        }
        row.action = changed ? Action::Update : Action::Unchanged;
        ++(changed ? plan.counts.updated : plan.counts.unchanged);
        if (changed) {
            row.record = std::move(merged);
        }
    }
    kel::report_progress(control, static_cast<qint64>(rows.size()),
                         static_cast<qint64>(rows.size()));
    return plan;
}

QString refusal_text(const PlanRow& row) {
    const Translator& tr = get_translator();
    const QString field = tr.t(field_key(row.field), field_default_text(row.field));
    QString text;
    switch (row.refusal) {
        case Refusal::None:
            return QString();
        case Refusal::MissingName:
            text = tr.t(QStringLiteral("import_refused_missing_name"),
                        QStringLiteral("{field} is empty"));
            break;
        case Refusal::BadNumber:
            text = tr.t(QStringLiteral("import_refused_bad_number"),
                        QStringLiteral("{field}: \"{value}\" is not a number"));
            break;
        case Refusal::NotWhole:
            text = tr.t(QStringLiteral("import_refused_not_whole"),
                        QStringLiteral("{field}: \"{value}\" is not a whole number of days"));
            break;
        // The lower bound is 0 for all three number fields. QString::number writes a double with
        // six significant digits: 999999 still fits, while a cap of 1000000 would appear as 1e+06.
        case Refusal::OutOfRange:
            text = tr.t(QStringLiteral("import_refused_out_of_range"),
                        QStringLiteral("{field}: {value} is outside {min}–{max}"))
                       .replace(QStringLiteral("{min}"), QStringLiteral("0"))
                       .replace(QStringLiteral("{max}"),
                                QString::number(row.field == Field::Price ? kMaxPrice
                                                : row.field == Field::TaxPercent
                                                    ? kMaxTaxPercent
                                                    : static_cast<double>(kMaxTermsDays)));
            break;
        case Refusal::UnknownCurrency:
            text = tr.t(QStringLiteral("import_refused_currency"),
                        QStringLiteral("\"{value}\" is not a currency the program knows ({known})"))
                       .replace(QStringLiteral("{known}"), CURRENCIES.join(QStringLiteral(", ")));
            break;
        case Refusal::TooLong:
            text = tr.t(QStringLiteral("import_refused_too_long"),
                        QStringLiteral("{field} is longer than {max} characters"))
                       .replace(QStringLiteral("{max}"), QString::number(max_chars(row.field)));
            break;
        case Refusal::Duplicate:
            text = tr.t(QStringLiteral("import_refused_duplicate"),
                        QStringLiteral("The same record as row {row} of the file"))
                       .replace(QStringLiteral("{row}"), QString::number(row.duplicate_of));
            break;
    }
    // The cell's value goes in last, so text from the file that happens to contain "{field}" or
    // "{max}" is shown as it is.
    return text.replace(QStringLiteral("{field}"), field)
        .replace(QStringLiteral("{value}"), row.value);
}

}  // namespace kel::import
