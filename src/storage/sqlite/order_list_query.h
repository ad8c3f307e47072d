#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "ui/orders/orders_table_model.h"

namespace SQLite {
class Database;
}

// What the orders list shows: the search (order number or company name, LIKE with `%` and `_`
// as typed), the status chosen in the filter, one customer's orders alone, and the column it
// is sorted by.
struct OrderListFilter {
    QString search;
    QString status;
    // The customer's key; 0 lists every customer's orders.
    long long customer_id = 0;
    // An `OrdersTableModel::Column`; -1 keeps the list's own order, newest creation date first.
    int sort_column = -1;
    Qt::SortOrder sort_order = Qt::AscendingOrder;
};

// The list's first `limit` rows. `stale` tells that the read is no longer wanted; it is
// asked every thousand steps of SQLite's machine. Any progress handler of `db` is removed.
OrderListRows read_first_order_rows(
    SQLite::Database& db, const OrderListFilter& filter, int limit, const QDate& today,
    const std::function<bool()>& stale = [] { return false; });
// The keys of every listed order, in list order.
std::vector<long long> read_order_ids(SQLite::Database& db, const OrderListFilter& filter);
// The rows of the orders `ids`, in that order; a key without a stored order is left out.
OrderListRows read_order_rows(SQLite::Database& db, const std::vector<long long>& ids,
                              const QDate& today);
