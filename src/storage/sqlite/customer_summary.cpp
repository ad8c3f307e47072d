/*
 * Builds one customer's summary on the caller's connection: the name, then the count and latest
 * date of all orders, then the open orders grouped by currency.
 */
#include "storage/sqlite/customer_summary.h"

#include <SQLiteCpp/Statement.h>

#include "core/order_rules.h"
#include "platform/iso_date.h"
#include "storage/sqlite/sql_bind.h"
#include "storage/sqlite/sql_rules.h"

CustomerSummary load_customer_summary(SQLite::Database& db, long long customer_id) {
    CustomerSummary summary;
    {
        SQLite::Statement query(db, "SELECT company_name FROM customers WHERE customer_id = ?");
        kel::sql::bind_all(query, customer_id);
        if (query.executeStep()) {
            summary.company_name = kel::sql::text(query.getColumn(0));
        }
    }
    {
        // Without GROUP BY this gives one row even for a customer with no orders: count 0 and a
        // null date.
        SQLite::Statement query(
            db, "SELECT COUNT(*), MAX(created_date) FROM orders WHERE customer_id = ?");
        kel::sql::bind_all(query, customer_id);
        if (query.executeStep()) {
            summary.order_count = query.getColumn(0).getInt64();
            summary.last_order_date = kel::parse_iso_date(kel::sql::text(query.getColumn(1)));
        }
    }
    // A null status fails NOT IN, so such an order is counted above but not here.
    SQLite::Statement query(db,
                            "SELECT currency, COUNT(*), SUM(total) FROM orders "
                            "WHERE customer_id = ? AND status NOT IN " +
                                kel::sql_rules::status_list(kel::rules::closed_statuses()) +
                                " GROUP BY currency ORDER BY currency");
    kel::sql::bind_all(query, customer_id);
    while (query.executeStep()) {
        // Two open EUR orders and three USD ones give an open_count of 5 and two entries in
        // open_values.
        summary.open_count += query.getColumn(1).getInt64();
        const SQLite::Column value = query.getColumn(2);
        // SUM is null when every total in the group is null.
        summary.open_values.append(
            {kel::sql::text(query.getColumn(0)), value.isNull() ? 0.0 : value.getDouble()});
    }
    return summary;
}
