/*
 * Builds the application's main window: five tabs, the signals that link them, the work that
 * starts shortly after construction, and the steps taken on closing. The constructor sets up the
 * interface and starts timers, so data, stored language, health check and search index come later,
 * from the event loop. A tab that fails to build is replaced by an empty page, which is why the
 * tabs are held as plain widgets and their own methods are reached through qobject_cast. Reloading
 * and retranslating go through shared helpers, called by the timers and by signals from the
 * settings tab.
 */
#include "ui/main_window.h"

#include <SQLiteCpp/Statement.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "database/book_reader.h"
#include "database/db_manager.h"
#include "database/order_search.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "ui/customer_summary_panel.h"
#include "ui/customers_widget.h"
#include "ui/dashboard_widget.h"
#include "ui/keyboard.h"
#include "ui/message_box.h"
#include "ui/orders_widget.h"
#include "ui/qt_texts.h"
#include "ui/reports_widget.h"
#include "ui/settings_widget.h"
#include "ui/styles.h"
#include "utils/backup.h"
#include "utils/health_check.h"

namespace {
Q_LOGGING_CATEGORY(lcMainWindow, "ui.main_window")

// The search index of an older book is filled from a few seconds after start.
constexpr int kSearchIndexDelayMs = 2000;

// The bytes are read as UTF-8 and copied, so the text outlives the exception.
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Builds one tab under its guard: a failure is logged and leaves an empty page in its place.
template <typename Build>
QWidget* build_guarded(const QString& name, Build&& build) {
    try {
        // The hook runs inside the try, so a hook that throws has the same effect as a tab whose
        // constructor throws: a log entry and an empty page.
        if (MainWindow::tab_build_hook) {
            MainWindow::tab_build_hook(name);
        }
        return build();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error creating %1 widget: %2").arg(name, what(e)));
    } catch (...) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error creating %1 widget: unknown error").arg(name));
    }
    // A plain QWidget matches none of the tab types, so the casts further down give null and the
    // refreshes and connections pass over it. It has no parent here; addTab in init_ui gives it
    // one.
    return new QWidget();
}

// refresh_data / refresh_ui_texts of whichever real tab `page` holds; an empty page has none.
void refresh_data_of(QWidget* page) {
    // qobject_cast gives null for a page of another type, so a caller may pass whatever page it
    // holds without knowing whether the real tab was built.
    if (auto* tab = qobject_cast<DashboardWidget*>(page)) {
        tab->refresh_data();
    }
    if (auto* tab = qobject_cast<OrdersWidget*>(page)) {
        tab->refresh_data();
    }
    if (auto* tab = qobject_cast<CustomersWidget*>(page)) {
        tab->refresh_data();
    }
}

// Covers all five tabs, while refresh_data_of knows three: reports and settings get new texts from
// the window but no data reload.
void refresh_ui_texts_of(QWidget* page) {
    if (auto* tab = qobject_cast<DashboardWidget*>(page)) {
        tab->refresh_ui_texts();
    }
    if (auto* tab = qobject_cast<OrdersWidget*>(page)) {
        tab->refresh_ui_texts();
    }
    if (auto* tab = qobject_cast<CustomersWidget*>(page)) {
        tab->refresh_ui_texts();
    }
    if (auto* tab = qobject_cast<ReportsWidget*>(page)) {
        tab->refresh_ui_texts();
    }
    if (auto* tab = qobject_cast<SettingsWidget*>(page)) {
        tab->refresh_ui_texts();
    }
}
}  // namespace

// Empty unless something assigns it, and build_guarded then skips it. It is static, so one hook
// serves every window, and it gets the internal tab name, such as "orders", before that tab is
// built.
std::function<void(const QString& tab)> MainWindow::tab_build_hook;

// The readers are made outside the try, so a failure there leaves the constructor as an exception.
// A failure inside it is logged and shown in a box, and the window still exists; the timers after
// the failing line are then not started.
MainWindow::MainWindow(DatabaseManager& db, QWidget* parent)
    : QMainWindow(parent), db_manager(db), translator(get_translator()) {
    health_reader_ = new BookReader(db_manager.db_path(), this);
    index_filler_ = new BookReader(db_manager.db_path(), this, true);
    try {
        init_ui();
        kel::ui::install_keyboard(*this);
        kel::ui::install_qt_texts();
        // The delays put the steps in order: data at 100 ms, stored language at 300, health check
        // at 500 (started in init_ui), index at 2000. None runs before control returns to the
        // event loop, and passing this as context drops a pending call if the window is destroyed.
        QTimer::singleShot(100, this, &MainWindow::deferred_refresh);
        QTimer::singleShot(300, this, &MainWindow::load_settings);
        QTimer::singleShot(kSearchIndexDelayMs, this, &MainWindow::fill_search_index);
    } catch (const std::exception& e) {
        kel::log::error_with_trace(lcMainWindow,
                                   QStringLiteral("Error initializing MainWindow: ") + what(e), e);
        QString text = translator.t(QStringLiteral("initialization_error_message"),
                                    QStringLiteral("Error initializing application:\n\n{error}\n\n"
                                                   "Application may not work correctly."));
        // Filled in after the lookup, so a translation can place the error anywhere in its
        // sentence.
        text.replace(QStringLiteral("{error}"), what(e));
        MessageBox::critical(nullptr,
                             translator.t(QStringLiteral("initialization_error"),
                                          QStringLiteral("Initialization Error")),
                             text);
    }
}

void MainWindow::init_ui() {
    setWindowTitle(translator.t(QStringLiteral("app_title"), QStringLiteral("Quorvane - Kelwick")));
    setGeometry(100, 100, 1400, 900);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);
    setCentralWidget(central);
    build_tabs();
    // The order of these calls fixes the indexes 0 to 4 that set_tab_titles relies on. The titles
    // stay empty until it runs.
    tabs->addTab(dashboard, QString());
    tabs->addTab(orders, QString());
    tabs->addTab(customers, QString());
    tabs->addTab(reports, QString());
    tabs->addTab(settings, QString());
    // The theme goes on once every tab is in place: set earlier, every widget would be styled
    // once when made and again when its tab is added.
    try {
        setStyleSheet(DARK_STYLE);
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error applying stylesheet: ") + what(e));
        setStyleSheet(FALLBACK_STYLE);
    }
    set_tab_titles();
    wire_notifications();

    statusBar()->showMessage(QStringLiteral("Ready"));
    QTimer::singleShot(500, this, &MainWindow::show_health_check);
}

// Each tab has its own guard, so one failure does not stop the others. Must run before the pages
// are added and wired, as both use the pointers set here.
void MainWindow::build_tabs() {
    dashboard = build_guarded(QStringLiteral("dashboard"), [this]() -> QWidget* {
        return new DashboardWidget(db_manager, this);
    });
    orders = build_guarded(QStringLiteral("orders"),
                           [this]() -> QWidget* { return new OrdersWidget(db_manager); });
    customers = build_guarded(QStringLiteral("customers"),
                              [this]() -> QWidget* { return new CustomersWidget(db_manager); });
    reports = build_guarded(QStringLiteral("reports"),
                            [this]() -> QWidget* { return new ReportsWidget(db_manager); });
    // Building the settings tab makes the stored language current, so the titles set after it
    // come out in that language.
    settings = build_guarded(QStringLiteral("settings"),
                             [this]() -> QWidget* { return new SettingsWidget(db_manager); });
}

void MainWindow::wire_notifications() {
    // Each notification is wired only when both ends are real tabs.
    auto* dashboard_tab = qobject_cast<DashboardWidget*>(dashboard);
    auto* orders_tab = qobject_cast<OrdersWidget*>(orders);
    if (orders_tab && dashboard_tab) {
        connect(orders_tab, &OrdersWidget::order_changed, dashboard_tab,
                &DashboardWidget::refresh_data);
    }
    auto* customers_tab = qobject_cast<CustomersWidget*>(customers);
    if (customers_tab && orders_tab) {
        connect(customers_tab, &CustomersWidget::customer_changed, orders_tab,
                &OrdersWidget::refresh_customers);
        // The window is the receiver because the handler switches tabs as well as filtering the
        // orders. orders_tab was checked above, so the handler can use it without a cast.
        connect(customers_tab->summary_panel, &CustomerSummaryPanel::show_orders_requested, this,
                [this, orders_tab](long long customer_id, const QString& company_name) {
                    tabs->setCurrentWidget(orders_tab);
                    orders_tab->show_customer_orders(customer_id, company_name);
                });
    }
    if (auto* settings_tab = qobject_cast<SettingsWidget*>(settings)) {
        // Passes true so the tabs also reload their data; load_settings passes false and renews
        // only the texts.
        connect(settings_tab, &SettingsWidget::language_changed, this,
                [this]() { on_language_changed(true); });
        connect(settings_tab, &SettingsWidget::data_generated, this,
                &MainWindow::on_data_generated);
        connect(settings_tab, &SettingsWidget::data_deleted, this, &MainWindow::on_data_deleted);
        // A run that added rows but failed: reload quietly, as after deleting.
        connect(settings_tab, &SettingsWidget::data_changed, this, &MainWindow::on_data_deleted);
    }
}

// The keys must stay in the order of the addTab calls in init_ui: index 2, for instance, puts the
// text for "customers" on the third tab. A new tab needs a key here and a higher loop limit.
void MainWindow::set_tab_titles() {
    static const char* const keys[] = {"dashboard", "orders", "customers", "reports", "settings"};
    for (int i = 0; i < 5; ++i) {
        tabs->setTabText(i, translator.t(QString::fromLatin1(keys[i])));
    }
}

// An exception ends the round: if the orders reload throws, customers is not reloaded, and the
// exception passes to the caller.
void MainWindow::refresh_working_tabs() {
    refresh_data_of(dashboard);
    refresh_data_of(orders);
    refresh_data_of(customers);
}

// Called by a timer, and Qt does not support exceptions leaving a slot, so they end here in the
// log.
void MainWindow::deferred_refresh() {
    try {
        refresh_working_tabs();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error in deferred refresh: ") + what(e));
    }
}

void MainWindow::load_settings() {
    try {
        const std::optional<QString> language = db_manager.get_setting(QStringLiteral("language"));
        // A missing or empty setting leaves the translator's current language in place.
        if (language && !language->isEmpty()) {
            translator.set_language(*language);
            // The language has to be set first, because this call reads its texts from the
            // translator. Data is not reloaded here, since deferred_refresh is due 200 ms earlier.
            on_language_changed(false);
        }
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error loading settings: ") + what(e));
    }
}

void MainWindow::on_language_changed(bool reload_data) {
    setWindowTitle(translator.t(QStringLiteral("app_title")));
    set_tab_titles();
    refresh_ui_texts_of(orders);
    refresh_ui_texts_of(customers);
    refresh_ui_texts_of(dashboard);
    refresh_ui_texts_of(reports);
    refresh_ui_texts_of(settings);
    kel::ui::apply_keyboard_texts(*this);
    kel::ui::install_qt_texts();
    if (reload_data) {
        refresh_working_tabs();
    }
}

void MainWindow::fill_search_index() {
    // Orders stored before the book had its search index are added in small steps, each its own
    // short transaction, so the window's saves wait at most for one step.
    index_filler_->post([](SQLite::Database& db, const BookReader::Ticket& ticket) {
        try {
            // Staleness is tested before each step, so a job no longer wanted stops without
            // starting another one. The loop also ends when fill_step returns true; while it
            // returns false, the thread sleeps before the next step.
            while (!ticket.stale() &&
                   !kel::order_search::fill_step(db, kel::order_search::kFillStepRows)) {
                QThread::msleep(kel::order_search::kFillPauseMs);
            }
        } catch (const std::exception& e) {
            // An error in a job that has gone stale is dropped without a log entry, as its result
            // is no longer wanted.
            if (!ticket.stale()) {
                kel::log::warning(
                    lcMainWindow,
                    QStringLiteral("Filling the order number search index stopped: ") + what(e));
            }
        }
    });
}

void MainWindow::show_health_check() {
    // The counts run over every order: they are read off the window's thread, and the box
    // opens when they arrive.
    health_reader_->post([this](SQLite::Database& db, const BookReader::Ticket& ticket) {
        try {
            const QStringList messages = HealthCheck::insights_of(db).messages;
            // The list is captured by value because the job's own variable may be gone when the
            // callback runs. An empty list opens no box.
            ticket.deliver([this, messages] {
                if (messages.isEmpty()) {
                    return;
                }
                // With two messages the text is the title and a colon, an empty line, then one
                // message on each line.
                const QString text = translator.t(QStringLiteral("daily_insights"),
                                                  QStringLiteral("Daily Insights")) +
                                     QStringLiteral(":\n\n") + messages.join(QLatin1Char('\n'));
                MessageBox::information(
                    this,
                    translator.t(QStringLiteral("health_check"), QStringLiteral("Health Check")),
                    text);
            });
        } catch (const std::exception& e) {
            kel::log::error(lcMainWindow, QStringLiteral("Error showing health check: ") + what(e));
        }
    });
}

// The box comes after the reload inside the same try, so it appears only when no reload threw.
void MainWindow::on_data_generated() {
    try {
        refresh_working_tabs();
        MessageBox::information(
            this, translator.t(QStringLiteral("data_refreshed"), QStringLiteral("Data Refreshed")),
            translator.t(QStringLiteral("data_refreshed_message"),
                         QStringLiteral("All widgets have been refreshed with new data.")));
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error refreshing after data generation: ") + what(e));
    }
}

// Reloads as on_data_generated does but shows no box; both data_deleted and data_changed lead
// here.
void MainWindow::on_data_deleted() {
    try {
        refresh_working_tabs();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error refreshing after data deletion: ") + what(e));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    try {
        SQLite::Statement stmt(db_manager.connect(),
                               "SELECT setting_value FROM settings WHERE setting_key = ?");
        // Parameters count from 1 in SQLite, while the result columns read below count from 0.
        stmt.bind(1, "auto_backup");
        // The order of the tests matters: the column may be read only once a row was found. No
        // row, a NULL or any value other than "1" means no backup.
        if (stmt.executeStep() && !stmt.getColumn(0).isNull() &&
            kel::sql::text(stmt.getColumn(0)) == QStringLiteral("1")) {
            auto backup = std::make_shared<BackupManager>();
            // Runs once the close has returned, before the event loop ends.
            QTimer::singleShot(0, QCoreApplication::instance(), [backup]() {
                // Needs its own try, since closeEvent has already returned when this runs. The
                // captured shared pointer keeps the backup manager alive until then, and the
                // application object as context keeps the call independent of the window's
                // lifetime.
                try {
                    backup->create_backup();
                } catch (const std::exception& e) {
                    kel::log::error(lcMainWindow,
                                    QStringLiteral("Error during auto-backup: ") + what(e));
                }
            });
        }
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error during auto-backup: ") + what(e));
    }
    // Reached whether or not the setting could be read, so a database error never keeps the window
    // open.
    event->accept();
    // The backup timer has no delay and so comes due before this one.
    QTimer::singleShot(1000, this, []() { QCoreApplication::quit(); });
}
