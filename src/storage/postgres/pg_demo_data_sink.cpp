#include "storage/postgres/pg_demo_data_sink.h"

#include <stdexcept>

#include "platform/money.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_order_store.h"
#include "storage/postgres/pg_parts.h"

namespace kel::storage::postgres {
namespace {

// A date as the order's parameter: its ISO text, empty (written as NULL) when there is none.
QString date_text(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QString();
}

long long count_rows(kel::pg::Connection& connection, const char* sql) {
    return connection.exec(sql).scalar();
}

}  // namespace

PgDemoDataSink::PgDemoDataSink(kel::pg::Connection& connection) : connection_(connection) {}

PgDemoDataSink::~PgDemoDataSink() = default;

void PgDemoDataSink::open_transaction() {
    if (!connection_.in_transaction()) {
        connection_.begin();
    }
}

long long PgDemoDataSink::add_customer(const Customer& customer) {
    // Counted only once committed.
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

QString PgDemoDataSink::reserve_order_number() {
    if (!orders_) {
        orders_ = make_order_store(connection_);
    }
    return orders_->reserve_order_number();
}

long long PgDemoDataSink::begin_order(const Order& order) {
    const QString created = date_text(order.created_date);
    open_transaction();
    // The number is taken from the year's counter in the order's transaction, as a desk's new
    // order takes it, so that the desks' later orders count on from it.
    const QString number = take_order_number(connection_);
    // The order's last activity is its creation date.
    return connection_
        .query(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, notes, last_activity) VALUES ($1, NULLIF($2, '')::date, $3, "
            "$4, $5, NULLIF($6, '')::date, $7, $8, NULLIF($2, '')::date) RETURNING order_id",
            number, created, order.customer_id, order.currency, order.status,
            date_text(order.eta_date), order.probability, order.notes)
        .scalar();
}

void PgDemoDataSink::add_line(const OrderItem& item) {
    open_transaction();
    connection_.query(
        "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
        "discount_percent, tax_percent, total) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        item.order_id, item.item_name, item.unit, item.quantity, item.delivered_qty, item.price,
        item.discount_percent, item.tax_percent, item.total);
}

double PgDemoDataSink::finish_order(long long order_id, bool has_lines, bool with_fulfilment) {
    // A lost connection has ended the transaction; a failed statement has spoiled it (its
    // commit would be a rollback): either way the order is incomplete and is not stored.
    if (!connection_.in_transaction()) {
        throw std::runtime_error("the order's transaction ended with a failed write");
    }
    double total = 0.0;
    if (has_lines) {
        const kel::pg::Result sums = connection_.query(
            "SELECT SUM(total), COALESCE(SUM(quantity), 0), COALESCE(SUM(delivered_qty), 0) "
            "FROM order_items WHERE order_id = $1",
            order_id);
        total = kel::order_total_from_sum(sums.optional_real(0, 0));
        connection_.query("UPDATE orders SET total = $1, updated_at = now() WHERE order_id = $2",
                          total, order_id);
        if (with_fulfilment) {
            const double percent = kel::fulfillment_percent(sums.real(0, 1), sums.real(0, 2));
            connection_.query(
                "UPDATE orders SET fulfillment_percent = $1, updated_at = now(), "
                "last_activity = CURRENT_DATE WHERE order_id = $2",
                percent, order_id);
        }
    }
    connection_.commit();
    return total;
}

void PgDemoDataSink::abandon_order() noexcept {
    connection_.rollback();
}

BookCounts PgDemoDataSink::counts() {
    return {count_rows(connection_, "SELECT COUNT(*) FROM customers"),
            count_rows(connection_, "SELECT COUNT(*) FROM orders"),
            count_rows(connection_, "SELECT COUNT(*) FROM order_items")};
}

std::unique_ptr<DemoDataSink> make_demo_data_sink(kel::pg::Connection& connection) {
    return std::make_unique<PgDemoDataSink>(connection);
}

}  // namespace kel::storage::postgres
