#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/field_map.h"
#include "core/order_item.h"

// The order statuses in their fixed order; NEW is the legacy form of OPEN.
extern const QStringList ORDER_STATUSES;
// The currency codes an order can carry, in their fixed order.
extern const QStringList CURRENCIES;

// The longest customer's reference the order form takes, in characters: a purchase order
// number, not a letter.
constexpr qsizetype kCustomerReferenceChars = 100;

// An order as stored in `orders`.
struct Order {
    std::optional<long long> order_id;  // absent until stored
    QString order_number;
    std::optional<QDate> created_date;
    long long customer_id = 0;
    QString currency = QStringLiteral("EUR");
    QString status = QStringLiteral("NEW");
    std::optional<QDate> eta_date;
    double probability = 0.0;
    QString notes;
    // The days the customer has to pay this order; nothing when the order gives none (the
    // customer's or the business's default applies, see core/payment_terms.h).
    std::optional<int> payment_terms_days;
    // The customer's own reference for the order (their purchase order number); empty when none.
    // A form takes up to kCustomerReferenceChars characters of it.
    QString customer_reference;
    double total = 0.0;
    double fulfillment_percent = 0.0;
    std::optional<QDate> last_activity;
    std::optional<QDateTime> closed_at;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    // The stored version this record was read at (0: not read from the book); a save writes
    // only over that version.
    long long row_version = 0;
    // Who changed the stored order last (a server book's login); empty when the book does not
    // say.
    QString changed_by;
    QList<OrderItem> items;  // not filled from the database

    // order_number, created_date (today's local date when absent), customer_id, currency,
    // status, eta_date (null when absent), probability, notes, total.
    FieldMap to_dict() const;

    // The overdue rule (core/order_rules.h) against today's local date.
    bool is_overdue() const;
    // The same rule against a given day.
    bool is_overdue(const QDate& today) const;
};
