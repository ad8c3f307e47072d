// Order confirmation benchmark: a 1,000-line order and an order whose one line carries a
// 1 MB item name, each saved as a PDF through the orders tab's Print / PDF button. Prints the
// time until the file is written and the longest stall of the GUI thread meanwhile, beside
// the bar for a stall (at most 50 ms).
//
// usage: bench_confirmation [lines=1000] [item name bytes=1000000] [runs=3]

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/money.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_confirmation_button.h"

#include "bench_support.h"

namespace {

constexpr double kStallBarMs = 50.0;

long long add_order(DatabaseManager& db, long long customer, const QString& number) {
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, currency) "
        "VALUES (?, '2026-12-01', ?, 'EUR')",
        number, customer);
    return db.connect().getLastInsertRowid();
}

void add_line(DatabaseManager& db, long long order, const QString& name, double quantity,
              double price, double tax) {
    db.execute(
        "INSERT INTO order_items (order_id, item_name, quantity, price, tax_percent, total) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        order, name, quantity, price, tax, kel::line_total(quantity, price, 0, tax));
}

struct Run {
    double whole_ms = 0.0;
    double cpu_ms = 0.0;  // the process's CPU time: the steadier figure on a busy machine
    double stall_ms = 0.0;
    bool saved = false;
};

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Saves the confirmation of `order` through the button while a 1 ms heartbeat on the GUI
// thread records how late each beat comes; the latest beat is the longest stall.
Run save_through_button(DatabaseManager& db, long long order, const QString& path) {
    OrderConfirmationButton button(db, [order] { return std::optional<long long>(order); });
    QFile::remove(path);
    MessageBox::clear();
    MessageBox::queue_file_name(path);
    QElapsedTimer since_beat;
    qint64 longest_ns = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest_ns = std::max(longest_ns, since_beat.nsecsElapsed() - 1000000);
        since_beat.restart();
    });
    QElapsedTimer whole;
    const double cpu_start = process_cpu_ms();
    whole.start();
    since_beat.start();
    heartbeat.start();
    button.save_pdf();
    // Until the closing box says what became of the file.
    while (MessageBox::shown().size() < 2 && whole.elapsed() < 3600 * 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // A save that held the thread to its end left no beat to record it.
    longest_ns = std::max(longest_ns, since_beat.nsecsElapsed() - 1000000);
    heartbeat.stop();
    Run run;
    run.whole_ms = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    run.cpu_ms = process_cpu_ms() - cpu_start;
    run.stall_ms = static_cast<double>(longest_ns) / 1e6;
    run.saved = MessageBox::shown().size() == 2 &&
                MessageBox::shown().last().icon == MessageBox::Icon::Information &&
                QFile::exists(path);
    return run;
}

// The reference: the same heartbeat while a worker thread only spins for `ms`, so the stall
// seen is what the machine's scheduling alone costs the GUI thread.
double stall_beside_a_spinning_worker(int ms) {
    std::atomic<bool> stop{false};
    QThread* spinner = QThread::create([&stop] {
        volatile unsigned long long x = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            x = x + 1;
        }
    });
    spinner->start();
    QElapsedTimer since_beat;
    qint64 longest_ns = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest_ns = std::max(longest_ns, since_beat.nsecsElapsed() - 1000000);
        since_beat.restart();
    });
    QElapsedTimer whole;
    whole.start();
    since_beat.start();
    heartbeat.start();
    while (whole.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    heartbeat.stop();
    stop = true;
    spinner->wait();
    delete spinner;
    return static_cast<double>(longest_ns) / 1e6;
}

void report(const char* what, int runs, const std::vector<Run>& results) {
    std::vector<double> whole, cpu, stall;
    bool saved = true;
    QStringList stalls;
    for (const Run& run : results) {
        whole.push_back(run.whole_ms);
        cpu.push_back(run.cpu_ms);
        stall.push_back(run.stall_ms);
        stalls << QString::number(run.stall_ms, 'f', 1);
        saved = saved && run.saved;
    }
    const double worst_stall = *std::max_element(stall.begin(), stall.end());
    std::printf(
        "%s: PDF written in %.1f ms wall, %.1f ms CPU (medians of %d%s); longest GUI-thread "
        "stall %.1f ms (runs: %s; bar <= %.0f ms) %s\n",
        what, kel::bench::median(whole), kel::bench::median(cpu), runs, saved ? "" : ", NOT SAVED",
        worst_stall, qPrintable(stalls.join(QStringLiteral(", "))), kStallBarMs,
        saved && worst_stall <= kStallBarMs ? "PASS" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int name_bytes = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    QTemporaryDir dir;
    DatabaseManager db(dir.filePath(QStringLiteral("kel.db")).toStdString());
    db.initialize_database();
    db.execute(
        "INSERT OR REPLACE INTO settings (setting_key, setting_value) "
        "VALUES ('business_name', 'Kelwick Trgovina d.o.o.')");
    db.execute("INSERT INTO customers (company_name) VALUES ('Acme d.o.o.')");
    const long long customer = db.connect().getLastInsertRowid();
    const long long long_order = add_order(db, customer, QStringLiteral("SO-2026-000001"));
    for (int i = 0; i < lines; ++i) {
        add_line(db, long_order, QStringLiteral("Item %1, stainless steel").arg(i + 1), 1 + i % 7,
                 19.99 + i % 13, i % 3 == 0 ? 10 : 20);
    }
    db.update_order_total(long_order);
    const long long named_order = add_order(db, customer, QStringLiteral("SO-2026-000002"));
    add_line(db, named_order, QString(name_bytes, QLatin1Char('x')), 1, 10, 20);
    db.update_order_total(named_order);
    db.commit();

    MessageBox::set_test_mode(true);
    const QString path = dir.filePath(QStringLiteral("confirmation.pdf"));
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        results.push_back(save_through_button(db, long_order, path));
    }
    report(qPrintable(QStringLiteral("%1-line order").arg(lines)), runs, results);
    std::printf(
        "reference: longest GUI-thread stall beside a spinning worker for %.0f ms: %.1f ms\n",
        results.front().whole_ms,
        stall_beside_a_spinning_worker(static_cast<int>(results.front().whole_ms)));
    if (name_bytes > 0) {
        results = {save_through_button(db, named_order, path)};
        report(qPrintable(QStringLiteral("one item name of %1 bytes").arg(name_bytes)), 1, results);
    }
    return 0;
}
