#include "core/order.h"

#include "storage/sqlite/row_reader.h"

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

bool is_closed_status(const QString& status) {
    return status == QLatin1String("DELIVERED") || status == QLatin1String("CLOSED") ||
           status == QLatin1String("CANCELLED");
}

Order Order::from_row(SQLite::Statement& row) {
    using namespace kel::row;
    Order order;
    order.order_id = strict_id(row, "order_id");
    order.order_number = text_or(row, "order_number", QString());
    order.created_date = date(row, "created_date");
    order.customer_id = integer_or(row, "customer_id", 0);
    order.currency = text_or(row, "currency", QStringLiteral("EUR"));
    order.status = text_or(row, "status", QStringLiteral("DRAFT"));
    order.eta_date = date(row, "eta_date");
    order.probability = tolerant_double(row, "probability", 0.0);
    order.notes = text_or(row, "notes", QString());
    order.total = tolerant_double(row, "total", 0.0);
    order.fulfillment_percent = tolerant_double(row, "fulfillment_percent", 0.0);
    order.last_activity = date(row, "last_activity");
    order.closed_at = date_time(row, "closed_at");
    order.created_at = date_time(row, "created_at");
    order.updated_at = date_time(row, "updated_at");
    return order;
}

FieldMap Order::to_dict() const {
    const QDate created = created_date.value_or(QDate::currentDate());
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
    if (!eta_date || is_closed_status(status)) {
        return false;
    }
    return today > *eta_date;
}
