// Export benchmark on 100,000 orders: the orders CSV export against `sqlite3 -csv` running the
// same query (bar: at most 1.5 times as long), the orders XLSX export's time and peak
// memory, and the longest stall of the GUI thread while the reports tab runs that XLSX export
// on its worker thread (bar: at most 50 ms). Prints medians.
#include <SQLiteCpp/Statement.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sqlite_export_cursor.h"
#include "ui/common/message_box.h"
#include "ui/reports/reports_widget.h"

#include "bench_support.h"

namespace {

// The orders draw customer ids from 1 to kCustomers, so fill() has to insert the customers first,
// into a database where their ids start at 1. kRuns covers the CSV comparison only; the XLSX loop
// has its own count of three.
constexpr int kCustomers = 1000;
constexpr int kOrders = 100000;
constexpr int kRuns = 7;

// The seed is fixed, so repeated runs of one binary store the same orders and their timings can be
// compared. Adding or removing an rng() call shifts each value drawn after it.
void fill(DatabaseManager& db) {
    std::mt19937_64 rng(42);
    const char* const currencies[] = {"RSD", "EUR", "USD", "GBP", "CHF"};
    const char* const statuses[] = {"DRAFT", "OPEN",      "CONFIRMED", "IN_PROGRESS",
                                    "READY", "DELIVERED", "CANCELLED"};
    const double probabilities[] = {50, 60, 70, 80, 90, 95, 100};
    // All 101,000 inserts share one transaction, ended by commit() below. Outside a transaction
    // SQLite commits after each insert, which would make the filling far slower.
    db.begin_implicit();
    SQLite::Statement customer(db.connect(),
                               "INSERT INTO customers (company_name, contact_person, phone, email, "
                               "address) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < kCustomers; ++i) {
        kel::sql::bind_all(customer, "Company " + std::to_string(i), std::string("Ann Lee"),
                           std::string("+381 11 222 3333"),
                           "c" + std::to_string(i) + "@example.test",
                           "Street " + std::to_string(i % 200) + ", City 7");
        db.execute(customer);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the next pass binds again.
        customer.reset();
    }
    // The created date is computed by SQLite from a modifier such as "+45 days". The offset runs
    // from 0 to 699, so dates fall between 2024-01-01 and 2025-11-30.
    SQLite::Statement order(db.connect(),
                            "INSERT INTO orders (order_number, created_date, customer_id, "
                            "currency, status, eta_date, probability, total, notes) "
                            "VALUES (?, date('2024-01-01', ?), ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kOrders; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "SO-2024-%06d", i + 1);
        const int day = static_cast<int>(rng() % 700);
        std::optional<std::string> eta;
        // About seven orders in ten get an ETA; the others leave the optional empty, so the export
        // also meets rows without one.
        if (rng() % 10 >= 3) {
            // The month is 1 to 9, so the literal 0 before it keeps two digits, and the day is 10
            // to 19: draws giving 5 and 7 make 2025-05-17.
            eta = "2025-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 10);
        }
        std::optional<std::string> notes;
        // About one order in five has a note. On even i it holds a comma and double quotes, which
        // a CSV writer must quote and escape; on odd i it is plain text.
        if (rng() % 5 == 0) {
            notes = i % 2 ? "Test order #" + std::to_string(i + 1)
                          : std::string("Call first, ask for \"Mr. Smith\"");
        }
        // Totals are drawn in hundredths, from 0.00 to 49999.99: a draw of 1234567 becomes
        // 12345.67.
        kel::sql::bind_all(order, std::string(number), "+" + std::to_string(day) + " days",
                           static_cast<long long>(1 + rng() % kCustomers),
                           std::string(currencies[rng() % 5]), std::string(statuses[rng() % 7]),
                           eta, probabilities[rng() % 7],
                           static_cast<double>(rng() % 5000000) / 100.0, notes);
        db.execute(order);
        order.reset();
    }
    db.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        std::fprintf(stderr, "sqlite3 is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    // KEL_BENCH_KEEP=1 keeps the folder with the database and both files for inspection.
    if (!qEnvironmentVariableIsEmpty("KEL_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files kept in %s\n", qPrintable(dir.path()));
    }
    const QString db_path = dir.filePath(QStringLiteral("kel.db"));
    DatabaseManager db(db_path.toStdString());
    db.initialize_database();
    std::printf("filling %d orders...\n", kOrders);
    fill(db);
    // Copies any write-ahead log into the database file and cuts the log to zero length, so both
    // exporters start from the main file alone.
    db.connect().exec("PRAGMA wal_checkpoint(TRUNCATE)");

    const QString ours = dir.filePath(QStringLiteral("orders.csv"));
    const QString theirs = dir.filePath(QStringLiteral("sqlite3.csv"));
    // sqlite3 writes straight into its file, so no time goes into piping the output through this
    // process. The wait has no limit, and the measured time includes starting the process.
    auto run_sqlite3 = [&] {
        QProcess sqlite3;
        sqlite3.setStandardOutputFile(theirs);
        sqlite3.start(QStringLiteral("sqlite3"),
                      {QStringLiteral("-csv"), QStringLiteral("-header"), db_path,
                       QString::fromLatin1(ORDERS_EXPORT_QUERY)});
        sqlite3.waitForFinished(-1);
    };
    run_sqlite3();  // warm the file cache
    // One untimed export on this side too, so neither side's first run ends up in the medians.
    ReportsWidget::write_orders_csv(db, ours);

    std::vector<double> ours_ms, theirs_ms;
    // The two exports alternate within each pass, so a slow spell of the machine tends to touch
    // both series instead of only one.
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        ReportsWidget::write_orders_csv(db, ours);
        ours_ms.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        run_sqlite3();
        theirs_ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double csv = kel::bench::median(ours_ms);
    const double reference = kel::bench::median(theirs_ms);
    // The verdict uses the unrounded medians: 330 ms against 220 ms is exactly 1.50 and passes,
    // while a ratio of 1.504 also prints as 1.50 but fails.
    std::printf(
        "orders CSV export (%d orders): median %.1f ms; sqlite3 -csv same query: median "
        "%.1f ms; ratio %.2f (bar <= 1.50) %s\n",
        kOrders, csv, reference, csv / reference, csv <= 1.5 * reference ? "PASS" : "FAIL");
    std::printf("  file sizes: ours %lld bytes, sqlite3 %lld bytes\n",
                static_cast<long long>(QFile(ours).size()),
                static_cast<long long>(QFile(theirs).size()));

    const QString xlsx = dir.filePath(QStringLiteral("orders.xlsx"));
    // Read before the first reset, which would otherwise wipe out the peak reached by the filling
    // and the CSV runs.
    const long rss_before = kel::bench::peak_resident_kb();
    const bool reset = kel::bench::reset_peak_resident();
    std::vector<double> xlsx_ms;
    long xlsx_peak = 0;
    for (int i = 0; i < 3; ++i) {
        // Resetting before each run limits the reading to that export. Where the reset does not
        // work, the figure is the peak of the whole process, and the printed line says so.
        kel::bench::reset_peak_resident();
        QElapsedTimer timer;
        timer.start();
        ReportsWidget::write_orders_excel(db, xlsx);
        xlsx_ms.push_back(timer.nsecsElapsed() / 1e6);
        // Memory keeps the worst of the three runs, while time is reported as their median.
        xlsx_peak = std::max(xlsx_peak, kel::bench::peak_resident_kb());
    }
    std::printf("orders XLSX export (%d orders): median %.1f ms, file %lld bytes\n", kOrders,
                kel::bench::median(xlsx_ms), static_cast<long long>(QFile(xlsx).size()));
    std::printf(
        "  peak resident memory during the XLSX export: %.1f MB%s (process peak before: "
        "%.1f MB)\n",
        xlsx_peak / 1024.0, reset ? "" : " (peak could not be reset: process peak)",
        rss_before / 1024.0);

    // The same export from the reports tab: a heartbeat timer of 1 ms on the GUI thread
    // records how late each beat comes; the latest one is the longest stall. The file chooser
    // and the closing box answer themselves (test mode of the message boxes).
    MessageBox::set_test_mode(true);
    ReportsWidget widget(db);
    QElapsedTimer since_beat;
    qint64 longest_ns = 0;
    long beats = 0;
    QTimer heartbeat;
    // Qt's default coarse timers may shift a beat to save wakeups, and that shift would be counted
    // as a stall.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // The interval of 1 ms is taken off the gap between beats: a gap of 13 ms counts as a
        // stall of 12 ms. An early beat gives a negative value, which the starting 0 outweighs.
        longest_ns = std::max(longest_ns, since_beat.nsecsElapsed() - 1000000);
        since_beat.restart();
        ++beats;
    });
    // Has to be queued before the export starts, because the file chooser takes its answer from
    // here instead of from a user.
    MessageBox::queue_file_name(xlsx);
    QElapsedTimer whole;
    whole.start();
    since_beat.start();
    heartbeat.start();
    // Beats arrive only while this call lets the GUI thread process events, so the beat count
    // printed below shows how much of the export was really observed.
    widget.export_orders_excel();
    heartbeat.stop();
    const double stall_ms = longest_ns / 1e6;
    // Success means exactly two boxes were shown and the last was an information box. A failed
    // export prints FAIL however short its stall was.
    const bool exported = MessageBox::shown().size() == 2 &&
                          MessageBox::shown().last().icon == MessageBox::Icon::Information;
    std::printf(
        "orders XLSX export from the reports tab (%d orders, %.0f ms, %ld heartbeats%s): longest "
        "GUI-thread stall %.1f ms (bar <= 50 ms) %s\n",
        kOrders, whole.nsecsElapsed() / 1e6, beats, exported ? "" : ", EXPORT FAILED", stall_ms,
        exported && stall_ms <= 50.0 ? "PASS" : "FAIL");
    return 0;
}
