/*
 * Keeps customer rows through the DatabaseManager's connection and looks for values already in
 * use. Each write runs inside in_transaction, which commits on success and rolls back on any
 * exception; the lookups run without it. Changing or deleting a row compares its version in the
 * WHERE clause, so a row changed meanwhile is left alone and the caller gets a Conflict with the
 * row as it is now.
 */
#include "storage/sqlite/sqlite_customer_store.h"

#include <SQLiteCpp/Statement.h>

#include <string>
#include <type_traits>

#include "storage/conflict.h"
#include "storage/sqlite/customer_summary.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/record_rows.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// A text that is not given is stored as null.
std::optional<QString> given(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// An id of 0 means no exclusion, just like no id. The SQL text and the binding must both ask this
// function, or placeholders and bound values would not match.
bool excludes(const std::optional<long long>& exclude_id) {
    return exclude_id.has_value() && *exclude_id != 0;
}

// Runs `change` as one transaction of `db`: committed, or rolled back and passed on.
template <typename Change>
auto in_transaction(DatabaseManager& db, Change&& change) {
    try {
        // A void change has no result to hold, so it needs its own branch.
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            db.commit();
        } else {
            // The result is held until the commit has succeeded; a commit that throws also reaches
            // the rollback below, and the caller never sees the result.
            auto result = change();
            db.commit();
            return result;
        }
    } catch (...) {
        db.rollback();
        throw;
    }
}

}  // namespace

long long SqliteCustomerStore::add(const Customer& customer) {
    return in_transaction(db_, [&] {
        db_.execute(
            "INSERT INTO customers (company_name, contact_person, phone, email, address, tags, "
            "notes, tax_number, payment_terms_days) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            customer.company_name, customer.contact_person, customer.phone, customer.email,
            customer.address, customer.tags, customer.notes, given(customer.tax_number),
            customer.payment_terms_days);
        // SQLite keeps the last inserted id per connection, so it is read inside the transaction,
        // before another insert can replace it.
        return static_cast<long long>(db_.connect().getLastInsertRowid());
    });
}

void SqliteCustomerStore::update(long long customer_id, const Customer& customer) {
    in_transaction(db_, [&] {
        // Version 0 switches the check off, since the condition `? = 0` then holds for any row.
        // With 3 expected and 3 stored, the row is written and becomes 4; a second save still
        // carrying 3 matches nothing.
        const long long expected = customer.row_version;
        const int written = db_.execute(
            "UPDATE customers SET company_name = ?, contact_person = ?, phone = ?, email = ?, "
            "address = ?, tags = ?, notes = ?, tax_number = ?, payment_terms_days = ?, "
            "updated_at = CURRENT_TIMESTAMP, row_version = row_version + 1 "
            "WHERE customer_id = ? AND (? = 0 OR row_version = ?)",
            customer.company_name, customer.contact_person, customer.phone, customer.email,
            customer.address, customer.tags, customer.notes, given(customer.tax_number),
            customer.payment_terms_days, customer_id, expected, expected);
        // No row written means that the version differs or the customer is gone; in the second
        // case find gives nullopt. With version 0, a missing customer passes without an error.
        if (written == 0 && expected != 0) {
            throw Conflict::on_customer(customer_id, find(customer_id));
        }
    });
}

void SqliteCustomerStore::remove(long long customer_id, long long expected_version) {
    // The schema refuses the deletion while an order names the customer.
    in_transaction(db_, [&] {
        const int deleted = db_.execute(
            "DELETE FROM customers WHERE customer_id = ? AND (? = 0 OR row_version = ?)",
            customer_id, expected_version, expected_version);
        // As in update, only a caller that named a version learns that nothing was deleted; with
        // version 0, deleting an absent customer succeeds quietly.
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_customer(customer_id, find(customer_id));
        }
    });
}

std::optional<Customer> SqliteCustomerStore::find(long long customer_id) {
    SQLite::Statement row(db_.connect(), "SELECT * FROM customers WHERE customer_id = ?");
    kel::sql::bind_all(row, customer_id);
    if (!row.executeStep()) {
        return std::nullopt;
    }
    return read_customer(row);
}

CustomerSummary SqliteCustomerStore::summary(long long customer_id) {
    return load_customer_summary(db_.connect(), customer_id);
}

QList<DuplicateCandidate> SqliteCustomerStore::customers_with(Field field, const QString& value,
                                                              std::optional<long long> exclude_id) {
    // The column names are the program's own; the value is always bound.
    const char* column = field == Field::Email   ? "email"
                         : field == Field::Phone ? "phone"
                                                 : "company_name";
    std::string sql = "SELECT customer_id, company_name, email, phone FROM customers WHERE ";
    sql += column;
    sql += " = ?";
    // This extra condition names the column again but adds no placeholder, so the searched value
    // stays parameter 1 and the excluded id parameter 2.
    if (field != Field::CompanyName) {
        sql += " AND ";
        sql += column;
        sql += " != ''";
    }
    if (excludes(exclude_id)) {
        sql += " AND customer_id != ?";
    }
    sql += " ORDER BY customer_id";

    SQLite::Statement query(db_.connect(), sql);
    kel::sql::bind_all(query, value);
    if (excludes(exclude_id)) {
        kel::sql::bind_one(query, 2, *exclude_id);
    }
    QList<DuplicateCandidate> found;
    while (query.executeStep()) {
        // Columns are read by position, so the order of the SELECT list above must stay id,
        // company name, email, phone.
        found.append(DuplicateCandidate{
            query.getColumn(0).getInt64(), kel::sql::text(query.getColumn(1)),
            kel::sql::text(query.getColumn(2)), kel::sql::text(query.getColumn(3)), QString()});
    }
    return found;
}

bool SqliteCustomerStore::order_number_taken(const QString& order_number,
                                             std::optional<long long> exclude_id) {
    // Excluding an order lets it keep its own number: if only order 7 holds the number and 7 is
    // excluded, the count is 0 and the number is free.
    std::string sql = "SELECT COUNT(*) FROM orders WHERE order_number = ?";
    if (excludes(exclude_id)) {
        sql += " AND order_id != ?";
    }
    SQLite::Statement query(db_.connect(), sql);
    kel::sql::bind_all(query, order_number);
    if (excludes(exclude_id)) {
        kel::sql::bind_one(query, 2, *exclude_id);
    }
    return query.executeStep() && query.getColumn(0).getInt64() > 0;
}

}  // namespace kel::storage::sqlite
