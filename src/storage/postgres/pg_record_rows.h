#pragma once

#include <string>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"

namespace kel::pg {
class Result;
}

// Reading the records from a row of their table on the server book, as the file book reads its
// `SELECT *` rows (storage/sqlite/record_rows.h): the same substitutes for empty values, dates
// and moments in the same text forms. Each statement selects its table's columns through the
// lists below, so the dates and moments come as that text.
namespace kel::storage::postgres {

// The columns of `orders`, `order_items` and `customers`, each under its own name, for a
// statement's select list; `alias` is the table's alias in the statement ("o") or empty.
std::string order_columns(const std::string& alias = {});
std::string order_item_columns(const std::string& alias = {});
std::string customer_columns(const std::string& alias = {});

// "to_char(<column>, 'YYYY-MM-DD HH24:MI:SS')": a stored moment in the file book's text form.
std::string moment_text(const std::string& column);

// The record of row `row` of a statement that selected the lists above. Each throws
// std::runtime_error for a date or moment that does not parse.
Order read_order(const kel::pg::Result& rows, int row);
OrderItem read_order_item(const kel::pg::Result& rows, int row);
Customer read_customer(const kel::pg::Result& rows, int row);

}  // namespace kel::storage::postgres
