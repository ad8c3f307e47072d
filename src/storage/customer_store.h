#pragma once

#include <optional>

#include "core/customer.h"
#include "core/duplicate_detector.h"

namespace kel::storage {

// The customers of the book, written and read on the window's thread. Each change is one
// transaction: the store commits it, and on a failure rolls it back and passes the failure on
// (a std::exception). It also answers the duplicate detector's look-ups.
class CustomerStore : public DuplicateLookups {
  public:
    // Stores a new customer with the seven texts of `customer` as given; returns its id.
    virtual long long add(const Customer& customer) = 0;
    // Rewrites the seven texts of the customer `customer_id` and marks it updated now, when it
    // is still the version the form was filled from (`customer.row_version`; 0: any);
    // otherwise nothing is written and a Conflict (storage/conflict.h) is thrown.
    virtual void update(long long customer_id, const Customer& customer) = 0;
    // Deletes the customer `customer_id`. The book refuses (throws) while an order names it.
    // With `expected_version` not 0, a customer changed or deleted since throws a Conflict.
    virtual void remove(long long customer_id, long long expected_version = 0) = 0;
    // The stored customer; nothing when there is no such customer. Throws for a stored row
    // that does not read (a time stamp that does not parse).
    virtual std::optional<Customer> find(long long customer_id) = 0;
    // The figures shown under the customers list for one customer, read through the
    // customer's key (the cost follows that customer's orders).
    virtual CustomerSummary summary(long long customer_id) = 0;
};

}  // namespace kel::storage
