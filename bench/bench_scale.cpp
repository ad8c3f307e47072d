// The window at a million orders (or three): a book of N orders, 3N lines and N/50 customers,
// built by SQL in one transaction, and the real window driven through start-up, the tabs, the
// searches, the filter, the header sorts, a selection, saves, a status change, smart close with
// its closing, a deletion, a language switch and Delete All Data. About 12% of the orders are
// open and nearly all of those are delivered in full, so smart close finds some 118,000
// candidates at a million orders, about a thousand of them closable, as in a real book that
// was never tidied. A 1 ms heartbeat timer on the window's thread records how late it fires:
// the longest lateness is the longest time the window could not react. Prints, per action,
// that stall beside its bar (50 ms), the time until the first rows that only the action's own
// result can show are on screen beside its bar (100 ms), and memory beside its bar.
//
// With --server, the same book is also made on a PostgreSQL server (a fresh database on the
// server that KEL_TEST_SERVER names, or on the one given as `--server ADDRESS`; dropped at the
// end) and the window is driven through the same actions on it; the figures of both books are
// then printed side by side.
//
// usage: bench_scale [--orders N] [--server [ADDRESS]] [book file to keep and reuse]
//        (a kept book is built when missing; each run works on a copy of it)

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "i18n/translations.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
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
#include "ui/orders/smart_close_dialog.h"
#include "ui/orders/smart_close_model.h"
#include "ui/settings/settings_widget.h"
#include "ui/shell/main_window.h"

#include "bench_support.h"

namespace {

constexpr double kStallBarMs = 50.0;
constexpr double kFirstRowsBarMs = 100.0;
constexpr long kMemoryBarKb = 200 * 1024;
constexpr int kWaitLimitMs = 120000;
using kel::bench::Heartbeat;
using kel::bench::settle;

bool wait_until(const std::function<bool()>& done) {
    return kel::bench::wait_until(done, kWaitLimitMs, 2);
}

// The size of the book: N orders, 3N lines, N/50 customers.
long long g_orders = 1000000;

void build_book(const std::string& path) {
    const std::string n = std::to_string(g_orders);
    const std::string customers = std::to_string(g_orders / 50);
    // The newest 12% are open; the older ones closed or cancelled.
    const std::string open_from = std::to_string(g_orders - g_orders * 12 / 100);
    DatabaseManager manager(path);
    manager.initialize_database();
    manager.close();
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=OFF");
    db.exec("BEGIN");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            customers +
            ") "
            "INSERT INTO customers (company_name, contact_person, email, tags) "
            "SELECT printf('Customer %05d d.o.o.', i), printf('Contact %d', i), "
            "printf('c%d@example.com', i), CASE i % 3 WHEN 0 THEN 'vip' ELSE 'retail' END FROM n");
    // Creation dates over seven years, oldest first; statuses, currencies and totals spread.
    // Of the open orders one in 115 is delivered (closable by smart close) and all but one in
    // 60 are fulfilled in full (smart-close candidates).
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
            ") "
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, total, fulfillment_percent, last_activity) "
            "SELECT printf('SO-%04d-%07d', 2019 + i * 7 / (" +
            n +
            " + 1), i), "
            "DATE('2019-01-01', '+' || (i * 2550 / " +
            n + ") || ' days'), 1 + (i * 7919) % " + customers +
            ", "
            "CASE i % 3 WHEN 0 THEN 'EUR' WHEN 1 THEN 'RSD' ELSE 'USD' END, "
            "CASE WHEN i <= " +
            open_from +
            " THEN (CASE i % 4 WHEN 0 THEN 'CANCELLED' ELSE 'CLOSED' END) "
            "WHEN i % 115 = 0 THEN 'DELIVERED' "
            "ELSE (CASE i % 5 WHEN 0 THEN 'NEW' WHEN 1 THEN 'OPEN' WHEN 2 THEN 'CONFIRMED' "
            "WHEN 3 THEN 'IN_PROGRESS' ELSE 'READY' END) END, "
            "DATE('2019-01-31', '+' || (i * 2550 / " +
            n +
            ") || ' days'), (i % 10) * 10, "
            "(i * 7919 % 100000) / 100.0, "
            "CASE WHEN i <= " +
            open_from +
            " THEN (i % 5) * 25.0 WHEN i % 60 = 1 THEN 50.0 ELSE 100.0 END, "
            "DATE('2019-01-01', '+' || (i * 2550 / " +
            n + ") || ' days') FROM n");
    db.exec(
        "WITH k(j) AS (VALUES (1), (2), (3)) "
        "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
        "total) SELECT o.order_id, 'Item ' || k.j, 'kom', k.j, 0, o.total / 6.0, "
        "o.total * k.j / 6.0 FROM orders o, k");
    db.exec("COMMIT");
}

// The same book on the server at `address` (an empty database), by the same rules in the
// server's SQL: the same keys, numbers, dates, statuses and totals.
void build_server_book(const std::string& address) {
    const std::string n = std::to_string(g_orders);
    const std::string customers = std::to_string(g_orders / 50);
    const std::string open_from = std::to_string(g_orders - g_orders * 12 / 100);
    kel::storage::postgres::PgBook made(address);  // the schema
    kel::pg::Connection db(address);
    db.begin();
    db.exec_script(
        "INSERT INTO customers (company_name, contact_person, email, tags) "
        "SELECT 'Customer ' || CASE WHEN i < 100000 THEN lpad(i::text, 5, '0') ELSE i::text END "
        "|| ' d.o.o.', 'Contact ' || i, 'c' || i || '@example.com', "
        "CASE i % 3 WHEN 0 THEN 'vip' ELSE 'retail' END FROM generate_series(1::bigint, " +
        customers + ") AS i");
    db.exec_script(
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
        "eta_date, probability, total, fulfillment_percent, last_activity) "
        "SELECT 'SO-' || (2019 + i * 7 / (" +
        n + " + 1)) || '-' || lpad(i::text, 7, '0'), DATE '2019-01-01' + (i * 2550 / " + n +
        ")::int, 1 + (i * 7919) % " + customers +
        ", CASE i % 3 WHEN 0 THEN 'EUR' WHEN 1 THEN 'RSD' ELSE 'USD' END, "
        "CASE WHEN i <= " +
        open_from +
        " THEN (CASE i % 4 WHEN 0 THEN 'CANCELLED' ELSE 'CLOSED' END) "
        "WHEN i % 115 = 0 THEN 'DELIVERED' "
        "ELSE (CASE i % 5 WHEN 0 THEN 'NEW' WHEN 1 THEN 'OPEN' WHEN 2 THEN 'CONFIRMED' "
        "WHEN 3 THEN 'IN_PROGRESS' ELSE 'READY' END) END, "
        "DATE '2019-01-31' + (i * 2550 / " +
        n + ")::int, (i % 10) * 10, round((i * 7919 % 100000) / 100.0, 2), CASE WHEN i <= " +
        open_from +
        " THEN (i % 5) * 25.0 WHEN i % 60 = 1 THEN 50.0 ELSE 100.0 END, "
        "DATE '2019-01-01' + (i * 2550 / " +
        n + ")::int FROM generate_series(1::bigint, " + n + ") AS i ORDER BY i");
    db.exec_script(
        "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
        "total) SELECT o.order_id, 'Item ' || k.j, 'kom', k.j, 0, round(o.total / 6.0, 6), "
        "round(o.total * k.j / 6.0, 6) FROM orders o, (VALUES (1), (2), (3)) AS k(j) "
        "ORDER BY o.order_id, k.j");
    db.commit();
    db.exec_script("VACUUM ANALYZE");
}

// The order number the generator gave order `i`.
QString number_of(long long i) {
    return QStringLiteral("SO-%1-%2")
        .arg(2019 + i * 7 / (g_orders + 1))
        .arg(i, 7, 10, QLatin1Char('0'));
}

// The first three orders of the list sorted by each header, in each direction, as the database
// itself orders it (the list's keys, then its own order for equal values). Three, because the
// first order of one sort may well be the first of the sort before it.
using FirstRows = std::array<long long, 3>;
std::vector<std::array<FirstRows, 2>> first_of_each_sort(const std::string& path, int columns) {
    static const char* const kKeys[] = {
        "o.order_id",
        "o.order_number",
        "o.created_date",
        "c.company_name",
        "o.status",
        "o.eta_date",
        "COALESCE(NULLIF(o.currency, ''), 'RSD')",
        "o.fulfillment_percent",
        "o.total",
    };
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    std::vector<std::array<FirstRows, 2>> first(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns && column < static_cast<int>(std::size(kKeys));
         ++column) {
        for (int descending = 0; descending < 2; ++descending) {
            SQLite::Statement query(
                db, std::string("SELECT o.order_id FROM orders o LEFT JOIN customers c ON "
                                "o.customer_id = c.customer_id ORDER BY ") +
                        kKeys[column] + (descending ? " DESC" : " ASC") +
                        ", o.created_date DESC, o.order_id DESC LIMIT 3");
            FirstRows& rows =
                first[static_cast<std::size_t>(column)][static_cast<std::size_t>(descending)];
            rows.fill(-1);
            for (std::size_t row = 0; row < rows.size() && query.executeStep(); ++row) {
                rows[row] = query.getColumn(0).getInt64();
            }
        }
    }
    return first;
}

void report_memory(const char* when, long kb) {
    std::printf("%-44s memory %7.1f MB (bar %.0f MB) %s\n", when, static_cast<double>(kb) / 1024.0,
                static_cast<double>(kMemoryBarKb) / 1024.0, kb <= kMemoryBarKb ? "ok" : "OVER");
    std::fflush(stdout);
}

Heartbeat* g_heartbeat = nullptr;
bool g_all_met = true;

// Each book's figures, action by action in the order they were taken, for the side-by-side
// table at the end: the stall and the first rows (negative when not timed).
struct Figure {
    std::string action;
    double stall_ms = 0.0;
    double first_rows_ms = -1.0;
};
std::vector<Figure>* g_figures = nullptr;

void report(const char* action, double stall_ms, double first_rows_ms = -1.0) {
    if (g_figures != nullptr) {
        g_figures->push_back({action, stall_ms, first_rows_ms});
    }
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
// from the end of the action (for a typed search, the last key) until `rows_shown` first holds
// (when given). `rows_shown` must name rows that only the action's own result has: what older
// keys or the list before the action showed does not count.
void measure(const char* name, const std::function<void()>& action,
             const std::function<bool()>& done, const std::function<bool()>& rows_shown = {}) {
    g_heartbeat->start();
    action();
    QElapsedTimer clock;
    clock.start();
    double first_rows = -1.0;
    if (rows_shown) {
        if (wait_until(rows_shown)) {
            first_rows = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        } else {
            std::printf("%s: its rows never showed\n", name);
        }
    }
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

// Smart close: the suggestions are read and listed, then every ticked (closable) order is
// closed. Reported in two parts: until the list shows its candidates (with the memory then),
// and from the click on "Close selected" until the result box and the reloaded list.
void measure_smart_close(OrdersWidget& orders, OrdersTableModel& model) {
    QElapsedTimer clock;
    double listed_ms = -1.0;
    double listed_stall = 0.0;
    long listed_memory = 0;
    int listed = 0;
    int ticked = 0;
    bool clicked = false;
    auto* watch = new QTimer(&orders);
    QObject::connect(watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<SmartCloseDialog*>(QApplication::activeModalWidget());
        // Listed: every candidate found and the first rows on screen.
        if (dialog == nullptr || dialog->state() == SmartCloseDialog::State::Reading) {
            return;
        }
        auto* list = dialog->findChild<SmartCloseModel*>(QStringLiteral("smart_close_model"));
        if (list == nullptr || list->rowCount() == 0 ||
            list->index(0, SmartCloseModel::NUMBER).data().toString().isEmpty()) {
            return;
        }
        watch->stop();
        listed_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        listed_stall = g_heartbeat->peek();
        listed_memory = kel::bench::resident_kb();
        listed = static_cast<int>(dialog->candidate_count());
        ticked = static_cast<int>(dialog->ticked_order_ids().size());
        g_heartbeat->start();
        clicked = true;
        dialog->findChild<QPushButton*>(QStringLiteral("close_selected_btn"))->click();
    });
    watch->start(2);
    g_heartbeat->start();
    clock.start();
    orders.show_smart_close();
    const bool finished = wait_until([&] {
        // The result box is the only box of the run.
        return clicked && model.complete() && !MessageBox::shown().isEmpty();
    });
    delete watch;
    if (!finished) {
        std::printf("smart close: did not finish\n");
    }
    settle(100);
    const double closing_stall = g_heartbeat->stop();
    report("smart close: candidates listed", listed_stall, listed_ms);
    std::printf("  listed: %d candidates, %d ticked\n", listed, ticked);
    report_memory("  memory with the candidates listed", listed_memory);
    report("smart close: the ticked orders closed", closing_stall);
}

}  // namespace

namespace {
int drive_window(kel::storage::Book& book, const std::string& path,
                 const std::vector<std::array<FirstRows, 2>>& first_sorted, long* peak_kb);
void print_side_by_side(const std::vector<Figure>& file, const std::vector<Figure>& server,
                        long file_peak, long server_peak);
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::string kept_book;
    std::string server;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--orders" && i + 1 < argc) {
            g_orders = std::stoll(argv[++i]);
        } else if (arg == "--server") {
            const bool named = i + 1 < argc && kel::pg::is_server_address(argv[i + 1]);
            server = named ? std::string(argv[++i])
                           : qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
            if (server.empty()) {
                std::printf("--server needs an address or KEL_TEST_SERVER\n");
                return 1;
            }
        } else {
            kept_book = arg;
        }
    }
    // A kept book is built once and reused; each run works on a copy of it, since the run
    // ends by deleting all data.
    const std::string path = dir.filePath(QStringLiteral("kel.db")).toStdString();
    const std::string source = kept_book.empty() ? path : kept_book;
    if (!QFile::exists(QString::fromStdString(source))) {
        QElapsedTimer build;
        build.start();
        build_book(source);
        std::printf("book built in %.1f s: %lld orders, %lld lines, %lld customers\n",
                    static_cast<double>(build.elapsed()) / 1e3, g_orders, g_orders * 3,
                    g_orders / 50);
    }
    if (source != path) {
        {
            // Whatever the kept book holds in its log goes into the file first.
            SQLite::Database kept(source, SQLite::OPEN_READWRITE);
            kept.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        if (!QFile::copy(QString::fromStdString(source), QString::fromStdString(path))) {
            std::printf("could not copy %s\n", source.c_str());
            return 1;
        }
    }
    std::printf("book file: %.0f MB\n",
                static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1048576.0);
    const auto first_sorted = first_of_each_sort(path, kel::storage::ListOverdue);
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
    std::vector<Figure> file_figures;
    std::vector<Figure> server_figures;
    long file_peak = 0;
    long server_peak = 0;
    std::printf("== the file book\n");
    g_figures = &file_figures;
    if (drive_window(db, path, first_sorted, &file_peak) != 0) {
        return 1;
    }
    db.close();
    if (!server.empty()) {
        std::printf("== the server book\n");
        kel::bench::ServerDatabase database(server, "kel_bench_");
        QElapsedTimer build;
        build.start();
        build_server_book(database.address);
        std::printf("server book built in %.1f s\n", static_cast<double>(build.elapsed()) / 1e3);
        kel::storage::postgres::PgBook server_book(database.address);
        g_figures = &server_figures;
        if (drive_window(server_book, std::string(), first_sorted, &server_peak) != 0) {
            return 1;
        }
        server_book.close_and_checkpoint();
        print_side_by_side(file_figures, server_figures, file_peak, server_peak);
    }
    std::printf("%s\n", g_all_met ? "every stall within its bar" : "some stalls over their bar");
    return 0;
}

namespace {

// The window driven through every action on `book`; `path` is the file book's file (empty for
// a server book). The peak memory with every tab loaded goes to `peak_kb`.
int drive_window(kel::storage::Book& book, const std::string& path,
                 const std::vector<std::array<FirstRows, 2>>& first_sorted, long* peak_kb) {
    kel::bench::reset_peak_resident();
    Heartbeat heartbeat;
    g_heartbeat = &heartbeat;

    // Start-up: the window is built and shown; the tabs' first reads follow.
    g_heartbeat->start();
    QElapsedTimer startup;
    startup.start();
    auto* window = new MainWindow(book);
    window->show();
    const double window_ms = static_cast<double>(startup.nsecsElapsed()) / 1e6;
    auto* dashboard = qobject_cast<DashboardWidget*>(window->dashboard_tab());
    if (!dashboard) {
        return 1;
    }
    // Building the window is the same work for an empty book and a million orders; it is
    // weighed against a bare window by bench_startup. Here: the window once shown.
    std::printf("window built and shown in %.1f ms (the same for any book; see bench_startup)\n",
                window_ms);
    settle(2500);
    report("start-up, shown until the dashboard has read", g_heartbeat->stop());

    // The orders tab is shown: built (when the window builds tabs as they are first shown) and
    // read. Every read of its list is counted until it has settled.
    OrdersWidget* orders = nullptr;
    OrdersTableModel* model = nullptr;
    int list_reads = 0;
    const auto find_orders = [&] {
        if (model == nullptr) {
            orders = qobject_cast<OrdersWidget*>(window->built_tab(MainWindow::Tab::Orders));
            model = orders ? orders->findChild<OrdersTableModel*>("orders_model") : nullptr;
            if (model != nullptr) {
                QObject::connect(model, &QAbstractItemModel::modelReset,
                                 [&list_reads] { ++list_reads; });
            }
        }
        return model != nullptr;
    };
    find_orders();
    measure(
        "orders tab: first shown, built and read",
        [&] {
            window->tabs->setCurrentIndex(static_cast<int>(MainWindow::Tab::Orders));
            find_orders();
        },
        [&] { return find_orders() && model->complete() && model->rowCount() == g_orders; });
    settle(2500);
    std::printf("  the orders list was read %d time(s) when first shown\n", list_reads);
    auto* table = orders->findChild<QTableView*>("orders_table");
    measure(
        "customers tab: first shown, built and read",
        [&] { window->tabs->setCurrentIndex(static_cast<int>(MainWindow::Tab::Customers)); },
        [&] {
            auto* tab =
                qobject_cast<CustomersWidget*>(window->built_tab(MainWindow::Tab::Customers));
            return tab && tab->list_view()->model()->rowCount() > 0;
        });
    auto* customers = qobject_cast<CustomersWidget*>(window->customers_tab());
    auto* settings = qobject_cast<SettingsWidget*>(window->settings_tab());
    if (!customers || !settings) {
        return 1;
    }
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

    // Row 0 holds the term: the term's last character changes the first row, so the lists of
    // the shorter terms typed before it never pass.
    const auto first_rows_of = [&](const QString& number_part) {
        return [&, number_part] {
            return model->rowCount() > 0 && model->index(0, OrdersTableModel::NUMBER)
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
    // A common term of the last year: its last digit is one below the newest orders' second
    // digit, so that the term one shorter lists other orders first.
    const QString newest = number_of(g_orders - 1);
    const QString common =
        newest.left(9) + QChar(newest.at(9).unicode() - 1);  // "SO-2025-08" at a million
    const QString one_order = number_of(g_orders * 15 / 100);
    measure(("orders search typed \"" + common.toLower() + "\" (common)").toUtf8().constData(),
            type_search(common.toLower()), [&] { return model->complete(); },
            first_rows_of(common));
    std::printf("  listed: %d orders\n", model->rowCount());
    measure(("orders search \"" + one_order + "\" (one order)").toUtf8().constData(),
            type_search(one_order), [&] { return model->complete(); }, first_rows_of(one_order));
    // Every row of the first screenful is the customer's: the shorter terms typed before it
    // also list orders of customers 1234, 12340 and so on.
    const QString one_customer = QStringLiteral("Customer 12345");
    measure(
        "orders search \"Customer 12345\" (one customer)", type_search(one_customer),
        [&] { return model->complete(); },
        [&] {
            if (model->rowCount() == 0) {
                return false;
            }
            for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
                if (!model->index(row, OrdersTableModel::CUSTOMER)
                         .data()
                         .toString()
                         .startsWith(one_customer + QLatin1Char(' '))) {
                    return false;
                }
            }
            return true;
        });
    std::printf("  listed: %d orders\n", model->rowCount());
    measure(
        "orders search cleared", [&] { orders->findChild<QLineEdit*>("search_edit")->clear(); },
        [&] { return model->complete() && model->rowCount() == g_orders; });
    measure(
        "status filter OPEN",
        [&] {
            orders->findChild<QComboBox*>("status_filter")
                ->setCurrentIndex(orders->findChild<QComboBox*>("status_filter")->findData("OPEN"));
        },
        [&] { return model->complete(); });
    measure(
        "status filter All",
        [&] { orders->findChild<QComboBox*>("status_filter")->setCurrentIndex(0); },
        [&] { return model->complete() && model->rowCount() == g_orders; });

    // Every header sort in both directions: the first rows are those whose first order is the
    // one the database puts first for that sort.
    for (int column = 0; column < static_cast<int>(first_sorted.size()); ++column) {
        for (int descending = 0; descending < 2; ++descending) {
            const FirstRows expected = first_sorted[static_cast<std::size_t>(column)]
                                                   [static_cast<std::size_t>(descending)];
            const QString name =
                QStringLiteral("sort by %1 %2")
                    .arg(model->headerData(column, Qt::Horizontal).toString(),
                         descending ? QStringLiteral("desc") : QStringLiteral("asc"));
            measure(
                name.toUtf8().constData(),
                [&] {
                    table->horizontalHeader()->setSortIndicator(
                        column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
                },
                [&] { return model->complete() && model->rowCount() == g_orders; },
                [&] {
                    for (int row = 0; row < static_cast<int>(expected.size()); ++row) {
                        if (model->rowCount() <= row ||
                            model->order_id_at(row) != expected[static_cast<std::size_t>(row)]) {
                            return false;
                        }
                    }
                    return true;
                });
        }
    }
    // The list stays sorted by its total while an order is saved: the list is read again.
    table->horizontalHeader()->setSortIndicator(OrdersTableModel::TOTAL, Qt::DescendingOrder);
    wait_until([&] { return model->complete(); });
    table->selectRow(3);
    long long saved_id = orders->get_selected_order_id();
    measure(
        "save an order, list sorted by Total",
        [&] {
            when_dialog_opens([](QDialog&) {});
            orders->edit_order();
        },
        [&] { return model->complete() && model->row_of(saved_id) >= 0; });
    // Back to the list's own order (newest first).
    table->horizontalHeader()->setSortIndicator(OrdersTableModel::CREATED, Qt::DescendingOrder);
    wait_until([&] { return model->complete() && model->rowCount() == g_orders; });

    measure(
        "scroll to the middle of the list",
        [&] { table->scrollTo(model->index(model->rowCount() / 2, 1)); },
        [&] { return !model->index(model->rowCount() / 2, 1).data().toString().isEmpty(); });
    table->scrollToTop();
    measure(
        "select an order (its lines appear)", [&] { table->selectRow(3); },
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
        [&] { return model->complete(); });
    measure(
        "add a line",
        [&] {
            when_dialog_opens([](QDialog& dialog) {
                dialog.findChild<QLineEdit*>(QStringLiteral("name_edit"))
                    ->setText(QStringLiteral("Bench line"));
            });
            orders->add_item();
        },
        [&] { return model->complete(); });
    measure(
        "status change (forced when the rules refuse)",
        [&] {
            // A status the order does not have, so that the change really happens.
            const int row = model->row_of(orders->get_selected_order_id());
            const bool confirmed = model->index(row, OrdersTableModel::STATUS).data().toString() ==
                                   QStringLiteral("CONFIRMED");
            MessageBox::queue_item(confirmed ? QStringLiteral("READY")
                                             : QStringLiteral("CONFIRMED"));
            MessageBox::queue_answer(QMessageBox::Yes);
            orders->change_status();
        },
        [&] { return model->complete(); });
    MessageBox::clear();
    measure_smart_close(*orders, *model);
    MessageBox::clear();
    measure(
        "delete the order",
        [&] {
            MessageBox::queue_answer(QMessageBox::Yes);
            orders->delete_order();
        },
        [&] { return model->complete(); });
    measure(
        "switch the language to German",
        [&] {
            get_translator().set_language(QStringLiteral("de"));
            window->on_language_changed(true);
        },
        [&] { return model->complete(); });
    window->tabs->setCurrentWidget(dashboard);
    measure(
        "dashboard shown", [&] { dashboard->refresh_data(); }, [] { return true; });
    settle(3000);
    measure(
        "KPI window opened (Ctrl+Shift+K)", [&] { dashboard->open_kpi_verification(); },
        [] { return true; });
    settle(3000);

    const long peak = kel::bench::peak_resident_kb();
    *peak_kb = peak;
    std::printf("peak memory with every tab loaded: %.1f MB (bar %.0f MB) %s\n",
                static_cast<double>(peak) / 1024.0, static_cast<double>(kMemoryBarKb) / 1024.0,
                peak <= kMemoryBarKb ? "ok" : "OVER");

    {
        // Both questions answered Yes; the result box is recorded.
        MessageBox::clear();
        window->tabs->setCurrentWidget(settings);
        measure(
            "Delete All Data",
            [&] {
                MessageBox::queue_answer(QMessageBox::Yes);
                MessageBox::queue_answer(QMessageBox::Yes);
                settings->delete_all_data();
            },
            [&] { return model->complete() && model->rowCount() == 0; });
        const auto file_mb = [&path](const char* suffix) {
            return static_cast<double>(
                       QFileInfo(QString::fromStdString(path) + QString::fromLatin1(suffix))
                           .size()) /
                   1048576.0;
        };
        if (!path.empty()) {
            std::printf("  book file after Delete All Data: %.1f MB (+ %.1f MB log)\n", file_mb(""),
                        file_mb("-wal"));
        }
        delete window;
        window = nullptr;
        if (!path.empty()) {
            book.close_and_checkpoint();
            std::printf("  book file once closed: %.1f MB\n", file_mb(""));
        }
    }
    g_heartbeat = nullptr;
    return 0;
}

// Both books' figures in one table: each action's stall and first rows, file then server,
// each beside its bar.
void print_side_by_side(const std::vector<Figure>& file, const std::vector<Figure>& server,
                        long file_peak, long server_peak) {
    const auto cell = [](double ms, double bar) {
        if (ms < 0.0) {
            return std::string("        -     ");
        }
        char text[32];
        std::snprintf(text, sizeof text, "%8.1f %-4s ", ms, ms <= bar ? "ok" : "OVER");
        return std::string(text);
    };
    std::printf("\n%-44s %-14s %-14s | %-14s %-14s\n", "action (bars: stall 50 ms, rows 100 ms)",
                "file stall", "file rows", "server stall", "server rows");
    for (std::size_t i = 0; i < std::max(file.size(), server.size()); ++i) {
        const Figure none{"", -1.0, -1.0};
        const Figure& f = i < file.size() ? file[i] : none;
        const Figure& s = i < server.size() ? server[i] : none;
        std::printf(
            "%-44s %s %s | %s %s\n", (f.action.empty() ? s.action : f.action).c_str(),
            cell(f.stall_ms, kStallBarMs).c_str(), cell(f.first_rows_ms, kFirstRowsBarMs).c_str(),
            cell(s.stall_ms, kStallBarMs).c_str(), cell(s.first_rows_ms, kFirstRowsBarMs).c_str());
    }
    std::printf(
        "%-44s %7.1f MB %-4s                | %7.1f MB %-4s (bar %.0f MB)\n",
        "peak memory with every tab loaded", static_cast<double>(file_peak) / 1024.0,
        file_peak <= kMemoryBarKb ? "ok" : "OVER", static_cast<double>(server_peak) / 1024.0,
        server_peak <= kMemoryBarKb ? "ok" : "OVER", static_cast<double>(kMemoryBarKb) / 1024.0);
}

}  // namespace
