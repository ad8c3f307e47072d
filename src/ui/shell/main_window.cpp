#include "ui/shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/health_check.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/book.h"
#include "storage/book_changes.h"
#include "storage/book_maintenance.h"
#include "storage/book_reader.h"
#include "storage/dashboard_figures.h"
#include "storage/postgres/pg_connection.h"
#include "storage/server_reach.h"
#include "storage/settings_store.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/common/styles.h"
#include "ui/customers/customer_summary_panel.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/import/import_dialog.h"
#include "ui/orders/orders_widget.h"
#include "ui/products/products_widget.h"
#include "ui/reports/reports_widget.h"
#include "ui/settings/business_details_group.h"
#include "ui/settings/settings_widget.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/keyboard.h"
#include "ui/shell/qt_texts.h"
#include "ui/shell/server_watch.h"

#include "ui/dashboard/kpi_verification_window.h"

namespace {
Q_LOGGING_CATEGORY(lcMainWindow, "ui.main_window")

// The search index of an older book is filled from a few seconds after start.
constexpr int kSearchIndexDelayMs = 2000;

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Builds one tab under its guard: a failure is logged and leaves an empty page in its place.
template <typename Build>
QWidget* build_guarded(const QString& name, Build&& build) {
    try {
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
    return new QWidget();
}

// refresh_data / refresh_ui_texts of whichever real tab `page` holds; an empty page has none.
void refresh_data_of(QWidget* page) {
    if (auto* tab = qobject_cast<DashboardWidget*>(page)) {
        tab->refresh_data();
    }
    if (auto* tab = qobject_cast<OrdersWidget*>(page)) {
        tab->refresh_data();
    }
    if (auto* tab = qobject_cast<CustomersWidget*>(page)) {
        tab->refresh_data();
    }
    if (auto* tab = qobject_cast<ProductsWidget*>(page)) {
        tab->refresh_data();
    }
}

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
    if (auto* tab = qobject_cast<ProductsWidget*>(page)) {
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

std::function<void(const QString& tab)> MainWindow::tab_build_hook;
int MainWindow::changes_gather_ms = 250;

MainWindow::MainWindow(kel::storage::Book& book, QWidget* parent)
    : QMainWindow(parent), translator(get_translator()), book_(book) {
    health_reader_ = new BookReader(book_, this);
    index_filler_ = new BookReader(book_, this, true);
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &MainWindow::close_book);
    }
    try {
        // The stored language first: the window is built once, in it.
        if (const std::optional<QString> language =
                book_.settings().get(QStringLiteral("language"));
            language && !language->isEmpty()) {
            translator.set_language(*language);
        }
        // The backups folder is there from the start (the settings tab, which reports a folder
        // that cannot be made, is built only when shown).
        QString why;
        if (!book_.maintenance().prepare_backups(&why)) {
            kel::log::error(lcMainWindow, QStringLiteral("Backups unavailable: ") + why);
        }
        init_ui();
        kel::ui::install_keyboard(*this);
        kel::ui::install_qt_texts();
        QTimer::singleShot(100, this, &MainWindow::deferred_refresh);
        QTimer::singleShot(kSearchIndexDelayMs, this, &MainWindow::fill_search_index);
    } catch (const std::exception& e) {
        kel::log::error_with_trace(lcMainWindow,
                                   QStringLiteral("Error initializing MainWindow: ") + what(e), e);
        QString text = translator.t(QStringLiteral("initialization_error_message"),
                                    QStringLiteral("Error initializing application:\n\n{error}\n\n"
                                                   "Application may not work correctly."));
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
    if (kel::pg::is_server_address(book_.book_key())) {
        // A server book may go away while the window is open: a banner above the tabs says
        // so, and a worker tries to reach the server until it answers.
        unreachable_banner_ = new QLabel(central);
        unreachable_banner_->setObjectName(QStringLiteral("server_unreachable_banner"));
        unreachable_banner_->setWordWrap(true);
        unreachable_banner_->setStyleSheet(
            QStringLiteral("QLabel { background-color: #8b1e2d; color: white; font-weight: bold; "
                           "padding: 8px 12px; }"));
        layout->addWidget(unreachable_banner_);
        kel::storage::Book& book = book_;
        server_watch_ =
            // The server answers when a new connection to it opens (a worker's book connects
            // at its first use).
            new ServerWatch([&book] { book.open_for_worker()->engine_text(); }, unreachable_banner_,
                            this);
        connect(&kel::storage::server_reach(), &kel::storage::ServerReach::lost, server_watch_,
                &ServerWatch::on_lost);
        connect(server_watch_, &ServerWatch::back, this, [this] {
            if (!book_closed_) {
                refresh_working_tabs();
            }
        });
    }
    // Other desks' changes are gathered for a moment, then what they touched is read anew.
    changes_ = kel::storage::listen_for_changes(book_, this);
    if (changes_ != nullptr) {
        changes_timer_ = new QTimer(this);
        changes_timer_->setSingleShot(true);
        changes_timer_->setInterval(changes_gather_ms);
        connect(changes_timer_, &QTimer::timeout, this, &MainWindow::apply_heard_changes);
        connect(changes_, &kel::storage::BookChanges::changed, this, &MainWindow::on_book_changed);
        connect(changes_, &kel::storage::BookChanges::missed, this, [this] {
            heard_missed_ = true;
            if (!changes_timer_->isActive()) {
                changes_timer_->start();
            }
        });
        if (server_watch_ != nullptr) {
            connect(server_watch_, &ServerWatch::back, changes_,
                    &kel::storage::BookChanges::reconnect_now);
        }
    }
    layout->addWidget(tabs);
    setCentralWidget(central);
    build_tabs();
    // The theme goes on once the tabs are in place: set earlier, every widget would be styled
    // once when made and again when its tab is added.
    try {
        setStyleSheet(DARK_STYLE);
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error applying stylesheet: ") + what(e));
        setStyleSheet(FALLBACK_STYLE);
    }
    set_tab_titles();
    wire_notifications(Tab::Dashboard);
    // A tab shown for the first time is built then.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < kTabCount) {
            tab(static_cast<Tab>(index));
            refresh_if_stale(index);
        }
    });

    build_help_menu();
    ready_shown_ = ready_text();
    statusBar()->showMessage(ready_shown_);
    QTimer::singleShot(500, this, &MainWindow::show_health_check);
}

QString MainWindow::ready_text() const {
    return translator.t(QStringLiteral("status_ready"), QStringLiteral("Ready"));
}

void MainWindow::build_help_menu() {
    data_menu_ = menuBar()->addMenu(QString());
    data_menu_->setObjectName(QStringLiteral("data_menu"));
    import_action_ = data_menu_->addAction(QString(), this,
                                           [this] { open_import(kel::import::Kind::Customers); });
    import_action_->setObjectName(QStringLiteral("import_action"));
    help_menu = menuBar()->addMenu(QString());
    help_menu->setObjectName(QStringLiteral("help_menu"));
    help_action = help_menu->addAction(QString(), this, &MainWindow::show_help);
    help_action->setObjectName(QStringLiteral("help_action"));
    // F1 anywhere in the window opens the help.
    help_action->setShortcut(QKeySequence::HelpContents);
    help_action->setShortcutContext(Qt::WindowShortcut);
    about_action = help_menu->addAction(QString(), this, &MainWindow::show_about);
    about_action->setObjectName(QStringLiteral("about_action"));
    set_help_menu_texts();
}

void MainWindow::set_help_menu_texts() {
    data_menu_->setTitle(translator.t(QStringLiteral("menu_data"), QStringLiteral("Data")));
    import_action_->setText(translator.t(QStringLiteral("import_menu"), QStringLiteral("Import…")));
    help_menu->setTitle(translator.t(QStringLiteral("menu_help"), QStringLiteral("Help")));
    help_action->setText(
        translator.t(QStringLiteral("help_contents"), QStringLiteral("Kelwick Help")));
    about_action->setText(
        translator.t(QStringLiteral("about_kelwick"), QStringLiteral("About Kelwick")));
}

void MainWindow::show_help() {
    if (help_window_ == nullptr) {
        help_window_ = new HelpWindow(this);
        help_window_->setStyleSheet(styleSheet());
    }
    help_window_->show();
    help_window_->raise();
    help_window_->activateWindow();
}

void MainWindow::show_about() {
    const std::string key = book_.book_key();
    // A server book is named by its address (without its password); its backups lie where
    // its maintenance keeps them.
    const bool on_server = kel::pg::is_server_address(key);
    const QString book = on_server ? QString::fromStdString(key)
                                   : QFileInfo(QString::fromStdString(key)).absoluteFilePath();
    const QString backups = on_server
                                ? book_.maintenance().backup_folder()
                                : QFileInfo(book).absoluteDir().filePath(QStringLiteral("backups"));
    AboutDialog dialog({book, backups, kel::log::folder(), book_.engine_text()}, this);
    dialog.exec();
}

namespace {
const char* const kTabNames[] = {"dashboard", "orders",  "customers",
                                 "products",  "reports", "settings"};
}

void MainWindow::build_tabs() {
    for (int i = 0; i < kTabCount; ++i) {
        if (i == static_cast<int>(Tab::Dashboard)) {
            pages_[i] = build_guarded(QString::fromLatin1(kTabNames[i]),
                                      [this] { return make_tab(Tab::Dashboard); });
            built_[i] = true;
        } else {
            pages_[i] = new QWidget();
            pages_[i]->setObjectName(QString::fromLatin1(kTabNames[i]) +
                                     QStringLiteral("_placeholder"));
        }
        tabs->addTab(pages_[i], QString());
    }
}

QWidget* MainWindow::make_tab(Tab which) {
    switch (which) {
        case Tab::Dashboard:
            return new DashboardWidget(book_, this);
        case Tab::Orders:
            return new OrdersWidget(book_);
        case Tab::Customers:
            return new CustomersWidget(book_);
        case Tab::Products:
            return new ProductsWidget(book_);
        case Tab::Reports:
            return new ReportsWidget(book_);
        case Tab::Settings:
            return new SettingsWidget(book_);
    }
    return new QWidget();
}

QWidget* MainWindow::built_tab(Tab which) const {
    const int i = static_cast<int>(which);
    return built_[i] ? pages_[i] : nullptr;
}

QWidget* MainWindow::tab(Tab which) {
    const int i = static_cast<int>(which);
    if (built_[i] || tabs == nullptr) {
        return pages_[i];
    }
    built_[i] = true;
    QWidget* real =
        build_guarded(QString::fromLatin1(kTabNames[i]), [this, which] { return make_tab(which); });
    QWidget* placeholder = pages_[i];
    pages_[i] = real;
    {
        // The real tab takes the placeholder's place; which tab is shown does not change.
        const QSignalBlocker blocker(tabs);
        const int current = tabs->currentIndex();
        const QString title = tabs->tabText(i);
        tabs->removeTab(i);
        tabs->insertTab(i, real, title);
        tabs->setCurrentIndex(current);
    }
    placeholder->deleteLater();
    wire_notifications(which);
    emit tab_built(real);
    // A data tab built after the start's first reads reads now; one built before them is read
    // with them.
    if (first_reads_done_ && !book_closed_) {
        try {
            refresh_data_of(real);
        } catch (const std::exception& e) {
            kel::log::error(lcMainWindow, QStringLiteral("Error in deferred refresh: ") + what(e));
        }
    }
    return real;
}

void MainWindow::wire_notifications(Tab which) {
    // Each notification is wired when its sender is a real tab; the receiving tab is looked
    // up (and built when needed) when the notification comes.
    switch (which) {
        case Tab::Dashboard:
            if (auto* dashboard_tab = qobject_cast<DashboardWidget*>(pages_[0])) {
                // The dashboard's quick actions.
                connect(dashboard_tab, &DashboardWidget::open_tab_requested, this,
                        [this](DashboardWidget::Tab wanted) {
                            tabs->setCurrentWidget(
                                wanted == DashboardWidget::Tab::Orders      ? orders_tab()
                                : wanted == DashboardWidget::Tab::Customers ? customers_tab()
                                                                            : reports_tab());
                        });
                connect(dashboard_tab, &DashboardWidget::new_order_requested, this, [this]() {
                    tabs->setCurrentWidget(orders_tab());
                    try {
                        auto* orders = qobject_cast<OrdersWidget*>(orders_tab());
                        if (!orders) {
                            throw std::runtime_error("the orders tab is not available");
                        }
                        orders->add_order();
                    } catch (const std::exception& e) {
                        kel::log::error(lcMainWindow,
                                        QStringLiteral("Error opening new order: ") + what(e));
                    }
                });
            }
            break;
        case Tab::Orders:
            if (auto* orders = qobject_cast<OrdersWidget*>(pages_[1])) {
                connect(orders, &OrdersWidget::order_changed, this, [this] {
                    if (auto* dashboard = qobject_cast<DashboardWidget*>(pages_[0])) {
                        dashboard->refresh_data();
                    }
                });
            }
            break;
        case Tab::Customers:
            if (auto* customers =
                    qobject_cast<CustomersWidget*>(pages_[static_cast<int>(Tab::Customers)])) {
                // A changed customer needs nothing of the orders tab: the order form reads the
                // customers each time it opens, and the list shows current names at its next
                // reload.
                connect(customers, &CustomersWidget::show_orders_requested, this,
                        [this](long long customer_id, const QString& company_name) {
                            auto* orders = qobject_cast<OrdersWidget*>(orders_tab());
                            if (!orders) {
                                return;
                            }
                            tabs->setCurrentWidget(orders);
                            orders->show_customer_orders(customer_id, company_name);
                        });
                connect(customers, &CustomersWidget::import_requested, this,
                        [this] { open_import(kel::import::Kind::Customers); });
            }
            break;
        case Tab::Products:
            break;
        case Tab::Reports:
            if (auto* reports =
                    qobject_cast<ReportsWidget*>(pages_[static_cast<int>(Tab::Reports)])) {
                connect(reports, &ReportsWidget::import_requested, this,
                        [this] { open_import(kel::import::Kind::Customers); });
            }
            break;
        case Tab::Settings:
            if (auto* settings =
                    qobject_cast<SettingsWidget*>(pages_[static_cast<int>(Tab::Settings)])) {
                connect(settings, &SettingsWidget::language_changed, this,
                        [this]() { on_language_changed(true); });
                connect(settings, &SettingsWidget::data_generated, this,
                        &MainWindow::on_data_generated);
                connect(settings, &SettingsWidget::data_deleted, this,
                        &MainWindow::on_data_deleted);
                // A run that added rows but failed: reload quietly, as after deleting.
                connect(settings, &SettingsWidget::data_changed, this,
                        &MainWindow::on_data_deleted);
                connect(settings, &SettingsWidget::book_restored, this,
                        &MainWindow::on_book_restored);
            }
            break;
    }
}

void MainWindow::set_tab_titles() {
    for (int i = 0; i < kTabCount; ++i) {
        tabs->setTabText(i, translator.t(QString::fromLatin1(kTabNames[i])));
    }
}

void MainWindow::open_import(kel::import::Kind kind) {
    ImportDialog dialog(book_, kind, this);
    connect(&dialog, &ImportDialog::imported, this, [this] {
        if (changes_ != nullptr) {
            return;  // the server announces the import to the lists
        }
        try {
            refresh_working_tabs();
        } catch (const std::exception& e) {
            kel::log::error(lcMainWindow,
                            QStringLiteral("Error refreshing after an import: ") + what(e));
        }
    });
    dialog.exec();
}

void MainWindow::refresh_working_tabs() {
    // Tabs not built yet read when they are.
    refresh_data_of(pages_[static_cast<int>(Tab::Dashboard)]);
    refresh_data_of(pages_[static_cast<int>(Tab::Orders)]);
    refresh_data_of(pages_[static_cast<int>(Tab::Customers)]);
    refresh_data_of(pages_[static_cast<int>(Tab::Products)]);
}

void MainWindow::on_book_changed(const QString& table, const QStringList& keys) {
    if (keys.isEmpty()) {
        heard_whole_.insert(table);
    } else {
        QSet<QString>& named = heard_keys_[table];
        for (const QString& key : keys) {
            named.insert(key);
        }
    }
    // The first change of a burst starts the wait; the later ones join it.
    if (!changes_timer_->isActive()) {
        changes_timer_->start();
    }
}

void MainWindow::apply_heard_changes() {
    const QHash<QString, QSet<QString>> keys = std::exchange(heard_keys_, {});
    const QSet<QString> whole = std::exchange(heard_whole_, {});
    const bool everything = std::exchange(heard_missed_, false);
    if (book_closed_ || !first_reads_done_) {
        return;  // the start's first reads read everything
    }
    const auto touched = [&](const char* table) {
        const QString name = QString::fromLatin1(table);
        return everything || whole.contains(name) || keys.contains(name);
    };
    // Whether the rows of `table` named the order `order_id`.
    const auto names = [&](const char* table, long long order_id) {
        const QString name = QString::fromLatin1(table);
        return everything || whole.contains(name) ||
               keys.value(name).contains(QString::number(order_id));
    };
    // The orders list shows each order's customer, total and status; the dashboard counts
    // them all; the customers tab sums each customer's orders.
    const bool orders = touched("orders") || touched("order_items") || touched("customers");
    const bool customers = touched("customers") || touched("orders");
    bool mark[kTabCount] = {};
    mark[static_cast<int>(Tab::Dashboard)] = orders;
    mark[static_cast<int>(Tab::Orders)] = orders;
    mark[static_cast<int>(Tab::Customers)] = customers;
    mark[static_cast<int>(Tab::Products)] = touched("products");
    const int shown = tabs->currentIndex();
    try {
        for (int i = 0; i < kTabCount; ++i) {
            if (!mark[i] || !built_[i]) {
                continue;  // a tab not built yet reads when it is
            }
            if (i != shown) {
                stale_[i] = true;
                continue;
            }
            refresh_data_of(pages_[i]);
        }
        // The lines and history of the order the orders tab shows, when they were named.
        auto* orders_tab = qobject_cast<OrdersWidget*>(pages_[static_cast<int>(Tab::Orders)]);
        if (orders_tab != nullptr && orders_tab->shown_order()) {
            const long long shown_order = *orders_tab->shown_order();
            orders_tab->refresh_shown_order(names("order_items", shown_order),
                                            names("order_status_history", shown_order));
        }
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error refreshing after other desks' changes: ") + what(e));
    }
}

void MainWindow::refresh_if_stale(int index) {
    if (!stale_[index] || book_closed_) {
        return;
    }
    stale_[index] = false;
    try {
        refresh_data_of(pages_[index]);
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error in deferred refresh: ") + what(e));
    }
}

void MainWindow::deferred_refresh() {
    if (book_closed_) {
        return;  // the start sequence's timers may fire after a quick close
    }
    first_reads_done_ = true;
    try {
        refresh_working_tabs();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error in deferred refresh: ") + what(e));
    }
}

void MainWindow::load_settings() {
    if (book_closed_) {
        return;  // the start sequence's timers may fire after a quick close
    }
    try {
        // The window is built in the stored language; this applies the language of a book
        // put in its place since (a restore), and costs nothing when it is the same.
        const std::optional<QString> language = book_.settings().get(QStringLiteral("language"));
        if (language && !language->isEmpty() && *language != translator.language) {
            translator.set_language(*language);
            on_language_changed(false);
        }
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow, QStringLiteral("Error loading settings: ") + what(e));
    }
}

void MainWindow::on_language_changed(bool reload_data) {
    setWindowTitle(translator.t(QStringLiteral("app_title")));
    set_tab_titles();
    set_help_menu_texts();
    if (statusBar()->currentMessage() == ready_shown_) {
        ready_shown_ = ready_text();
        statusBar()->showMessage(ready_shown_);
    }
    ready_shown_ = ready_text();
    // Tabs not built yet are built in the language of their day.
    for (const Tab which : {Tab::Orders, Tab::Customers, Tab::Products, Tab::Dashboard,
                            Tab::Reports, Tab::Settings}) {
        refresh_ui_texts_of(pages_[static_cast<int>(which)]);
    }
    kel::ui::apply_keyboard_texts(*this);
    kel::ui::install_qt_texts();
    if (server_watch_ != nullptr) {
        server_watch_->refresh_ui_texts();
    }
    if (reload_data) {
        refresh_working_tabs();
    }
}

void MainWindow::fill_search_index() {
    if (book_closed_) {
        return;  // the start sequence's timers may fire after a quick close
    }
    // Orders stored before the book had its search index are added in small steps, each its own
    // short transaction, so the window's saves wait at most for one step.
    index_filler_->post([](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
        try {
            session.fill_search_index();
        } catch (const std::exception& e) {
            if (!ticket.stale()) {
                kel::log::warning(
                    lcMainWindow,
                    QStringLiteral("Filling the order number search index stopped: ") + what(e));
            }
        }
    });
}

void MainWindow::show_health_check() {
    if (book_closed_) {
        return;  // the start sequence's timers may fire after a quick close
    }
    // The counts run over every order: they are read off the window's thread, and the box
    // opens when they arrive.
    health_reader_->post([this](kel::storage::ReadSession& session,
                                const BookReader::Ticket& ticket) {
        try {
            const QDate today = QDate::currentDate();
            const QStringList messages =
                HealthCheck::gather([&session, &today](Insights& insights) {
                    session.figures().count_insights(today, insights);
                }).messages;
            ticket.deliver([this, messages] {
                if (messages.isEmpty()) {
                    return;
                }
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

void MainWindow::on_data_deleted() {
    try {
        refresh_working_tabs();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error refreshing after data deletion: ") + what(e));
    }
}

void MainWindow::on_book_restored() {
    try {
        if (book_replaced_hook) {
            book_replaced_hook();
        }
        if (auto* settings_tab = qobject_cast<SettingsWidget*>(built_tab(Tab::Settings))) {
            settings_tab->load_settings();
        }
        // The restored book's language, then every tab's data.
        load_settings();
        refresh_working_tabs();
        if (KpiVerificationWindow* figures = KpiVerificationWindow::shared();
            figures != nullptr && figures->reads(book_) && figures->isVisible()) {
            figures->refresh_data();
        }
        show_health_check();
        fill_search_index();
    } catch (const std::exception& e) {
        kel::log::error(lcMainWindow,
                        QStringLiteral("Error refreshing after a restore: ") + what(e));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closing_) {
        return;
    }
    closing_ = true;
    // The program ends when the close sequence is done, not as soon as its last window is
    // gone: a box of the sequence would otherwise be closed by the ending loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, this, &MainWindow::finish_closing);
}

void MainWindow::finish_closing() {
    if (closing_hook) {
        closing_hook();
    }
    const std::optional<QString> auto_backup =
        book_.settings().get(QStringLiteral("auto_backup"), QStringLiteral("0"));
    if (backup_on_close && auto_backup && *auto_backup == QStringLiteral("1")) {
        QString error;
        try {
            // On a worker, with its own connection: a large book takes seconds (minutes on a
            // slow disk), shown in a progress window of its own that may cancel it.
            kel::storage::BookMaintenance& maintenance = book_.maintenance();
            const bool made =
                ProgressTask::run(this,
                                  translator.t(QStringLiteral("closing_backup_progress"),
                                               QStringLiteral("Saving the closing backup…")),
                                  [&maintenance, &error](kel::JobControl& control) {
                                      maintenance.back_up(&control, &error);
                                  });
            if (!made) {
                kel::log::info(lcMainWindow, QStringLiteral("Automatic backup on exit cancelled; "
                                                            "the order book is closed without "
                                                            "it"));
            }
        } catch (const std::exception& e) {
            error = what(e);
        }
        if (!error.isEmpty()) {
            kel::log::error(lcMainWindow, QStringLiteral("Error during auto-backup: ") + error);
            QString text =
                translator.t(QStringLiteral("auto_backup_failed_message"),
                             QStringLiteral("The automatic backup on exit could not be made.\n\n"
                                            "{error}\n\nThe order book itself is saved. Make a "
                                            "backup with Backup Now at the next start."));
            text.replace(QStringLiteral("{error}"), error);
            MessageBox::critical(nullptr,
                                 translator.t(QStringLiteral("auto_backup_failed"),
                                              QStringLiteral("Automatic Backup Failed")),
                                 text);
        }
    }
    close_book();
    QCoreApplication::quit();
}

void MainWindow::close_book() {
    if (book_closed_) {
        return;
    }
    book_closed_ = true;
    // Other desks' changes are heard no longer.
    delete changes_;
    changes_ = nullptr;
    BookReader::close_all(book_.book_key());
    book_.close_and_checkpoint();
}
