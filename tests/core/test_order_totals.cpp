#include <QFile>
#include <QtTest>
#include <vector>

#include "core/document_text.h"
#include "core/order_totals.h"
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
    Decimal rate_factors;  // how far a cent of rounding in the nets can reach the total
    for (std::size_t i = 0; i < totals.rates.size(); ++i) {
        const kel::TaxRateTotals& rate = totals.rates[i];
        if (i > 0) {
            QVERIFY(totals.rates[i - 1].rate < rate.rate);
        }
        // The net is the lines' exact net to the cent; the tax is that net times the rate,
        // to the cent (ties to even), exactly what a customer's calculator gives.
        Decimal exact_net;
        int count = 0;
        for (const kel::TotalsLine& l : lines) {
            if (Decimal::from_double(l.tax_percent) == rate.rate) {
                exact_net += kel::line_net(l);
                ++count;
            }
        }
        QVERIFY(count > 0);
        QCOMPARE(rate.net, exact_net.quantize(2));
        QCOMPARE(rate.tax, (rate.net * rate.rate / Decimal(100)).quantize(2));
        QCOMPARE(rate.gross, rate.net + rate.tax);
        net += rate.net;
        tax += rate.tax;
        rate_factors += Decimal(2) + rate.rate / Decimal(100);
    }
    QCOMPARE(totals.net, net);
    QCOMPARE(totals.tax, tax);
    // With a total that agrees with its lines, the rounding is only what the lines' own
    // rounding to cents (half a cent each) and the rates' (net and tax) leave.
    Decimal lines_gross;
    for (const kel::TotalsLine& l : lines) {
        lines_gross += Decimal::from_double(l.total);
    }
    if (lines_gross.quantize(2) == totals.gross) {
        Decimal rounding = totals.rounding;
        if (rounding.sign() < 0) {
            rounding = -rounding;
        }
        const Decimal bound =
            dec("0.005") * (Decimal(static_cast<long long>(lines.size())) + rate_factors);
        QVERIFY2(rounding <= bound, qPrintable(QString::fromStdString(rounding.to_string())));
    }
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
        int with_rounding = 0;
        for (std::size_t first = 0; first < all.size(); first += 5) {
            const std::vector<kel::TotalsLine> lines(all.begin() + first, all.begin() + first + 5);
            const double stored = stored_total(lines);
            const kel::OrderTotals totals = kel::compute_order_totals(lines, stored);
            check_block(lines, stored, totals);
            QVERIFY(totals.stored_total_known);
            if (!totals.rounding.is_zero()) {
                ++with_rounding;
            }
        }
        // The vectors do contain orders whose lines' rounding shows as a rounding amount.
        QVERIFY(with_rounding > 0);
    }

    // 48 lines at 19 % whose nets add up to 5,695.39: the tax is 19 % of that, 1,082.12,
    // though the lines' rounded totals add up to 6,777.48 (net + 1,082.09); the 3 cents
    // show as rounding, and the total stays the stored one.
    void tax_is_the_rate_of_the_printed_net() {
        const double prices[] = {272.75, 231.36, 95.03,  133.23, 17.52,  96.56,  123.23, 64.37,
                                 59.01,  110.86, 77.73,  54.51,  239.3,  39.69,  175.12, 28.86,
                                 255.3,  44.7,   87.85,  64.43,  202.39, 18.8,   51.04,  119.65,
                                 44.87,  154.38, 37.12,  73.69,  49.81,  283.71, 233.45, 10.49,
                                 24.4,   21.24,  278.96, 299.47, 280.38, 118.33, 174.02, 28.18,
                                 69.86,  83.4,   87.85,  122.06, 27.34,  46.64,  48.72,  433.73};
        std::vector<kel::TotalsLine> lines;
        for (const double price : prices) {
            lines.push_back(line(1, price, 0, 19));
        }
        QCOMPARE(lines.size(), std::size_t(48));
        const double stored = stored_total(lines);
        QCOMPARE(stored, 6777.48);
        const kel::OrderTotals totals = kel::compute_order_totals(lines, stored);
        QCOMPARE(totals.rates.size(), std::size_t(1));
        QCOMPARE(totals.rates[0].net, dec("5695.39"));
        QCOMPARE(totals.rates[0].tax, dec("1082.12"));
        QCOMPARE(totals.rates[0].gross, dec("6777.51"));
        QCOMPARE(totals.rounding, dec("-0.03"));
        QCOMPARE(totals.gross, dec("6777.48"));
        check_block(lines, stored, totals);

        // Three lines of 0.105 at 20 %: net 0.315 -> 0.32 (tie to even), tax 0.064 -> 0.06;
        // each line's 0.126 is stored as 0.13, so the stored 0.39 is a cent above.
        const std::vector<kel::TotalsLine> small(3, line(1, 0.105, 0, 20));
        QCOMPARE(small[0].total, 0.13);
        const kel::OrderTotals small_totals = kel::compute_order_totals(small, stored_total(small));
        QCOMPARE(small_totals.net, dec("0.32"));
        QCOMPARE(small_totals.tax, dec("0.06"));
        QCOMPARE(small_totals.rounding, dec("0.01"));
        QCOMPARE(small_totals.gross, dec("0.39"));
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
        // 20 %: 53.973 + 100 net -> 153.97, tax 30.794 -> 30.79.
        QCOMPARE(totals.rates[3].net, dec("153.97"));
        QCOMPARE(totals.rates[3].tax, dec("30.79"));
        QCOMPARE(totals.rates[3].gross, dec("184.76"));
        // 10 %: 11 + 3.625 net -> 14.62 (tie to even), tax 1.462 -> 1.46.
        QCOMPARE(totals.rates[2].net, dec("14.62"));
        QCOMPARE(totals.rates[2].tax, dec("1.46"));
        // 8.5 %: 10.10 net, tax 0.8585 -> 0.86.
        QCOMPARE(totals.rates[1].tax, dec("0.86"));
        QCOMPARE(totals.rates[0].tax, dec("0"));
        // Lines stored as 64.77 + 12.10 + 120.00 + 1.34 + 3.99 + 10.96 = 213.16; net + tax
        // is 180.03 + 33.11 = 213.14.
        QCOMPARE(totals.gross, dec("213.16"));
        QCOMPARE(totals.rounding, dec("0.02"));
        check_block(lines, stored, totals);
    }

    // A stored total that disagrees with its lines still prints as the gross; the difference
    // shows as rounding, and the rates stay those of the lines. A total that is not stored
    // is not zero: the gross is the sum of the lines.
    void stored_total_rules_the_gross() {
        const std::vector<kel::TotalsLine> lines = {line(1, 10, 0, 20), line(1, 0.05, 0, 0)};
        const kel::OrderTotals totals = kel::compute_order_totals(lines, 12.06);
        QCOMPARE(totals.gross, dec("12.06"));
        QCOMPARE(totals.rounding, dec("0.01"));
        QCOMPARE(totals.net, dec("10.05"));
        QCOMPARE(totals.tax, dec("2.00"));
        check_block(lines, 12.06, totals);

        const kel::OrderTotals unknown = kel::compute_order_totals(lines, std::nullopt);
        QVERIFY(!unknown.stored_total_known);
        QCOMPARE(unknown.gross, dec("12.05"));
        QVERIFY(unknown.rounding.is_zero());

        const kel::OrderTotals empty = kel::compute_order_totals({}, 0.0);
        QVERIFY(empty.rates.empty());
        QVERIFY(empty.net.is_zero() && empty.tax.is_zero() && empty.gross.is_zero());
    }

    void amount_text_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::newRow("grouped") << "1234567.891"
                                 << "1,234,567.89"
                                 << "en";
        QTest::newRow("tie to even up") << "2.675"
                                        << "2.68"
                                        << "en";
        QTest::newRow("tie to even down") << "0.125"
                                          << "0.12"
                                          << "en";
        QTest::newRow("small") << "0.05"
                               << "0.05"
                               << "en";
        QTest::newRow("whole") << "1200"
                               << "1,200.00"
                               << "en";
        QTest::newRow("negative") << "-90834.0188"
                                  << "-90,834.02"
                                  << "en";
        QTest::newRow("negative zero") << "-0.004"
                                       << "0.00"
                                       << "en";
        QTest::newRow("three digits") << "999.999"
                                      << "1,000.00"
                                      << "en";
        QTest::newRow("large") << "137758242362.79"
                               << "137,758,242,362.79"
                               << "en";
        QTest::newRow("German") << "1311.449"
                                << "1.311,45"
                                << "de";
        QTest::newRow("Serbian") << "-1234567.891"
                                 << "-1.234.567,89"
                                 << "sr";
        QTest::newRow("Spanish") << "0.5"
                                 << "0,50"
                                 << "es";
        QTest::newRow("Chinese") << "1311.45"
                                 << "1,311.45"
                                 << "zh";
        QTest::newRow("German zero") << "-0.001"
                                     << "0,00"
                                     << "de";
    }
    void amount_text() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(QString, language);
        QCOMPARE(
            QString::fromStdString(kel::amount_text(Decimal::from_string(value.toStdString()),
                                                    kel::number_style_of(language.toStdString()))),
            text);
    }

    // Figures as entered keep every decimal they have, at least the places asked for.
    void number_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("quantity") << 0.105 << 0 << "en"
                                  << "0.105";
        QTest::newRow("whole") << 3.0 << 0 << "de"
                               << "3";
        QTest::newRow("grouped") << 1200.0 << 0 << "de"
                                 << "1.200";
        QTest::newRow("price") << 19.9 << 2 << "sr"
                               << "19,90";
        QTest::newRow("rate") << 8.5 << 0 << "es"
                              << "8,5";
        QTest::newRow("negative") << -1234567.5 << 2 << "en"
                                  << "-1,234,567.50";
        QTest::newRow("small") << 0.0001 << 2 << "zh"
                               << "0.0001";
    }
    void number_text() {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QCOMPARE(
            QString::fromStdString(kel::number_text(Decimal::from_double(value), places,
                                                    kel::number_style_of(language.toStdString()))),
            text);
    }

    // Stored texts as a document prints them: no direction controls, cut at the limit, long
    // words made breakable.
    void document_text_data() {
        const QString zw(QChar(0x200B));
        const QString x30(30, QLatin1Char('x'));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("cut");
        QTest::newRow("plain") << QStringLiteral("Šrafovi M8, 20 kom") << 100
                               << QStringLiteral("Šrafovi M8, 20 kom") << false;
        QTest::newRow("override") << QStringLiteral("PDF-HOSTILE\u202eFDP") << 100
                                  << QStringLiteral("PDF-HOSTILEFDP") << false;
        QTest::newRow("embeddings, isolates and marks")
            << QStringLiteral(
                   "a\u202ab\u202bc\u202cd\u2066e\u2067f\u2068g\u2069h\u200ei\u200fj"
                   "\u061ck")
            << 100 << QStringLiteral("abcdefghijk") << false;
        QTest::newRow("Arabic letters stay")
            << QStringLiteral("شركة 7") << 100 << QStringLiteral("شركة 7") << false;
        QTest::newRow("cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd…") << true;
        QTest::newRow("controls do not count")
            << QStringLiteral("\u202eabcd") << 4 << QStringLiteral("abcd") << false;
        QTest::newRow("pair kept whole") << (QStringLiteral("ab") + emoji + emoji) << 3
                                         << (QStringLiteral("ab") + emoji + QChar(0x2026)) << true;
        QTest::newRow("long word")
            << QString(100, QLatin1Char('x')) << 1000
            << (x30 + zw + x30 + zw + x30 + zw + QString(10, QLatin1Char('x'))) << false;
        QTest::newRow("words of 30")
            << (x30 + QLatin1Char(' ') + x30) << 1000 << (x30 + QLatin1Char(' ') + x30) << false;
    }
    void document_text() {
        QFETCH(QString, stored);
        QFETCH(int, limit);
        QFETCH(QString, printed);
        QFETCH(bool, cut);
        bool was_cut = !cut;
        QCOMPARE(kel::document_text(stored, limit, &was_cut), printed);
        QCOMPARE(was_cut, cut);
    }

    // A megabyte without a space comes out at its limit, breakable, with no control left.
    void document_text_of_a_megabyte() {
        const QString stored = QString(1000000, QLatin1Char('x')) + QChar(0x202E);
        const QString printed = kel::document_text(stored, kel::kDocumentLineTextChars);
        QCOMPARE(printed.count(QLatin1Char('x')), kel::kDocumentLineTextChars);
        QVERIFY(printed.endsWith(QChar(0x2026)));
        QCOMPARE(printed.count(QChar(0x200B)),
                 (kel::kDocumentLineTextChars - 1) / kel::kLongWordChars);
    }
};

QTEST_GUILESS_MAIN(TestOrderTotals)
#include "test_order_totals.moc"
