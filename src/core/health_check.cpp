/*
 * Runs a caller's counting callback over a fresh set of counts, logs an exception it throws, and
 * turns three of the counts into short Serbian messages with an icon.
 */
#include "core/health_check.h"

#include <exception>

#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcHealthCheck, "utils.health_check")
}  // namespace

Insights HealthCheck::gather(const std::function<void(Insights&)>& count) {
    Insights insights;
    try {
        count(insights);
    } catch (const std::exception& e) {
        kel::log::error(lcHealthCheck, QStringLiteral("Error getting health check insights: ") +
                                           QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, so counts written before the throw are still reported; untouched
    // ones stay 0 and give no message.
    insights.messages = messages_for(insights);
    return insights;
}

QStringList HealthCheck::messages_for(const Insights& insights) {
    QStringList messages;
    // Only counts above zero give a line: with 3, 0 and 2 the list has two entries.
    if (insights.overdue_orders > 0) {
        messages.append(QStringLiteral("\u26A0\uFE0F ") + QString::number(insights.overdue_orders) +
                        QStringLiteral(" porudžbina kasni"));
    }
    if (insights.stale_orders_90d > 0) {
        messages.append(QStringLiteral("\U0001F4C5 ") + QString::number(insights.stale_orders_90d) +
                        QStringLiteral(" porudžbina starije od 90 dana"));
    }
    if (insights.smart_close_suggestions > 0) {
        messages.append(QStringLiteral("\u2705 ") +
                        QString::number(insights.smart_close_suggestions) +
                        QStringLiteral(" porudžbina predloženo za zatvaranje"));
    }
    return messages;
}
