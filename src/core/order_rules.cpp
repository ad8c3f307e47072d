/*
 * Answers questions about an order from its status, dates and figures alone, without reading any
 * stored data. The closed statuses feed both the overdue rule and the forecast, so adding one
 * there changes both.
 */
#include "core/order_rules.h"

#include <cstdlib>

namespace kel::rules {

const QStringList& closed_statuses() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good.
    static const QStringList statuses = {QStringLiteral("DELIVERED"), QStringLiteral("CLOSED"),
                                         QStringLiteral("CANCELLED")};
    return statuses;
}

bool is_closed(const QString& status) {
    // The comparison is case-sensitive: "closed" does not count as closed.
    return closed_statuses().contains(status);
}

const QStringList& open_value_statuses() {
    static const QStringList statuses = {QStringLiteral("NEW"),         QStringLiteral("CONFIRMED"),
                                         QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"),
                                         QStringLiteral("OPEN"),        QStringLiteral("DRAFT")};
    return statuses;
}

bool is_overdue(const std::optional<QDate>& eta_date, const QString& status, const QDate& today) {
    // An invalid QDate sorts before every real date, so without isValid it would count as overdue.
    // An order due today is not late yet; it becomes so tomorrow.
    return eta_date && eta_date->isValid() && !is_closed(status) && *eta_date < today;
}

const QList<ForecastWeight>& forecast_weights() {
    static const QList<ForecastWeight> weights = {
        {QStringLiteral("NEW"), "0.20"},
        {QStringLiteral("CONFIRMED"), "0.60"},
        {QStringLiteral("IN_PROGRESS"), "0.80"},
        {QStringLiteral("READY"), "0.95"},
    };
    return weights;
}

double forecast_weight(const QString& status) {
    for (const ForecastWeight& entry : forecast_weights()) {
        if (entry.status == status) {
            return std::strtod(entry.weight, nullptr);
        }
    }
    return 0.0;
}

double forecast_share(double total, std::optional<double> probability, const QString& status) {
    if (is_closed(status)) {
        return 0.0;
    }
    // A stored probability of 0 counts as given and yields 0, not the status's weight. A total of
    // 200 at 25 per cent gives 50; with no probability and status READY it gives 190.
    return probability ? total * *probability / 100.0 : total * forecast_weight(status);
}

const QStringList& smart_close_settled_statuses() {
    static const QStringList statuses = {QStringLiteral("CLOSED"), QStringLiteral("CANCELLED")};
    return statuses;
}

}  // namespace kel::rules
