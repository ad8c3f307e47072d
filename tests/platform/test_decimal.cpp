/*
 * Checks decimal arithmetic whose results are limited to 28 significant digits, and the
 * conversions between such numbers, text and doubles. Values enter as text, so the operands are
 * exact and rounding happens in the tested operation. Rounding to a fixed number of places, the
 * accepted range of exponents and the errors for bad input are tested separately. The last test
 * joins the parts: a line total computed from doubles depends on the 28-digit limit.
 */
#include <QtTest>

#include "platform/decimal.h"
#include "platform/money.h"
#include "platform/text_format.h"

namespace {
// Reading text does not round it, so operands of 29 digits reach the arithmetic whole. Text that
// is not a number, or lies out of range, throws std::invalid_argument.
Decimal dec(const char* text) {
    return Decimal::from_string(text);
}
}  // namespace

class TestDecimal : public QObject {
    Q_OBJECT
  private slots:
    // Every result is cut to 28 significant digits, an exact tie going to the even neighbour.
    // Expected values come from an independent decimal calculator at precision 28.
    void arithmetic_rounds_to_28_digits_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QChar>("op");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::newRow("17-digit integers")
            << "12345678901234567" << QChar('*') << "98765432109876543"
            << "1.219326311370217861743636654E+33";
        QTest::newRow("17-digit fractions")
            << "1.2345678901234567" << QChar('*') << "9.8765432109876543"
            << "12.19326311370217861743636654";
        // Multiplying by 1 leaves the value alone and forces the cut. Of the 29 digits the final 5
        // is dropped, an exact tie, and the 8 before it is even and stays.
        QTest::newRow("tie stays on even 8") << "12345678901234567890123456785" << QChar('*') << "1"
                                             << "1.234567890123456789012345678E+28";
        QTest::newRow("tie on odd 7 goes up")
            << "12345678901234567890123456775" << QChar('*') << "1"
            << "1.234567890123456789012345678E+28";
        // The dropped 5 is a tie and the 9 before it is odd, so the number goes up. The carry runs
        // through all 28 nines and yields a 29-digit number, which has to be shortened again to
        // 1E+29.
        QTest::newRow("carry past 28 digits")
            << "99999999999999999999999999995" << QChar('*') << "1"
            << "1.000000000000000000000000000E+29";
        // 1E+27 already fills 28 digits when written out, so the added half lies just past the
        // last place and is a tie. The last digit 0 is even, and the sum stays as it was.
        QTest::newRow("sum tie to even") << "1E+27" << QChar('+') << "0.5"
                                         << "1000000000000000000000000000";
        QTest::newRow("sum tie to even up") << "1000000000000000000000000001" << QChar('+') << "0.5"
                                            << "1000000000000000000000000002";
        // The result has 27 nines and one decimal, exactly 28 digits, so nothing is rounded
        // although the same operands lose the half when added.
        QTest::newRow("difference fits") << "1E+27" << QChar('-') << "0.5"
                                         << "999999999999999999999999999.5";
        QTest::newRow("one third") << "1" << QChar('/') << "3"
                                   << "0.3333333333333333333333333333";
        QTest::newRow("two thirds rounds up") << "2" << QChar('/') << "3"
                                              << "0.6666666666666666666666666667";
        QTest::newRow("negative quotient") << "-1" << QChar('/') << "7"
                                           << "-0.1428571428571428571428571429";
        QTest::newRow("percent is exact") << "19.99" << QChar('/') << "100"
                                          << "0.1999";
        QTest::newRow("exact small product") << "3" << QChar('*') << "19.99"
                                             << "59.97";
        // The exact sum would need 81 digits. The small operand lies far below the last place kept
        // and leaves no trace.
        QTest::newRow("tiny plus huge") << "1E+40" << QChar('+') << "1E-40"
                                        << "1E+40";
    }
    void arithmetic_rounds_to_28_digits() {
        QFETCH(QString, a);
        QFETCH(QChar, op);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        const Decimal x = dec(qPrintable(a));
        const Decimal y = dec(qPrintable(b));
        Decimal result;
        switch (op.toLatin1()) {
            case '+':
                result = x + y;
                break;
            case '-':
                result = x - y;
                break;
            case '*':
                result = x * y;
                break;
            default:
                result = x / y;
                break;
        }
        // This comparison is by value: a result with another exponent but the same value passes.
        // The digit count is therefore checked separately.
        QVERIFY2(result == dec(qPrintable(expected)), result.to_string().c_str());
        // For base 10, mpz_sizeinbase may report one digit more than there are, so 29 is allowed
        // for a coefficient of 28 digits.
        QVERIFY(mpz_sizeinbase(result.coefficient().get_mpz_t(), 10) <= 29);
    }

    // Ties go to the even last digit: 2.675 lies between 2.67 and 2.68 and becomes 2.68, while
    // 1.005 becomes 1.00. Such ties exist only because the values are read as decimal text; the
    // double nearest to 2.675 is slightly below it.
    void quantize_ties_to_even_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2.675 up") << "2.675"
                                  << "2.68";
        QTest::newRow("1.005 down") << "1.005"
                                    << "1.00";
        QTest::newRow("0.125 down") << "0.125"
                                    << "0.12";
        QTest::newRow("0.135 up") << "0.135"
                                  << "0.14";
        QTest::newRow("negative tie") << "-2.675"
                                      << "-2.68";
        QTest::newRow("not a tie") << "64.7676"
                                   << "64.77";
        QTest::newRow("carry into thousands") << "999.995"
                                              << "1000.00";
        QTest::newRow("whole number gains places") << "12E+3"
                                                   << "12000.00";
    }
    void quantize_ties_to_even() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const Decimal q = dec(qPrintable(value)).quantize(2);
        // The text is compared because == would also accept 1 for 1.00. Together with the exponent
        // of -2 this shows that trailing zeros are kept.
        QCOMPARE(QString::fromStdString(q.to_string()), expected);
        QCOMPARE(q.exponent(), -2L);
    }

    // A double is taken at its shortest text that reads back the same, not at its exact binary
    // value, so 19.99 becomes precisely 19.99. Infinity and NaN have no decimal value and throw.
    void converts_through_the_shortest_text() {
        QCOMPARE(Decimal::from_double(19.99).to_string(), std::string("19.99"));
        QCOMPARE(Decimal::from_double(0.1 + 0.2).to_string(), std::string("0.30000000000000004"));
        QCOMPARE(Decimal::from_double(1.0), Decimal(1));
        QCOMPARE(Decimal::from_double(-0.5).to_string(), std::string("-0.5"));
        QCOMPARE(Decimal::from_double(1e22), dec("1E+22"));
        QCOMPARE(Decimal::from_double(5e-324), dec("5E-324"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 Decimal::from_double(std::numeric_limits<double>::infinity()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Decimal::from_double(std::nan("")));
    }

    void back_to_double_is_correctly_rounded() {
        QCOMPARE(dec("0.30000000000000004").to_double(), 0.1 + 0.2);
        QCOMPARE(dec("2.68").to_double(), 2.68);
        QCOMPARE(dec("-64.77").to_double(), -64.77);
        // Halfway between two doubles (2^53 + 1) goes to the even one.
        QCOMPARE(dec("9007199254740993").to_double(), 9007199254740992.0);
        QCOMPARE(dec("1.219326311370217861743636654E+33").to_double(),
                 1.219326311370217861743636654e33);
        // A value too large for a double becomes infinity and does not throw, unlike the
        // conversion in the other direction.
        QCOMPARE(dec("1E+400").to_double(), std::numeric_limits<double>::infinity());
    }

    // The first list is refused for its form, including a leading space, a decimal comma and the
    // words nan and inf. The second is well-formed but out of range.
    void bad_text_and_division_by_zero_fail() {
        for (const char* text : {"", "-", "1.2.3", "abc", "1e", "12,5", " 1", "nan", "inf"}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dec(text));
        }
        // Digits too far from the point to write out; an exponent at the end of the range
        // with fraction digits taken off.
        for (const char* text : {"5.030000E70000004", "1E1001", "1E-1001", "0.5E1002",
                                 "1.5E-9223372036854775808", "1E9223372036854775807"}) {
            // The limit of 1000 applies after the fraction digits are moved into the exponent:
            // 0.5E1002 is 5E1001 and fails, while 0.5E1001 is 5E1000 and passes. In
            // 1.5E-9223372036854775808 that step would go below the smallest 64-bit integer.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dec(text));
        }
        // The text is written out in full: a 1 followed by 1000 zeros, hence 1001 characters.
        QCOMPARE(dec("1E1000").to_string().size(), std::size_t{1001});
        QCOMPARE(dec("0.5E1001"), dec("5E1000"));
        QCOMPARE(dec("1E-1000").exponent(), -1000L);
        // A default-constructed Decimal is zero. Dividing by it throws std::domain_error, a
        // different type from the one for bad text.
        QVERIFY_THROWS_EXCEPTION(std::domain_error, Decimal(1) / Decimal());
    }

    // Equal values may have different coefficients and exponents, such as 150 with -2 and 15 with
    // -1. Zero equals zero whatever its exponent.
    void comparisons_ignore_the_exponent() {
        QVERIFY(dec("1.50") == dec("1.5"));
        QVERIFY(dec("-2") < dec("-1.99"));
        QVERIFY(dec("0.001") > Decimal());
        QVERIFY(dec("0E+5") == Decimal());
    }

    // The 28-digit cut decides this line total: the exact product 0.1349999...99865 becomes
    // 0.135 at 28 digits, a tie that goes to 0.14 (the exact value would give 0.13).
    void line_total_follows_the_28_digit_cut() {
        // The exact product has 33 significant digits. The five beyond the limit are 99865, more
        // than half a unit, so the cut rounds up and the carry runs through the nines to 0.135.
        // Rounding to two places then meets a tie after an odd 3.
        QCOMPARE(kel::shortest_text(
                     kel::line_total(5000000000000005.0, 2.6999999999999973e-17, 0.0, 0.0)),
                 std::string("0.14"));
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "test_decimal.moc"
