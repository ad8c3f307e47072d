/*
 * Checks the counts and messages that HealthCheck draws from the orders of a book. A test fills a
 * temporary book with store(), reads it back through insights_of() in a session of its own, and
 * compares the six numbers that counts() puts in a fixed order. store() commits before that
 * session opens. The dates are written relative to today, so the day limits of 90, 30 and 14 hold
 * whenever the tests run.
 */
#include <QDate>
#include <QtTest>

#include "core/health_check.h"
#include "storage/dashboard_figures.h"
#include "storage/read_session.h"
#include "support/test_support.h"

namespace {

// Gives text such as 2025-02-28 for days_ago(1) on 2025-03-01; days_ago(0) is today.
QString days_ago(int days) {
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate);
}

// The data rows fill this by position, so the order of the fields matters. An unset created_date
// becomes yesterday and an unset last_activity today, while an unset eta_date is passed on unset.
struct OrderRow {
    QString status;
    std::optional<QString> created_date;
    std::optional<QString> eta_date;
    std::optional<QString> last_activity;
    double fulfillment = 0.0;
    int lines = 0;
};

void store(TempBook& db, const std::vector<OrderRow>& orders) {
    if (db.scalar("SELECT COUNT(*) FROM customers WHERE customer_id = 1") == 0) {
        db.execute("INSERT INTO customers (customer_id, company_name) VALUES (1, 'Acme')");
    }
    // Numbering goes on from the orders already stored: after five of them the next is
    // SO-2025-000006.
    int number = static_cast<int>(scalar(db, "SELECT COUNT(*) FROM orders"));
    for (const OrderRow& order : orders) {
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status, eta_date, "
            "last_activity, fulfillment_percent) VALUES (?, ?, 1, ?, ?, ?, ?)",
            QStringLiteral("SO-2025-%1").arg(++number, 6, 10, QLatin1Char('0')),
            order.created_date.value_or(days_ago(1)), order.status, order.eta_date,
            order.last_activity.value_or(days_ago(0)), order.fulfillment);
        // Takes the highest id as that of the order just inserted, which holds while ids rise and
        // nothing else adds orders.
        const long long id = db.scalar("SELECT MAX(order_id) FROM orders");
        for (int i = 0; i < order.lines; ++i) {
            db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (?, 'x', 1.0)",
                       id);
        }
    }
    db.commit();
}

// The insights as the window gathers them: counted through a reader session of the book.
Insights insights_of(TempBook& db) {
    // The lambda refers to this local session, so gather() must call it before returning.
    const std::unique_ptr<kel::storage::ReadSession> session = db.book().open_session(false);
    return HealthCheck::gather([&session](Insights& insights) {
        session->figures().count_insights(QDate::currentDate(), insights);
    });
}

// The expected lists follow this order, so {1, 0, 0, 0, 1, 1} means overdue, low in fulfilment and
// open.
QList<long long> counts(const Insights& insights) {
    return {insights.overdue_orders,          insights.stale_orders_90d,
            insights.smart_close_suggestions, insights.orders_without_items,
            insights.low_fulfillment_orders,  insights.total_open_orders};
}

const QString kOverdue = QStringLiteral("\u26A0\uFE0F %1 porudžbina kasni");
const QString kStale = QStringLiteral("\U0001F4C5 %1 porudžbina starije od 90 dana");
const QString kClose = QStringLiteral("\u2705 %1 porudžbina predloženo za zatvaranje");

}  // namespace

// Lets an OrderRow travel through a QVariant, as addColumn and QFETCH need.
Q_DECLARE_METATYPE(OrderRow)

class TestHealthCheck : public QObject {
    Q_OBJECT
  private slots:
    void empty_database() {
        TempDb temp;
        const Insights insights = insights_of(temp);
        QCOMPARE(counts(insights), (QList<long long>{0, 0, 0, 0, 0, 0}));
        QVERIFY(insights.messages.isEmpty());
    }

    // Each row: one order (one line unless said otherwise), and the six counts it yields.
    void single_order_data() {
        QTest::addColumn<OrderRow>("order");
        QTest::addColumn<QList<long long>>("expected");
        using L = QList<long long>;
        const auto none = std::nullopt;

        // The limit is strict: an ETA of today is in time. With one line and 0.0 fulfilled the
        // order still counts as low.
        QTest::newRow("eta today is not overdue")
            << OrderRow{"OPEN", none, days_ago(0), none, 0.0, 1} << L{0, 0, 0, 0, 1, 1};
        QTest::newRow("eta yesterday is overdue")
            << OrderRow{"NEW", none, days_ago(1), none, 0.0, 1} << L{1, 0, 0, 0, 1, 1};
        QTest::newRow("overdue but delivered")
            << OrderRow{"DELIVERED", none, days_ago(1), none, 50.0, 1} << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("overdue but closed")
            << OrderRow{"CLOSED", none, days_ago(1), none, 50.0, 1} << L{0, 0, 0, 0, 0, 0};
        QTest::newRow("no eta") << OrderRow{"OPEN", none, none, none, 10.0, 1}
                                << L{0, 0, 0, 0, 0, 1};
        // An empty text sorts before any date, so comparing it with today alone would make the
        // order overdue.
        QTest::newRow("empty eta text")
            << OrderRow{"OPEN", none, QString(""), none, 10.0, 1} << L{0, 0, 0, 0, 0, 1};
        // Both limits are inclusive and both are needed; the next two rows miss one of them by a
        // day.
        QTest::newRow("stale at exactly 90 and 30 days")
            << OrderRow{"OPEN", days_ago(90), none, days_ago(30), 10.0, 1} << L{0, 1, 0, 0, 0, 1};
        QTest::newRow("created 89 days ago")
            << OrderRow{"OPEN", days_ago(89), none, days_ago(30), 10.0, 1} << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("active 29 days ago")
            << OrderRow{"DRAFT", days_ago(200), none, days_ago(29), 10.0, 1} << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("old confirmed is stale")
            << OrderRow{"CONFIRMED", days_ago(400), none, days_ago(100), 10.0, 1}
            << L{0, 1, 0, 0, 0, 1};
        QTest::newRow("old in progress is never stale")
            << OrderRow{"IN_PROGRESS", days_ago(400), none, days_ago(100), 10.0, 1}
            << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("old ready is never stale")
            << OrderRow{"READY", days_ago(400), none, days_ago(100), 10.0, 1}
            << L{0, 0, 0, 0, 0, 1};
        // Suggested for closing from 85 percent and 14 idle days on; 84.99 and 13 days each fail
        // alone.
        QTest::newRow("85.0 and idle 14 days")
            << OrderRow{"IN_PROGRESS", none, none, days_ago(14), 85.0, 1} << L{0, 0, 1, 0, 0, 1};
        QTest::newRow("84.99") << OrderRow{"IN_PROGRESS", none, none, days_ago(14), 84.99, 1}
                               << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("idle 13 days")
            << OrderRow{"IN_PROGRESS", none, none, days_ago(13), 100.0, 1} << L{0, 0, 0, 0, 0, 1};
        QTest::newRow("delivered suggestion")
            << OrderRow{"DELIVERED", none, none, days_ago(20), 100.0, 1} << L{0, 0, 1, 0, 0, 1};
        QTest::newRow("closed never suggested")
            << OrderRow{"CLOSED", none, none, days_ago(20), 100.0, 1} << L{0, 0, 0, 0, 0, 0};
        // CLOSED is not open, yet it is still checked for lines; CANCELLED is left out of both.
        QTest::newRow("closed without lines")
            << OrderRow{"CLOSED", none, none, none, 0.0, 0} << L{0, 0, 0, 1, 0, 0};
        QTest::newRow("cancelled without lines")
            << OrderRow{"CANCELLED", none, none, none, 0.0, 0} << L{0, 0, 0, 0, 0, 0};
        QTest::newRow("draft with lines, nothing delivered")
            << OrderRow{"DRAFT", none, none, none, 0.0, 2} << L{0, 0, 0, 0, 1, 1};
        // Without lines the order counts as having no items, not as low in fulfilment.
        QTest::newRow("draft without lines")
            << OrderRow{"DRAFT", none, none, none, 0.0, 0} << L{0, 0, 0, 1, 0, 1};
        QTest::newRow("delivered at 0 is not low")
            << OrderRow{"DELIVERED", none, none, none, 0.0, 1} << L{0, 0, 0, 0, 0, 1};
    }

    void single_order() {
        QFETCH(OrderRow, order);
        QFETCH(QList<long long>, expected);
        if (order.eta_date && order.eta_date->isEmpty() && test_backend() == Backend::Server) {
            QSKIP("the server's date column holds no empty text");
        }
        TempDb temp;
        store(temp, {order});
        QCOMPARE(counts(insights_of(temp)), expected);
    }

    void messages_in_order() {
        TempDb temp;
        std::vector<OrderRow> orders;
        for (int i = 0; i < 5; ++i) {
            orders.push_back({"OPEN", std::nullopt, days_ago(3), std::nullopt, 10.0, 1});
        }
        store(temp, orders);
        QCOMPARE(insights_of(temp).messages, QStringList{kOverdue.arg(5)});

        // The draft is 120 days old, idle for 60 and 90 percent fulfilled, so it adds to both new
        // messages. The confirmed order was created yesterday by default and adds to closing
        // alone: one stale, two to close.
        store(temp, {{"DRAFT", days_ago(120), std::nullopt, days_ago(60), 90.0, 1},
                     {"CONFIRMED", std::nullopt, std::nullopt, days_ago(60), 90.0, 1}});
        const Insights insights = insights_of(temp);
        QCOMPARE(insights.messages, (QStringList{kOverdue.arg(5), kStale.arg(1), kClose.arg(2)}));
        // Warning sign, variation selector and space are three UTF-16 units, so left(3) takes them
        // whole.
        QCOMPARE(insights.messages[0].left(3), QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F "));
        QVERIFY(!temp.in_transaction());
    }

    void failing_query_keeps_what_was_counted() {
        TempDb temp;
        store(temp, {{"OPEN", days_ago(100), days_ago(5), days_ago(40), 90.0, 1}});
        // The third count reads this column; the first two do not.
        temp.exec("ALTER TABLE orders RENAME COLUMN fulfillment_percent TO delivered_share");
        // Must be set before the call; the test also fails if this message does not come.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Error getting health check insights: .*"
                                                "fulfillment_percent"));
        const Insights insights = insights_of(temp);
        // The order is open, 90 percent fulfilled and idle for 40 days, yet the third count and
        // those after it stay 0: the first failure ends the counting.
        QCOMPARE(counts(insights), (QList<long long>{1, 1, 0, 0, 0, 0}));
        QCOMPARE(insights.messages, (QStringList{kOverdue.arg(1), kStale.arg(1)}));
    }
};

QTEST_GUILESS_MAIN(TestHealthCheck)
#include "test_health_check.moc"
