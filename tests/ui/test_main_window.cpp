/*
 * Builds the main window on a temporary book and follows it from construction through first reads,
 * tabs built on demand and language changes to the backup at closing. Rows are written and
 * committed straight to the book, and the results are read from the window's child widgets, mostly
 * found by object name. The first reads run from the event loop after construction, so a test that
 * needs them waits or calls deferred_refresh() itself. The translator, the message box record, the
 * tab build hook and the working directory belong to the whole process, so init() or the test
 * itself puts them back.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "i18n/translations.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/sqlite/backup.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/dashboard/chart_area_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/empty_state_widget.h"
#include "ui/dashboard/kpi_value_label.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/dashboard/simple_chart_widget.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"

namespace {

// Titles come in index order, so comparing the list checks the order of the tabs as well as their
// words.
QStringList tab_titles(const MainWindow& window) {
    QStringList titles;
    for (int i = 0; i < window.tabs->count(); ++i) {
        titles << window.tabs->tabText(i);
    }
    return titles;
}

// Replaces the setting: the delete makes room for the insert whether or not the book already has
// the key, and one commit covers both.
void set_setting(TempBook& db, const char* key, const char* value) {
    db.execute("DELETE FROM settings WHERE setting_key = ?", key);
    db.execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?)", key, value);
    db.commit();
}

long long add_customer(TempBook& db) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
    db.commit();
    return db.scalar("SELECT MAX(customer_id) FROM customers");
}

// One open order of today, worth 10, of a new customer.
void add_open_order_today(TempBook& db) {
    // The customer comes first because the order row refers to its id.
    const long long customer = add_customer(db);
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, status, total) "
        "VALUES (?, ?, ?, ?, ?)",
        "SO-1", QDate::currentDate().toString(Qt::ISODate), customer, "OPEN", 10.0);
    db.commit();
}

// Gives a null string when the dashboard page is a plain widget or has no such card, so a
// comparison with "0" fails instead of crashing.
QString open_orders_shown(MainWindow& window) {
    auto* dash = qobject_cast<DashboardWidget*>(window.dashboard_tab());
    auto* card =
        dash ? dash->findChild<PremiumStatCard*>(QStringLiteral("open_orders_card")) : nullptr;
    return card ? card->value_label->text() : QString();
}

// The backups of this run's kind of book in `folder`'s backups folder.
int backup_count(const QString& folder) {
    // The file book's backups end in .db and the server book's in .dump, so the pattern follows
    // the backend under test.
    const QString name = test_backend() == Backend::File ? QStringLiteral("kel_backup_*.db")
                                                         : QStringLiteral("kel_backup_*.dump");
    // A backups folder that was never created lists nothing and counts as 0, which is what the
    // runs without a backup expect.
    return QDir(folder + QStringLiteral("/backups")).entryList({name}, QDir::Files).size();
}

}  // namespace

// The same tests run on a file book or a server book, as test_backend() says; only the backup
// checks tell the two apart.
class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { MessageBox::set_test_mode(true); }
    void init() {
        MessageBox::clear();
        // The hook is static and so outlives any window; cleared here, it cannot reach the next
        // test.
        MainWindow::tab_build_hook = nullptr;
        get_translator().set_language(QStringLiteral("en"));
    }

    void titles_without_language_files() {
        Translator& translator = get_translator();
        const auto saved = translator.translations;
        // With no catalogue each tab shows its bare key, such as "orders", while the window title
        // and the status text have fallback wording of their own.
        translator.translations.clear();
        translator.set_language(QStringLiteral("sr"));
        {
            // The inner block destroys the window before the catalogue is put back, so the window
            // only ever sees the empty one.
            TempDb tmp;
            MainWindow window(tmp);
            QCOMPARE(tab_titles(window), (QStringList{"dashboard", "orders", "customers",
                                                      "products", "reports", "settings"}));
            QCOMPARE(window.windowTitle(), QStringLiteral("Quorvane - Kelwick"));
            QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
            QCOMPARE(window.geometry(), QRect(100, 100, 1400, 900));
            // Reading the settings again must leave the fallback texts as they are.
            window.load_settings();
            QCOMPARE(window.windowTitle(), QStringLiteral("Quorvane - Kelwick"));
            QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
        }
        translator.translations = saved;
        translator.set_language(QStringLiteral("en"));
    }

    void start_sequence_loads_then_applies_the_stored_language() {
        TempDb tmp;
        // Has to be stored before the window is built, because the constructor already uses the
        // language.
        set_setting(tmp, "language", "de");
        add_open_order_today(tmp);

        MainWindow window(tmp);
        QVERIFY(window.styleSheet().contains(QStringLiteral("QStatusBar")));
        // The order is in the book, but the event loop has not run since construction, so the card
        // still shows its initial 0.
        QCOMPARE(open_orders_shown(window), QStringLiteral("0"));  // nothing loaded yet
        const auto de = get_translator().translations.value(QStringLiteral("de"));
        // The window is built in the stored language at once.
        QCOMPARE(window.tabs->tabText(2), de.value(QStringLiteral("customers")));
        QCOMPARE(window.windowTitle(), de.value(QStringLiteral("app_title")));
        // Runs the event loop long enough for the deferred first reads; after it the same card
        // shows 1.
        QTest::qWait(450);
        QCOMPARE(open_orders_shown(window), QStringLiteral("1"));
        QCOMPARE(tab_titles(window),
                 (QStringList{de.value("dashboard"), de.value("orders"), de.value("customers"),
                              de.value("products"), de.value("reports"), de.value("settings")}));
        QCOMPARE(window.windowTitle(), de.value(QStringLiteral("app_title")));
        auto* dash = qobject_cast<DashboardWidget*>(window.dashboard_tab());
        QCOMPARE(dash->findChild<QLabel*>(QStringLiteral("title_label"))->text(),
                 de.value(QStringLiteral("dashboard_overview")));
        // The idle text follows the language too.
        QCOMPARE(window.statusBar()->currentMessage(), de.value(QStringLiteral("status_ready")));
    }

    // At the window's stated size every one of the thirty chart days is inside the chart.
    void chart_has_room_for_thirty_days() {
        TempDb tmp;
        add_open_order_today(tmp);
        MainWindow window(tmp);
        window.setGeometry(100, 100, 1400, 900);
        window.show();
        QTest::qWait(450);
        auto* dash = qobject_cast<DashboardWidget*>(window.dashboard_tab());
        auto* chart = dash->findChild<SimpleChartWidget*>(QStringLiteral("chart_widget"));
        // The order added above matters here: on an empty book the dashboard brings up its empty
        // state.
        QVERIFY(chart && chart->isVisible());
        // Its size is read only after the window was shown and the loop has run, when the layouts
        // have given the chart its real width.
        const QWidget* area = chart->chart_area;
        // Calls the bar layout function directly with thirty equal values. The horizontal room is
        // what is tested, so the heights do not matter.
        const QList<ChartBar> bars =
            chart_bar_geometry(QList<double>(30, 1.0), area->width(), area->height());
        QCOMPARE(bars.size(), 30);
        // The right edge of the last bar is its x plus its width, and it may at most touch the
        // edge of the area.
        QVERIFY2(bars.last().x + bars.last().width <= area->width(),
                 qPrintable(QStringLiteral("last bar ends at %1 of %2")
                                .arg(bars.last().x + bars.last().width)
                                .arg(area->width())));
    }

    void language_change_relabels_and_reloads_on_request() {
        TempDb tmp;
        MainWindow window(tmp);
        // Does the first read at once instead of waiting for its timer. The book is still empty,
        // so the card shows 0.
        window.deferred_refresh();
        QCOMPARE(open_orders_shown(window), QStringLiteral("0"));
        const long long customer = add_customer(tmp);
        // Written after that read, so the card can show 1 only if the window reads the book again.
        // Status NEW counts as open, just as OPEN does.
        tmp.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status) "
            "VALUES (?, ?, ?, ?)",
            "SO-1", "2026-01-05", customer, "NEW");
        tmp.commit();

        get_translator().set_language(QStringLiteral("es"));
        // With false the window takes the new words without reading the book, which is why the
        // card below still says 0.
        window.on_language_changed(false);
        const auto es = get_translator().translations.value(QStringLiteral("es"));
        QCOMPARE(window.tabs->tabText(1), es.value(QStringLiteral("orders")));
        QCOMPARE(window.windowTitle(), es.value(QStringLiteral("app_title")));
        QCOMPARE(open_orders_shown(window), QStringLiteral("0"));
        // The default argument asks for the reload too, and the card moves from 0 to 1.
        window.on_language_changed();
        QCOMPARE(open_orders_shown(window), QStringLiteral("1"));

        // After generated data the window reloads and says so.
        get_translator().set_language(QStringLiteral("en"));
        window.on_data_generated();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Data Refreshed"));
        QCOMPARE(MessageBox::shown().first().text,
                 QStringLiteral("All widgets have been refreshed with new data."));
    }

    // A start builds the dashboard only; each other tab is built when first shown (or asked
    // for), takes its placeholder's place, is wired (keys, notifications) and reads its list
    // once: with the start's first reads when it exists by then, else as it is built.
    void hidden_tabs_are_built_when_first_shown_data() {
        QTest::addColumn<bool>("before_first_reads");
        QTest::newRow("shown after the start") << false;
        QTest::newRow("asked for before the start's reads") << true;
    }
    void hidden_tabs_are_built_when_first_shown() {
        QFETCH(bool, before_first_reads);
        TempDb tmp;
        add_open_order_today(tmp);
        MainWindow window(tmp);
        window.show();
        QVERIFY(qobject_cast<DashboardWidget*>(window.built_tab(MainWindow::Tab::Dashboard)));
        for (const MainWindow::Tab tab :
             {MainWindow::Tab::Orders, MainWindow::Tab::Customers, MainWindow::Tab::Products,
              MainWindow::Tab::Reports, MainWindow::Tab::Settings}) {
            // built_tab() only reports what exists and gives null for an unbuilt tab, whereas
            // orders_tab() and its like build the tab when called.
            QCOMPARE(window.built_tab(tab), nullptr);
        }
        QCOMPARE(window.findChild<QTableView*>(QStringLiteral("orders_table")), nullptr);
        int reads = 0;
        // Counts reads by the model's resets. It has to be connected before the list is read, or
        // that read goes unnoticed.
        const auto count_reads = [&](QWidget* tab) {
            auto* model = tab->findChild<OrdersTableModel*>(QStringLiteral("orders_model"));
            QVERIFY(model);
            connect(model, &QAbstractItemModel::modelReset, [&reads] { ++reads; });
        };
        if (before_first_reads) {
            // Asking for the tab builds it but does not show it: the dashboard stays current.
            count_reads(window.orders_tab());
            QCOMPARE(window.tabs->currentIndex(), 0);
        }
        QTest::qWait(450);  // the start's first reads and its language
        if (!before_first_reads) {
            QCOMPARE(window.built_tab(MainWindow::Tab::Orders), nullptr);
            // tab_built hands over the new tab early enough for the counter to see its first read.
            // Looking the model up after Ctrl+2 could be too late.
            connect(&window, &MainWindow::tab_built, count_reads);
            QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
            QVERIFY(window.built_tab(MainWindow::Tab::Orders));
        } else {
            // The tab was already built and read with the start's reads, so showing it now must
            // not read the list again.
            window.tabs->setCurrentIndex(1);
        }
        auto* orders = qobject_cast<OrdersWidget*>(window.built_tab(MainWindow::Tab::Orders));
        QVERIFY(orders);
        QCOMPARE(window.tabs->currentWidget(), orders);
        // The real tab sits at its placeholder's index and the count stays 6, so it replaced the
        // page and was not added beside it.
        QCOMPARE(window.tabs->widget(1), orders);
        QCOMPARE(window.tabs->count(), 6);
        QCOMPARE(window.tabs->tabText(1), get_translator().t(QStringLiteral("orders")));
        auto* model = orders->findChild<OrdersTableModel*>(QStringLiteral("orders_model"));
        QTRY_COMPARE(model->rowCount(), 1);
        // Leaves time for an unwanted second read to happen; without the wait the check for
        // exactly one could pass too soon.
        QTest::qWait(300);
        QCOMPARE(reads, 1);
        // Wired as a tab built with the window: Enter edits the chosen order.
        auto* table = orders->findChild<QTableView*>(QStringLiteral("orders_table"));
        QCOMPARE(table->accessibleName(),
                 get_translator().t(QStringLiteral("a11y_orders_table"), QStringLiteral("Orders")));
        // The other tabs are still unbuilt.
        QCOMPARE(window.built_tab(MainWindow::Tab::Settings), nullptr);
    }

    // Each row pairs the name the hook receives with the index of that tab. The indexes must match
    // the order of the page list and the title list in the test.
    void a_failing_tab_leaves_its_page_empty_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("index");
        QTest::newRow("dashboard") << "dashboard" << 0;
        QTest::newRow("orders") << "orders" << 1;
        QTest::newRow("customers") << "customers" << 2;
        QTest::newRow("products") << "products" << 3;
        QTest::newRow("reports") << "reports" << 4;
        QTest::newRow("settings") << "settings" << 5;
    }
    void a_failing_tab_leaves_its_page_empty() {
        QFETCH(QString, failing);
        QFETCH(int, index);
        // Called with the tab's name as that tab is built. Throwing here stands in for a widget
        // whose construction fails.
        MainWindow::tab_build_hook = [failing](const QString& tab) {
            if (tab == failing) {
                throw std::runtime_error("boom");
            }
        };
        // Must be announced before the window is built. Qt Test also fails the test if the
        // announced message never arrives, so this checks that the error is logged.
        QTest::ignoreMessage(
            QtCriticalMsg,
            qPrintable(QStringLiteral("Error creating %1 widget: boom").arg(failing)));
        TempDb tmp;
        MainWindow window(tmp);
        // Most tabs are built only on request, so all six are asked for while the hook is still
        // set. Clearing it earlier would let the chosen tab succeed.
        const QList<QWidget*> pages = {window.dashboard_tab(), window.orders_tab(),
                                       window.customers_tab(), window.products_tab(),
                                       window.reports_tab(),   window.settings_tab()};
        MainWindow::tab_build_hook = nullptr;
        QCOMPARE(window.tabs->count(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(window.tabs->widget(i), pages[i]);
        }
        // The class name is compared exactly, because a cast to QWidget would also accept a real
        // tab.
        QCOMPARE(pages[index]->metaObject()->className(), "QWidget");
        // Nothing half-built may be left on the page after the exception.
        QVERIFY(pages[index]->children().isEmpty());
        QCOMPARE(window.tabs->tabText(index),
                 get_translator().t(QStringList{"dashboard", "orders", "customers", "products",
                                                "reports", "settings"}[index]));
        // The rest of the window keeps working.
        window.deferred_refresh();
        // These calls reach into every tab, so they have to cope with a plain page where a working
        // widget is expected.
        window.on_language_changed();
        window.on_data_deleted();
        // In the dashboard row page 0 is itself the empty page, so there is no empty state to look
        // for.
        if (failing != QStringLiteral("dashboard")) {
            QVERIFY(qobject_cast<DashboardWidget*>(window.dashboard_tab()));
            // The window is never shown here, so isVisible() would be false in any case;
            // isHidden() tells whether the widget itself was hidden.
            QVERIFY(!window.dashboard_tab()
                         ->findChild<EmptyStateWidget*>(QStringLiteral("empty_state"))
                         ->isHidden());
        }
    }

    void insights_box_lists_the_messages() {
        TempDb tmp;
        set_setting(tmp, "language", "en");
        const long long customer = add_customer(tmp);
        // All dates are counted from today, so the orders stay overdue or idle on whatever day the
        // test runs.
        const QDate today = QDate::currentDate();
        // One overdue order and one nearly delivered, idle order.
        tmp.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status, eta_date) "
            "VALUES (?, ?, ?, ?, ?)",
            "SO-1", today.toString(Qt::ISODate), customer, "OPEN",
            today.addDays(-1).toString(Qt::ISODate));
        // At 90 percent and 20 days without activity this order is suggested for closing. It has
        // no eta_date, so it adds nothing to the overdue line, and each line counts 1.
        tmp.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status, "
            "fulfillment_percent, last_activity) VALUES (?, ?, ?, ?, ?, ?)",
            "SO-2", today.toString(Qt::ISODate), customer, "IN_PROGRESS", 90.0,
            today.addDays(-20).toString(Qt::ISODate));
        tmp.commit();
        MainWindow window(tmp);
        window.show_health_check();
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(static_cast<int>(box.icon), static_cast<int>(MessageBox::Icon::Information));
        QCOMPARE(box.title, QStringLiteral("Health Check"));
        QCOMPARE(box.text, QStringLiteral("Daily Insights:\n\n"
                                          "\u26A0\uFE0F 1 porudžbina kasni\n"
                                          "\u2705 1 porudžbina predloženo za zatvaranje"));
    }

    void no_insights_no_box() {
        TempDb tmp;
        MainWindow window(tmp);
        // Runs past the start's timers, so a box opened by any of them would be recorded by now.
        QTest::qWait(600);  // the whole start sequence
        QVERIFY(MessageBox::shown().isEmpty());
    }

    void closing_backs_up_only_when_auto_backup_is_on_data() {
        QTest::addColumn<QString>("auto_backup");
        QTest::addColumn<int>("backups");
        // Only the exact value "1" turns the backup on; "yes" and a missing row both count as off.
        QTest::newRow("on") << "1" << 1;
        QTest::newRow("off") << "0" << 0;
        QTest::newRow("yes is not 1") << "yes" << 0;
        QTest::newRow("no row") << "" << 0;
    }
    void closing_backs_up_only_when_auto_backup_is_on() {
        QFETCH(QString, auto_backup);
        QFETCH(int, backups);
        TempDb tmp;
        if (auto_backup.isEmpty()) {
            // Deletes the setting outright, so that the case with no row holds whatever a new book
            // contains.
            tmp.execute("DELETE FROM settings WHERE setting_key = ?", "auto_backup");
            tmp.commit();
        } else {
            set_setting(tmp, "auto_backup", auto_backup.toUtf8().constData());
        }
        const QString previous = QDir::currentPath();
        // Backups go to a backups folder under the working directory, so the test moves into the
        // book's temporary folder, where backup_count() looks.
        QDir::setCurrent(tmp.dir.path());

        // The program's own loop: the window is its last one, so closing it ends the loop.
        MainWindow window(tmp);
        window.show();
        QElapsedTimer clock;
        // Queued before exec(), so the closing happens inside a running loop, as it does in the
        // program.
        QTimer::singleShot(150, &window, [&]() {
            clock.start();
            window.close();
        });
        // The safety net goes with the window, so that it never ends a later test's loop.
        QTimer::singleShot(5000, &window, []() { QCoreApplication::exit(3); });
        const int code = QApplication::exec();
        // Measured from just before close() until the loop has ended, so the time of the backup is
        // included.
        const qint64 after_close = clock.elapsed();
        // Put back before the checks, because a failing QCOMPARE returns from the test at once.
        QDir::setCurrent(previous);

        QCOMPARE(code, 0);
        QVERIFY2(after_close < 1500, qPrintable(QString::number(after_close)));
        QCOMPARE(backup_count(tmp.dir.path()), backups);
    }

    // A slow backup at closing is written beside a loop that keeps running, and shows in a
    // window of its own worded from the catalogue while the main window is gone.
    void slow_closing_backup_shows_its_own_progress_window() {
        TempDb tmp;
        set_setting(tmp, "auto_backup", "1");
        set_setting(tmp, "language", "de");
        const QString previous = QDir::currentPath();
        QDir::setCurrent(tmp.dir.path());
        // A slow backup: the file book's copy pauses after each page; the server book's dump
        // waits for another desk that holds a table of the book for two and a half seconds from
        // the start of the closing (long enough for a loaded, sanitized run to show it). The desk
        // lets go on a thread of its own, whatever the window's thread is doing.
        std::thread desk;
        if (test_backend() == Backend::File) {
            // A static setting that slows every later backup in this process too, so it is set
            // back to 0 after the loop.
            BackupManager::pause_after_each_page(100);
        }

        MainWindow window(tmp);
        // server() is null for a file book, so only a server run gets the hook and the second
        // desk.
        if (tmp.server() != nullptr) {
            window.closing_hook = [&desk, address = tmp.server()->address()] {
                std::promise<void> locked;
                std::future<void> taken = locked.get_future();
                desk = std::thread([address, &locked] {
                    kel::pg::Connection connection(address);
                    // The transaction is never committed: the lock lasts until the connection
                    // closes at the end of the thread. ACCESS EXCLUSIVE conflicts even with the
                    // light lock a dump takes for reading, so the dump has to wait.
                    connection.exec_script(
                        "BEGIN; LOCK TABLE schema_version IN ACCESS EXCLUSIVE MODE");
                    locked.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                });
                // Holds the closing back until the other desk has its lock; otherwise the dump
                // could start first and finish without any delay.
                taken.wait();
            };
        }
        window.show();
        QString label;
        QString title;
        // Starts as true, so the check at the end also fails when the progress window was never
        // seen.
        bool main_window_shown = true;
        int ticks_while_shown = 0;
        QTimer watcher;
        // The timer fires only while the window thread's loop runs, so each tick counted with the
        // dialog visible shows that the backup is not blocking it. The texts are copied here
        // because the dialog is gone once the loop ends.
        QObject::connect(&watcher, &QTimer::timeout, &window, [&] {
            QProgressDialog* dialog = ProgressTask::current_dialog();
            if (dialog != nullptr && dialog->isVisible()) {
                label = dialog->labelText();
                title = dialog->windowTitle();
                main_window_shown = window.isVisible();
                ++ticks_while_shown;
            }
        });
        watcher.start(20);
        QTimer::singleShot(150, &window, [&window] { window.close(); });
        QTimer::singleShot(20000, &window, [] { QCoreApplication::exit(3); });  // safety net
        const int code = QApplication::exec();
        // The thread exists only if the hook ran. It must be joined before the checks, since a
        // failing check returns early and destroying a joinable std::thread ends the program.
        if (desk.joinable()) {
            desk.join();
        }
        BackupManager::pause_after_each_page(0);
        QDir::setCurrent(previous);

        QCOMPARE(code, 0);
        // A translator of its own gives the expected words, whatever language the shared one has
        // by now.
        const Translator german(QStringLiteral("de"));
        QCOMPARE(label, german.t(QStringLiteral("closing_backup_progress")));
        QCOMPARE(title, german.t(QStringLiteral("app_title")));
        QVERIFY(!main_window_shown);
        // About 24 pages at 100 ms (or 2.5 s of waiting for the desk), the window shown after
        // 300 ms: the loop ran throughout.
        QVERIFY2(ticks_while_shown >= 10, qPrintable(QString::number(ticks_while_shown)));
        QCOMPARE(backup_count(tmp.dir.path()), 1);
    }
};

// Creates the one QApplication and runs the slots in order; the closing tests call exec() on that
// same application.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
