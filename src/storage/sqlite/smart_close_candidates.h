#pragma once

#include <QDate>
#include <QList>
#include <functional>
#include <vector>

#include "storage/order_reads.h"

namespace SQLite {
class Database;
}

// The keys of the open orders (not settled for smart close) at 85 % fulfilment or more whose
// last activity is on or before `cutoff`, fullest first, then longest idle, then by key; each is
// handed to `each` as the statement steps.
void read_smart_close_keys(SQLite::Database& db, const QDate& cutoff,
                           const std::function<void(const kel::storage::SmartCloseKey&)>& each);

// The candidates `ids` in full, in the order of `ids`; keys without a stored order are left out.
QList<kel::storage::SmartCloseCandidate> read_smart_close_rows(SQLite::Database& db,
                                                               const std::vector<long long>& ids);
