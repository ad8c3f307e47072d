#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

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
};

// What the workflow needs to know of a smart-close candidate to judge closing it, with its key:
// enough to list a hundred thousand candidates without holding their texts.
struct SmartCloseKey {
    long long order_id = 0;
    QString status;
    double fulfillment_percent = 0.0;
    // 0 for an order without lines, otherwise 1 or more (not necessarily the count).
    long long item_count = 0;
};

// Reads about orders that run off the window's thread, through a reader's session.
class OrderReads {
  public:
    virtual ~OrderReads() = default;

    // The smart-close candidates: the open orders (not settled for smart close) at 85 %
    // fulfilment or more whose last activity is on or before `cutoff`, fullest first, then
    // longest idle, then by key. Each one's key is handed to `each` as it is read; stops with an
    // exception once the session's job is stale.
    virtual void smart_close_keys(const QDate& cutoff,
                                  const std::function<void(const SmartCloseKey&)>& each) = 0;
    // The candidates `ids` in full, in that order; a key without a stored order is left out.
    virtual QList<SmartCloseCandidate> smart_close_rows(const std::vector<long long>& ids) = 0;
    // Everything the confirmation of order `order_id` prints; nothing when no such order is
    // stored. Reports the lines read to `control` and stops (kel::JobCancelled) when it is
    // cancelled.
    virtual std::optional<OrderConfirmationData> order_confirmation(
        long long order_id, kel::JobControl* control = nullptr) = 0;
};

}  // namespace kel::storage
