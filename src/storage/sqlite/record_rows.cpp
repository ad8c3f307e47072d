/*
 * Turns the row a statement currently stands on into a customer, an order or an order item.
 * Columns are found by name, so their order in the SELECT does not matter, and the caller does the
 * stepping. Values that are absent get a fallback chosen per field, while keys go through a
 * stricter reader. The small helpers cover columns that some statements or older books do not
 * have.
 */
#include "storage/sqlite/record_rows.h"

#include <SQLiteCpp/Column.h>

#include <limits>

#include "storage/sqlite/row_reader.h"

namespace kel::storage::sqlite {
namespace {

// Payment terms as stored: nothing when none is given or the value is not a number of days.
std::optional<int> terms_days(SQLite::Statement& row) {
    // Read as 64 bits and checked before narrowing: 3000000000 gives nothing instead of wrapping
    // to a negative int. A stored 0 is kept, and so stays distinct from no terms at all.
    const std::optional<long long> days = kel::row::tolerant_integer(row, "payment_terms_days");
    if (!days || *days < std::numeric_limits<int>::min() ||
        *days > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*days);
}

// A text column that an older book may lack: empty when it is missing or null.
QString optional_text(SQLite::Statement& row, const char* name) {
    // The column is looked for first, so `text_or` is asked only for one the row has.
    if (!kel::row::find_column(row, name)) {
        return QString();
    }
    return kel::row::text_or(row, name, QString());
}

// The row's version, 0 when the row has none (a statement that did not select it).
long long row_version(SQLite::Statement& row) {
    const std::optional<int> column = kel::row::find_column(row, "row_version");
    // The test is on the optional, not on the index, because 0 is a valid column position.
    if (!column || row.getColumn(*column).isNull()) {
        return 0;
    }
    return row.getColumn(*column).getInt64();
}

// Who changed the row last; empty when nobody is named or the statement did not select it.
QString changed_by(SQLite::Statement& row) {
    const std::optional<int> column = kel::row::find_column(row, "changed_by");
    if (!column) {
        return QString();
    }
    return kel::row::text_or(row, "changed_by", QString());
}

}  // namespace

// The statement must already stand on a row. Tax number, row version and last editor may be
// missing from the SELECT; they then read as empty, 0 and empty.
Customer read_customer(SQLite::Statement& row) {
    using namespace kel::row;
    Customer customer;
    customer.customer_id = strict_id(row, "customer_id");
    customer.company_name = text_or(row, "company_name", QString());
    customer.contact_person = text_or(row, "contact_person", QString());
    customer.phone = text_or(row, "phone", QString());
    customer.email = text_or(row, "email", QString());
    customer.address = text_or(row, "address", QString());
    customer.tags = text_or(row, "tags", QString());
    customer.notes = text_or(row, "notes", QString());
    customer.tax_number = optional_text(row, "tax_number");
    customer.payment_terms_days = terms_days(row);
    customer.created_at = date_time(row, "created_at");
    customer.updated_at = date_time(row, "updated_at");
    customer.row_version = row_version(row);
    customer.changed_by = changed_by(row);
    return customer;
}

// Needs a statement standing on a row, like `read_customer`. The total and the fulfillment
// percentage are taken from their columns as stored; nothing is worked out from the order's items
// here.
Order read_order(SQLite::Statement& row) {
    using namespace kel::row;
    Order order;
    order.order_id = strict_id(row, "order_id");
    order.order_number = text_or(row, "order_number", QString());
    order.created_date = date(row, "created_date");
    // These fallbacks fill in for an absent value: customer 0, currency EUR and status DRAFT, so
    // later code meets a usable text instead of an empty one.
    order.customer_id = integer_or(row, "customer_id", 0);
    order.currency = text_or(row, "currency", QStringLiteral("EUR"));
    order.status = text_or(row, "status", QStringLiteral("DRAFT"));
    order.eta_date = date(row, "eta_date");
    order.probability = tolerant_double(row, "probability", 0.0);
    order.notes = text_or(row, "notes", QString());
    order.payment_terms_days = terms_days(row);
    order.customer_reference = optional_text(row, "customer_reference");
    order.total = tolerant_double(row, "total", 0.0);
    order.fulfillment_percent = tolerant_double(row, "fulfillment_percent", 0.0);
    order.last_activity = date(row, "last_activity");
    order.closed_at = date_time(row, "closed_at");
    order.created_at = date_time(row, "created_at");
    order.updated_at = date_time(row, "updated_at");
    order.row_version = row_version(row);
    order.changed_by = changed_by(row);
    return order;
}

OrderItem read_order_item(SQLite::Statement& row) {
    using namespace kel::row;
    OrderItem item;
    item.item_id = strict_id(row, "item_id");
    // A missing order key becomes 0, whereas `item_id` above takes the optional as it is.
    item.order_id = strict_id(row, "order_id").value_or(0);
    item.item_name = text_or(row, "item_name", QString());
    item.unit = text_or(row, "unit", QStringLiteral("kom"));
    // Quantity falls back to 1, unlike the other numbers, which fall back to 0. The total is not
    // recomputed from it: a null quantity with price 5 and stored total 10 reads as 1, 5 and 10.
    item.quantity = tolerant_double(row, "quantity", 1.0);
    item.delivered_qty = tolerant_double(row, "delivered_qty", 0.0);
    item.price = tolerant_double(row, "price", 0.0);
    item.discount_percent = tolerant_double(row, "discount_percent", 0.0);
    item.tax_percent = tolerant_double(row, "tax_percent", 0.0);
    item.total = tolerant_double(row, "total", 0.0);
    item.created_at = date_time(row, "created_at");
    // SQLite reads a null integer as 0, which would look like a product key, so the field is set
    // only when the column is there and holds a value; otherwise it keeps its default.
    if (const std::optional<int> column = find_column(row, "product_id");
        column && !row.getColumn(*column).isNull()) {
        item.product_id = row.getColumn(*column).getInt64();
    }
    item.row_version = row_version(row);
    return item;
}

}  // namespace kel::storage::sqlite
