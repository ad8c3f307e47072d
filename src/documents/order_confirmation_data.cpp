/*
 * Gathers what one order confirmation shows by reading the order, its customer, its lines and the
 * business details, then computing the totals from the lines. Only a missing order ends the load
 * without a result; a missing customer row leaves that part at its defaults.
 */
#include "documents/order_confirmation_data.h"

#include <SQLiteCpp/Statement.h>

#include "database/db_manager.h"

std::optional<OrderConfirmationData> load_order_confirmation(DatabaseManager& db,
                                                             long long order_id) {
    SQLite::Database& connection = db.connect();
    OrderConfirmationData data;
    {
        SQLite::Statement query(connection, "SELECT * FROM orders WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        if (!query.executeStep()) {
            return std::nullopt;
        }
        data.order = Order::from_row(query);
    }
    {
        SQLite::Statement query(connection, "SELECT * FROM customers WHERE customer_id = ?");
        kel::sql::bind_all(query, data.order.customer_id);
        if (query.executeStep()) {
            data.customer = Customer::from_row(query);
        }
    }
    std::vector<kel::TotalsLine> lines;
    {
        SQLite::Statement query(connection,
                                "SELECT * FROM order_items WHERE order_id = ? ORDER BY item_id");
        kel::sql::bind_all(query, order_id);
        while (query.executeStep()) {
            const OrderItem item = OrderItem::from_row(query);
            // The values must stay in the field order of TotalsLine: its fields are all doubles,
            // so the compiler would not notice a swap.
            lines.push_back(
                {item.quantity, item.price, item.discount_percent, item.tax_percent, item.total});
            data.items.append(item);
        }
    }
    data.business = BusinessDetails::load(db);
    data.totals = kel::compute_order_totals(lines, data.order.total);
    return data;
}
