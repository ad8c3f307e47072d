#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "core/order_confirmation_data.h"

namespace kel {
class JobControl;
}

namespace kel::storage {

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

// Reads about orders that run off the window's thread, through a reader's session.
class OrderReads {
  public:
    virtual ~OrderReads() = default;

    // The open orders (not settled for smart close) at 85 % fulfilment or more whose last
    // activity is on or before `cutoff`, fullest first, then longest idle.
    virtual QList<SmartCloseCandidate> smart_close_candidates(const QDate& cutoff) = 0;
    // Everything the confirmation of order `order_id` prints; nothing when no such order is
    // stored. Reports the lines read to `control` and stops (kel::JobCancelled) when it is
    // cancelled.
    virtual std::optional<OrderConfirmationData> order_confirmation(
        long long order_id, kel::JobControl* control = nullptr) = 0;
};

}  // namespace kel::storage
