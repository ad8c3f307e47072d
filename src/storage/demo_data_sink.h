#pragma once

#include <QString>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"

namespace kel::storage {

// How many rows the book's main tables hold.
struct BookCounts {
    long long customers = 0;
    long long orders = 0;
    long long items = 0;
};

// Where the demo data generator puts what it makes up: customers one by one, and each order
// with its lines as one transaction that is stored whole or not at all.
class DemoDataSink {
  public:
    virtual ~DemoDataSink() = default;

    // Stores the customer and commits; returns its key.
    virtual long long add_customer(const Customer& customer) = 0;
    // The next free order number (as the order form reserves it).
    virtual QString reserve_order_number() = 0;
    // Opens the order's transaction with the order itself (its last activity is its creation
    // date) and returns its key.
    virtual long long begin_order(const Order& order) = 0;
    // Adds a line (with its total) inside the open transaction; opens one when none is.
    virtual void add_line(const OrderItem& item) = 0;
    // Recomputes the order's total (when it has lines) and fulfilment (when `with_fulfilment`)
    // and commits; returns the stored total. Throws when a failed write has already ended the
    // transaction (a full disk), so that a half-stored order is never counted.
    virtual double finish_order(long long order_id, bool has_lines, bool with_fulfilment) = 0;
    // Rolls the open order back; never throws.
    virtual void abandon_order() noexcept = 0;
    virtual BookCounts counts() = 0;
};

}  // namespace kel::storage
