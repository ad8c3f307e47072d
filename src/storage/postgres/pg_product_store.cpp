/*
 * Adding and updating a product trim its code and look for another product holding it, inside the
 * transaction that writes the row. Changes to an existing row also compare its row_version with
 * the one the caller saw, where 0 skips the comparison. A mismatch ends in Conflict, a code in use
 * in CodeTaken. Removal deletes a product that no order line names and archives one that is named.
 * Reads share one select list, which read_product unpacks by position.
 */
#include <QString>
#include <optional>
#include <string>

#include "platform/iso_date.h"
#include "storage/conflict.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_record_rows.h"
#include "storage/product_store.h"

namespace kel::storage::postgres {
namespace {

// The order is a contract with read_product, which takes these 13 columns by index 0 to 12. A
// column put in the middle shifts the index of those after it. The text is built once, at the
// first call.
const std::string& product_columns() {
    static const std::string columns =
        "product_id, code, name, unit, price, currency, tax_percent, archived, notes, " +
        moment_text("created_at") + " AS created_at, " + moment_text("updated_at") +
        " AS updated_at, row_version, changed_by";
    return columns;
}

std::optional<QDateTime> moment(const kel::pg::Result& rows, int row, int column) {
    const QString text = rows.qtext(row, column);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return kel::parse_iso_datetime(text);
}

// A row selected through `product_columns`.
Product read_product(const kel::pg::Result& rows, int row) {
    Product product;
    product.product_id = rows.integer(row, 0);
    product.code = rows.qtext(row, 1);
    product.name = rows.qtext(row, 2);
    product.unit = rows.qtext(row, 3);
    product.price = rows.real(row, 4);
    product.currency = rows.qtext(row, 5);
    product.tax_percent = rows.real(row, 6);
    // The column holds a number, written as 1 or 0 by this store; a value other than 0 reads as
    // archived.
    product.archived = rows.integer(row, 7) != 0;
    product.notes = rows.qtext(row, 8);
    product.created_at = moment(rows, row, 9);
    product.updated_at = moment(rows, row, 10);
    product.row_version = rows.integer(row, 11);
    product.changed_by = rows.qtext(row, 12);
    return product;
}

// The code as stored: trimmed, and none for an empty one.
std::optional<QString> stored_code(const QString& code) {
    // " A-7 " becomes "A-7", while a code of blanks only gives none, so check_code has nothing to
    // look up for it.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// PostgreSQL gives SQLSTATE 23505 for a breach of whichever unique constraint was hit, so the
// caller still has to look up whether the code was the cause.
bool is_unique_violation(const kel::pg::Error& e) {
    return e.sqlstate() == "23505";
}

// The product catalogue of the server book, on the window's connection: each change its own
// transaction.
class PgProductStore : public ProductStore {
  public:
    explicit PgProductStore(kel::pg::Connection& connection) : connection_(connection) {}

    long long add(const Product& product) override {
        const std::optional<QString> code = stored_code(product.code);
        // The id 0 leaves no product out of the code check, as the new one has no id yet.
        return refusing_taken_codes(code, 0, [&] {
            return kel::pg::in_transaction(connection_, [&] {
                check_code(code, 0);
                return connection_
                    .query(
                        "INSERT INTO products (code, name, unit, price, currency, tax_percent, "
                        "archived, notes, changed_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                        "session_user) RETURNING product_id",
                        code, product.name, product.unit, product.price, product.currency,
                        product.tax_percent, product.archived ? 1 : 0, product.notes)
                    .scalar();
            });
        });
    }

    void update(long long product_id, const Product& product) override {
        const std::optional<QString> code = stored_code(product.code);
        refusing_taken_codes(code, product_id, [&] {
            kel::pg::in_transaction(connection_, [&] {
                // The version is judged first: a form over an older version is a conflict
                // whatever its code.
                const kel::pg::Result current = connection_.query(
                    "SELECT row_version FROM products WHERE product_id = $1 FOR UPDATE",
                    product_id);
                // FOR UPDATE holds the row until the transaction ends, so the version compared
                // here is still the one the UPDATE below raises. With 4 expected, a row at 5 is a
                // conflict, and so is a row that no longer exists.
                const long long expected = product.row_version;
                if (expected != 0 && (current.rows() == 0 || current.integer(0, 0) != expected)) {
                    // The lookup runs in the same transaction, so the conflict carries the product
                    // as it stands now, or none when it is gone.
                    throw Conflict::on_product(product_id, find(product_id));
                }
                // Passing the product's own id lets it keep the code it already has.
                check_code(code, product_id);
                connection_.query(
                    "UPDATE products SET code = $1, name = $2, unit = $3, price = $4, "
                    "currency = $5, tax_percent = $6, archived = $7, notes = $8, "
                    "updated_at = now(), row_version = row_version + 1, "
                    "changed_by = session_user WHERE product_id = $9",
                    code, product.name, product.unit, product.price, product.currency,
                    product.tax_percent, product.archived ? 1 : 0, product.notes, product_id);
            });
            return 0;
        });
    }

    void set_archived(long long product_id, bool archived, long long expected_version) override {
        kel::pg::in_transaction(connection_, [&] {
            // The version is tested by the UPDATE itself, so no lock is needed beforehand. No row
            // changed means the product is gone or has another version, which is a conflict only
            // when a version was expected.
            if (mark_archived(product_id, archived, expected_version) == 0 &&
                expected_version != 0) {
                throw Conflict::on_product(product_id, find(product_id));
            }
        });
    }

    Removal remove(long long product_id, long long expected_version) override {
        return kel::pg::in_transaction(connection_, [&] {
            // The row lock keeps a line of another desk from coming to name the product
            // between the look and the deletion (its reference waits for the lock).
            const kel::pg::Result locked = connection_.query(
                "SELECT row_version FROM products WHERE product_id = $1 FOR UPDATE", product_id);
            if (expected_version != 0 &&
                (locked.rows() == 0 || locked.integer(0, 0) != expected_version)) {
                throw Conflict::on_product(product_id, find(product_id));
            }
            const bool on_lines =
                connection_
                    .query("SELECT EXISTS (SELECT 1 FROM order_items WHERE product_id = $1)",
                           product_id)
                    .text(0, 0) == "t";
            if (on_lines) {
                // The version was already compared under the lock, so 0 skips a second test.
                // Archiving keeps the row that the order lines refer to.
                mark_archived(product_id, true, 0);
                return Removal::Archived;
            }
            connection_.query("DELETE FROM products WHERE product_id = $1", product_id);
            return Removal::Deleted;
        });
    }

    std::optional<Product> find(long long product_id) override {
        const kel::pg::Result row = connection_.query(
            "SELECT " + product_columns() + " FROM products WHERE product_id = $1", product_id);
        if (row.rows() == 0) {
            return std::nullopt;
        }
        return read_product(row, 0);
    }

  private:
    // Returns the number of rows changed. With the row at version 5, an expected 4 changes nothing
    // and gives 0, while 5 or 0 changes it, gives 1 and leaves version 6. The casts give $3 the
    // same type in both comparisons.
    long long mark_archived(long long product_id, bool archived, long long expected_version) {
        return connection_
            .query(
                "UPDATE products SET archived = $1, updated_at = now(), "
                "row_version = row_version + 1, changed_by = session_user "
                "WHERE product_id = $2 AND ($3::bigint = 0 OR row_version = $3::bigint)",
                archived ? 1 : 0, product_id, expected_version)
            .affected();
    }

    // Throws CodeTaken when a product other than `product_id` (0: any) has `code`.
    void check_code(const std::optional<QString>& code, long long product_id) {
        if (!code) {
            return;
        }
        const kel::pg::Result other = connection_.query(
            "SELECT product_id, name FROM products WHERE code = $1 AND product_id <> $2 "
            "ORDER BY product_id LIMIT 1",
            *code, product_id);
        // Only the holder with the lowest id is fetched, so the product named in the error does
        // not vary when several match.
        if (other.rows() > 0) {
            throw CodeTaken(*code, other.integer(0, 0), other.qtext(0, 1));
        }
    }

    // Runs `write`; another desk that stored the same code between the look and the write
    // makes the server refuse it, which is told as the code being taken.
    template <typename Write>
    auto refusing_taken_codes(const std::optional<QString>& code, long long product_id,
                              Write&& write) -> decltype(write()) {
        // The transaction has to be inside `write`: once a statement fails, PostgreSQL refuses
        // further queries in that transaction, and check_code below needs a working one.
        try {
            return write();
        } catch (const kel::pg::Error& e) {
            if (is_unique_violation(e)) {
                check_code(code, product_id);
            }
            // Reached for other errors, and for a unique violation where check_code finds no
            // holder of the code; the server's own error then goes on to the caller.
            throw;
        }
    }

    // Borrowed, not owned: the connection has to outlive the store.
    kel::pg::Connection& connection_;
};

}  // namespace

std::unique_ptr<ProductStore> make_product_store(kel::pg::Connection& connection) {
    return std::make_unique<PgProductStore>(connection);
}

}  // namespace kel::storage::postgres
