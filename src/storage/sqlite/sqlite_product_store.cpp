/*
 * Adds, changes, archives, removes and looks up rows of the `products` table on the connection
 * that DatabaseManager holds. A change runs inside in_transaction, which commits it or rolls it
 * back and lets the exception through; changes that must read before they write also call
 * lock_for_writing first. Versions guard against two desks changing the same product: a caller
 * passes the row_version it last saw, and a mismatch or a missing row throws Conflict with the
 * result of find, while an expected version of 0 turns that check off. Codes pass through
 * stored_code before they are checked and written.
 */
#include "storage/sqlite/sqlite_product_store.h"

#include <SQLiteCpp/Statement.h>

#include <type_traits>

#include "storage/conflict.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/row_reader.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// Runs `change` as one transaction of `db`: committed, or rolled back and passed on.
template <typename Change>
auto in_transaction(DatabaseManager& db, Change&& change) {
    try {
        // A void result cannot be held in a variable, so changes that return nothing need a branch
        // of their own.
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            db.commit();
        } else {
            // The result is held until the commit has gone through: if the commit throws, the
            // caller gets the exception and no id or outcome.
            auto result = change();
            db.commit();
            return result;
        }
    } catch (...) {
        // A failed commit lands here too, as does a Conflict or CodeTaken thrown by the change.
        // The bare throw passes on the same exception, so callers can still catch it by its type.
        db.rollback();
        throw;
    }
}

// Takes the write lock before anything is read, so that what the change judges (a code, a
// version, the lines naming a product) stays as read until the commit. A transaction already
// open on the connection keeps what it holds.
void lock_for_writing(DatabaseManager& db) {
    // SQLite refuses a BEGIN while a transaction is open, hence the test.
    if (!db.in_transaction()) {
        db.connect().exec("BEGIN IMMEDIATE");
    }
}

// The code as stored: trimmed, and none for an empty one.
std::optional<QString> stored_code(const QString& code) {
    // " A1 " becomes "A1", and a code of blanks only becomes none, which check_code lets pass for
    // more than one product.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace

// The statement must already stand on a row. Columns are found by name, so their order in the
// table does not matter, but a renamed column must be renamed here as well.
Product read_product(SQLite::Statement& row) {
    using namespace kel::row;
    Product product;
    product.product_id = strict_id(row, "product_id");
    product.code = text_or(row, "code", QString());
    product.name = text_or(row, "name", QString());
    product.unit = text_or(row, "unit", QStringLiteral("kom"));
    product.price = tolerant_double(row, "price", 0.0);
    product.currency = text_or(row, "currency", QStringLiteral("EUR"));
    product.tax_percent = tolerant_double(row, "tax_percent", 0.0);
    product.archived = integer_or(row, "archived", 0) != 0;
    product.notes = text_or(row, "notes", QString());
    product.created_at = date_time(row, "created_at");
    product.updated_at = date_time(row, "updated_at");
    // The fallback 0 is the same value that update reads as "no version expected".
    product.row_version = integer_or(row, "row_version", 0);
    product.changed_by = text_or(row, "changed_by", QString());
    return product;
}

// Callers hold the write lock before they ask, otherwise another connection could take the code
// between this look and the write.
void SqliteProductStore::check_code(const std::optional<QString>& code, long long product_id) {
    if (!code) {
        return;
    }
    // The product's own row is left out, so saving it with an unchanged code is no clash. If
    // several others have the code, the one with the lowest id is reported.
    SQLite::Statement other(db_.connect(),
                            "SELECT product_id, name FROM products WHERE code = ? AND "
                            "product_id != ? ORDER BY product_id LIMIT 1");
    kel::sql::bind_all(other, *code, product_id);
    if (other.executeStep()) {
        throw CodeTaken(*code, other.getColumn(0).getInt64(), kel::sql::text(other.getColumn(1)));
    }
}

long long SqliteProductStore::add(const Product& product) {
    const std::optional<QString> code = stored_code(product.code);
    return in_transaction(db_, [&] {
        lock_for_writing(db_);
        // A new product has no id yet, so no row is to be left out.
        check_code(code, 0);
        db_.execute(
            "INSERT INTO products (code, name, unit, price, currency, tax_percent, archived, "
            "notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            code, product.name, product.unit, product.price, product.currency, product.tax_percent,
            product.archived ? 1 : 0, product.notes);
        // Read straight after the insert, because the connection remembers only its latest
        // inserted row.
        return static_cast<long long>(db_.connect().getLastInsertRowid());
    });
}

// Compares versions, then checks the code, then writes, all under one write lock. With row_version
// 4 in `product` and 4 stored, the row is written and becomes 5; with 5 already stored, Conflict
// is thrown and nothing changes.
void SqliteProductStore::update(long long product_id, const Product& product) {
    const std::optional<QString> code = stored_code(product.code);
    in_transaction(db_, [&] {
        lock_for_writing(db_);
        const long long expected = product.row_version;
        SQLite::Statement current(db_.connect(),
                                  "SELECT row_version FROM products WHERE product_id = ?");
        kel::sql::bind_all(current, product_id);
        const bool exists = current.executeStep();
        // The test of `exists` comes first because a statement without a row has no column to
        // read. A product deleted meanwhile counts as a conflict as well.
        if (expected != 0 && (!exists || current.getColumn(0).getInt64() != expected)) {
            // find runs before the throw, so it reads inside the still open transaction and
            // returns the very row that clashed, or none when it was deleted.
            throw Conflict::on_product(product_id, find(product_id));
        }
        check_code(code, product_id);
        db_.execute(
            "UPDATE products SET code = ?, name = ?, unit = ?, price = ?, currency = ?, "
            "tax_percent = ?, archived = ?, notes = ?, updated_at = CURRENT_TIMESTAMP, "
            "row_version = row_version + 1 WHERE product_id = ?",
            code, product.name, product.unit, product.price, product.currency, product.tax_percent,
            product.archived ? 1 : 0, product.notes, product_id);
    });
}

// The version test sits in the WHERE clause, so checking and writing are one statement and no
// earlier read has to be protected by lock_for_writing. The version is bound twice: once for the
// "0 means no check" test and once for the comparison.
void SqliteProductStore::set_archived(long long product_id, bool archived,
                                      long long expected_version) {
    in_transaction(db_, [&] {
        const int written = db_.execute(
            "UPDATE products SET archived = ?, updated_at = CURRENT_TIMESTAMP, "
            "row_version = row_version + 1 WHERE product_id = ? AND (? = 0 OR row_version = ?)",
            archived ? 1 : 0, product_id, expected_version, expected_version);
        // No row written with a version given means that the product is gone or has moved on to
        // another version.
        if (written == 0 && expected_version != 0) {
            throw Conflict::on_product(product_id, find(product_id));
        }
    });
}

// Deletes a product that no order line names and archives one that is named, so that lines keep
// the product they refer to. The return value tells the caller which of the two was done.
ProductStore::Removal SqliteProductStore::remove(long long product_id, long long expected_version) {
    return in_transaction(db_, [&] {
        // No line can come to name the product between the look and the deletion.
        lock_for_writing(db_);
        SQLite::Statement used(db_.connect(),
                               "SELECT EXISTS (SELECT 1 FROM order_items WHERE product_id = ?)");
        kel::sql::bind_all(used, product_id);
        const bool on_lines = used.executeStep() && used.getColumn(0).getInt64() != 0;
        // Both statements bind the same values and apply the same version test, so one check of
        // `changed` below serves for either.
        const int changed =
            on_lines ? db_.execute(
                           "UPDATE products SET archived = 1, updated_at = CURRENT_TIMESTAMP, "
                           "row_version = row_version + 1 WHERE product_id = ? AND "
                           "(? = 0 OR row_version = ?)",
                           product_id, expected_version, expected_version)
                     : db_.execute(
                           "DELETE FROM products WHERE product_id = ? AND "
                           "(? = 0 OR row_version = ?)",
                           product_id, expected_version, expected_version);
        if (changed == 0 && expected_version != 0) {
            throw Conflict::on_product(product_id, find(product_id));
        }
        return on_lines ? Removal::Archived : Removal::Deleted;
    });
}

// Opens no transaction of its own, which lets the changes above call it in the middle of theirs.
std::optional<Product> SqliteProductStore::find(long long product_id) {
    SQLite::Statement row(db_.connect(), "SELECT * FROM products WHERE product_id = ?");
    kel::sql::bind_all(row, product_id);
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return read_product(row);
}

}  // namespace kel::storage::sqlite
