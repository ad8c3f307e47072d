/*
 * Serves one order book from a PostgreSQL server through a single connection of its own, which the
 * stores and the maintenance object share. Those parts are made at their first request and kept
 * until the book is closed. Read sessions and exports get the address instead and work apart from
 * that connection. A book for a worker starts with no connection and makes it when something first
 * needs it.
 */
#include "storage/postgres/pg_book.h"

#include "platform/logging.h"
#include "storage/book_maintenance.h"
#include "storage/customer_store.h"
#include "storage/demo_data_sink.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_session.h"
#include "storage/product_store.h"
#include "storage/settings_store.h"

namespace kel::storage::postgres {

// The key is cut from address_, not from the parameter, which has been moved from by then; this
// relies on address_ being declared before key_.
PgBook::PgBook(std::string address)
    : address_(std::move(address)),
      key_(kel::pg::without_password(address_)),
      connection_(std::make_unique<kel::pg::Connection>(address_)) {
    kel::pg_schema::upgrade(*connection_);
}

PgBook::PgBook(std::string address, ConnectOnFirstUse)
    : address_(std::move(address)), key_(kel::pg::without_password(address_)) {}

PgBook::~PgBook() = default;

// Also connects anew when a closed book is used again, but without the schema upgrade that the
// public constructor runs.
kel::pg::Connection& PgBook::connected() const {
    if (!connection_) {
        connection_ = std::make_unique<kel::pg::Connection>(address_);
    }
    return *connection_;
}

kel::pg::Connection& PgBook::connection() {
    return connected();
}

std::unique_ptr<ReadSession> PgBook::open_session(bool writable) {
    return std::make_unique<PgSession>(address_, writable);
}

// The cursor takes ownership of its connection.
std::unique_ptr<ExportCursor> PgBook::open_export(ExportTable table) {
    return make_export_cursor(std::make_unique<kel::pg::Connection>(address_), table);
}

OrderStore& PgBook::orders() {
    if (!orders_) {
        orders_ = make_order_store(connected());
    }
    return *orders_;
}

QString PgBook::engine_text() const {
    return connected().server_text();
}

DemoDataSink& PgBook::demo_data() {
    if (!demo_data_) {
        demo_data_ = make_demo_data_sink(connected());
    }
    return *demo_data_;
}

CustomerStore& PgBook::customers() {
    if (!customers_) {
        customers_ = make_customer_store(connected());
    }
    return *customers_;
}

ProductStore& PgBook::products() {
    if (!products_) {
        products_ = make_product_store(connected());
    }
    return *products_;
}

SettingsStore& PgBook::settings() {
    if (!settings_) {
        settings_ = make_settings_store(connected());
    }
    return *settings_;
}

BookMaintenance& PgBook::maintenance() {
    if (!maintenance_) {
        maintenance_ = make_book_maintenance(*this);
    }
    return *maintenance_;
}

bool PgBook::close_and_checkpoint() noexcept {
    // The server keeps the book; what is left to do is to end the window's connection with
    // nothing half-written on it (once: the window and the start-up both close the book).
    if (!connection_) {
        return true;
    }
    connection_->rollback();
    // The parts go before the connection they were made on; references handed out earlier dangle
    // from here.
    demo_data_.reset();
    orders_.reset();
    customers_.reset();
    products_.reset();
    settings_.reset();
    maintenance_.reset();
    connection_.reset();
    return true;
}

std::unique_ptr<Book> PgBook::open_for_worker() const {
    std::unique_ptr<PgBook> worker(new PgBook(address_, ConnectOnFirstUse{}));
    // Looks at connection_ directly, since connected() would open one just to learn its process
    // number.
    worker->window_backend_ = connection_ ? connection_->backend_pid() : 0;
    return worker;
}

}  // namespace kel::storage::postgres
