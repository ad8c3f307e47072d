#pragma once

#include <SQLiteCpp/Database.h>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// What the customers tab shows under the list for one customer.
struct CustomerSummary {
    struct OpenValue {
        QString currency;
        double value = 0.0;  // sum of the open orders' totals in this currency
    };
    QString company_name;  // empty when no such customer is stored
    long long order_count = 0;
    // Orders whose status is not DELIVERED, CLOSED or CANCELLED (the dashboard's open orders).
    long long open_count = 0;
    QList<OpenValue> open_values;  // by currency code
    std::optional<QDate> last_order_date;
};

// Three statements, by the customer's key and through the orders' customer index: the cost follows
// the customer's orders.
CustomerSummary load_customer_summary(SQLite::Database& db, long long customer_id);
