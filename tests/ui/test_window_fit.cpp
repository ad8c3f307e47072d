// The window on a 1366×768 screen in every language: no part of any tab forces the window wider
// or taller than the screen leaves it, no button lies outside it, the search box keeps its
// text readable, and the empty dashboard keeps its parts apart on a smaller window.
#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "i18n/translations.h"
#include "test_orders_fixture.h"
#include "ui/customers/customer_summary_panel.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/empty_state_widget.h"
#include "ui/dashboard/placeholder_card.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/shell/main_window.h"

using namespace orders_test;

namespace {

// The window's inside on a 1366×768 screen with a 32 px panel and a 30 px title bar.
const QSize kScreenBudget(1366 - 2, 768 - 32 - 30 - 1);

const QStringList kLanguages = {"sr", "en", "de", "es", "zh"};

// A customer with a long name and large open amounts in three currencies, so the summary
// panel shows the longest line it can.
long long fill_book(TempBook& db) {
    const long long customer =
        insert_customer(db, QStringLiteral("Trgovinsko preduzeće Jugoistok d.o.o. Novi Sad"));
    const char* currencies[] = {"EUR", "RSD", "USD"};
    for (int i = 0; i < 3; ++i) {
        insert_order(db, OrderRow(QStringLiteral("SO-%1").arg(i + 1), customer)
                             .in("CONFIRMED")
                             .priced_in(QString::fromLatin1(currencies[i]))
                             .worth(98765432.10));
    }
    return customer;
}

// Every visible control of `page` that lies (partly) outside `window`.
QStringList controls_outside(QWidget& window, QWidget& page) {
    QStringList outside;
    const QRect inside = window.rect();
    for (QWidget* control : page.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window) ||
            !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
              qobject_cast<QComboBox*>(control))) {
            continue;
        }
        // Controls inside a scroll area are reached by scrolling.
        bool scrolled = false;
        for (QWidget* up = control->parentWidget(); up && up != &page; up = up->parentWidget()) {
            scrolled = scrolled || qobject_cast<QScrollArea*>(up) != nullptr;
        }
        const QRect at(control->mapTo(&window, QPoint(0, 0)), control->size());
        if (!scrolled && !inside.contains(at)) {
            outside << control->objectName() + QLatin1Char(' ') + QString::number(at.right()) +
                           QLatin1Char(',') + QString::number(at.bottom());
        }
    }
    return outside;
}

}  // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        MessageBox::set_test_mode(true);
    }
    void cleanup() { get_translator().set_language(QStringLiteral("en")); }

    void every_tab_fits_a_1366x768_screen_data() {
        QTest::addColumn<QString>("language");
        for (const QString& language : kLanguages) {
            QTest::newRow(qPrintable(language)) << language;
        }
    }
    void every_tab_fits_a_1366x768_screen() {
        QFETCH(QString, language);
        TempDb tmp;
        const long long customer = fill_book(tmp);
        get_translator().set_language(language);
        MainWindow window(tmp);
        window.on_language_changed(true);
        window.resize(kScreenBudget);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The customer chosen, so its summary with three currencies is shown.
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        window.tabs->setCurrentWidget(customers);
        QTRY_VERIFY(customers->list_view()->model()->rowCount() > 0);
        customers->list_view()->selectRow(0);
        QTRY_VERIFY(customers->findChild<QFrame*>(QStringLiteral("customer_summary"))->isVisible());
        QVERIFY(customers->get_selected_customer_id() == customer);
        // Every page counts, shown or not; the dashboard with its figures read.
        QTRY_VERIFY(!window.dashboard_tab()
                         ->findChild<EmptyStateWidget*>(QStringLiteral("empty_state"))
                         ->isVisible());

        const QSize least = window.minimumSizeHint();
        QVERIFY2(least.width() <= kScreenBudget.width() && least.height() <= kScreenBudget.height(),
                 qPrintable(QStringLiteral("the window needs at least %1×%2")
                                .arg(least.width())
                                .arg(least.height())));
        for (int tab = 0; tab < window.tabs->count(); ++tab) {
            window.tabs->setCurrentIndex(tab);
            QTest::qWait(20);
            QCOMPARE(window.size(), kScreenBudget);
            const QStringList outside = controls_outside(window, *window.tabs->widget(tab));
            QVERIFY2(outside.isEmpty(), qPrintable(window.tabs->tabText(tab) +
                                                   QStringLiteral(": outside the window: ") +
                                                   outside.join(QStringLiteral("; "))));
        }

        // The orders search box shows its whole hint, also in a narrow window.
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        window.tabs->setCurrentWidget(orders);
        window.resize(window.minimumSizeHint().width(), kScreenBudget.height());
        QTest::qWait(20);
        const QLineEdit* search = search_edit_of(*orders);
        QVERIFY(search->width() >=
                search->fontMetrics().horizontalAdvance(search->placeholderText()));
    }

    // On a window of 1260×665 (as far as the window goes) the empty dashboard's button, its preview
    // cards and its quick actions lie apart from each other, in every language.
    void empty_dashboard_keeps_its_parts_apart() {
        for (const QString& language : kLanguages) {
            TempDb tmp;
            get_translator().set_language(language);
            MainWindow window(tmp);
            window.on_language_changed(true);
            window.resize(1260, 665);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto* dashboard = qobject_cast<DashboardWidget*>(window.dashboard_tab());
            auto* empty_state =
                dashboard->findChild<EmptyStateWidget*>(QStringLiteral("empty_state"));
            QVERIFY(empty_state);
            QTRY_VERIFY(empty_state->isVisible());
            // The window goes down to 1260×665 as far as its other tabs allow (the settings tab
            // holds it at 703 px, the Serbian orders toolbar at 1297 px); the dashboard scrolls.
            QVERIFY(window.width() <= kScreenBudget.width());
            QVERIFY(window.height() <= kScreenBudget.height());
            EmptyStateWidget& empty = *empty_state;
            QList<QWidget*> parts;
            parts << empty.action_btn << empty.customers_btn << empty.reports_btn
                  << empty.message_label << empty.preview_label << empty.quick_actions_label;
            for (PlaceholderCard* card : empty.findChildren<PlaceholderCard*>()) {
                parts << card;
            }
            for (int i = 0; i < parts.size(); ++i) {
                const QRect a(parts[i]->mapTo(&empty, QPoint(0, 0)), parts[i]->size());
                QVERIFY2(a.height() >= parts[i]->minimumSizeHint().height(),
                         qPrintable(language + QLatin1Char(' ') + parts[i]->objectName()));
                for (int j = i + 1; j < parts.size(); ++j) {
                    const QRect b(parts[j]->mapTo(&empty, QPoint(0, 0)), parts[j]->size());
                    QVERIFY2(!a.intersects(b),
                             qPrintable(QStringLiteral("%1: part %2 overlaps part %3")
                                            .arg(language)
                                            .arg(i)
                                            .arg(j)));
                }
            }
        }
    }
};

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
