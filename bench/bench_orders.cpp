// Orders tab at scale: 100,000 orders with about 1.2 million lines. Prints the median time of
// a full reload and of one search keystroke beside the same SELECT stepped through SQLite
// alone, and the peak resident memory with the tab loaded.
//
// usage: bench_orders [orders=100000] [database file to keep and reuse]

#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>
#include <time.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/order.h"
#include "storage/book_reader.h"
#include "storage/sqlite/db_manager.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"

#include "bench_support.h"

namespace {

constexpr int kRuns = 7;

// Wall-clock and CPU time of one run, in milliseconds. CPU time is the steadier figure on a
// busy machine; both are printed.
struct Times {
    double wall = 0.0;
    double cpu = 0.0;
};

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Times time_once(const std::function<void()>& action) {
    QElapsedTimer timer;
    const double cpu_start = cpu_ms();
    timer.start();
    action();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, cpu_ms() - cpu_start};
}

Times median_of(std::vector<Times> runs) {
    std::vector<double> wall, cpu;
    for (const Times& run : runs) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// Medians of kRuns runs of the tab's `action` and of the `reference`, taken in turns so
// that both see the same state of the machine. `prepare` runs untimed before each run of
// either.
std::pair<Times, Times> compare(const std::function<void()>& action,
                                const std::function<void()>& reference,
                                const std::function<void()>& prepare = {}) {
    std::vector<Times> tab, ref;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare) {
            prepare();
        }
        ref.push_back(time_once(reference));
        if (prepare) {
            prepare();
        }
        tab.push_back(time_once(action));
    }
    return {median_of(tab), median_of(ref)};
}

void print_pair(const char* what, const Times& tab, const Times& sql) {
    std::printf(
        "%-17s wall %8.1f ms vs SELECT alone %8.1f ms: ratio %.2f | cpu %8.1f ms vs %8.1f "
        "ms: ratio %.2f (bar 1.50)\n",
        what, tab.wall, sql.wall, tab.wall / sql.wall, tab.cpu, sql.cpu, tab.cpu / sql.cpu);
}

// Fills a new database: customers, orders spread over four years in every status, and 1 to
// 23 lines per order, all in one transaction.
void generate(const std::string& path, int order_count) {
    DatabaseManager db(path);
    db.initialize_database();
    std::mt19937_64 rng(42);
    const int customer_count = std::max(10, order_count / 50);
    {
        SQLite::Statement insert(db.connect(), "INSERT INTO customers (company_name) VALUES (?)");
        for (int c = 0; c < customer_count; ++c) {
            insert.reset();
            kel::sql::bind_all(
                insert, QStringLiteral("Customer %1 d.o.o.").arg(c + 1, 5, 10, QLatin1Char('0')));
            db.execute(insert);
        }
    }
    SQLite::Statement order(
        db.connect(),
        "INSERT INTO orders (order_number, created_date, customer_id, currency, "
        "status, eta_date, probability, total, fulfillment_percent, "
        "last_activity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement line(db.connect(),
                           "INSERT INTO order_items (order_id, item_name, unit, quantity, "
                           "delivered_qty, price, discount_percent, tax_percent, total) VALUES (?, "
                           "?, 'kom', ?, ?, ?, 0, 20, ?)");
    const QDate first = QDate(2023, 1, 1);
    const int span = static_cast<int>(first.daysTo(QDate::currentDate()));
    std::uniform_int_distribution<int> day(0, span), lines(1, 23), customer(1, customer_count);
    std::uniform_int_distribution<int> status(0, static_cast<int>(ORDER_STATUSES.size()) - 1);
    std::uniform_int_distribution<int> currency(0, static_cast<int>(CURRENCIES.size()) - 1);
    std::uniform_real_distribution<double> price(1.0, 500.0), share(0.0, 1.0);
    std::vector<int> per_year(10, 0);
    long long line_count = 0;
    for (int o = 1; o <= order_count; ++o) {
        const QDate created = first.addDays(day(rng));
        const int n = ++per_year[static_cast<std::size_t>(created.year() - 2023)];
        const QString number =
            QStringLiteral("SO-%1-%2").arg(created.year()).arg(n, 6, 10, QLatin1Char('0'));
        const int count = lines(rng);
        double total = 0.0;
        order.reset();
        kel::sql::bind_all(order, number, created.toString(Qt::ISODate),
                           static_cast<long long>(customer(rng)), CURRENCIES.at(currency(rng)),
                           ORDER_STATUSES.at(status(rng)),
                           created.addDays(30).toString(Qt::ISODate), 50.0, 0.0, share(rng) * 100.0,
                           created.addDays(10).toString(Qt::ISODate));
        db.execute(order);
        for (int l = 0; l < count; ++l) {
            const double quantity = 1 + l % 7;
            const double p = std::round(price(rng) * 100.0) / 100.0;
            total += quantity * p * 1.2;
            line.reset();
            kel::sql::bind_all(line, static_cast<long long>(o), QStringLiteral("Article %1").arg(l),
                               quantity, std::floor(quantity * share(rng)), p, quantity * p * 1.2);
            db.execute(line);
            ++line_count;
        }
        db.execute("UPDATE orders SET total = ? WHERE order_id = ?", std::round(total * 100) / 100,
                   static_cast<long long>(o));
    }
    db.commit();
    std::printf("data: %d customers, %d orders, %lld lines\n", customer_count, order_count,
                line_count);
}

// The list's SELECT stepped through SQLite alone, with the same bound values.
void step_select(DatabaseManager& db, const QString& search) {
    std::string sql =
        "SELECT o.*, c.company_name FROM orders o LEFT JOIN customers c ON o.customer_id = "
        "c.customer_id WHERE 1=1";
    if (!search.isEmpty()) {
        sql += " AND (o.order_number LIKE ? OR c.company_name LIKE ?)";
    }
    sql += " ORDER BY o.created_date DESC";
    SQLite::Statement query(db.connect(), sql);
    if (!search.isEmpty()) {
        const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
        kel::sql::bind_all(query, pattern, pattern);
    }
    long long rows = 0;
    while (query.executeStep()) {
        ++rows;
    }
    if (rows < 0) {
        std::puts("unreachable");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int order_count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string path =
        argc > 2 ? std::string(argv[2]) : dir.filePath(QStringLiteral("kel.db")).toStdString();

    // The data is made in a child process so that the peak memory below is the tab's alone.
    if (!QFile::exists(QString::fromStdString(path))) {
        const pid_t child = fork();
        if (child == 0) {
            generate(path, order_count);
            std::fflush(stdout);
            _exit(0);
        }
        int child_status = 0;
        waitpid(child, &child_status, 0);
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
            std::fprintf(stderr, "data generation failed\n");
            return 1;
        }
    }

    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The reads a refresh hands to the reader's thread run here, so that one refresh is timed
    // whole; bench_scale measures the window's thread while the reader works beside it.
    BookReader::set_run_inline(true);
    DatabaseManager db(path);
    OrdersWidget widget(db);
    widget.resize(1400, 860);
    widget.show();
    widget.refresh_data();  // warm the page cache once for both sides
    QApplication::processEvents();

    const auto [reload, select_all] =
        compare([&] { widget.refresh_data(); }, [&] { step_select(db, QString()); });
    std::printf("rows listed: %d\n",
                widget.findChild<OrdersTableModel*>("orders_model")->rowCount());
    print_pair("reload", reload, select_all);

    // One keystroke: "SO-202" becomes "SO-2025" (set back untimed before each run).
    const QString before = QStringLiteral("SO-202");
    const QString after = QStringLiteral("SO-2025");
    const auto [keystroke, select_search] =
        compare([&] { widget.findChild<QLineEdit*>("search_edit")->setText(after); },
                [&] { step_select(db, after); },
                [&] { widget.findChild<QLineEdit*>("search_edit")->setText(before); });
    std::printf("rows matching \"%s\": %d\n", qPrintable(after),
                widget.findChild<OrdersTableModel*>("orders_model")->rowCount());
    print_pair("search keystroke", keystroke, select_search);

    widget.findChild<QLineEdit*>("search_edit")->clear();
    QApplication::processEvents();
    QElapsedTimer paint;
    paint.start();
    widget.repaint();
    std::printf("repaint of the loaded tab: %.1f ms\n",
                static_cast<double>(paint.nsecsElapsed()) / 1e6);
    std::printf("peak resident memory with the tab loaded: %.1f MB (bar 300 MB)\n",
                static_cast<double>(kel::bench::peak_resident_kb()) / 1024.0);
    return 0;
}
