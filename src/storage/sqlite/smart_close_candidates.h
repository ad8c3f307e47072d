#pragma once

#include <QDate>
#include <QList>

#include "storage/order_reads.h"

namespace SQLite {
class Database;
}

// The open orders (not settled for smart close) at 85 % fulfilment or more whose last activity
// is on or before `cutoff`, fullest first, then longest idle.
QList<kel::storage::SmartCloseCandidate> read_smart_close_candidates(SQLite::Database& db,
                                                                     const QDate& cutoff);
