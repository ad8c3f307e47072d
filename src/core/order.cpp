/*
 * Holds the fixed lists of order status and currency codes, and flattens an order into a field
 * map. The overdue question is passed on to the shared rule with this order's date and status, so
 * the rule itself is not repeated here.
 */
#include "core/order.h"

#include "core/order_rules.h"

const QStringList ORDER_STATUSES = {
    QStringLiteral("DRAFT"),     QStringLiteral("OPEN"),        QStringLiteral("NEW"),
    QStringLiteral("CONFIRMED"), QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"),
    QStringLiteral("DELIVERED"), QStringLiteral("CLOSED"),      QStringLiteral("CANCELLED"),
};

const QStringList CURRENCIES = {
    QStringLiteral("RSD"), QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("GBP"),
    QStringLiteral("CHF"), QStringLiteral("CNY"), QStringLiteral("JPY"), QStringLiteral("CAD"),
    QStringLiteral("AUD"), QStringLiteral("SEK"),
};

FieldMap Order::to_dict() const {
    // Worked out afresh at each call and not kept in the order, so the map of an undated order
    // changes with the day.
    const QDate created = created_date.value_or(QDate::currentDate());
    // An absent eta_date still gets its key, with a null value, so the set of keys is the same for
    // every order.
    return {
        {QStringLiteral("order_number"), order_number},
        {QStringLiteral("created_date"), created.toString(Qt::ISODate)},
        {QStringLiteral("customer_id"), customer_id},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("status"), status},
        {QStringLiteral("eta_date"),
         eta_date ? QVariant(eta_date->toString(Qt::ISODate)) : QVariant()},
        {QStringLiteral("probability"), probability},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("total"), total},
    };
}

bool Order::is_overdue() const {
    return is_overdue(QDate::currentDate());
}

bool Order::is_overdue(const QDate& today) const {
    return kel::rules::is_overdue(eta_date, status, today);
}
