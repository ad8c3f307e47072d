/*
 * Checks how doubles are rounded and turned into text: two-decimal rounding, grouped amounts,
 * percentages, one-decimal numbers and the shortest exact form. Two tables drive the rounding and
 * the amounts, and the other methods check fixed values directly. Rounding here works on the
 * binary value of the double, whereas the line and order totals in test_money.cpp round the
 * decimal value, so the same 2.675 has different expected results.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "platform/text_format.h"

class TestTextFormat : public QObject {
    Q_OBJECT
  private slots:
    // Nearest multiple of 0.01 to the exact binary value; only exact binary ties go to even.
    void round2_follows_the_binary_value_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("exact tie 0.125 to even") << 0.125 << 0.12;
        QTest::newRow("exact tie 0.375 to even") << 0.375 << 0.38;
        // The nearest double to 2.675 is about 2.67499999999999982, which is no tie and goes down
        // to 2.67.
        QTest::newRow("2.675 is below the tie in binary") << 2.675 << 2.67;
        QTest::newRow("1.005 is below the tie in binary") << 1.005 << 1.0;
        QTest::newRow("one third of 100") << 100.0 / 3.0 << 33.33;
        QTest::newRow("negative exact tie") << -0.125 << -0.12;
        // Neighbouring doubles near 1e20 lie 16384 apart, so there are no cents to round and the
        // value must come back as it is.
        QTest::newRow("large value unchanged") << 1e20 << 1e20;
    }
    void round2_follows_the_binary_value() {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(kel::shortest_text(kel::round2(value)), kel::shortest_text(expected));
    }

    void amounts_group_thousands_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("negative zero") << -0.0 << "0.00";
        // The sign has to be judged after rounding, or this would read "-0.00".
        QTest::newRow("tiny negative rounds to zero") << -0.004 << "0.00";
        QTest::newRow("below a thousand") << 999.99 << "999.99";
        // Grouping has to follow rounding: the value has three digits before the point, its
        // rounded form has four and needs a comma.
        QTest::newRow("rounds up into the thousands") << 999.995 << "1,000.00";
        QTest::newRow("millions") << 1234567.891 << "1,234,567.89";
        QTest::newRow("negative") << -90834.0188719811 << "-90,834.02";
        QTest::newRow("negative rounds into the thousands") << -999.999 << "-1,000.00";
        QTest::newRow("exact binary tie to even") << 0.125 << "0.12";
        QTest::newRow("huge") << 1e21 << "1,000,000,000,000,000,000,000.00";
    }
    void amounts_group_thousands() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(kel::format_amount(value), expected);
    }

    void percent_and_one_decimal() {
        QCOMPARE(kel::format_percent(87.5), QStringLiteral("87.5%"));
        QCOMPARE(kel::format_percent(100.0), QStringLiteral("100.0%"));
        QCOMPARE(kel::format_percent(33.33), QStringLiteral("33.3%"));
        QCOMPARE(kel::format_percent(66.67), QStringLiteral("66.7%"));
        // 0.25 is exact in binary, so this is a true tie and goes to the even digit 2.
        QCOMPARE(kel::format_one_decimal(0.25), QStringLiteral("0.2"));
        QCOMPARE(kel::format_one_decimal(-0.01), QStringLiteral("0.0"));
        // Unlike format_amount, this form has no thousands comma.
        QCOMPARE(kel::format_one_decimal(1234.56), QStringLiteral("1234.6"));
    }

    // A sum past the range of doubles reads as the overflow mark, never "inf" or "nan"; key
    // figures fit only below 10^15, where a double still holds every cent.
    void overflow_shows_the_mark() {
        const double inf = std::numeric_limits<double>::infinity();
        for (const double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
            QCOMPARE(kel::format_amount(v), QStringLiteral("######"));
            QVERIFY(!kel::amount_fits(v));
        }
        // The limit applies to the magnitude and excludes 10^15 itself, so large negative values
        // are refused as well.
        QVERIFY(kel::amount_fits(999999999999999.0));
        QVERIFY(kel::amount_fits(-12.5));
        QVERIFY(!kel::amount_fits(1e15));
        QVERIFY(!kel::amount_fits(-1e308));
        // 1e308 has 309 digits before the point; these take (309 - 1) / 3 = 102 commas, and ".00"
        // adds 3 characters.
        QCOMPARE(kel::format_amount(1e308).size(), 309 + 102 + 3);
    }

    void shortest_text_round_trips() {
        QCOMPARE(kel::shortest_text(0.1), std::string("0.1"));
        QCOMPARE(kel::shortest_text(50.0), std::string("50"));
        QCOMPARE(kel::shortest_text(1234.5), std::string("1234.5"));
        // The sum is one step above the double nearest to 0.3, so it needs all 17 digits to read
        // back as the same value.
        QCOMPARE(kel::shortest_text(0.1 + 0.2), std::string("0.30000000000000004"));
        QCOMPARE(kel::shortest_text(-2.5), std::string("-2.5"));
    }
};

QTEST_GUILESS_MAIN(TestTextFormat)
#include "test_text_format.moc"
