/*
 * Runs texts through the ISO date and date-time parsers and checks that seeding makes the shared
 * random engine repeat itself. Qt Test calls iso_dates once for every row that iso_dates_data
 * adds, and both parsers get the same text. An invalid QDate or QDateTime in a row means that the
 * parser must return no value, so accepted and refused texts share one table.
 */
#include <QtTest>

#include "platform/iso_date.h"
#include "platform/random.h"

class TestIsoDate : public QObject {
    Q_OBJECT
  private slots:
    void iso_dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDateTime>("date_time");
        const QDate day(2025, 3, 7);
        const auto at = [&day](int h, int m, int s, int ms) {
            return QDateTime(day, QTime(h, m, s, ms), Qt::UTC);
        };
        QTest::newRow("date") << "2025-03-07" << day << at(0, 0, 0, 0);
        QTest::newRow("database timestamp") << "2025-03-07 13:05:09" << day << at(13, 5, 9, 0);
        QTest::newRow("T separator") << "2025-03-07T13:05:09" << day << at(13, 5, 9, 0);
        // Digits past the milliseconds are cut: .123456 is expected as 123 ms.
        QTest::newRow("fractional seconds")
            << "2025-03-07 13:05:09.123456" << day << at(13, 5, 9, 123);
        QTest::newRow("minutes only") << "2025-03-07T13:05" << day << at(13, 5, 0, 0);
        QTest::newRow("day first") << "07.03.2025" << QDate() << QDateTime();
        QTest::newRow("no such day") << "2025-02-30" << QDate() << QDateTime();
        QTest::newRow("no such hour") << "2025-03-07 25:00:00" << QDate() << QDateTime();
        QTest::newRow("trailing text") << "2025-03-07x" << QDate() << QDateTime();
        QTest::newRow("trailing line break") << "2025-03-07\n" << QDate() << QDateTime();
        QTest::newRow("time with line break") << "2025-03-07 13:05\n" << QDate() << QDateTime();
        QTest::newRow("empty") << "" << QDate() << QDateTime();
    }
    void iso_dates() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QDateTime, date_time);
        const auto parsed_date = kel::parse_iso_date(text);
        const auto parsed_date_time = kel::parse_iso_datetime(text);
        QCOMPARE(parsed_date.has_value(), date.isValid());
        QCOMPARE(parsed_date_time.has_value(), date_time.isValid());
        // Both optionals hold a value here, because a failed QCOMPARE above leaves the method
        // before they are dereferenced.
        if (date.isValid()) {
            QCOMPARE(*parsed_date, date);
            QCOMPARE(*parsed_date_time, date_time);
            // QDateTime equality compares instants, so 14:05 at UTC+1 would equal 13:05 UTC. The
            // first 19 characters, up to the seconds, also pin the clock time as written.
            QCOMPARE(parsed_date_time->toString(Qt::ISODateWithMs).left(19),
                     date_time.toString(Qt::ISODateWithMs).left(19));
        }
    }

    void random_source_repeats_after_seeding() {
        kel::seed_random(42);
        const auto first = kel::random_engine()();
        const auto second = kel::random_engine()();
        kel::seed_random(42);
        QCOMPARE(kel::random_engine()(), first);
        QCOMPARE(kel::random_engine()(), second);
        // An engine stuck on one value would pass both comparisons above.
        QVERIFY(first != second);
    }
};

QTEST_GUILESS_MAIN(TestIsoDate)
#include "test_iso_date.moc"
