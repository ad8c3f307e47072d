#pragma once

#include <memory>

#include "storage/export_cursor.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage {
class OrderStore;
class CustomerStore;
class SettingsStore;
class BookMaintenance;
class DemoDataSink;
class DashboardFigures;
class OrderListReads;
class OrderReads;
class CustomerListReads;
class ProductStore;
class ProductListReads;
}  // namespace kel::storage

// The parts of the server book, each made on the connection it works through (which outlives
// it): the window's connection for the stores, a reader's for the reads.
namespace kel::storage::postgres {

class PgBook;

std::unique_ptr<OrderStore> make_order_store(kel::pg::Connection& connection);
std::unique_ptr<CustomerStore> make_customer_store(kel::pg::Connection& connection);
std::unique_ptr<ProductStore> make_product_store(kel::pg::Connection& connection);
std::unique_ptr<SettingsStore> make_settings_store(kel::pg::Connection& connection);
// Backups, restore and deleting all data need the book's address for the server's own tools
// and for connections of their own.
std::unique_ptr<BookMaintenance> make_book_maintenance(PgBook& book);
std::unique_ptr<DemoDataSink> make_demo_data_sink(kel::pg::Connection& connection);

std::unique_ptr<DashboardFigures> make_dashboard_figures(kel::pg::Connection& connection);
std::unique_ptr<OrderListReads> make_order_list_reads(kel::pg::Connection& connection);
std::unique_ptr<OrderReads> make_order_reads(kel::pg::Connection& connection);
std::unique_ptr<CustomerListReads> make_customer_list_reads(kel::pg::Connection& connection);
std::unique_ptr<ProductListReads> make_product_list_reads(kel::pg::Connection& connection);

// An export's rows through `connection`, which the cursor owns from then on.
std::unique_ptr<ExportCursor> make_export_cursor(std::unique_ptr<kel::pg::Connection> connection,
                                                 ExportTable table);

}  // namespace kel::storage::postgres
