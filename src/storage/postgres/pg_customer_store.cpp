#include "storage/postgres/pg_customer_store.h"

#include <stdexcept>
#include <string>

#include "core/order_rules.h"
#include "platform/iso_date.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::postgres {
namespace {

bool excludes(const std::optional<long long>& exclude_id) {
    return exclude_id.has_value() && *exclude_id != 0;
}

// A stored text as the file book's records read it: a null or empty value is a null QString.
QString text_or_empty(const kel::pg::Result& row, int column) {
    const QString text = row.qtext(0, column);
    return text.isEmpty() ? QString() : text;
}

// A time stamp handed out as the file book stores it ("YYYY-MM-DD HH:MM:SS", UTC) and read
// the same way; null is nothing.
std::optional<QDateTime> time_stamp(const kel::pg::Result& row, int column, const char* name) {
    if (row.is_null(0, column)) {
        return std::nullopt;
    }
    const QString text = row.qtext(0, column);
    const std::optional<QDateTime> value = kel::parse_iso_datetime(text);
    if (!value) {
        throw std::runtime_error("column " + std::string(name) + ": invalid date and time '" +
                                 text.toStdString() + "'");
    }
    return value;
}

}  // namespace

long long PgCustomerStore::add(const Customer& customer) {
    return kel::pg::in_transaction(connection_, [&] {
        return connection_
            .query(
                "INSERT INTO customers (company_name, contact_person, phone, email, address, "
                "tags, notes) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING customer_id",
                customer.company_name, customer.contact_person, customer.phone, customer.email,
                customer.address, customer.tags, customer.notes)
            .scalar();
    });
}

void PgCustomerStore::update(long long customer_id, const Customer& customer) {
    kel::pg::in_transaction(connection_, [&] {
        connection_.query(
            "UPDATE customers SET company_name = $1, contact_person = $2, phone = $3, "
            "email = $4, address = $5, tags = $6, notes = $7, updated_at = now() "
            "WHERE customer_id = $8",
            customer.company_name, customer.contact_person, customer.phone, customer.email,
            customer.address, customer.tags, customer.notes, customer_id);
    });
}

void PgCustomerStore::remove(long long customer_id) {
    kel::pg::in_transaction(connection_, [&] {
        connection_.query("DELETE FROM customers WHERE customer_id = $1", customer_id);
    });
}

std::optional<Customer> PgCustomerStore::find(long long customer_id) {
    const kel::pg::Result row = connection_.query(
        "SELECT customer_id, company_name, contact_person, phone, email, address, tags, notes, "
        "to_char(created_at, 'YYYY-MM-DD HH24:MI:SS'), "
        "to_char(updated_at, 'YYYY-MM-DD HH24:MI:SS') "
        "FROM customers WHERE customer_id = $1",
        customer_id);
    if (row.rows() == 0) {
        return std::nullopt;
    }
    Customer customer;
    customer.customer_id = row.integer(0, 0);
    customer.company_name = text_or_empty(row, 1);
    customer.contact_person = text_or_empty(row, 2);
    customer.phone = text_or_empty(row, 3);
    customer.email = text_or_empty(row, 4);
    customer.address = text_or_empty(row, 5);
    customer.tags = text_or_empty(row, 6);
    customer.notes = text_or_empty(row, 7);
    customer.created_at = time_stamp(row, 8, "created_at");
    customer.updated_at = time_stamp(row, 9, "updated_at");
    return customer;
}

CustomerSummary PgCustomerStore::summary(long long customer_id) {
    // The same three reads as the file book's, by the customer's key and through the orders'
    // customer index.
    CustomerSummary summary;
    const kel::pg::Result name =
        connection_.query("SELECT company_name FROM customers WHERE customer_id = $1", customer_id);
    if (name.rows() > 0) {
        summary.company_name = name.qtext(0, 0);
    }
    const kel::pg::Result orders = connection_.query(
        "SELECT COUNT(*), MAX(created_date) FROM orders WHERE customer_id = $1", customer_id);
    summary.order_count = orders.integer(0, 0);
    summary.last_order_date = kel::parse_iso_date(orders.qtext(0, 1));
    // Currency codes in byte order, as the file book sorts its text.
    const kel::pg::Result open = connection_.query(
        "SELECT currency, COUNT(*), SUM(total) FROM orders WHERE customer_id = $1 AND status "
        "NOT IN " +
            kel::sql_rules::status_list(kel::rules::closed_statuses()) +
            " GROUP BY currency ORDER BY currency COLLATE \"C\"",
        customer_id);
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
    if (field != Field::CompanyName) {
        sql += " AND ";
        sql += column;
        sql += " <> ''";
    }
    kel::pg::Params params(value);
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

bool PgCustomerStore::order_number_taken(const QString& order_number,
                                         std::optional<long long> exclude_id) {
    std::string sql = "SELECT EXISTS (SELECT 1 FROM orders WHERE order_number = $1";
    kel::pg::Params params(order_number);
    if (excludes(exclude_id)) {
        sql += " AND order_id <> $2";
        params.add(*exclude_id);
    }
    sql += ")";
    return connection_.exec(sql, params).text(0, 0) == "t";
}

std::unique_ptr<CustomerStore> make_customer_store(kel::pg::Connection& connection) {
    return std::make_unique<PgCustomerStore>(connection);
}

}  // namespace kel::storage::postgres
