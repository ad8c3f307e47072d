// The parts of the server book not written yet: each throws when it is asked for, so a server
// book says plainly what it cannot do. Every part moves to a file of its own when it is built.
#include <stdexcept>

#include "storage/customer_list.h"
#include "storage/customer_store.h"
#include "storage/dashboard_figures.h"
#include "storage/demo_data_sink.h"
#include "storage/order_list.h"
#include "storage/order_reads.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/settings_store.h"

namespace kel::storage::postgres {
namespace {
[[noreturn]] void not_built(const char* part) {
    throw std::logic_error(std::string("the server book has no ") + part + " yet");
}
}  // namespace

std::unique_ptr<OrderStore> make_order_store(kel::pg::Connection&) {
    not_built("order store");
}
std::unique_ptr<CustomerStore> make_customer_store(kel::pg::Connection&) {
    not_built("customer store");
}
std::unique_ptr<SettingsStore> make_settings_store(kel::pg::Connection&) {
    not_built("settings store");
}
std::unique_ptr<DemoDataSink> make_demo_data_sink(kel::pg::Connection&) {
    not_built("demo data sink");
}
std::unique_ptr<DashboardFigures> make_dashboard_figures(kel::pg::Connection&) {
    not_built("dashboard figures");
}
std::unique_ptr<OrderListReads> make_order_list_reads(kel::pg::Connection&) {
    not_built("orders list");
}
std::unique_ptr<OrderReads> make_order_reads(kel::pg::Connection&) {
    not_built("order reads");
}
std::unique_ptr<CustomerListReads> make_customer_list_reads(kel::pg::Connection&) {
    not_built("customers list");
}
std::unique_ptr<ExportCursor> make_export_cursor(std::unique_ptr<kel::pg::Connection>,
                                                 ExportTable) {
    not_built("export");
}

}  // namespace kel::storage::postgres
