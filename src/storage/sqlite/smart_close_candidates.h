#pragma once

#include <QList>
#include <QString>

namespace SQLite {
class Database;
}

// An order that is nearly delivered and has been idle for two weeks or more.
struct SmartCloseCandidate {
    long long order_id = 0;
    QString order_number;
    double fulfillment_percent = 0.0;
    QString company_name;
    QString last_activity;
    QString status;
    long long item_count = 0;
    // Why the workflow would refuse to close it, in the interface language; empty when it can
    // be closed. Filled in by the caller, which knows the rules.
    QString refusal;

    bool can_close() const { return refusal.isEmpty(); }
};

// The open orders (neither CLOSED nor CANCELLED) at 85 % fulfilment or more whose last activity
// is on or before `cutoff` (an ISO date), fullest first, then longest idle.
QList<SmartCloseCandidate> read_smart_close_candidates(SQLite::Database& db, const QString& cutoff);
