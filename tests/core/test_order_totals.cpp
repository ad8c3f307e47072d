#include <QFile>
#include <QtTest>
#include <vector>

#include "documents/order_totals.h"
#include "platform/money.h"
#include "support/test_support.h"

namespace QTest {
template <>
char* toString(const Decimal& value) {
    return qstrdup(value.to_string().c_str());
}
}  // namespace QTest

namespace {

Decimal dec(const char* text) {
    return Decimal::from_string(text);
}

kel::TotalsLine line(double quantity, double price, double discount, double tax) {
    return {quantity, price, discount, tax, kel::line_total(quantity, price, discount, tax)};
}

// The stored order total the way the data store makes it: the lines' totals summed in
// doubles, then brought to cents.
double stored_total(const std::vector<kel::TotalsLine>& lines) {
    double sum = 0.0;
    for (const kel::TotalsLine& l : lines) {
        sum += l.total;
    }
    return kel::order_total_from_sum(lines.empty() ? std::nullopt : std::optional<double>(sum));
}

// Every invariant the confirmation's totals block promises.
void check_block(const std::vector<kel::TotalsLine>& lines, double stored,
                 const kel::OrderTotals& totals) {
    QCOMPARE(totals.gross, Decimal::from_double(stored));
    QCOMPARE(totals.net + totals.tax + totals.rounding, totals.gross);
    Decimal net;
    Decimal tax;
    Decimal lines_gross;
    for (const kel::TotalsLine& l : lines) {
        lines_gross += Decimal::from_double(l.total);
    }
    QCOMPARE(totals.rounding, totals.gross - lines_gross);
    for (std::size_t i = 0; i < totals.rates.size(); ++i) {
        const kel::TaxRateTotals& rate = totals.rates[i];
        if (i > 0) {
            QVERIFY(totals.rates[i - 1].rate < rate.rate);
        }
        QCOMPARE(rate.net + rate.tax, rate.gross);
        QCOMPARE(rate.net, rate.net.quantize(2));
        QCOMPARE(rate.tax, rate.tax.quantize(2));
        // The lines of this rate: the net is their exact net to the cent, and the tax strays
        // from rate x net by no more than the lines' own rounding (half a cent each) and the
        // net's (half a cent).
        Decimal exact_net;
        Decimal gross;
        int count = 0;
        for (const kel::TotalsLine& l : lines) {
            if (Decimal::from_double(l.tax_percent) == rate.rate) {
                exact_net += kel::line_net(l);
                gross += Decimal::from_double(l.total);
                ++count;
            }
        }
        QVERIFY(count > 0);
        QCOMPARE(rate.net, exact_net.quantize(2));
        QCOMPARE(rate.gross, gross);
        Decimal stray = rate.tax - rate.net * rate.rate / Decimal(100);
        if (stray.sign() < 0) {
            stray = -stray;
        }
        const Decimal bound = Decimal(count + 1) * dec("0.005") * (Decimal(1) + rate.rate / 100);
        QVERIFY2(stray <= bound, qPrintable(QString::fromStdString(stray.to_string())));
        net += rate.net;
        tax += rate.tax;
    }
    QCOMPARE(totals.net, net);
    QCOMPARE(totals.tax, tax);
}

}  // namespace

class TestOrderTotals : public QObject {
    Q_OBJECT

  private slots:
    // Orders made of the reference line vectors, five lines each, stored totals as the data
    // store keeps them.
    void reference_orders() {
        QFile file(test_data_path(QStringLiteral("line_totals.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        file.readLine();
        std::vector<kel::TotalsLine> all;
        while (!file.atEnd()) {
            const QStringList f = QString::fromUtf8(file.readLine()).trimmed().split(',');
            if (f.size() == 5) {
                all.push_back({f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(),
                               f[4].toDouble()});
            }
        }
        QCOMPARE(all.size(), std::size_t(1500));
        int rounded_in_tax = 0;
        for (std::size_t first = 0; first < all.size(); first += 5) {
            const std::vector<kel::TotalsLine> lines(all.begin() + first, all.begin() + first + 5);
            const double stored = stored_total(lines);
            const kel::OrderTotals totals = kel::compute_order_totals(lines, stored);
            check_block(lines, stored, totals);
            QVERIFY(totals.rounding.is_zero());
            for (const kel::TaxRateTotals& rate : totals.rates) {
                if (rate.tax != (rate.net * rate.rate / Decimal(100)).quantize(2)) {
                    ++rounded_in_tax;
                }
            }
        }
        // The vectors do contain orders whose per-line rounding shows in the tax.
        QVERIFY(rounded_in_tax > 0);
    }

    void per_line_rounding_lands_in_the_tax() {
        // Each line: 0.105 net, 0.126 gross -> 0.13 stored. Net 0.315 -> 0.32 (tie to even),
        // gross 0.39, so the tax is 0.07 where 20 % of the net alone would give 0.06.
        const std::vector<kel::TotalsLine> lines(3, line(1, 0.105, 0, 20));
        QCOMPARE(lines[0].total, 0.13);
        const kel::OrderTotals totals = kel::compute_order_totals(lines, stored_total(lines));
        QCOMPARE(totals.net, dec("0.32"));
        QCOMPARE(totals.tax, dec("0.07"));
        QCOMPARE(totals.gross, dec("0.39"));
        check_block(lines, stored_total(lines), totals);
    }

    void groups_by_rate_lowest_first() {
        const std::vector<kel::TotalsLine> lines = {line(3, 19.99, 10, 20), line(2, 5.5, 0, 10),
                                                    line(1, 100, 0, 20.0),  line(4, 0.335, 0, 0),
                                                    line(1, 7.25, 50, 10),  line(10, 1.01, 0, 8.5)};
        const double stored = stored_total(lines);
        const kel::OrderTotals totals = kel::compute_order_totals(lines, stored);
        QCOMPARE(totals.rates.size(), std::size_t(4));
        QCOMPARE(totals.rates[0].rate, dec("0"));
        QCOMPARE(totals.rates[1].rate, dec("8.5"));
        QCOMPARE(totals.rates[2].rate, dec("10"));
        QCOMPARE(totals.rates[3].rate, dec("20"));
        // 20 %: 53.973 + 100 net -> 153.97; gross 64.77 + 120.00.
        QCOMPARE(totals.rates[3].net, dec("153.97"));
        QCOMPARE(totals.rates[3].gross, dec("184.77"));
        QCOMPARE(totals.rates[3].tax, dec("30.80"));
        // 10 %: 11 + 3.625 net -> 14.62 (tie to even); gross 12.10 + 3.99 (3.9875).
        QCOMPARE(totals.rates[2].net, dec("14.62"));
        QCOMPARE(totals.rates[2].gross, dec("16.09"));
        QCOMPARE(totals.rates[0].tax, dec("0"));
        check_block(lines, stored, totals);
    }

    // A stored total that disagrees with its lines still prints as the gross; the difference
    // shows as rounding, and the rates stay those of the lines.
    void stored_total_rules_the_gross() {
        const std::vector<kel::TotalsLine> lines = {line(1, 10, 0, 20), line(1, 0.05, 0, 0)};
        const kel::OrderTotals totals = kel::compute_order_totals(lines, 12.06);
        QCOMPARE(totals.gross, dec("12.06"));
        QCOMPARE(totals.rounding, dec("0.01"));
        QCOMPARE(totals.net, dec("10.05"));
        QCOMPARE(totals.tax, dec("2.00"));
        check_block(lines, 12.06, totals);

        const kel::OrderTotals empty = kel::compute_order_totals({}, 0.0);
        QVERIFY(empty.rates.empty());
        QVERIFY(empty.net.is_zero() && empty.tax.is_zero() && empty.gross.is_zero());
    }

    void amount_text_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << "1234567.891"
                                 << "1,234,567.89";
        QTest::newRow("tie to even up") << "2.675"
                                        << "2.68";
        QTest::newRow("tie to even down") << "0.125"
                                          << "0.12";
        QTest::newRow("small") << "0.05"
                               << "0.05";
        QTest::newRow("whole") << "1200"
                               << "1,200.00";
        QTest::newRow("negative") << "-90834.0188"
                                  << "-90,834.02";
        QTest::newRow("negative zero") << "-0.004"
                                       << "0.00";
        QTest::newRow("three digits") << "999.999"
                                      << "1,000.00";
        QTest::newRow("large") << "137758242362.79"
                               << "137,758,242,362.79";
    }
    void amount_text() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(
            QString::fromStdString(kel::amount_text(Decimal::from_string(value.toStdString()))),
            text);
    }
};

QTEST_GUILESS_MAIN(TestOrderTotals)
#include "test_order_totals.moc"
