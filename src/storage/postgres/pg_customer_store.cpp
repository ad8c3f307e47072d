/*
 * Keeps the customers of a PostgreSQL book through one connection it borrows. Adding, updating and
 * removing each run inside in_transaction. Updating and removing also put the caller's row version
 * into the WHERE clause, so the count of affected rows decides between success and a Conflict that
 * carries what find reads at that moment. The lookups are single statements without a transaction
 * of their own. They serve the customer's summary, the search for duplicates and the check that an
 * order number is free.
 */
#include "storage/postgres/pg_customer_store.h"

#include <stdexcept>
#include <string>

#include "core/order_rules.h"
#include "platform/iso_date.h"
#include "storage/conflict.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_record_rows.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::postgres {
namespace {

// A text that is not given is stored as null.
std::optional<QString> given(const QString& text) {
    // isEmpty holds for a null QString as well as for an empty one, while a text of blanks is kept
    // as it is.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A missing id and the id 0 both mean that nothing is left out. The callers then skip the `$2`
// condition and its parameter together.
bool excludes(const std::optional<long long>& exclude_id) {
    return exclude_id.has_value() && *exclude_id != 0;
}

}  // namespace

// RETURNING hands back the new key from the INSERT itself, so no second read is needed. Only the
// tax number goes through given(), and changed_by is the server's login, not a value from the
// customer.
long long PgCustomerStore::add(const Customer& customer) {
    return kel::pg::in_transaction(connection_, [&] {
        return connection_
            .query(
                "INSERT INTO customers (company_name, contact_person, phone, email, address, "
                "tags, notes, tax_number, payment_terms_days, changed_by) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, session_user) "
                "RETURNING customer_id",
                customer.company_name, customer.contact_person, customer.phone, customer.email,
                customer.address, customer.tags, customer.notes, given(customer.tax_number),
                customer.payment_terms_days)
            .scalar();
    });
}

// The version works as an optimistic lock: a customer read at row_version 4 is written only while
// the row still has 4, and the write leaves 5. A second writer who still holds 4 then matches no
// row. Version 0 turns the check off and overwrites whatever is stored.
void PgCustomerStore::update(long long customer_id, const Customer& customer) {
    kel::pg::in_transaction(connection_, [&] {
        const long long written =
            connection_
                .query(
                    "UPDATE customers SET company_name = $1, contact_person = $2, phone = $3, "
                    "email = $4, address = $5, tags = $6, notes = $7, tax_number = $8, "
                    "payment_terms_days = $9, updated_at = now(), "
                    "row_version = row_version + 1, changed_by = session_user "
                    "WHERE customer_id = $10 AND ($11::bigint = 0 OR row_version = $11::bigint)",
                    customer.company_name, customer.contact_person, customer.phone, customer.email,
                    customer.address, customer.tags, customer.notes, given(customer.tax_number),
                    customer.payment_terms_days, customer_id, customer.row_version)
                .affected();
        // No row written means the customer was changed or deleted meanwhile. The find shows
        // which: the current row, or nothing if it is gone. With version 0 a missing customer is
        // no conflict and the call returns normally.
        if (written == 0 && customer.row_version != 0) {
            throw Conflict::on_customer(customer_id, find(customer_id));
        }
    });
}

void PgCustomerStore::remove(long long customer_id, long long expected_version) {
    kel::pg::in_transaction(connection_, [&] {
        const long long deleted = connection_
                                      .query(
                                          "DELETE FROM customers WHERE customer_id = $1 AND "
                                          "($2::bigint = 0 OR row_version = $2::bigint)",
                                          customer_id, expected_version)
                                      .affected();
        // The same rule as in update: only a caller who named a version learns that no row matched
        // it.
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_customer(customer_id, find(customer_id));
        }
    });
}

std::optional<Customer> PgCustomerStore::find(long long customer_id) {
    const kel::pg::Result row = connection_.query(
        "SELECT " + customer_columns() + " FROM customers WHERE customer_id = $1", customer_id);
    if (row.rows() == 0) {
        return std::nullopt;
    }
    // read_customer takes its values from a row selected with customer_columns(), so the two must
    // stay in step.
    return read_customer(row, 0);
}

CustomerSummary PgCustomerStore::summary(long long customer_id) {
    // The same three reads as the file book's, by the customer's key and through the orders'
    // customer index.
    CustomerSummary summary;
    const kel::pg::Result name =
        connection_.query("SELECT company_name FROM customers WHERE customer_id = $1", customer_id);
    // An unknown customer leaves the name at its default, and the order figures are still read.
    if (name.rows() > 0) {
        summary.company_name = name.qtext(0, 0);
    }
    const kel::pg::Result orders = connection_.query(
        "SELECT COUNT(*), MAX(created_date) FROM orders WHERE customer_id = $1", customer_id);
    // An aggregate without GROUP BY returns one row even when there are no orders, so row 0 can be
    // read unchecked: the count is then 0 and the date null.
    summary.order_count = orders.integer(0, 0);
    summary.last_order_date = kel::parse_iso_date(orders.qtext(0, 1));
    // Currency codes in byte order, as the file book sorts its text.
    const kel::pg::Result open = connection_.query(
        "SELECT currency, COUNT(*), SUM(total) FROM orders WHERE customer_id = $1 AND status "
        "NOT IN " +
            kel::sql_rules::status_list(kel::rules::closed_statuses()) +
            " GROUP BY currency ORDER BY currency COLLATE \"C\"",
        customer_id);
    // Counts add up across currencies, but amounts do not: 2 open orders in EUR and 3 in RSD give
    // an open_count of 5 and two entries in open_values.
    for (int row = 0; row < open.rows(); ++row) {
        summary.open_count += open.integer(row, 1);
        summary.open_values.append({open.qtext(row, 0), open.real(row, 2)});
    }
    return summary;
}

QList<DuplicateCandidate> PgCustomerStore::customers_with(Field field, const QString& value,
                                                          std::optional<long long> exclude_id) {
    // The column names are the program's own; the value is always a parameter.
    const char* column = field == Field::Email   ? "email"
                         : field == Field::Phone ? "phone"
                                                 : "company_name";
    std::string sql = "SELECT customer_id, company_name, email, phone FROM customers WHERE ";
    sql += column;
    sql += " = $1";
    // Without this, an empty email or phone would match every customer stored with an empty one.
    // With it, an empty value finds nobody.
    if (field != Field::CompanyName) {
        sql += " AND ";
        sql += column;
        sql += " <> ''";
    }
    kel::pg::Params params(value);
    // The value is already `$1`, so the excluded key has to be added second to become `$2`.
    if (excludes(exclude_id)) {
        sql += " AND customer_id <> $2";
        params.add(*exclude_id);
    }
    sql += " ORDER BY customer_id";
    const kel::pg::Result rows = connection_.exec(sql, params);
    QList<DuplicateCandidate> found;
    found.reserve(rows.rows());
    for (int row = 0; row < rows.rows(); ++row) {
        found.append(DuplicateCandidate{rows.integer(row, 0), rows.qtext(row, 1),
                                        rows.qtext(row, 2), rows.qtext(row, 3), QString()});
    }
    return found;
}

// Here exclude_id is an order's key, not a customer's. An order being edited passes its own, so
// that its number does not count as taken.
bool PgCustomerStore::order_number_taken(const QString& order_number,
                                         std::optional<long long> exclude_id) {
    std::string sql = "SELECT EXISTS (SELECT 1 FROM orders WHERE order_number = $1";
    kel::pg::Params params(order_number);
    if (excludes(exclude_id)) {
        sql += " AND order_id <> $2";
        params.add(*exclude_id);
    }
    sql += ")";
    // The server writes a boolean as "t" or "f" in text form.
    return connection_.exec(sql, params).text(0, 0) == "t";
}

std::unique_ptr<CustomerStore> make_customer_store(kel::pg::Connection& connection) {
    return std::make_unique<PgCustomerStore>(connection);
}

}  // namespace kel::storage::postgres
