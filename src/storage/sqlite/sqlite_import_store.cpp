/*
 * Reads the stored customers or products for an import and writes the import's plan over them. A
 * run takes the write lock with begin_locked, reads the stored records, writes the plan's added
 * and updated rows, and ends in commit or rollback. Both kinds share the same loops; the kind
 * picks the SQL, and the column order in that SQL has to match the order in which values are read
 * or bound. All statements run on the one connection that db_ hands out.
 */
#include <SQLiteCpp/Statement.h>

#include <memory>

#include "platform/job_control.h"
#include "storage/import_store.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

using kel::import::Action;
using kel::import::Field;
using kel::import::Kind;
using kel::import::Record;

// How often a long read or write looks at Cancel and reports.
constexpr qint64 kReportEvery = 1024;

// An empty text stored as "no value".
std::optional<QString> or_null(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The records of the file book, read and written through the worker's own connection.
class SqliteImportStore : public ImportStore {
  public:
    explicit SqliteImportStore(DatabaseManager& db) : db_(db) {}

    // Loads the whole table into memory in id order, each row as its id and a record keyed by
    // field. The numbers in getColumn are positions in the SELECT list, with the id at 0, so a
    // column added to the SQL shifts the ones after it.
    std::vector<kel::import::StoredRecord> read_stored(Kind kind,
                                                       kel::JobControl* control) override {
        std::vector<kel::import::StoredRecord> stored;
        const bool customers = kind == Kind::Customers;
        SQLite::Statement query(
            db_.connect(),
            customers ? "SELECT customer_id, company_name, contact_person, phone, email, address, "
                        "tags, notes, tax_number, payment_terms_days FROM customers "
                        "ORDER BY customer_id"
                      : "SELECT product_id, code, name, unit, price, currency, tax_percent, notes "
                        "FROM products ORDER BY product_id");
        const std::vector<Field>& fields = kel::import::fields_of(kind);
        while (query.executeStep()) {
            // True at 0, 1024, 2048 and so on, so Cancel is looked at before the first row is
            // kept. The total is passed as 0 because the rows are not counted beforehand.
            if (static_cast<qint64>(stored.size()) % kReportEvery == 0) {
                kel::stop_if_cancelled(control);
                kel::report_progress(control, static_cast<qint64>(stored.size()), 0);
            }
            kel::import::StoredRecord record;
            record.id = query.getColumn(0).getInt64();
            Record& values = record.values;
            if (customers) {
                // In the order of SELECT columns 1 to 8; the loop below pairs them by position
                // alone. Column 9, the payment terms, is a number and is read apart.
                const Field texts[] = {Field::CompanyName, Field::ContactPerson, Field::Phone,
                                       Field::Email,       Field::Address,       Field::Tags,
                                       Field::Notes,       Field::TaxNumber};
                int column = 1;
                for (const Field field : texts) {
                    values[field] = kel::sql::text(query.getColumn(column++));
                }
                // A null stays an unset payment_terms, distinct from a stored 0. A value is kept
                // twice, as the number and as its text, so 30 becomes 30 and "30".
                if (!query.getColumn(9).isNull()) {
                    values.payment_terms = query.getColumn(9).getInt64();
                    values[Field::PaymentTerms] = QString::number(*values.payment_terms);
                }
            } else {
                values[Field::Code] = kel::sql::text(query.getColumn(1));
                values[Field::Name] = kel::sql::text(query.getColumn(2));
                values[Field::Unit] = kel::sql::text(query.getColumn(3));
                // SQLite reads a null as 0.0 here, so a product without a price and one priced 0
                // look the same; the tax percent behaves alike.
                values.price = query.getColumn(4).getDouble();
                values[Field::Currency] = kel::sql::text(query.getColumn(5));
                values.tax_percent = query.getColumn(6).getDouble();
                values[Field::Notes] = kel::sql::text(query.getColumn(7));
            }
            // Each field of the kind counts as given, even one whose stored text is empty or null,
            // since a stored row has a definite value for it.
            for (const Field field : fields) {
                values.given.set(static_cast<std::size_t>(kel::import::index_of(field)));
            }
            stored.push_back(std::move(record));
        }
        return stored;
    }

  protected:
    void begin_locked(Kind) override {
        // The write lock from the start: no other connection writes until the commit, so the
        // records read next are the ones the plan is written over.
        db_.connect().exec("BEGIN IMMEDIATE");
    }

    // Writes the plan's rows in their order and leaves the commit to commit(). `done` comes in
    // from the caller and is counted on from there; rows that are neither added nor updated are
    // skipped and not counted.
    void write(const kel::import::Plan& plan, kel::JobControl* control, qint64 done,
               qint64 total) override {
        const bool customers = plan.kind == Kind::Customers;
        SQLite::Statement insert(
            db_.connect(),
            customers ? "INSERT INTO customers (company_name, contact_person, phone, email, "
                        "address, tags, notes, tax_number, payment_terms_days) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                      : "INSERT INTO products (code, name, unit, price, currency, tax_percent, "
                        "notes) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // The same columns in the same order as the insert, so bind() serves both, with the id
        // last. The WHERE clause tests the id alone and relies on the write lock to keep the row
        // as it was read. Raising row_version makes a later save that expects the old version miss
        // the row.
        SQLite::Statement update(
            db_.connect(),
            customers ? "UPDATE customers SET company_name = ?, contact_person = ?, phone = ?, "
                        "email = ?, address = ?, tags = ?, notes = ?, tax_number = ?, "
                        "payment_terms_days = ?, updated_at = CURRENT_TIMESTAMP, "
                        "row_version = row_version + 1 WHERE customer_id = ?"
                      : "UPDATE products SET code = ?, name = ?, unit = ?, price = ?, "
                        "currency = ?, tax_percent = ?, notes = ?, "
                        "updated_at = CURRENT_TIMESTAMP, row_version = row_version + 1 "
                        "WHERE product_id = ?");
        for (const kel::import::PlanRow& row : plan.rows) {
            if (row.action != Action::Add && row.action != Action::Update) {
                continue;
            }
            SQLite::Statement& statement = row.action == Action::Add ? insert : update;
            // Both statements are prepared once and reused. SQLite refuses to bind to a statement
            // that has been stepped and not reset, and clearing the bindings keeps the previous
            // row's values out of this one.
            statement.reset();
            statement.clearBindings();
            bind(statement, plan.kind, row.record);
            if (row.action == Action::Update) {
                // The id follows the record's own parameters: nine for a customer, so it is the
                // 10th, and seven for a product, so the 8th.
                kel::sql::bind_one(statement, customers ? 10 : 8, row.stored_id);
            }
            statement.exec();
            // Counted on the running total, not on this call's rows: entered with done at 1000,
            // the first report comes after 24 rows, at 1024.
            if (++done % kReportEvery == 0) {
                kel::stop_if_cancelled(control);
                kel::report_progress(control, done, total);
            }
        }
        kel::report_progress(control, done, total);
    }

    void commit() override { db_.commit(); }
    void rollback() noexcept override { db_.rollback(); }

  private:
    // Binds from the first parameter on, in the column order of the insert and update above; a
    // change to one of the three needs the others. An empty tax number or product code goes in as
    // null, while the other texts are bound as they are. A missing price or tax percent is written
    // as 0.0.
    static void bind(SQLite::Statement& statement, Kind kind, const Record& r) {
        if (kind == Kind::Customers) {
            kel::sql::bind_all(statement, r[Field::CompanyName], r[Field::ContactPerson],
                               r[Field::Phone], r[Field::Email], r[Field::Address], r[Field::Tags],
                               r[Field::Notes], or_null(r[Field::TaxNumber]), r.payment_terms);
        } else {
            kel::sql::bind_all(statement, or_null(r[Field::Code]), r[Field::Name], r[Field::Unit],
                               r.price.value_or(0.0), r[Field::Currency],
                               r.tax_percent.value_or(0.0), r[Field::Notes]);
        }
    }

    // Held by reference, so the manager must outlive the store that make_import_store returns.
    DatabaseManager& db_;
};

}  // namespace

std::unique_ptr<ImportStore> make_import_store(DatabaseManager& db) {
    return std::make_unique<SqliteImportStore>(db);
}

}  // namespace kel::storage::sqlite
