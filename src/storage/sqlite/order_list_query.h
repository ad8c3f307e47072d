#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "storage/order_list.h"

namespace SQLite {
class Database;
}

using kel::storage::OrderListFilter;
using kel::storage::OrderListRow;
using kel::storage::OrderListRows;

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
