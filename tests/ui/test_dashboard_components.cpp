#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "i18n/translations.h"
#include "ui/dashboard/chart_area_widget.h"
#include "ui/dashboard/empty_state_widget.h"
#include "ui/dashboard/kpi_value_label.h"
#include "ui/dashboard/placeholder_card.h"
#include "ui/dashboard/premium_stat_card.h"

namespace {
QList<double> repeated(double value, int count) {
    return QList<double>(count, value);
}

// Whether any pixel of `image` has exactly the bar fill colour.
bool has_bar_pixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(0, 122, 204)) {
                return true;
            }
        }
    }
    return false;
}
}  // namespace

class TestDashboardComponents : public QObject {
    Q_OBJECT
  private slots:
    void chart_geometry_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<ChartBar>>("expected");

        QTest::newRow("three bars, tallest reaches the top margin")
            << QList<double>{0, 5, 10} << 340 << 190
            << QList<ChartBar>{{24, 170, 92, 0}, {124, 95, 92, 75}, {224, 20, 92, 150}};

        // 29 ones and a 3: each figure is cut on its own, so the small bars end at 179.
        QList<ChartBar> month;
        for (int i = 0; i < 29; ++i) {
            month.append({24 + 32 * i, 126, 24, 53});
        }
        month.append({24 + 32 * 29, 20, 24, 160});
        QList<double> ones = repeated(1, 29);
        ones.append(3);
        QTest::newRow("a month of deliveries") << ones << 1000 << 200 << month;

        // Narrow areas keep a 4 px bar at a 12 px pitch and run past the right margin.
        QList<ChartBar> narrow;
        for (int i = 0; i < 30; ++i) {
            narrow.append({24 + 12 * i, 20, 4, 160});
        }
        QTest::newRow("the 4 px floor") << repeated(2, 30) << 399 << 200 << narrow;

        QTest::newRow("no values") << QList<double>{} << 340 << 190 << QList<ChartBar>{};
        QTest::newRow("only zeros") << repeated(0, 30) << 340 << 190 << QList<ChartBar>{};
        // No number, or one that dwarfs the top bar below zero: no bar height past the area.
        QTest::newRow("not a number and a huge negative")
            << QList<double>{1, qQNaN(), -1e10} << 340 << 190
            << QList<ChartBar>{{24, 20, 92, 150}, {124, 170, 92, 0}, {224, 320, 92, -150}};
    }
    void chart_geometry() {
        QFETCH(QList<double>, values);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<ChartBar>, expected);
        const QList<ChartBar> bars = chart_bar_geometry(values, width, height);
        QCOMPARE(bars.size(), expected.size());
        for (qsizetype i = 0; i < bars.size(); ++i) {
            const ChartBar& b = bars[i];
            const ChartBar& e = expected[i];
            QVERIFY2(b == e, qPrintable(QStringLiteral("bar %1: %2,%3 %4x%5")
                                            .arg(i)
                                            .arg(b.x)
                                            .arg(b.y)
                                            .arg(b.width)
                                            .arg(b.height)));
        }
        QCOMPARE(bars.isEmpty() ? 0 : bars.last().x, expected.isEmpty() ? 0 : expected.last().x);
    }

    void chart_paints_bars_or_the_no_data_text() {
        ChartAreaWidget area;
        area.resize(340, 190);
        area.set_data({0, 5, 10});
        QImage image = area.grab().toImage();
        // Inside the tallest bar (224..316 x 20..170) and outside every bar.
        QCOMPARE(image.pixelColor(270, 100), QColor(0, 122, 204));
        QVERIFY(image.pixelColor(110, 100) != QColor(0, 122, 204));

        area.set_data(repeated(0, 30));
        image = area.grab().toImage();
        QVERIFY(!has_bar_pixel(image));
        // The grey text sits in the middle of the area.
        bool grey_text = false;
        for (int x = 100; x < 240 && !grey_text; ++x) {
            for (int y = 85; y < 105 && !grey_text; ++y) {
                const QColor c = image.pixelColor(x, y);
                grey_text = c.red() > 60 && c.red() == c.green() && c.green() == c.blue();
            }
        }
        QVERIFY(grey_text);
    }

    void card_badge_colours_and_fixed_parts() {
        PremiumStatCard card(QStringLiteral("Overdue"), QStringLiteral("0"),
                             QStringLiteral("Requires attention"), QStringLiteral("⚠️"),
                             QStringLiteral("#dc3545"), QStringLiteral("Overdue"));
        QVERIFY(card.badge_label);
        const QString badge_style = card.badge_label->styleSheet();
        QVERIFY2(badge_style.contains(QStringLiteral("background-color: #dc354530;")),
                 qPrintable(badge_style));
        QVERIFY2(badge_style.contains(QStringLiteral("border: 1px solid #dc354560;")),
                 qPrintable(badge_style));
        QVERIFY(badge_style.contains(QStringLiteral("color: #dc3545;")));
        QVERIFY(card.styleSheet().contains(QStringLiteral("border-left: 4px solid #dc3545;")));
        card.set_badge(QStringLiteral("Late"));
        QCOMPARE(card.badge_label->text(), QStringLiteral("Late"));

        PremiumStatCard bare(QStringLiteral("Open Value"), QStringLiteral("0.00"));
        QVERIFY(!bare.subtitle_label);
        QVERIFY(!bare.badge_label);
        QVERIFY(!bare.icon_label);
        bare.set_subtitle(QStringLiteral("ignored"));
        bare.set_badge(QStringLiteral("ignored"));
        QVERIFY(!bare.subtitle_label);
        QVERIFY(!bare.badge_label);
        // Title and value, and the currencies note, hidden until a note is set.
        QCOMPARE(bare.findChildren<QLabel*>().size(), 3);
        QVERIFY(bare.note_label->isHidden());
        bare.set_value(QStringLiteral("12.00 EUR"));
        QCOMPARE(bare.value_label->text(), QStringLiteral("12.00 EUR"));
    }

    void empty_state_parts_and_defaults() {
        // The shared catalogue speaks German, but a panel without a translator stays English.
        Translator& translator = get_translator();
        const QString saved = translator.language;
        translator.set_language(QStringLiteral("de"));

        EmptyStateWidget plain(QStringLiteral("No data yet"), QStringLiteral("+ New Order"));
        QVERIFY(!plain.action_btn);
        QVERIFY(plain.customers_btn);
        QVERIFY(plain.reports_btn);
        QCOMPARE(plain.customers_btn->text(), QStringLiteral("Customers"));
        QCOMPARE(plain.reports_btn->text(), QStringLiteral("Reports"));
        QCOMPARE(plain.quick_actions_label->text(), QStringLiteral("Quick Actions"));
        QCOMPARE(plain.sub_message_label->text(),
                 QStringLiteral("Add your first order to see statistics"));
        QCOMPARE(plain.findChildren<PlaceholderCard*>().size(), 3);

        int calls = 0;
        EmptyStateWidget no_text(QStringLiteral("m"), QString(), [&calls]() { ++calls; });
        QVERIFY(!no_text.action_btn);

        EmptyStateWidget translated(
            QStringLiteral("m"), QStringLiteral("+ go"), [&calls]() { ++calls; }, &translator);
        QVERIFY(translated.action_btn);
        translated.action_btn->click();
        QCOMPARE(calls, 1);
        QCOMPARE(
            translated.customers_btn->text(),
            translator.translations.value(QStringLiteral("de")).value(QStringLiteral("customers")));
        QVERIFY(translated.customers_btn->text() != QStringLiteral("Customers"));

        translator.set_language(saved);
    }
};

QTEST_MAIN(TestDashboardComponents)
#include "test_dashboard_components.moc"
