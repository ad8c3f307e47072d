/*
 * Opens one server connection and hands out the read parts that work over it. Each part is made at
 * its first request and kept, so later calls return the same object. The references stay owned by
 * the session and end with it.
 */
#include "storage/postgres/pg_session.h"

#include "storage/customer_list.h"
#include "storage/dashboard_figures.h"
#include "storage/order_list.h"
#include "storage/order_reads.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/product_list.h"

namespace kel::storage::postgres {

PgSession::PgSession(const std::string& address, bool writable)
    : connection_(std::make_unique<kel::pg::Connection>(address)) {
    // Set for the whole connection, so each later transaction starts read-only and the server
    // refuses its writes.
    if (!writable) {
        connection_->exec_script("SET default_transaction_read_only = on");
    }
}

// Defined here, where Connection is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
PgSession::~PgSession() = default;

bool PgSession::still_current() const {
    return connection_->ok();
}

void PgSession::stop_when(std::function<bool()> stop) {
    connection_->stop_when(std::move(stop));
}

DashboardFigures& PgSession::figures() {
    if (!figures_) {
        figures_ = make_dashboard_figures(*connection_);
    }
    return *figures_;
}

OrderListReads& PgSession::order_list() {
    if (!order_list_) {
        order_list_ = make_order_list_reads(*connection_);
    }
    return *order_list_;
}

OrderReads& PgSession::order_reads() {
    if (!order_reads_) {
        order_reads_ = make_order_reads(*connection_);
    }
    return *order_reads_;
}

ProductListReads& PgSession::product_list() {
    if (!product_list_) {
        product_list_ = make_product_list_reads(*connection_);
    }
    return *product_list_;
}

CustomerListReads& PgSession::customer_list() {
    if (!customer_list_) {
        customer_list_ = make_customer_list_reads(*connection_);
    }
    return *customer_list_;
}

}  // namespace kel::storage::postgres
