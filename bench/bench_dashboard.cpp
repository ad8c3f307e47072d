// Dashboard at scale: 100,000 orders with about 1.2 million lines. Prints the median time of
// one dashboard refresh beside the same statements (the seven figure reads, the three
// currency reads and the split of the money figures by currency) stepped through SQLite alone, and,
// for comparison, the 30 chart days read as 30 separate day queries against the one-pass chart
// statement.
//
// usage: bench_dashboard [orders=100000]

#include <sqlite3.h>
#include <time.h>

#include <SQLiteCpp/Statement.h>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/book_reader.h"
#include "storage/sqlite/currency_breakdown.h"
#include "storage/sqlite/db_manager.h"
#include "ui/dashboard/dashboard_widget.h"

namespace {

constexpr int kRuns = 15;

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Times {
    double wall = 0.0;
    double cpu = 0.0;
};

// Median wall and CPU time of kRuns runs of each action, the runs of all actions interleaved
// so that a busy moment of the machine hits them alike.
std::vector<Times> medians(const std::vector<std::function<void()>>& actions) {
    std::vector<std::vector<double>> wall(actions.size()), cpu(actions.size());
    for (const auto& action : actions) {
        action();  // warm-up: page cache, prepared plans of SQLite's schema
    }
    for (int run = 0; run < kRuns; ++run) {
        for (std::size_t a = 0; a < actions.size(); ++a) {
            QElapsedTimer timer;
            const double cpu_start = cpu_ms();
            timer.start();
            actions[a]();
            wall[a].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            cpu[a].push_back(cpu_ms() - cpu_start);
        }
    }
    std::vector<Times> result;
    for (std::size_t a = 0; a < actions.size(); ++a) {
        std::sort(wall[a].begin(), wall[a].end());
        std::sort(cpu[a].begin(), cpu[a].end());
        result.push_back({wall[a][kRuns / 2], cpu[a][kRuns / 2]});
    }
    return result;
}

// Orders spread over two years in the system's statuses, each with 6 to 18 lines.
void fill(DatabaseManager& db, int order_count) {
    std::mt19937_64 rng(20261215);
    const char* const statuses[] = {"DRAFT", "OPEN",      "NEW",    "CONFIRMED", "IN_PROGRESS",
                                    "READY", "DELIVERED", "CLOSED", "CANCELLED"};
    const char* const currencies[] = {"RSD", "EUR", "USD", "GBP", "CHF"};
    std::uniform_int_distribution<int> status_of(0, 8), currency_of(0, 4), age(0, 730),
        eta_offset(-30, 60), lines(6, 18), cents(100, 500000), percent(0, 100), coin(0, 3);
    const QDate today = QDate::currentDate();
    SQLite::Database& conn = db.connect();
    db.begin_implicit();
    for (int i = 1; i <= 200; ++i) {
        db.execute("INSERT INTO customers (company_name) VALUES (?)",
                   "Customer " + std::to_string(i));
    }
    SQLite::Statement order(conn,
                            "INSERT INTO orders (order_number, created_date, customer_id, "
                            "currency, status, eta_date, probability, total, "
                            "fulfillment_percent, last_activity) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement line(conn,
                           "INSERT INTO order_items (order_id, item_name, quantity, "
                           "delivered_qty, price, total) VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= order_count; ++i) {
        const QDate created = today.addDays(-age(rng));
        const int n = lines(rng);
        double total = 0;
        std::vector<double> line_totals;
        for (int l = 0; l < n; ++l) {
            line_totals.push_back(cents(rng) / 100.0);
            total += line_totals.back();
        }
        order.reset();
        order.clearBindings();
        order.bind(1, "SO-B-" + std::to_string(i));
        order.bind(2, created.toString(Qt::ISODate).toStdString());
        order.bind(3, 1 + i % 200);
        order.bind(4, currencies[currency_of(rng)]);
        order.bind(5, statuses[status_of(rng)]);
        if (coin(rng) != 0) {
            order.bind(6, created.addDays(eta_offset(rng)).toString(Qt::ISODate).toStdString());
        }
        if (coin(rng) != 0) {
            order.bind(7, static_cast<double>(percent(rng)));
        }
        order.bind(8, total);
        order.bind(9, static_cast<double>(percent(rng)));
        order.bind(10, created.addDays(age(rng) % 30).toString(Qt::ISODate).toStdString());
        db.execute(order);
        const long long order_id = conn.getLastInsertRowid();
        for (int l = 0; l < n; ++l) {
            line.reset();
            line.bind(1, static_cast<std::int64_t>(order_id));
            line.bind(2, "Item");
            line.bind(3, 1.0);
            line.bind(4, 0.0);
            line.bind(5, line_totals[static_cast<std::size_t>(l)]);
            line.bind(6, line_totals[static_cast<std::size_t>(l)]);
            db.execute(line);
        }
    }
    db.commit();
}

// Steps one statement through SQLite's own interface to its end.
void step_all(sqlite3* handle, const std::string& sql, const QStringList& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i) {
        texts.push_back(params[i].toStdString());
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), texts.back().c_str(), -1,
                          SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The reads a refresh hands to the reader's thread run here, so that one refresh is timed
    // whole; bench_scale measures the window's thread while the reader works beside it.
    BookReader::set_run_inline(true);
    const int order_count = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    DatabaseManager db(dir.filePath(QStringLiteral("kel.db")).toStdString());
    db.initialize_database();
    QElapsedTimer fill_timer;
    fill_timer.start();
    fill(db, order_count);
    const double fill_seconds = static_cast<double>(fill_timer.elapsed()) / 1e3;
    SQLite::Statement line_count(db.connect(), "SELECT COUNT(*) FROM order_items");
    line_count.executeStep();
    std::printf("fixture: %d orders, %lld lines in %.1f s\n", order_count,
                static_cast<long long>(line_count.getColumn(0).getInt64()), fill_seconds);

    DashboardWidget dashboard(db);
    sqlite3* handle = db.connect().getHandle();
    const QDate today = QDate::currentDate();
    const QList<DashboardQuery> queries = dashboard_queries(today);

    auto refresh = [&]() { dashboard.refresh_data(); };
    auto sql_alone = [&]() {
        for (int i = 0; i < 3; ++i) {  // the display currency, read before each amount
            step_all(handle, "SELECT setting_value FROM settings WHERE setting_key = ?",
                     {QStringLiteral("currency")});
        }
        for (const DashboardQuery& q : queries) {
            step_all(handle, q.sql, q.params);
        }
        // The per-currency split of the money cards, read with the figures for their tooltips.
        load_currency_breakdown(db.connect(),
                                QDate(today.year(), today.month(), 1).toString(Qt::ISODate));
    };
    auto chart_one_pass = [&]() { step_all(handle, queries[5].sql, queries[5].params); };
    auto chart_by_day = [&]() {
        for (int i = 30; i >= 1; --i) {
            step_all(handle,
                     "SELECT SUM(total) FROM orders WHERE status = ? AND DATE(created_date) = ?",
                     {QStringLiteral("DELIVERED"), today.addDays(-i).toString(Qt::ISODate)});
        }
    };

    const std::vector<Times> t = medians({refresh, sql_alone, chart_one_pass, chart_by_day});
    std::printf(
        "dashboard refresh   wall %8.2f ms vs its SQL alone %8.2f ms: ratio %.2f | cpu %8.2f ms "
        "vs %8.2f ms: ratio %.2f (bar 1.50)\n",
        t[0].wall, t[1].wall, t[0].wall / t[1].wall, t[0].cpu, t[1].cpu, t[0].cpu / t[1].cpu);
    std::printf("chart days          one pass %8.2f ms vs 30 day queries %8.2f ms\n", t[2].wall,
                t[3].wall);
    return 0;
}
