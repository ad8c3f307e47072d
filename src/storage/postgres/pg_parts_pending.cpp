// The parts of the server book not written yet: each throws when it is asked for, so a server
// book says plainly what it cannot do. Every part moves to a file of its own when it is built.
#include <stdexcept>

#include "storage/book_maintenance.h"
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

std::unique_ptr<BookMaintenance> make_book_maintenance(PgBook&) {
    not_built("maintenance");
}

}  // namespace kel::storage::postgres
