/*
 * Checks line totals, order totals, fulfillment percentages and amount texts, first on worked
 * examples and then on CSV reference files. For the files, read_vectors checks and splits the
 * rows, number turns fields into doubles, and the computed result is compared with the last
 * column. Computed doubles are compared as text made by shortest. The examples fix the rounding
 * rule: two decimals, with ties judged on the decimal value as written and sent to the even digit.
 */
#include <QFile>
#include <QtTest>

#include "platform/money.h"
#include "platform/text_format.h"
#include "support/test_support.h"

#include <charconv>
#include <optional>

// Lets an optional sum be a column of test data. It has to stand at global scope and before the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Splits one CSV line of the reference files: plain fields and double-quoted fields without
// embedded quotes.
QStringList split_csv_line(const QString& line) {
    QStringList fields;
    QString field;
    // Inside quotes a comma belongs to the field, and the quotes themselves are dropped:
    // 5,"1,234.50" gives the two fields 5 and 1,234.50.
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here, even when empty.
    fields << field;
    return fields;
}

// The rows of a reference file without its header; fails the test when it cannot be read.
QList<QStringList> read_vectors(const QString& name, int columns) {
    QFile file(test_data_path(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // This helper returns a value and cannot use QVERIFY, so it ends the whole program; an
        // unreadable file must not look like a file without rows.
        qFatal("cannot read %s", qPrintable(file.fileName()));
    }
    QList<QStringList> rows;
    file.readLine();  // header
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QStringList fields = split_csv_line(line);
        // The callers index fields by fixed positions, so a row of another width has to stop here.
        if (fields.size() != columns) {
            qFatal("bad row in %s: %s", qPrintable(name), qPrintable(line));
        }
        rows << fields;
    }
    return rows;
}

double number(const QString& text) {
    const std::string digits = text.toStdString();
    double value = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "12x" parses as 12 but stops before the x, and an empty
    // text sets an error. Either one ends the program instead of yielding a wrong reference value.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        qFatal("not a number: %s", qPrintable(text));
    }
    return value;
}

// Doubles compare by their shortest text, so that a last-bit difference shows in the message.
QString shortest(double v) {
    // QCOMPARE on two doubles accepts a small relative difference, while on these texts it is
    // exact.
    return QString::fromStdString(kel::shortest_text(v));
}

}  // namespace

class TestMoney : public QObject {
    Q_OBJECT
  private slots:
    void line_total_examples_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("expected");
        // 3 x 19.99 = 59.97, less 10 % = 53.973, plus 20 % = 64.7676, rounded once at the end to
        // 64.77.
        QTest::newRow("discount and tax on the discounted amount")
            << 3.0 << 19.99 << 10.0 << 20.0 << 64.77;
        QTest::newRow("2.675 goes up to even (doubles give 2.67)")
            << 1.0 << 2.675 << 0.0 << 0.0 << 2.68;
        QTest::newRow("3 x 0.335 is exactly 1.005 (doubles give 1.01)")
            << 3.0 << 0.335 << 0.0 << 0.0 << 1.00;
        QTest::newRow("0.125 goes down to even") << 1.0 << 0.125 << 0.0 << 0.0 << 0.12;
        QTest::newRow("discount only") << 1.0 << 10.0 << 15.0 << 0.0 << 8.5;
        // The discount is not capped: 2 x 10 = 20, and 20 x (1 - 1.5) = -10.
        QTest::newRow("discount above 100 % is negative") << 2.0 << 10.0 << 150.0 << 0.0 << -10.0;
        QTest::newRow("negative price computed as given") << 1.0 << -2.675 << 0.0 << 0.0 << -2.68;
        QTest::newRow("full discount is zero") << 7.0 << 3.33 << 100.0 << 20.0 << 0.0;
    }
    void line_total_examples() {
        QFETCH(double, quantity);
        QFETCH(double, price);
        QFETCH(double, discount);
        QFETCH(double, tax);
        QFETCH(double, expected);
        QCOMPARE(shortest(kel::line_total(quantity, price, discount, tax)), shortest(expected));
    }

    void line_totals_match_the_reference() {
        const auto rows = read_vectors(QStringLiteral("line_totals.csv"), 5);
        // The fixed count keeps a shortened reference file from passing with fewer cases.
        QCOMPARE(rows.size(), 1500);
        for (const QStringList& r : rows) {
            const double got =
                kel::line_total(number(r[0]), number(r[1]), number(r[2]), number(r[3]));
            QVERIFY2(
                shortest(got) == shortest(number(r[4])),
                qPrintable(r.join(QLatin1Char(',')) + QStringLiteral(" got ") + shortest(got)));
        }
    }

    void order_total_examples_data() {
        QTest::addColumn<std::optional<double>>("sum");
        QTest::addColumn<double>("expected");
        // An empty optional stands for a sum over no rows and has to give zero, just like a sum of
        // 0.0.
        QTest::newRow("no lines") << std::optional<double>() << 0.0;
        QTest::newRow("zero sum") << std::optional<double>(0.0) << 0.0;
        QTest::newRow("negative zero sum") << std::optional<double>(-0.0) << 0.0;
        QTest::newRow("0.1 + 0.2") << std::optional<double>(0.1 + 0.2) << 0.3;
        QTest::newRow("2.675 tie to even up") << std::optional<double>(2.675) << 2.68;
        QTest::newRow("1.005 tie to even down") << std::optional<double>(1.005) << 1.00;
    }
    void order_total_examples() {
        QFETCH(std::optional<double>, sum);
        QFETCH(double, expected);
        const double got = kel::order_total_from_sum(sum);
        QCOMPARE(shortest(got), shortest(expected));
        // Since -0.0 == 0.0, the sign bit is looked at directly: a result may carry a sign only
        // where the expected total is below zero, so a sum of -0.0 has to come back as plain zero.
        QVERIFY(!std::signbit(got) || expected < 0);
    }

    void order_totals_match_the_reference() {
        const auto rows = read_vectors(QStringLiteral("order_totals.csv"), 2);
        QCOMPARE(rows.size(), 500);
        for (const QStringList& r : rows) {
            const double got = kel::order_total_from_sum(number(r[0]));
            QVERIFY2(
                shortest(got) == shortest(number(r[1])),
                qPrintable(r.join(QLatin1Char(',')) + QStringLiteral(" got ") + shortest(got)));
        }
    }

    void fulfillment_examples_data() {
        QTest::addColumn<double>("ordered");
        QTest::addColumn<double>("delivered");
        QTest::addColumn<double>("expected");
        QTest::newRow("quantities 3+1, delivered 1+0") << 4.0 << 1.0 << 25.0;
        QTest::newRow("one of three") << 3.0 << 1.0 << 33.33;
        QTest::newRow("two of three") << 3.0 << 2.0 << 66.67;
        // 1 / 800 is 0.125 %, halfway between 0.12 and 0.13, and 2 is the even digit.
        QTest::newRow("exact tie 0.125 to even") << 800.0 << 1.0 << 0.12;
        // Over-delivery is not capped at 100: 3 / 2 gives 150.
        QTest::newRow("more delivered than ordered") << 2.0 << 3.0 << 150.0;
        // An ordered sum of zero or below gives 0 instead of a division, whatever was delivered.
        QTest::newRow("nothing ordered") << 0.0 << 5.0 << 0.0;
        QTest::newRow("negative ordered sum") << -2.0 << 1.0 << 0.0;
    }
    void fulfillment_examples() {
        QFETCH(double, ordered);
        QFETCH(double, delivered);
        QFETCH(double, expected);
        QCOMPARE(shortest(kel::fulfillment_percent(ordered, delivered)), shortest(expected));
    }

    void fulfillment_matches_the_reference() {
        const auto rows = read_vectors(QStringLiteral("fulfillment.csv"), 3);
        QCOMPARE(rows.size(), 500);
        for (const QStringList& r : rows) {
            const double got = kel::fulfillment_percent(number(r[0]), number(r[1]));
            QVERIFY2(
                shortest(got) == shortest(number(r[2])),
                qPrintable(r.join(QLatin1Char(',')) + QStringLiteral(" got ") + shortest(got)));
        }
    }

    void amounts_match_the_reference() {
        const auto rows = read_vectors(QStringLiteral("amounts.csv"), 2);
        QCOMPARE(rows.size(), 500);
        for (const QStringList& r : rows) {
            // The expected amount stays text. One with a thousands comma reaches r[1] whole only
            // if it is quoted in the file; otherwise read_vectors stops on the column count.
            QCOMPARE(kel::format_amount(number(r[0])), r[1]);
        }
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "test_money.moc"
