/*
 * Reads the stored customers or products for an import and writes the import's plan back over
 * them. `read_stored` turns table rows into records, `begin_locked` opens the transaction and
 * locks the table, and `write` sends the plan's additions straight into the table and its updates
 * through a temporary one. Both go out as COPY text, built by `values_of` and `append_row` in 256
 * KiB pieces. The column lists, `values_of` and the temporary table share one column order, so a
 * change to one of them must be made in the others too.
 */
#include <charconv>
#include <memory>
#include <string>

#include "platform/job_control.h"
#include "storage/import_store.h"
#include "storage/postgres/pg_connection.h"

namespace kel::storage::postgres {
namespace {

using kel::import::Action;
using kel::import::Field;
using kel::import::Kind;
using kel::import::Record;

// How often a long read or write looks at Cancel and reports.
constexpr qint64 kReportEvery = 1024;
// The rows sent to the server in one piece of a COPY.
constexpr std::size_t kSendBytes = 256 * 1024;

// One value in COPY's text form; nothing is written as null.
void append_text(std::string& out, const std::optional<std::string>& value) {
    // The bare marker stands for null. A text that happens to read \N has its backslash doubled
    // below, so the two cannot be confused.
    if (!value) {
        out += "\\N";
        return;
    }
    for (const char c : *value) {
        // A tab ends a column and a line feed ends a row in this form, so those inside a value
        // must be escaped. A text of a, tab, b goes out as the four characters a\tb and stays one
        // column.
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
}

// With `empty_is_null` an empty text becomes null instead of an empty string; `values_of` asks for
// this for the tax number and the product code only.
std::optional<std::string> text_of(const QString& text, bool empty_is_null = false) {
    if (empty_is_null && text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

// The shortest text that reads back as the same double, as the statements' parameters are
// written.
std::optional<std::string> number_of(std::optional<double> value) {
    if (!value) {
        return std::nullopt;
    }
    char buffer[64];
    // The shortest form of a double is at most 24 characters, so the buffer is large enough.
    // `to_chars` writes no closing zero byte, which is why the string is built from the two ends.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *value).ptr;
    return std::string(buffer, end);
}

std::optional<std::string> whole_of(std::optional<long long> value) {
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

// The values of a record in the order of the columns below.
std::vector<std::optional<std::string>> values_of(Kind kind, const Record& r) {
    // A missing price or tax percentage is written as 0, while missing payment terms stay null.
    if (kind == Kind::Customers) {
        return {text_of(r[Field::CompanyName]), text_of(r[Field::ContactPerson]),
                text_of(r[Field::Phone]),       text_of(r[Field::Email]),
                text_of(r[Field::Address]),     text_of(r[Field::Tags]),
                text_of(r[Field::Notes]),       text_of(r[Field::TaxNumber], true),
                whole_of(r.payment_terms)};
    }
    return {text_of(r[Field::Code], true), text_of(r[Field::Name]),
            text_of(r[Field::Unit]),       number_of(r.price.value_or(0.0)),
            text_of(r[Field::Currency]),   number_of(r.tax_percent.value_or(0.0)),
            text_of(r[Field::Notes])};
}

// These names go into both COPY statements, with `changed_by` or `id` added around them, and must
// follow the order in `values_of`.
const char* const kCustomerColumns =
    "company_name, contact_person, phone, email, address, tags, notes, tax_number, "
    "payment_terms_days";
const char* const kProductColumns = "code, name, unit, price, currency, tax_percent, notes";

// The records of the server book, read and written through the worker's own connection.
class PgImportStore : public ImportStore {
  public:
    // The connection is only referred to, so it must outlive the store.
    explicit PgImportStore(kel::pg::Connection& connection) : connection_(connection) {}

    std::vector<kel::import::StoredRecord> read_stored(Kind kind,
                                                       kel::JobControl* control) override {
        std::vector<kel::import::StoredRecord> stored;
        const bool customers = kind == Kind::Customers;
        const std::vector<Field>& fields = kel::import::fields_of(kind);
        connection_.each_row(
            customers ? "SELECT customer_id, company_name, contact_person, phone, email, address, "
                        "tags, notes, tax_number, payment_terms_days FROM customers "
                        "ORDER BY customer_id"
                      : "SELECT product_id, code, name, unit, price, currency, tax_percent, notes "
                        "FROM products ORDER BY product_id",
            kel::pg::Params(), [&](const kel::pg::Result& row) {
                // The first check falls on the empty list, before any record is kept, then at
                // 1024, 2048 and so on. The total is given as 0 because no count is taken
                // beforehand.
                if (static_cast<qint64>(stored.size()) % kReportEvery == 0) {
                    kel::stop_if_cancelled(control);
                    kel::report_progress(control, static_cast<qint64>(stored.size()), 0);
                }
                kel::import::StoredRecord record;
                record.id = row.integer(0, 0);
                Record& values = record.values;
                // A null text reads as an empty one, as the file book's does.
                const auto text = [&row](int column) {
                    QString value = row.qtext(0, column);
                    return value.isNull() ? QString(QLatin1String("")) : value;
                };
                if (customers) {
                    // Listed in the order of the SELECT's columns 1 to 8; column 0 is the key and
                    // column 9 the payment terms.
                    const Field texts[] = {Field::CompanyName, Field::ContactPerson, Field::Phone,
                                           Field::Email,       Field::Address,       Field::Tags,
                                           Field::Notes,       Field::TaxNumber};
                    int column = 1;
                    for (const Field field : texts) {
                        values[field] = text(column++);
                    }
                    // The terms are kept both as a number and as the field's text. When the column
                    // is null, neither is set.
                    values.payment_terms = row.optional_integer(0, 9);
                    if (values.payment_terms) {
                        values[Field::PaymentTerms] = QString::number(*values.payment_terms);
                    }
                } else {
                    values[Field::Code] = text(1);
                    values[Field::Name] = text(2);
                    values[Field::Unit] = text(3);
                    values.price = row.real(0, 4);
                    values[Field::Currency] = text(5);
                    values.tax_percent = row.real(0, 6);
                    values[Field::Notes] = text(7);
                }
                // A stored record counts as giving every field of its kind, including the empty
                // ones.
                for (const Field field : fields) {
                    values.given.set(static_cast<std::size_t>(kel::import::index_of(field)));
                }
                stored.push_back(std::move(record));
            });
        return stored;
    }

  protected:
    // The lock is held until the transaction ends, so it has to be taken after `begin()` and
    // before the records are read for the plan.
    void begin_locked(Kind kind) override {
        connection_.begin();
        // Other desks' writes to the table wait until the commit (their reads go on), so the
        // records read next are the ones the plan is written over; a desk that holds the table
        // longer than the lock wait makes the import fail as busy.
        connection_.exec(kind == Kind::Customers
                             ? "LOCK TABLE customers IN SHARE ROW EXCLUSIVE MODE"
                             : "LOCK TABLE products IN SHARE ROW EXCLUSIVE MODE");
    }

    // `done` is the caller's running count and goes on through both COPYs. Starting from 0 with
    // 1500 additions and 1000 updates, it reports at 1024 during the additions, at 2048 during the
    // updates, and at 2500 at the end.
    void write(const kel::import::Plan& plan, kel::JobControl* control, qint64 done,
               qint64 total) override {
        const bool customers = plan.kind == Kind::Customers;
        const std::string table = customers ? "customers" : "products";
        const std::string columns = customers ? kCustomerColumns : kProductColumns;
        // COPY takes plain values and no expressions, so the user's name is fetched once and sent
        // as text with each added row.
        const std::string user(connection_.exec("SELECT session_user").text(0, 0));

        // The additions go in as one COPY, each naming who added it.
        if (plan.counts.added > 0) {
            // Kept outside the callback, so that each call goes on from the row where the last
            // piece ended.
            std::size_t at = 0;
            connection_.copy_in(
                "COPY " + table + " (" + columns + ", changed_by) FROM STDIN",
                [&](std::string& buffer) {
                    // The size is looked at between rows, so a piece holds whole rows and may pass
                    // the limit by part of the last one.
                    while (buffer.size() < kSendBytes) {
                        while (at < plan.rows.size() && plan.rows[at].action != Action::Add) {
                            ++at;
                        }
                        if (at == plan.rows.size()) {
                            // A last, partly filled piece still returns true; false comes only
                            // when the plan is used up and nothing is left to send.
                            return !buffer.empty();
                        }
                        append_row(buffer, values_of(plan.kind, plan.rows[at].record), user);
                        ++at;
                        if (++done % kReportEvery == 0) {
                            kel::stop_if_cancelled(control);
                            kel::report_progress(control, done, total);
                        }
                    }
                    return true;
                });
        }
        // The updates go to a table of the transaction's own, then over the stored records in
        // one statement.
        if (plan.counts.updated > 0) {
            // The table goes with the commit, and a rollback undoes its creation, so the next
            // import on this connection can use the same name again.
            connection_.exec(
                customers
                    ? "CREATE TEMP TABLE kel_import_updates (id bigint, company_name text, "
                      "contact_person text, phone text, email text, address text, tags text, "
                      "notes text, tax_number text, payment_terms_days integer) ON COMMIT DROP"
                    : "CREATE TEMP TABLE kel_import_updates (id bigint, code text, name text, "
                      "unit text, price numeric, currency text, tax_percent numeric, notes text) "
                      "ON COMMIT DROP");
            std::size_t at = 0;
            connection_.copy_in(
                "COPY kel_import_updates (id, " + columns + ") FROM STDIN",
                [&](std::string& buffer) {
                    while (buffer.size() < kSendBytes) {
                        while (at < plan.rows.size() && plan.rows[at].action != Action::Update) {
                            ++at;
                        }
                        if (at == plan.rows.size()) {
                            return !buffer.empty();
                        }
                        std::vector<std::optional<std::string>> values =
                            values_of(plan.kind, plan.rows[at].record);
                        // The key goes in front because the COPY's column list starts with `id`.
                        values.insert(values.begin(), std::to_string(plan.rows[at].stored_id));
                        // No user is added here: the UPDATE below sets `changed_by` itself.
                        append_row(buffer, values, std::nullopt);
                        ++at;
                        if (++done % kReportEvery == 0) {
                            kel::stop_if_cancelled(control);
                            kel::report_progress(control, done, total);
                        }
                    }
                    return true;
                });
            // Rows are matched by key, and a key with no stored record changes nothing. Each
            // record met gets its version raised by one, from 4 to 5 for example, even if its
            // values stay the same. The plan should name a stored record once, as PostgreSQL
            // applies only one of several matching rows and does not say which.
            connection_.exec(
                customers ? "UPDATE customers c SET company_name = u.company_name, "
                            "contact_person = u.contact_person, phone = u.phone, email = u.email, "
                            "address = u.address, tags = u.tags, notes = u.notes, "
                            "tax_number = u.tax_number, payment_terms_days = u.payment_terms_days, "
                            "updated_at = now(), row_version = c.row_version + 1, "
                            "changed_by = session_user FROM kel_import_updates u "
                            "WHERE c.customer_id = u.id"
                          : "UPDATE products p SET code = u.code, name = u.name, unit = u.unit, "
                            "price = u.price, currency = u.currency, tax_percent = u.tax_percent, "
                            "notes = u.notes, updated_at = now(), row_version = p.row_version + 1, "
                            "changed_by = session_user FROM kel_import_updates u "
                            "WHERE p.product_id = u.id");
        }
        // The loops report only at multiples of 1024, so this gives the count for the remainder.
        kel::report_progress(control, done, total);
    }

    // Ends the transaction, which releases the table lock and drops the temporary table.
    void commit() override { connection_.commit(); }
    void rollback() noexcept override { connection_.rollback(); }

  private:
    // Writes one COPY row: the values with tabs between them, then `last` as one more column if
    // there is one. The values "a" and null with "u" as `last` give a, tab, \N, tab, u and a line
    // feed.
    static void append_row(std::string& buffer,
                           const std::vector<std::optional<std::string>>& values,
                           const std::optional<std::string>& last) {
        bool first = true;
        for (const std::optional<std::string>& value : values) {
            if (!first) {
                buffer += '\t';
            }
            first = false;
            append_text(buffer, value);
        }
        if (last) {
            buffer += '\t';
            append_text(buffer, last);
        }
        buffer += '\n';
    }

    kel::pg::Connection& connection_;
};

}  // namespace

std::unique_ptr<ImportStore> make_import_store(kel::pg::Connection& connection) {
    return std::make_unique<PgImportStore>(connection);
}

}  // namespace kel::storage::postgres
