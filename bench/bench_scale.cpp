// The window at a million orders: a book of 1,000,000 orders, 3,000,000 lines and 20,000
// customers, built by SQL in one transaction, and the real window driven through start-up,
// the tabs, the searches, the filter, a selection, saves, a status change, a deletion and a
// language switch. A 1 ms heartbeat timer on the window's thread records how late it fires:
// the longest lateness is the longest time the window could not react. Prints, per action,
// that stall beside its bar (50 ms), the time until the first rows are on screen beside its
// bar (100 ms, searches of three or more characters), and the peak memory beside its bar.
//
// usage: bench_scale [book file to keep and reuse]

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "i18n/translations.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/order_search.h"
#include "ui/common/message_box.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/orders/order_items_table_model.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"

#include "bench_support.h"

namespace {

constexpr double kStallBarMs = 50.0;
constexpr double kFirstRowsBarMs = 100.0;
constexpr long kMemoryBarKb = 200 * 1024;
constexpr int kWaitLimitMs = 120000;

void build_book(const std::string& path) {
    DatabaseManager manager(path);
    manager.initialize_database();
    manager.close();
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=OFF");
    db.exec("BEGIN");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO customers (company_name, contact_person, email, tags) "
        "SELECT printf('Customer %05d d.o.o.', i), printf('Contact %d', i), "
        "printf('c%d@example.com', i), CASE i % 3 WHEN 0 THEN 'vip' ELSE 'retail' END FROM n");
    // Creation dates over seven years, oldest first; statuses, currencies and totals spread.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status, eta_date, "
        "probability, total, fulfillment_percent, last_activity) "
        "SELECT printf('SO-%04d-%07d', 2019 + i * 7 / 1000001, i), "
        "DATE('2019-01-01', '+' || (i * 2550 / 1000000) || ' days'), 1 + (i * 7919) % 20000, "
        "CASE i % 3 WHEN 0 THEN 'EUR' WHEN 1 THEN 'RSD' ELSE 'USD' END, "
        "CASE WHEN i < 950000 THEN (CASE i % 4 WHEN 0 THEN 'CANCELLED' ELSE 'CLOSED' END) "
        "ELSE (CASE i % 6 WHEN 0 THEN 'NEW' WHEN 1 THEN 'OPEN' WHEN 2 THEN 'CONFIRMED' "
        "WHEN 3 THEN 'IN_PROGRESS' WHEN 4 THEN 'READY' ELSE 'DELIVERED' END) END, "
        "DATE('2019-01-31', '+' || (i * 2550 / 1000000) || ' days'), (i % 10) * 10, "
        "(i * 7919 % 100000) / 100.0, (i % 5) * 25.0, "
        "DATE('2019-01-01', '+' || (i * 2550 / 1000000) || ' days') FROM n");
    db.exec(
        "WITH k(j) AS (VALUES (1), (2), (3)) "
        "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
        "total) SELECT o.order_id, 'Item ' || k.j, 'kom', k.j, 0, o.total / 6.0, "
        "o.total * k.j / 6.0 FROM orders o, k");
    db.exec("COMMIT");
}

// Records how late a 1 ms timer fires on the window's thread.
class Heartbeat {
  public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        worst_ = 0.0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest lateness since `start`, in milliseconds.
    double stop() {
        tick();
        timer_.stop();
        return worst_;
    }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, static_cast<double>(now - last_) / 1e6 - 1.0);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0.0;
};

// Runs the event loop until `done` holds; false when it did not within the limit.
bool wait_until(const std::function<bool()>& done, int limit_ms = kWaitLimitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Heartbeat* g_heartbeat = nullptr;
// When the orders list was first shown after the action being measured.
QElapsedTimer* g_first_rows_clock = nullptr;
qint64 g_first_rows_ns = -1;
bool g_all_met = true;

void report(const char* action, double stall_ms, double first_rows_ms = -1.0) {
    const bool stall_ok = stall_ms <= kStallBarMs;
    std::printf("%-44s stall %8.1f ms (bar %.0f) %s", action, stall_ms, kStallBarMs,
                stall_ok ? "ok  " : "OVER");
    g_all_met = g_all_met && stall_ok;
    if (first_rows_ms >= 0.0) {
        const bool rows_ok = first_rows_ms <= kFirstRowsBarMs;
        std::printf("  first rows %8.1f ms (bar %.0f) %s", first_rows_ms, kFirstRowsBarMs,
                    rows_ok ? "ok" : "OVER");
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Times one action: the heartbeat's worst lateness from the action until `done`, and the time
// from the action until `rows_shown` (when given).
void measure(const char* name, const std::function<void()>& action,
             const std::function<bool()>& done, const std::function<bool()>& rows_shown = {}) {
    QElapsedTimer clock;
    g_heartbeat->start();
    action();
    // The first rows are timed from the end of the action (for a typed search, the last key)
    // to the first list the orders tab shows after it: what older keys found is dropped.
    clock.start();
    g_first_rows_ns = -1;
    g_first_rows_clock = &clock;
    double first_rows = -1.0;
    if (rows_shown) {
        wait_until([&] { return g_first_rows_ns >= 0 && rows_shown(); });
        first_rows = static_cast<double>(g_first_rows_ns) / 1e6;
    }
    g_first_rows_clock = nullptr;
    if (!wait_until(done)) {
        std::printf("%s: did not finish\n", name);
    }
    settle(100);
    report(name, g_heartbeat->stop(), first_rows);
}

// Presses the save button of the next modal dialog once it is open, after `fill`.
void when_dialog_opens(const std::function<void(QDialog&)>& fill) {
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        fill(*dialog);
        if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("save_btn"))) {
            save->click();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string path =
        argc > 1 ? std::string(argv[1]) : dir.filePath(QStringLiteral("kel.db")).toStdString();
    if (!QFile::exists(QString::fromStdString(path))) {
        QElapsedTimer build;
        build.start();
        build_book(path);
        std::printf("book built in %.1f s: 1,000,000 orders, 3,000,000 lines, 20,000 customers\n",
                    static_cast<double>(build.elapsed()) / 1e3);
    }
    DatabaseManager db(path);
    db.initialize_database();
    // A book made before the search index gets it here, as at a start of the program, and it is
    // filled in the window's steps (the window pauses between them as well).
    if (!kel::order_search::ready(db.connect())) {
        QElapsedTimer fill;
        fill.start();
        int steps = 0;
        while (!kel::order_search::fill_step(db.connect(), kel::order_search::kFillStepRows)) {
            ++steps;
        }
        const double ms = static_cast<double>(fill.elapsed());
        std::printf(
            "search index of the older book filled in %d steps: %.1f s of work, %.1f s "
            "with the window's pauses\n",
            steps + 1, ms / 1e3,
            (ms + static_cast<double>(steps) * kel::order_search::kFillPauseMs) / 1e3);
    }
    MessageBox::set_test_mode(true);
    kel::bench::reset_peak_resident();

    Heartbeat heartbeat;
    g_heartbeat = &heartbeat;

    // Start-up: the window is built and shown; the tabs' first reads follow.
    g_heartbeat->start();
    QElapsedTimer startup;
    startup.start();
    auto* window = new MainWindow(db);
    window->show();
    const double window_ms = static_cast<double>(startup.nsecsElapsed()) / 1e6;
    auto* orders = qobject_cast<OrdersWidget*>(window->orders);
    auto* customers = qobject_cast<CustomersWidget*>(window->customers);
    auto* dashboard = qobject_cast<DashboardWidget*>(window->dashboard);
    if (!orders || !customers || !dashboard) {
        return 1;
    }
    QObject::connect(orders->findChild<OrdersTableModel*>("orders_model"),
                     &QAbstractItemModel::modelReset, [] {
                         if (g_first_rows_clock != nullptr && g_first_rows_ns < 0) {
                             g_first_rows_ns = g_first_rows_clock->nsecsElapsed();
                         }
                     });
    // Building the window is the same work for an empty book and a million orders; it is
    // weighed against a bare window by bench_startup. Here: the window once shown.
    std::printf("window built and shown in %.1f ms (the same for any book; see bench_startup)\n",
                window_ms);
    g_heartbeat->start();
    wait_until([&] {
        return orders->findChild<OrdersTableModel*>("orders_model")->complete() &&
               orders->findChild<OrdersTableModel*>("orders_model")->rowCount() > 0;
    });
    settle(2500);
    report("start-up, shown until every tab has read", g_heartbeat->stop());

    measure(
        "orders tab: first load (switch to the tab)",
        [&] { window->tabs->setCurrentWidget(orders); },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    measure(
        "customers tab: first load", [&] { window->tabs->setCurrentWidget(customers); },
        [&] { return customers->list_view()->model()->rowCount() > 0; });
    measure(
        "customers search, 4 keys \"Cust\"+\"omer 1\"",
        [&] {
            for (const char* text : {"C", "Cu", "Cus", "Cust", "Customer 1"}) {
                customers->search_field()->setText(QString::fromLatin1(text));
                settle(60);
            }
        },
        [&] { return customers->list_view()->model()->rowCount() > 0; });
    window->tabs->setCurrentWidget(orders);

    const auto first_rows_of = [&](const QString& number_part) {
        return [&, number_part] {
            return orders->findChild<OrdersTableModel*>("orders_model")->rowCount() > 0 &&
                   orders->findChild<OrdersTableModel*>("orders_model")
                       ->index(0, OrdersTableModel::NUMBER)
                       .data()
                       .toString()
                       .contains(number_part, Qt::CaseInsensitive);
        };
    };
    const auto type_search = [&](const QString& text) {
        return [&, text] {
            for (qsizetype n = 1; n <= text.size(); ++n) {
                orders->findChild<QLineEdit*>("search_edit")->setText(text.left(n));
                if (n < text.size()) {
                    settle(80);
                }
            }
        };
    };
    measure(
        "orders search typed \"so-2025-09\" (common)", type_search(QStringLiteral("so-2025-09")),
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); },
        first_rows_of(QStringLiteral("SO-2025-09")));
    std::printf("  listed: %d orders\n",
                orders->findChild<OrdersTableModel*>("orders_model")->rowCount());
    measure(
        "orders search \"SO-2020-0150000\" (one order)",
        type_search(QStringLiteral("SO-2020-0150000")),
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); },
        first_rows_of(QStringLiteral("SO-2020-0150000")));
    measure(
        "orders search \"Customer 12345\" (one customer)",
        type_search(QStringLiteral("Customer 12345")),
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->rowCount() > 0; });
    std::printf("  listed: %d orders\n",
                orders->findChild<OrdersTableModel*>("orders_model")->rowCount());
    measure(
        "orders search cleared", [&] { orders->findChild<QLineEdit*>("search_edit")->clear(); },
        [&] {
            return orders->findChild<OrdersTableModel*>("orders_model")->complete() &&
                   orders->findChild<OrdersTableModel*>("orders_model")->rowCount() > 900000;
        });
    measure(
        "status filter OPEN",
        [&] {
            orders->findChild<QComboBox*>("status_filter")
                ->setCurrentIndex(orders->findChild<QComboBox*>("status_filter")->findData("OPEN"));
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    measure(
        "status filter All",
        [&] { orders->findChild<QComboBox*>("status_filter")->setCurrentIndex(0); },
        [&] {
            return orders->findChild<OrdersTableModel*>("orders_model")->complete() &&
                   orders->findChild<OrdersTableModel*>("orders_model")->rowCount() > 900000;
        });
    measure(
        "scroll to the middle of the list",
        [&] {
            orders->findChild<QTableView*>("orders_table")
                ->scrollTo(
                    orders->findChild<OrdersTableModel*>("orders_model")
                        ->index(
                            orders->findChild<OrdersTableModel*>("orders_model")->rowCount() / 2,
                            1));
        },
        [&] {
            const int row = orders->findChild<OrdersTableModel*>("orders_model")->rowCount() / 2;
            return !orders->findChild<OrdersTableModel*>("orders_model")
                        ->index(row, 1)
                        .data()
                        .toString()
                        .isEmpty();
        });
    orders->findChild<QTableView*>("orders_table")->scrollToTop();
    measure(
        "select an order (its lines appear)",
        [&] { orders->findChild<QTableView*>("orders_table")->selectRow(3); },
        [&] { return orders->findChild<OrderItemsTableModel*>("items_model")->rowCount() > 0; });
    measure(
        "open the order form, then cancel it",
        [&] {
            QTimer::singleShot(0, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    dialog->reject();
                }
            });
            orders->edit_order();
        },
        [] { return true; });
    measure(
        "save the edited order",
        [&] {
            when_dialog_opens([](QDialog&) {});
            orders->edit_order();
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    measure(
        "add a line",
        [&] {
            when_dialog_opens([](QDialog& dialog) {
                dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))
                    ->setText(QStringLiteral("Bench line"));
            });
            orders->add_item();
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    measure(
        "status change (forced when the rules refuse)",
        [&] {
            // A status the order does not have, so that the change really happens.
            const int row = orders->findChild<OrdersTableModel*>("orders_model")
                                ->row_of(orders->get_selected_order_id());
            const bool confirmed = orders->findChild<OrdersTableModel*>("orders_model")
                                       ->index(row, OrdersTableModel::STATUS)
                                       .data()
                                       .toString() == QStringLiteral("CONFIRMED");
            MessageBox::queue_item(confirmed ? QStringLiteral("READY")
                                             : QStringLiteral("CONFIRMED"));
            MessageBox::queue_answer(QMessageBox::Yes);
            orders->change_status();
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    MessageBox::clear();
    bool smart_close_seen = false;
    measure(
        "smart close: suggestions listed, then cancelled",
        [&] {
            // The list opens once the candidates are read; it is closed as soon as it is up.
            smart_close_seen = false;
            auto* watch = new QTimer(orders);
            QObject::connect(watch, &QTimer::timeout, [watch, &smart_close_seen] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    dialog->reject();
                    smart_close_seen = true;
                    watch->deleteLater();
                }
            });
            watch->start(5);
            orders->show_smart_close();
        },
        [&] { return smart_close_seen; });
    MessageBox::clear();
    measure(
        "delete the order",
        [&] {
            MessageBox::queue_answer(QMessageBox::Yes);
            orders->delete_order();
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    measure(
        "switch the language to German",
        [&] {
            get_translator().set_language(QStringLiteral("de"));
            window->on_language_changed(true);
        },
        [&] { return orders->findChild<OrdersTableModel*>("orders_model")->complete(); });
    window->tabs->setCurrentWidget(dashboard);
    measure(
        "dashboard shown", [&] { dashboard->refresh_data(); }, [] { return true; });
    settle(3000);
    measure(
        "KPI window opened (Ctrl+Shift+K)", [&] { dashboard->open_kpi_verification(); },
        [] { return true; });
    settle(3000);

    const long peak = kel::bench::peak_resident_kb();
    std::printf("peak memory with every tab loaded: %.1f MB (bar %.0f MB) %s\n",
                static_cast<double>(peak) / 1024.0, static_cast<double>(kMemoryBarKb) / 1024.0,
                peak <= kMemoryBarKb ? "ok" : "OVER");
    std::printf("%s\n", g_all_met ? "every stall within its bar" : "some stalls over their bar");
    delete window;
    return 0;
}
