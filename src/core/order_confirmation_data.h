#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/business_details.h"
#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/order_totals.h"

// Everything an order confirmation prints, read in one go: the seller, the order with its
// customer and lines (in the order they were entered) and the totals block.
struct OrderConfirmationData {
    BusinessDetails business;
    Order order;
    Customer customer;  // empty when the order's customer row is gone
    QList<OrderItem> items;
    kel::OrderTotals totals;
    // The days the customer has to pay: the order's own terms, else the customer's default,
    // else the business's (core/payment_terms.h); nothing when none of them gives any.
    std::optional<int> payment_terms_days;
};

// What the book holds of one order for a printed document.
struct OrderDocumentRows {
    Order order;
    // False when the order's stored total is null or not a finite number: the order's total
    // is not known, and `order.total` says nothing.
    bool total_known = true;
    std::optional<Customer> customer;  // nothing when the order's customer row is gone
    QList<OrderItem> items;            // in the order they were entered
};

// The confirmation of the order in `rows`, its seller and the business's default payment terms
// read through `setting` (the stored value of a setting's key, empty when none). An order whose
// total is not stored gets the sum of its lines as its total, and the log says so.
OrderConfirmationData make_order_confirmation(
    OrderDocumentRows rows, const std::function<QString(const QString&)>& setting);
