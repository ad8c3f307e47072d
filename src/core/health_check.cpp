#include "core/health_check.h"

#include <SQLiteCpp/Statement.h>
#include <QDate>

#include <exception>

#include "platform/logging.h"
#include "storage/sqlite/db_manager.h"

namespace {
Q_LOGGING_CATEGORY(lcHealthCheck, "utils.health_check")

// The single count a query selects; the arguments are bound in order.
template <typename... Args>
long long count(SQLite::Database& db, const char* sql, const Args&... args) {
    SQLite::Statement query(db, sql);
    kel::sql::bind_all(query, args...);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

QString iso(const QDate& day) {
    return day.toString(Qt::ISODate);
}

}  // namespace

HealthCheck::HealthCheck(DatabaseManager& db_manager) : db_manager_(db_manager) {}

Insights HealthCheck::get_insights() {
    return insights_of(db_manager_.connect());
}

Insights HealthCheck::insights_of(SQLite::Database& db) {
    Insights insights;

    const QDate today = QDate::currentDate();
    const QString today_text = iso(today);
    const QString days_90_ago = iso(today.addDays(-90));
    const QString days_30_ago = iso(today.addDays(-30));
    const QString days_14_ago = iso(today.addDays(-14));

    const QString delivered = QStringLiteral("DELIVERED");
    const QString closed = QStringLiteral("CLOSED");
    const QString cancelled = QStringLiteral("CANCELLED");

    try {
        // Past the expected delivery date and not finished. An empty date is no date.
        insights.overdue_orders =
            count(db,
                  "SELECT COUNT(*) FROM orders WHERE eta_date < ? AND eta_date != '' "
                  "AND status NOT IN (?, ?, ?)",
                  today_text, delivered, closed, cancelled);
        if (insights.overdue_orders > 0) {
            insights.messages.append(QStringLiteral("\u26A0\uFE0F ") +
                                     QString::number(insights.overdue_orders) +
                                     QStringLiteral(" porudžbina kasni"));
        }

        // Early-stage orders at least 90 days old, untouched for at least 30 days.
        insights.stale_orders_90d =
            count(db,
                  "SELECT COUNT(*) FROM orders WHERE created_date <= ? "
                  "AND status IN (?, ?, ?, ?) AND last_activity <= ?",
                  days_90_ago, QStringLiteral("NEW"), QStringLiteral("OPEN"),
                  QStringLiteral("DRAFT"), QStringLiteral("CONFIRMED"), days_30_ago);
        if (insights.stale_orders_90d > 0) {
            insights.messages.append(QStringLiteral("\U0001F4C5 ") +
                                     QString::number(insights.stale_orders_90d) +
                                     QStringLiteral(" porudžbina starije od 90 dana"));
        }

        // Nearly delivered and idle for two weeks: could be closed.
        insights.smart_close_suggestions =
            count(db,
                  "SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?) "
                  "AND fulfillment_percent >= 85.0 AND last_activity <= ?",
                  closed, cancelled, days_14_ago);
        if (insights.smart_close_suggestions > 0) {
            insights.messages.append(QStringLiteral("\u2705 ") +
                                     QString::number(insights.smart_close_suggestions) +
                                     QStringLiteral(" porudžbina predloženo za zatvaranje"));
        }

        insights.orders_without_items =
            count(db,
                  "SELECT COUNT(*) FROM orders WHERE NOT EXISTS "
                  "(SELECT 1 FROM order_items WHERE order_items.order_id = orders.order_id) "
                  "AND status != ?",
                  cancelled);

        insights.low_fulfillment_orders =
            count(db,
                  "SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?, ?) "
                  "AND fulfillment_percent = 0.0 AND EXISTS "
                  "(SELECT 1 FROM order_items WHERE order_items.order_id = orders.order_id)",
                  closed, cancelled, delivered);

        insights.total_open_orders =
            count(db, "SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?)", closed, cancelled);
    } catch (const std::exception& e) {
        kel::log::error(lcHealthCheck, QStringLiteral("Error getting health check insights: ") +
                                           QString::fromUtf8(e.what()));
    }
    return insights;
}
