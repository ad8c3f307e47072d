/*
 * Checks the dashboard tab from the outside: orders go into a temporary database, a
 * DashboardWidget is refreshed, and the texts, hidden flags and chart numbers of its child widgets
 * are compared with expected results. Data enters through Book and comes back through the lookup
 * helpers, which find widgets by objectName. Changes in the database show up only after
 * refresh_data(), and a change of language only after refresh_ui_texts(). No Book is shared
 * between tests, but the translator is global, so a test that switches the language sets it back
 * to English. The same cases run on a file book or a server book, and the helpers branch where the
 * two differ.
 */
#include <SQLiteCpp/Statement.h>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "i18n/translations.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/dashboard/chart_area_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/empty_state_widget.h"
#include "ui/dashboard/kpi_value_label.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/dashboard/simple_chart_widget.h"
#include "ui/shell/main_window.h"

namespace {

// Gives yyyy-MM-dd, the form in which the tests store dates. Some tests append a time such as "
// 15:30:00" to it to get a date with a time of day.
QString iso(const QDate& d) {
    return d.toString(Qt::ISODate);
}
// Read from the clock on each call, so the expected windows move with the day of the run and no
// fixed date appears in the tests.
QDate today() {
    return QDate::currentDate();
}

// A temporary database with one customer, ready to take orders. Tests declare it before the widget
// that reads it, so it is destroyed after that widget.
struct Book {
    TempDb tmp;
    long long customer_id = 0;
    int next_number = 1;

    Book() {
        tmp.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
        tmp.commit();
        // Reads back the id of the customer just inserted, taken to be the highest one. Orders
        // need it for their customer_id column.
        customer_id = tmp.scalar("SELECT MAX(customer_id) FROM customers");
    }
    TempBook& db() { return tmp; }

    // Inserts one order and commits it. A missing probability is stored as null, which the
    // forecast treats differently from 0, and a missing eta is null while an empty one stays an
    // empty string in the file book.
    void order(const QString& status, double total, const QString& created,
               std::optional<QString> eta = std::nullopt,
               std::optional<double> probability = std::nullopt,
               const QString& currency = QStringLiteral("EUR")) {
        // The server's date column holds an empty date as null.
        if (tmp.backend() == Backend::Server && eta && eta->isEmpty()) {
            eta.reset();
        }
        // The counter advances with each call, so a book's orders are numbered SO-T-1, SO-T-2 and
        // so on, without a clash.
        tmp.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, total) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            QStringLiteral("SO-T-%1").arg(next_number++), created, customer_id, currency, status,
            eta, probability, total);
        tmp.commit();
    }
};

// A part of the tab, found by its objectName.
template <typename Part>
Part* part(const QWidget& tab, const char* name) {
    // The search goes through the whole widget tree and matches both the type and the objectName,
    // so a widget with the right name but another type also counts as not found.
    auto* found = tab.findChild<Part*>(QString::fromLatin1(name));
    if (found == nullptr) {
        // Throwing here names the missing part, where a null pointer would only crash later in the
        // calling test.
        throw std::runtime_error(std::string("the dashboard has no part ") + name);
    }
    return found;
}
// The returned widget belongs to the dashboard, so the pointer must not outlive it. The same holds
// for the other lookups.
PremiumStatCard* card(const DashboardWidget& d, const char* name) {
    return part<PremiumStatCard>(d, name);
}
EmptyStateWidget* empty_state(const DashboardWidget& d) {
    return part<EmptyStateWidget>(d, "empty_state");
}
SimpleChartWidget* chart(const DashboardWidget& d) {
    return part<SimpleChartWidget>(d, "chart_widget");
}

QString value_of(PremiumStatCard* card) {
    return card->value_label->text();
}

// The order is fixed: open count, open value, delivered value, overdue count, forecast. Expected
// lists in the tests must follow it.
QStringList figures(DashboardWidget& d) {
    return {value_of(card(d, "open_orders_card")), value_of(card(d, "open_value_card")),
            value_of(card(d, "delivered_card")), value_of(card(d, "overdue_card")),
            value_of(card(d, "forecast_card"))};
}

// The chart day as a query of that day alone would give it, read as the book hands out the
// sum: the file book's double, the server's exact sum as text.
double day_sum(TempBook& db, const QDate& day) {
    // A null file() marks the server book. There created_date is compared directly, without the
    // DATE() call that the file book's query needs.
    if (db.file() == nullptr) {
        const QString sum =
            db.text("SELECT SUM(total) FROM orders WHERE status = 'DELIVERED' AND created_date = ?",
                    {iso(day)});
        return std::strtod(sum.toStdString().c_str(), nullptr);
    }
    // DATE() cuts off a time of day, so an order stored as a date plus " 15:30:00" still counts
    // for its day.
    SQLite::Statement stmt(db.file()->connect(),
                           "SELECT SUM(total) FROM orders WHERE status = 'DELIVERED' AND "
                           "DATE(created_date) = ?");
    stmt.bind(1, iso(day).toStdString());
    // A SUM without GROUP BY yields exactly one row, so the result of the step needs no check.
    // With no matching orders that row holds null, which SQLite reads as 0.0.
    stmt.executeStep();
    return stmt.getColumn(0).getDouble();
}

// Rejects whatever modal dialog opens next (a new-order dialog started from the dashboard).
void reject_next_dialog() {
    // Must be called before the click that opens the dialog. A dialog that runs its own event loop
    // holds up the caller until it closes, and the timer fires inside that loop. If no modal
    // widget is open after 50 ms, nothing happens.
    QTimer::singleShot(50, []() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot without that ending then runs once per row.
class TestDashboard : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the tests. English has to be set here because many expected texts are
    // written out as English literals.
    void initTestCase() {
        MessageBox::set_test_mode(true);
        get_translator().set_language(QStringLiteral("en"));
    }

    // Checks the switch between empty state and figures in both directions of the hidden flags.
    // They are read with isHidden() because the dashboard is never shown, so isVisible() would be
    // false for every part.
    void empty_book_shows_the_empty_state() {
        Book book;
        DashboardWidget dash(book.db());
        QVERIFY(empty_state(dash)->isHidden());  // figures until the first refresh
        dash.refresh_data();
        QVERIFY(!empty_state(dash)->isHidden());
        QVERIFY(card(dash, "open_orders_card")->isHidden());
        QVERIFY(card(dash, "forecast_card")->isHidden());
        QVERIFY(chart(dash)->isHidden());

        // A single order is enough to leave the empty state, even one whose status counts towards
        // no figure.
        book.order(QStringLiteral("CANCELLED"), 250, iso(today()));
        dash.refresh_data();
        QVERIFY(empty_state(dash)->isHidden());
        QVERIFY(!card(dash, "open_orders_card")->isHidden());
        QVERIFY(!chart(dash)->isHidden());
        // A cancelled order alone: zero figures with the currency, and nothing to chart.
        QCOMPARE(figures(dash), (QStringList{"0", "0.00 EUR", "0.00 EUR", "0", "0.00 EUR"}));
        QCOMPARE(chart(dash)->chart_area->data, QList<double>(30, 0.0));
    }

    void delivered_this_month_starts_on_the_first() {
        Book book;
        // Of the three orders only the 100 counts: the 50 is dated one day before the first of the
        // month, and the 70 falls in the month but is CLOSED, not DELIVERED.
        const QDate first(today().year(), today().month(), 1);
        book.order(QStringLiteral("DELIVERED"), 100, iso(first));
        book.order(QStringLiteral("DELIVERED"), 50, iso(first.addDays(-1)));
        book.order(QStringLiteral("CLOSED"), 70, iso(first));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "delivered_card")), QStringLiteral("100.00 EUR"));
    }

    // The window runs from 30 days ago to yesterday. The 7 of today and the 13 of 31 days ago fall
    // just outside it, and the 19 is left out for its CLOSED status. Yesterday holds 17 + 4 = 21,
    // the oldest day holds 11, and together they make 32.
    void chart_covers_thirty_days_ending_yesterday() {
        Book book;
        book.order(QStringLiteral("DELIVERED"), 7, iso(today()));
        book.order(QStringLiteral("DELIVERED"), 11, iso(today().addDays(-30)));
        book.order(QStringLiteral("DELIVERED"), 13, iso(today().addDays(-31)));
        book.order(QStringLiteral("DELIVERED"), 17, iso(today().addDays(-1)));
        // This order carries a time of day and must still land in yesterday's bar.
        book.order(QStringLiteral("DELIVERED"), 4, iso(today().addDays(-1)) + " 15:30:00");
        book.order(QStringLiteral("CLOSED"), 19, iso(today().addDays(-1)));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        const QList<double> series = chart(dash)->chart_area->data;
        QCOMPARE(series.size(), 30);
        QCOMPARE(series.first(), 11.0);
        QCOMPARE(series.last(), 21.0);
        double sum = 0;
        for (double v : series) {
            sum += v;
        }
        QCOMPARE(sum, 32.0);
    }

    // Day sums past the range of doubles are clamped where read, and no bar size is
    // computed from an infinity.
    void an_infinite_day_sum_is_clamped() {
        Book book;
        book.order(QStringLiteral("DELIVERED"), 1e308, iso(today().addDays(-1)));
        book.order(QStringLiteral("DELIVERED"), 1e308, iso(today().addDays(-1)));
        book.order(QStringLiteral("DELIVERED"), 5, iso(today().addDays(-2)));
        // Confirms the premise first: 1e308 + 1e308 exceeds the largest double, about 1.8e308, so
        // the plain day query reads as infinity. Without that, the clamp below would not be
        // exercised.
        QVERIFY(std::isinf(day_sum(book.db(), today().addDays(-1))));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        const QList<double> series = chart(dash)->chart_area->data;
        QCOMPARE(series.last(), std::numeric_limits<double>::max());
        // Index 29 is yesterday, so index 28 is the day before, whose ordinary sum must survive
        // next to the clamped one.
        QCOMPARE(series.at(28), 5.0);
        for (const ChartBar& bar : chart_bar_geometry(series, 340, 190)) {
            // With one bar at the largest double, scaling could easily yield infinity or NaN. A
            // NaN height fails both comparisons, so this range check catches it too.
            QVERIFY(bar.height >= 0 && bar.height <= 150);
        }
    }

    // Open sums past what a double holds to the cent (an overflow to infinity among them) show
    // the overflow mark with its reason beside it, never "inf"; a sound card keeps its figure.
    void too_large_sums_show_the_overflow_mark() {
        // The open value is 1e308 twice plus 2e15, which overflows. In the forecast, NEW and
        // CONFIRMED orders without a probability weigh 20 % and 60 %, about 8e307 together: within
        // the range of a double, yet far too large to be exact to the cent, so it gets the mark as
        // well.
        Book book;
        book.order(QStringLiteral("NEW"), 1e308, iso(today()));
        book.order(QStringLiteral("CONFIRMED"), 1e308, iso(today()));
        book.order(QStringLiteral("READY"), 2e15, iso(today()), std::nullopt, 100.0);
        book.order(QStringLiteral("DELIVERED"), 12.5, iso(today()));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(figures(dash), (QStringList{"3", "######", "12.50 EUR", "0", "######"}));
        QCOMPARE(card(dash, "open_value_card")->note_label->text(),
                 QStringLiteral("The amount is too large to show"));
        QCOMPARE(card(dash, "forecast_card")->note_label->text(),
                 QStringLiteral("The amount is too large to show"));
        QVERIFY(card(dash, "delivered_card")->note_label->isHidden());
    }

    // A money card that adds several currencies says how many beside the figure, which stays
    // as written; one currency alone needs no note.
    void several_currencies_are_named_beside_the_figure() {
        // Five open orders of 10 in five currencies add up to 50.00 without conversion. Currencies
        // are counted per card: the delivered card holds RSD alone and so shows no note, although
        // the book as a whole has several.
        Book book;
        const char* currencies[] = {"EUR", "RSD", "USD", "CHF", "GBP"};
        for (const char* currency : currencies) {
            book.order(QStringLiteral("NEW"), 10, iso(today()), std::nullopt, 50.0,
                       QString::fromLatin1(currency));
        }
        book.order(QStringLiteral("DELIVERED"), 7, iso(today()), std::nullopt, std::nullopt,
                   QStringLiteral("RSD"));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "open_value_card")), QStringLiteral("50.00 EUR"));
        QCOMPARE(card(dash, "open_value_card")->title_label->text(), QStringLiteral("Open Value"));
        QCOMPARE(card(dash, "open_value_card")->note_label->text(),
                 QStringLiteral("5 currencies — see details"));
        QCOMPARE(card(dash, "forecast_card")->note_label->text(),
                 QStringLiteral("5 currencies — see details"));
        QVERIFY(card(dash, "delivered_card")->note_label->isHidden());
        // The note follows the language.
        get_translator().set_language(QStringLiteral("de"));
        // Only the texts are refreshed, not the data, so the note must be rebuilt from the count
        // the last refresh left behind.
        dash.refresh_ui_texts();
        QCOMPARE(card(dash, "open_value_card")->note_label->text(),
                 QStringLiteral("5 Währungen – siehe Details"));
        get_translator().set_language(QStringLiteral("en"));
    }

    void chart_series_matches_day_by_day_queries() {
        // Many delivered orders per day with awkward totals: the one-pass series must be
        // bit-identical to thirty separate day queries.
        Book book;
        // The fixed seed repeats the same orders on every run with the same standard library, so a
        // mismatch can be reproduced.
        std::mt19937_64 rng(7);
        // The range reaches past both ends of the chart window, which covers -30 to -1, so orders
        // just outside it are present and must be left out.
        std::uniform_int_distribution<int> day(-40, 2);
        std::uniform_int_distribution<int> cents(1, 99999999);
        // Drawn anew for each use: about a quarter of the orders are OPEN, about a quarter carry a
        // time of day, and the total gains 0 to 3 thousandths.
        std::uniform_int_distribution<int> kind(0, 3);
        if (book.db().file() != nullptr) {
            // Puts the 3000 inserts of the file book into one transaction, ended by the commit
            // after the loop. Book::order() would commit after each row.
            book.db().file()->begin_implicit();
        }
        for (int i = 0; i < 3000; ++i) {
            const QString status =
                kind(rng) == 0 ? QStringLiteral("OPEN") : QStringLiteral("DELIVERED");
            QString created = iso(today().addDays(day(rng)));
            if (kind(rng) == 1) {
                created += QStringLiteral(" 23:59:59");
            }
            // The total is cents plus a few thousandths: 12345 cents with a draw of 2 gives
            // 123.452. Such values have no exact binary form, so the order in which they are added
            // can change the last bits of a sum.
            book.db().execute(
                "INSERT INTO orders (order_number, created_date, customer_id, status, total) "
                "VALUES (?, ?, ?, ?, ?)",
                QStringLiteral("SO-R-%1").arg(i), created, book.customer_id, status,
                cents(rng) / 100.0 + 1e-3 * kind(rng));
        }
        book.db().commit();
        DashboardWidget dash(book.db());
        dash.refresh_data();
        const QList<double> series = chart(dash)->chart_area->data;
        QCOMPARE(series.size(), 30);
        for (int i = 0; i < 30; ++i) {
            // Index 0 is 30 days ago and index 29 is yesterday, the same order as the chart's
            // series.
            const double expected = day_sum(book.db(), today().addDays(-30 + i));
            // Makes sure that the day has delivered orders, so that the comparison is not merely
            // zero against zero.
            QVERIFY(expected > 0);
            // Uses == because QCOMPARE accepts doubles that are only nearly equal. The message
            // prints 17 significant digits, enough to tell any two different doubles apart.
            QVERIFY2(series[i] == expected, qPrintable(QStringLiteral("day %1: %2 != %3")
                                                           .arg(i)
                                                           .arg(series[i], 0, 'g', 17)
                                                           .arg(expected, 0, 'g', 17)));
        }
    }

    // Two orders are overdue: the NEW and the IN_PROGRESS one with yesterday's eta, with or
    // without a time. An eta of today, a null and an empty one do not count, nor do past dates on
    // CLOSED or DELIVERED orders. Four NEW orders and one IN_PROGRESS make the open count 5.
    void overdue_needs_a_past_eta_and_an_open_status() {
        Book book;
        const QString yesterday = iso(today().addDays(-1));
        book.order(QStringLiteral("NEW"), 1, iso(today()), yesterday);
        book.order(QStringLiteral("IN_PROGRESS"), 1, iso(today()), yesterday + " 10:00:00");
        book.order(QStringLiteral("NEW"), 1, iso(today()), iso(today()));
        book.order(QStringLiteral("NEW"), 1, iso(today()), std::nullopt);
        book.order(QStringLiteral("NEW"), 1, iso(today()), QStringLiteral(""));
        book.order(QStringLiteral("CLOSED"), 1, iso(today()), yesterday);
        book.order(QStringLiteral("DELIVERED"), 1, iso(today()), iso(today().addDays(-9)));
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "overdue_card")), QStringLiteral("2"));
        QCOMPARE(value_of(card(dash, "open_orders_card")), QStringLiteral("5"));
    }

    // Each row's order has a total of 1000, so the expected forecast shows the weight directly:
    // 200.00 means 20 %. A given probability replaces the weight of the status, and a given 0 is
    // not the same as none: NEW yields 0.00 with it and 200.00 without. DELIVERED adds nothing
    // even at 100 %.
    void forecast_weights_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<double>>("probability");
        QTest::addColumn<QString>("forecast");
        QTest::newRow("NEW at 50 %") << "NEW" << std::optional<double>(50) << "500.00 EUR";
        QTest::newRow("NEW at 0 % adds nothing") << "NEW" << std::optional<double>(0) << "0.00 EUR";
        QTest::newRow("NEW without probability")
            << "NEW" << std::optional<double>() << "200.00 EUR";
        QTest::newRow("CONFIRMED without")
            << "CONFIRMED" << std::optional<double>() << "600.00 EUR";
        QTest::newRow("IN_PROGRESS without")
            << "IN_PROGRESS" << std::optional<double>() << "800.00 EUR";
        QTest::newRow("READY without") << "READY" << std::optional<double>() << "950.00 EUR";
        QTest::newRow("OPEN without") << "OPEN" << std::optional<double>() << "0.00 EUR";
        QTest::newRow("DRAFT without") << "DRAFT" << std::optional<double>() << "0.00 EUR";
        QTest::newRow("READY at 33 %") << "READY" << std::optional<double>(33) << "330.00 EUR";
        QTest::newRow("DELIVERED is closed")
            << "DELIVERED" << std::optional<double>(100) << "0.00 EUR";
    }
    // Every row gets a fresh book with a single order, so the forecast card shows that order's
    // weighted amount and nothing else.
    void forecast_weights() {
        QFETCH(QString, status);
        QFETCH(std::optional<double>, probability);
        QFETCH(QString, forecast);
        Book book;
        book.order(status, 1000, iso(today()), std::nullopt, probability);
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "forecast_card")), forecast);
    }

    // Rounding works on the stored double, not on the decimal as typed. The double nearest 2.675
    // is slightly smaller, so it gives 2.67, while the one nearest 999.995 is slightly larger and
    // carries over to 1,000.00. 0.125 is exact in binary, a true tie, and goes to the even digit,
    // 0.12.
    void amounts_are_rounded_from_the_binary_value_data() {
        QTest::addColumn<QList<double>>("totals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("999.995 rounds up") << QList<double>{999.995} << "1,000.00 EUR";
        QTest::newRow("2.675 lies below the half") << QList<double>{2.675} << "2.67 EUR";
        QTest::newRow("0.125 ties to even") << QList<double>{0.125} << "0.12 EUR";
        QTest::newRow("grouping") << QList<double>{1234567.891} << "1,234,567.89 EUR";
        QTest::newRow("currencies are not converted") << QList<double>{100, 100} << "200.00 EUR";
    }
    void amounts_are_rounded_from_the_binary_value() {
        QFETCH(QList<double>, totals);
        QFETCH(QString, shown);
        Book book;
        const QStringList currencies = {QStringLiteral("EUR"), QStringLiteral("USD")};
        for (qsizetype i = 0; i < totals.size(); ++i) {
            // Currencies alternate, so a row with two totals mixes EUR and USD. Their plain sum,
            // 100 + 100, must appear as 200.00 under the display currency.
            book.order(QStringLiteral("OPEN"), totals[i], iso(today()), std::nullopt, std::nullopt,
                       currencies[i % 2]);
        }
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "open_value_card")), shown);
    }

    // The currency shown comes from the settings and not from the order, which is in EUR
    // throughout. The setting changes after the widget is built, so the test also proves that it
    // is read again on refresh.
    void display_currency_falls_back_to_rsd() {
        Book book;
        book.order(QStringLiteral("OPEN"), 10, iso(today()));
        DashboardWidget dash(book.db());
        book.db().execute("UPDATE settings SET setting_value = ? WHERE setting_key = ?", "CHF",
                          "currency");
        book.db().commit();
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "open_value_card")), QStringLiteral("10.00 CHF"));

        book.db().execute("DELETE FROM settings WHERE setting_key = ?", "currency");
        book.db().commit();
        dash.refresh_data();
        // The fallback must reach the three money cards alike, including those at zero, while the
        // two counts stay bare numbers.
        QCOMPARE(figures(dash), (QStringList{"1", "10.00 RSD", "0.00 RSD", "0", "0.00 RSD"}));

        // A stored null is no currency code either.
        book.db().execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, NULL)",
                          "currency");
        book.db().commit();
        dash.refresh_data();
        QCOMPARE(value_of(card(dash, "open_value_card")), QStringLiteral("10.00 RSD"));
    }

    void a_failing_step_keeps_the_later_figures() {
        Book book;
        book.order(QStringLiteral("NEW"), 100, iso(today()), iso(today().addDays(-2)), 50.0);
        DashboardWidget dash(book.db());
        dash.refresh_data();
        QCOMPARE(figures(dash), (QStringList{"1", "100.00 EUR", "0.00 EUR", "1", "50.00 EUR"}));

        // The overdue step can no longer read its column: the steps before it take the new
        // values, the later ones keep the previous refresh's.
        book.order(QStringLiteral("NEW"), 300, iso(today()), std::nullopt, 50.0);
        // The column is renamed only after the second order is in, because Book::order() names
        // eta_date in its insert.
        if (book.db().file() != nullptr) {
            book.db().file()->connect().exec(
                "ALTER TABLE orders RENAME COLUMN eta_date TO eta_gone");
        } else {
            book.db().exec("ALTER TABLE orders RENAME COLUMN eta_date TO eta_gone");
        }
        // Has to be registered before the refresh that logs the error. It also makes the message
        // mandatory: Qt Test fails the test if no critical message with this beginning arrives.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error refreshing dashboard: ")));
        dash.refresh_data();
        // The forecast is what shows the stop: both orders at 50 % would give (100 + 300) / 2 =
        // 200.00, but the earlier 50.00 remains. The overdue count would be 1 either way, since
        // the second order has no eta.
        QCOMPARE(figures(dash), (QStringList{"2", "400.00 EUR", "0.00 EUR", "1", "50.00 EUR"}));
        // A failed refresh must not hide the figures either.
        QVERIFY(!card(dash, "open_orders_card")->isHidden());
    }

    // Switches the language after the first refresh and calls only refresh_ui_texts(). Expected
    // texts come from the translator's own German table, so rewording a translation does not break
    // the test.
    void relabelling_follows_the_language() {
        Book book;
        DashboardWidget dash(book.db());
        dash.refresh_data();
        Translator& translator = get_translator();
        translator.set_language(QStringLiteral("de"));
        dash.refresh_ui_texts();
        const auto de = translator.translations.value(QStringLiteral("de"));
        QCOMPARE(part<QLabel>(dash, "title_label")->text(),
                 de.value(QStringLiteral("dashboard_overview")));
        QCOMPARE(card(dash, "overdue_card")->title_label->text(),
                 de.value(QStringLiteral("overdue")));
        QCOMPARE(card(dash, "overdue_card")->badge_label->text(),
                 de.value(QStringLiteral("overdue")));
        QCOMPARE(chart(dash)->title_label->text(), de.value(QStringLiteral("sales_trend")));
        // The empty state follows as well.
        QCOMPARE(empty_state(dash)->message_label->text(), de.value(QStringLiteral("no_data_yet")));
        QCOMPARE(empty_state(dash)->action_btn->text(),
                 QStringLiteral("+ ") + de.value(QStringLiteral("new_order")));
        QCOMPARE(empty_state(dash)->reports_btn->text(), de.value(QStringLiteral("reports")));
        // The comparison with the table would also pass if its German entry were still the English
        // word, so this rules that out.
        QVERIFY(empty_state(dash)->reports_btn->text() != QStringLiteral("Reports"));
        translator.set_language(QStringLiteral("en"));
    }

    // Covers both sides of the empty state's buttons: inside a MainWindow they switch its tabs,
    // while a dashboard on its own only emits signals. The tab positions are fixed numbers here: 1
    // after a new order, 2 for customers, 4 for reports.
    void empty_state_buttons_switch_tabs() {
        Book book;
        MainWindow window(book.db());
        auto* dash = qobject_cast<DashboardWidget*>(window.dashboard_tab());
        QVERIFY(dash);
        dash->refresh_data();
        QVERIFY(!empty_state(*dash)->isHidden());
        empty_state(*dash)->customers_btn->click();
        QCOMPARE(window.tabs->currentIndex(), 2);
        empty_state(*dash)->reports_btn->click();
        // Compares the widget as well as the index, so the page at that position must really be
        // the window's Reports tab.
        QCOMPARE(window.tabs->currentWidget(), window.built_tab(MainWindow::Tab::Reports));
        QCOMPARE(window.tabs->currentIndex(), 4);
        window.tabs->setCurrentIndex(0);
        // Armed before the click, since the new-order dialog it starts would otherwise stay open
        // and hold up the test.
        reject_next_dialog();
        empty_state(*dash)->action_btn->click();
        QCOMPARE(window.tabs->currentIndex(), 1);
        dash->refresh_data();
        QVERIFY(!empty_state(*dash)->isHidden());  // nothing was saved

        // Without a main window the buttons only ask, and nothing listens.
        DashboardWidget alone(book.db());
        // The spies record only what is emitted after they are attached, so they come before the
        // clicks.
        QSignalSpy tab_asked(&alone, &DashboardWidget::open_tab_requested);
        QSignalSpy order_asked(&alone, &DashboardWidget::new_order_requested);
        empty_state(alone)->customers_btn->click();
        empty_state(alone)->reports_btn->click();
        empty_state(alone)->action_btn->click();
        // The lone dashboard uses the same book as the window, yet its clicks must leave the
        // window on tab 1.
        QCOMPARE(window.tabs->currentIndex(), 1);
        QCOMPARE(tab_asked.size(), 2);
        // The first index picks the emission and the second its argument, so the two requests are
        // checked in the order of the clicks.
        QCOMPARE(tab_asked[0][0].value<DashboardWidget::Tab>(), DashboardWidget::Tab::Customers);
        QCOMPARE(tab_asked[1][0].value<DashboardWidget::Tab>(), DashboardWidget::Tab::Reports);
        QCOMPARE(order_asked.size(), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need before any of them can be created.
// The moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
