#pragma once

#include <SQLiteCpp/Statement.h>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"

// Reading the records from a `SELECT *` row of their table. Each throws std::runtime_error for
// a missing key column or a date or timestamp that does not parse.
namespace kel::storage::sqlite {

Customer read_customer(SQLite::Statement& row);
Order read_order(SQLite::Statement& row);
OrderItem read_order_item(SQLite::Statement& row);

}  // namespace kel::storage::sqlite
