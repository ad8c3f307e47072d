// The rules of an order's life, and the statement conditions built from them: for every status
// and date, what a statement decides must be what the rule decides.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QtTest>

#include "core/order.h"
#include "core/order_rules.h"
#include "storage/sqlite/sql_rules.h"

// Each comparison feeds the same inputs to a generated SQL expression and to its C++ counterpart,
// then requires equal answers. The values come in as bound parameters and not from table rows, so
// an empty in-memory database is enough and no schema is involved.
class TestOrderRules : public QObject {
    Q_OBJECT
  private slots:
    void statements_agree_with_the_rules() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        const QDate today(2026, 3, 15);
        const std::string today_text = today.toString(Qt::ISODate).toStdString();
        const QList<std::optional<QDate>> dates = {std::nullopt, today.addDays(-1), today,
                                                   today.addDays(1)};
        // The numbered parameters let one bound value serve several expressions: ?2, the status,
        // appears in all four. The checks below read the results by position, so the order here
        // matters: 0 is overdue, 1 the forecast weight, 2 closed, 3 open value.
        SQLite::Statement overdue(
            db, "SELECT " + kel::sql_rules::overdue_condition("?1", "?2", "?3") + ", " +
                    kel::sql_rules::forecast_weight_case("?2") + ", ?2 IN " +
                    kel::sql_rules::status_list(kel::rules::closed_statuses()) + ", ?2 IN " +
                    kel::sql_rules::status_list(kel::rules::open_value_statuses()));
        QStringList statuses = ORDER_STATUSES;
        // A status outside the list must also get the same answer from both sides, which exercises
        // the SQL where no listed status matches.
        statuses << QStringLiteral("UNKNOWN");
        for (const QString& status : statuses) {
            for (const std::optional<QDate>& eta : dates) {
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset. A reset keeps the old bindings, so every parameter is bound again on each
                // pass.
                overdue.reset();
                if (eta) {
                    overdue.bind(1, eta->toString(Qt::ISODate).toStdString());
                } else {
                    // A missing date goes in as empty text, not NULL, so the condition has to
                    // treat '' as no date, just as the rule treats nullopt.
                    overdue.bind(1, std::string());
                }
                overdue.bind(2, status.toStdString());
                overdue.bind(3, today_text);
                QVERIFY(overdue.executeStep());
                const QString where = status + QStringLiteral(" ") +
                                      (eta ? eta->toString(Qt::ISODate) : QStringLiteral("none"));
                QVERIFY2((overdue.getColumn(0).getInt() != 0) ==
                             kel::rules::is_overdue(eta, status, today),
                         qPrintable(where));
                QCOMPARE(overdue.getColumn(1).getDouble(), kel::rules::forecast_weight(status));
                QCOMPARE(overdue.getColumn(2).getInt() != 0, kel::rules::is_closed(status));
                QCOMPARE(overdue.getColumn(3).getInt() != 0,
                         kel::rules::open_value_statuses().contains(status));
            }
        }
    }

    void forecast_share_statement_agrees_with_the_rule() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLite::Statement share(db, "SELECT " + kel::sql_rules::forecast_share("?1", "?2", "?3"));
        for (const QString& status : ORDER_STATUSES) {
            if (kel::rules::is_closed(status)) {
                continue;  // a closed order's share is left out by the statements' own filter
            }
            // The two cases take different paths: with no probability the status decides the
            // weight, with 35 the order's own figure does.
            for (const std::optional<double>& probability :
                 {std::optional<double>(), std::optional<double>(35.0)}) {
                share.reset();
                share.bind(1, 1000.0);
                if (probability) {
                    share.bind(2, *probability);
                } else {
                    // Binding an index without a value binds NULL, the statement's form of no
                    // probability.
                    share.bind(2);
                }
                share.bind(3, status.toStdString());
                QVERIFY(share.executeStep());
                QCOMPARE(share.getColumn(0).getDouble(),
                         kel::rules::forecast_share(1000.0, probability, status));
            }
        }
    }

    // For 1000, NEW alone gives 200, a weight of 20 %, while an own probability of 50 gives 500. A
    // closed status outranks both: DELIVERED gives 0 even at 90.
    void forecast_share_prefers_the_orders_own_probability() {
        QCOMPARE(kel::rules::forecast_share(1000.0, std::nullopt, "NEW"), 200.0);
        QCOMPARE(kel::rules::forecast_share(1000.0, std::nullopt, "READY"), 950.0);
        QCOMPARE(kel::rules::forecast_share(1000.0, 50.0, "NEW"), 500.0);
        QCOMPARE(kel::rules::forecast_share(1000.0, std::nullopt, "DRAFT"), 0.0);
        QCOMPARE(kel::rules::forecast_share(1000.0, 90.0, "DELIVERED"), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestOrderRules)
#include "test_order_rules.moc"
