/*
 * Writes generated customers and orders into the book and counts its rows. A customer is committed
 * on its own, while an order stays in one transaction across several calls: begin_order inserts it
 * and returns the id its lines must carry, add_line follows for each line, and finish_order
 * commits. When a step in between throws, nothing here rolls back by itself; abandon_order does
 * that.
 */
#include "storage/sqlite/sqlite_demo_data_sink.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

#include "storage/sqlite/db_manager.h"

namespace kel::storage::sqlite {
namespace {

// Expects a statement that selects a single COUNT, which gives one row even for an empty table, so
// the step's result needs no check.
long long count_rows(DatabaseManager& db, const char* sql) {
    SQLite::Statement query(db.connect(), sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

QString date_text(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QString();
}

}  // namespace

long long SqliteDemoDataSink::add_customer(const Customer& customer) {
    try {
        db_.execute(
            "INSERT INTO customers (company_name, contact_person, phone, email, address, tags, "
            "notes) VALUES (?, ?, ?, ?, ?, ?, ?)",
            customer.company_name, customer.contact_person, customer.phone, customer.email,
            customer.address, customer.tags, customer.notes);
        const long long id = db_.connect().getLastInsertRowid();
        // Counted only once stored: a commit that fails (a full disk) loses the row.
        db_.commit();
        return id;
    } catch (...) {
        db_.rollback();
        throw;
    }
}

QString SqliteDemoDataSink::reserve_order_number() {
    return db_.reserve_order_number();
}

long long SqliteDemoDataSink::begin_order(const Order& order) {
    const QString created = date_text(order.created_date);
    const QString eta = date_text(order.eta_date);
    try {
        // The creation date is also stored as the last activity, so a demo order dated in the past
        // looks untouched since then.
        db_.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, notes, last_activity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            order.order_number, created, order.customer_id, order.currency, order.status, eta,
            order.probability, order.notes, created);
    } catch (const SQLite::Exception& e) {
        // Which operational error occurred is not examined: each one leads to the shorter insert,
        // and if that fails too, its exception reaches the caller.
        if (!DatabaseManager::is_operational_error(e)) {
            throw;
        }
        // A book from before orders carried their last activity.
        db_.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            order.order_number, created, order.customer_id, order.currency, order.status, eta,
            order.probability, order.notes);
    }
    // Nothing is committed yet; the order row waits for its lines and finish_order.
    return db_.connect().getLastInsertRowid();
}

void SqliteDemoDataSink::add_line(const OrderItem& item) {
    // The line's total is stored as given, not worked out from quantity and price here.
    db_.execute(
        "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
        "discount_percent, tax_percent, total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        item.order_id, item.item_name, item.unit, item.quantity, item.delivered_qty, item.price,
        item.discount_percent, item.tax_percent, item.total);
}

double SqliteDemoDataSink::finish_order(long long order_id, bool has_lines, bool with_fulfilment) {
    // A failed write can end the transaction on its own (a full disk); the order is then
    // incomplete and must not be stored piecemeal.
    if (!db_.in_transaction()) {
        throw std::runtime_error("the order's transaction ended with a failed write");
    }
    double total = 0.0;
    if (has_lines) {
        // The total is updated first and then read back, so the caller gets the stored figure. An
        // order without lines skips this and returns 0.0, as does a null total.
        db_.update_order_total(order_id);
        SQLite::Statement stored(db_.connect(), "SELECT total FROM orders WHERE order_id = ?");
        kel::sql::bind_all(stored, order_id);
        if (stored.executeStep() && !stored.getColumn(0).isNull()) {
            total = stored.getColumn(0).getDouble();
        }
    }
    if (has_lines && with_fulfilment) {
        db_.update_order_fulfillment(order_id);
    }
    db_.commit();
    return total;
}

void SqliteDemoDataSink::abandon_order() noexcept {
    // Only the writes since the last commit go; customers stored earlier by add_customer stay.
    db_.rollback();
}

BookCounts SqliteDemoDataSink::counts() {
    // Whole tables are counted, so rows that did not come from this sink are included.
    return {count_rows(db_, "SELECT COUNT(*) FROM customers"),
            count_rows(db_, "SELECT COUNT(*) FROM orders"),
            count_rows(db_, "SELECT COUNT(*) FROM order_items")};
}

}  // namespace kel::storage::sqlite
