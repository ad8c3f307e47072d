/*
 * Builds the select lists for orders, order items and customers, and turns the rows they fetch
 * into records. Both halves meet in the column names: select_list gives a converted date or moment
 * its plain name back, and the readers find each field through that name. The order of a list is
 * therefore free, but a column dropped from it makes its reader throw. Small helpers between the
 * two decide what a missing value becomes: a substitute, a number or no value.
 */
#include "storage/postgres/pg_record_rows.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "platform/iso_date.h"
#include "storage/postgres/pg_connection.h"

namespace kel::storage::postgres {
namespace {

// Alias "o" with "order_id" gives "o.order_id"; an empty alias gives "order_id" with no dot.
std::string prefixed(const std::string& alias, const char* column) {
    return alias.empty() ? std::string(column) : alias + "." + column;
}

// The select list of `columns`: a date is sent in its ISO text, a moment through `moment_text`,
// every other column as the server writes it.
struct Column {
    // The bare column name, without alias: it is both what is selected and the name the readers
    // look up.
    const char* name;
    enum Kind { Plain, Date, Moment } kind;
};

// For alias "o", a plain order_id and a date created_date give "o.order_id, o.created_date::text
// AS created_date". The names go into the SQL as they are, so they must come from the program and
// not from input.
std::string select_list(const std::string& alias, std::initializer_list<Column> columns) {
    std::string sql;
    for (const Column& column : columns) {
        // The separator goes before each column but the first, so the list ends without a comma.
        if (!sql.empty()) {
            sql += ", ";
        }
        const std::string name = prefixed(alias, column.name);
        // There is no default branch: a new kind needs its own case here, or its column would be
        // left out of the list and a stray separator could remain.
        switch (column.kind) {
            case Column::Plain:
                sql += name;
                break;
            case Column::Date:
                sql += name + "::text AS " + column.name;
                break;
            case Column::Moment:
                // Without the AS, PostgreSQL would name the result "to_char" after the function,
                // and the lookup by name would fail.
                sql += moment_text(name) + " AS " + column.name;
                break;
        }
    }
    return sql;
}

// Turns a column name into its index. A negative index means the statement did not select that
// column; throwing here names the column, instead of letting a bad index reach the row.
int required(const kel::pg::Result& rows, const char* name) {
    const int index = rows.column(name);
    if (index < 0) {
        throw std::runtime_error("column " + std::string(name) + ": missing from the row");
    }
    return index;
}

// The column's text, or `substitute` when it is null or empty (the file book also takes a
// stored zero for empty, which a text column of the server never holds).
QString text_or(const kel::pg::Result& rows, int row, const char* name, const QString& substitute) {
    const int column = required(rows, name);
    // The null test comes first, so the text is only examined for a column that holds a value.
    if (rows.is_null(row, column) || rows.text(row, column).empty()) {
        return substitute;
    }
    return rows.qtext(row, column);
}

// The fallback is used only when the column yields no value; a column missing from the row still
// throws, through `required`.
double number_or(const kel::pg::Result& rows, int row, const char* name, double fallback) {
    return rows.optional_real(row, required(rows, name)).value_or(fallback);
}

// Keeps absent and damaged apart: empty text gives no date, while text that does not parse throws
// with the column's name and the text itself, so a bad value is not mistaken for a missing one.
std::optional<QDate> date(const kel::pg::Result& rows, int row, const char* name) {
    const QString text = rows.qtext(row, required(rows, name));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto value = kel::parse_iso_date(text);
    if (!value) {
        throw std::runtime_error("column " + std::string(name) + ": invalid date '" +
                                 text.toStdString() + "'");
    }
    return value;
}

// Follows the same rule as `date`, for the text form that moment_text asks the server for.
std::optional<QDateTime> date_time(const kel::pg::Result& rows, int row, const char* name) {
    const QString text = rows.qtext(row, required(rows, name));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto value = kel::parse_iso_datetime(text);
    if (!value) {
        throw std::runtime_error("column " + std::string(name) + ": invalid date and time '" +
                                 text.toStdString() + "'");
    }
    return value;
}

// Payment terms as stored; nothing when none is given.
std::optional<int> terms_days(const kel::pg::Result& rows, int row) {
    const std::optional<long long> days =
        rows.optional_integer(row, required(rows, "payment_terms_days"));
    // The range is tested before the cast to int, which could otherwise change the number. A
    // stored 30 is returned as 30, while 3000000000 is above the 2147483647 that a 32-bit int
    // holds and counts as no terms.
    if (!days || *days < std::numeric_limits<int>::min() ||
        *days > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*days);
}

// The row's stored version; 0 when it has none.
long long version_of(const kel::pg::Result& rows, int row) {
    return rows.optional_integer(row, required(rows, "row_version")).value_or(0);
}

}  // namespace

// MM is the month and MI the minute, and HH24 keeps afternoon hours distinct without a marker.
// Fractions of a second are dropped, so 14:07:09.83 arrives as 14:07:09. For a `timestamptz`
// column the server writes the time in the session's time zone.
std::string moment_text(const std::string& column) {
    return "to_char(" + column + ", 'YYYY-MM-DD HH24:MI:SS')";
}

// Each name here has to match one that read_order asks for; a field added to the reader needs its
// column here too, with the kind that suits how it is parsed.
std::string order_columns(const std::string& alias) {
    return select_list(alias, {{"order_id", Column::Plain},
                               {"order_number", Column::Plain},
                               {"created_date", Column::Date},
                               {"customer_id", Column::Plain},
                               {"currency", Column::Plain},
                               {"status", Column::Plain},
                               {"eta_date", Column::Date},
                               {"probability", Column::Plain},
                               {"notes", Column::Plain},
                               {"payment_terms_days", Column::Plain},
                               {"customer_reference", Column::Plain},
                               {"total", Column::Plain},
                               {"fulfillment_percent", Column::Plain},
                               {"last_activity", Column::Date},
                               {"closed_at", Column::Moment},
                               {"created_at", Column::Moment},
                               {"updated_at", Column::Moment},
                               {"row_version", Column::Plain},
                               {"changed_by", Column::Plain}});
}

// Both order_id and created_at are names that `orders` has as well, so a statement joining the two
// tables needs an alias to tell them apart.
std::string order_item_columns(const std::string& alias) {
    return select_list(alias, {{"item_id", Column::Plain},
                               {"order_id", Column::Plain},
                               {"item_name", Column::Plain},
                               {"unit", Column::Plain},
                               {"quantity", Column::Plain},
                               {"delivered_qty", Column::Plain},
                               {"price", Column::Plain},
                               {"discount_percent", Column::Plain},
                               {"tax_percent", Column::Plain},
                               {"total", Column::Plain},
                               {"created_at", Column::Moment},
                               {"product_id", Column::Plain},
                               {"row_version", Column::Plain}});
}

// Shares several names with `orders`, such as notes and payment_terms_days, so a join of the two
// needs an alias here as well.
std::string customer_columns(const std::string& alias) {
    return select_list(alias, {{"customer_id", Column::Plain},
                               {"company_name", Column::Plain},
                               {"contact_person", Column::Plain},
                               {"phone", Column::Plain},
                               {"email", Column::Plain},
                               {"address", Column::Plain},
                               {"tags", Column::Plain},
                               {"notes", Column::Plain},
                               {"tax_number", Column::Plain},
                               {"payment_terms_days", Column::Plain},
                               {"created_at", Column::Moment},
                               {"updated_at", Column::Moment},
                               {"row_version", Column::Plain},
                               {"changed_by", Column::Plain}});
}

// Empty columns get working values: currency becomes "EUR", status "DRAFT" and the figures 0.
// Dates, moments and payment terms stay without a value instead, so callers can tell that none is
// stored.
Order read_order(const kel::pg::Result& rows, int row) {
    Order order;
    order.order_id = rows.optional_integer(row, required(rows, "order_id"));
    order.order_number = text_or(rows, row, "order_number", QString());
    order.created_date = date(rows, row, "created_date");
    order.customer_id = rows.integer(row, required(rows, "customer_id"));
    order.currency = text_or(rows, row, "currency", QStringLiteral("EUR"));
    order.status = text_or(rows, row, "status", QStringLiteral("DRAFT"));
    order.eta_date = date(rows, row, "eta_date");
    order.probability = number_or(rows, row, "probability", 0.0);
    order.notes = text_or(rows, row, "notes", QString());
    order.payment_terms_days = terms_days(rows, row);
    order.customer_reference = text_or(rows, row, "customer_reference", QString());
    order.total = number_or(rows, row, "total", 0.0);
    order.fulfillment_percent = number_or(rows, row, "fulfillment_percent", 0.0);
    order.last_activity = date(rows, row, "last_activity");
    order.closed_at = date_time(rows, row, "closed_at");
    order.created_at = date_time(rows, row, "created_at");
    order.updated_at = date_time(rows, row, "updated_at");
    order.row_version = version_of(rows, row);
    order.changed_by = text_or(rows, row, "changed_by", QString());
    return order;
}

OrderItem read_order_item(const kel::pg::Result& rows, int row) {
    OrderItem item;
    item.item_id = rows.optional_integer(row, required(rows, "item_id"));
    item.order_id = rows.integer(row, required(rows, "order_id"));
    item.item_name = text_or(rows, row, "item_name", QString());
    item.unit = text_or(rows, row, "unit", QStringLiteral("kom"));
    // A missing quantity counts as 1, unlike the other figures of the line, which fall back to 0.
    item.quantity = number_or(rows, row, "quantity", 1.0);
    item.delivered_qty = number_or(rows, row, "delivered_qty", 0.0);
    item.price = number_or(rows, row, "price", 0.0);
    item.discount_percent = number_or(rows, row, "discount_percent", 0.0);
    item.tax_percent = number_or(rows, row, "tax_percent", 0.0);
    item.total = number_or(rows, row, "total", 0.0);
    item.created_at = date_time(rows, row, "created_at");
    // Stays optional, as a line can exist without naming a product.
    item.product_id = rows.optional_integer(row, required(rows, "product_id"));
    item.row_version = version_of(rows, row);
    return item;
}

// Missing texts become empty strings, so only the id, the payment terms and the two moments can be
// without a value.
Customer read_customer(const kel::pg::Result& rows, int row) {
    Customer customer;
    customer.customer_id = rows.optional_integer(row, required(rows, "customer_id"));
    customer.company_name = text_or(rows, row, "company_name", QString());
    customer.contact_person = text_or(rows, row, "contact_person", QString());
    customer.phone = text_or(rows, row, "phone", QString());
    customer.email = text_or(rows, row, "email", QString());
    customer.address = text_or(rows, row, "address", QString());
    customer.tags = text_or(rows, row, "tags", QString());
    customer.notes = text_or(rows, row, "notes", QString());
    customer.tax_number = text_or(rows, row, "tax_number", QString());
    customer.payment_terms_days = terms_days(rows, row);
    customer.created_at = date_time(rows, row, "created_at");
    customer.updated_at = date_time(rows, row, "updated_at");
    customer.row_version = version_of(rows, row);
    customer.changed_by = text_or(rows, row, "changed_by", QString());
    return customer;
}

}  // namespace kel::storage::postgres
