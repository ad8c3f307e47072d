// Importing a business's spreadsheets: 100,000 customers and 100,000 products, each a CSV file
// written here (one row in a hundred refused, for a reason each), imported into an empty book
// through the real import dialog: the file read, the rows checked against the book (the dry
// run) and the import written in one transaction, each on the dialog's worker. Prints each
// phase's time and the three together beside the bar (a minute), and the longest the window's
// thread could not react meanwhile (a 1 ms heartbeat's worst lateness, read / plan / commit)
// beside its bar (50 ms), and the processor time the window's thread used over the three (on a
// loaded machine the lateness also counts the waits for a processor, which this does not).
// Then the same files are imported again with "add and update" (nothing to add, every row
// unchanged). Peak memory is printed at the end.
//
// With --server (an address, or KEL_TEST_SERVER) the same runs on a fresh database of that
// server, dropped at the end.
//
// usage: bench_import [--rows N] [--server [ADDRESS]]

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "core/import/import_plan.h"
#include "i18n/translations.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/import/import_dialog.h"

#include "bench_support.h"

namespace {

using kel::bench::Heartbeat;

constexpr double kTotalBarS = 60.0;
constexpr double kStallBarMs = 50.0;
int g_rows = 100000;
bool g_all_met = true;

// Customers as a spreadsheet program saves them (semicolons, decimal commas); every hundredth
// row lacks its name.
QString write_customers(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("customers.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray out = "Naziv;Kontakt osoba;Telefon;E-mail;Adresa;PIB;Rok plaćanja;Napomena\r\n";
    for (int i = 1; i <= g_rows; ++i) {
        out += (i % 100 == 0 ? QByteArray() : "Firma " + QByteArray::number(i) + " d.o.o.") +
               ";Kontakt " + QByteArray::number(i) + ";011 " + QByteArray::number(100000 + i) +
               ";office" + QByteArray::number(i) + "@firma.rs;Ulica " +
               QByteArray::number(i % 500) + ", Beograd;RS" + QByteArray::number(10000000 + i) +
               ";" + QByteArray::number(i % 4 * 15) + ";\r\n";
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    return path;
}

// Products with a code each; every hundredth names a currency the program does not know.
QString write_products(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("products.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray out = "Code,Name,Unit,Price,Currency,Tax %,Notes\r\n";
    for (int i = 1; i <= g_rows; ++i) {
        out += "P-" + QByteArray::number(i) + ",Product " + QByteArray::number(i) + ",kom,\"" +
               QByteArray::number(i % 5000) + "." + QByteArray::number(10 + i % 90) + "\"," +
               (i % 100 == 0 ? "XYZ" : (i % 2 == 0 ? "EUR" : "RSD")) + "," +
               (i % 3 == 0 ? "10" : "20") + ",\r\n";
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    return path;
}

// The processor time this thread has used, in milliseconds.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The window thread's own processor time over the phases of one import: the work it did, as
// opposed to the time it waited for a processor on a loaded machine.
double g_window_cpu_ms = 0.0;

// Runs `step` with the heartbeat going; its time in seconds and the worst stall in ms.
std::pair<double, double> timed(Heartbeat& heartbeat, const std::function<bool()>& step) {
    QElapsedTimer clock;
    heartbeat.start();
    const double cpu_before = thread_cpu_ms();
    clock.start();
    const bool done = step();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double stall = heartbeat.stop();
    g_window_cpu_ms += thread_cpu_ms() - cpu_before;
    if (!done) {
        std::printf("  (the step did not finish)\n");
        g_all_met = false;
    }
    return {seconds, stall};
}

void import_file(kel::storage::Book& book, kel::import::Kind kind, const QString& path,
                 kel::import::Mode mode, const char* what) {
    Heartbeat heartbeat;
    g_window_cpu_ms = 0.0;
    ImportDialog dialog(book, kind);
    dialog.set_mode(mode);
    const auto [read_s, read_stall] = timed(heartbeat, [&] { return dialog.open_file(path); });
    const auto [plan_s, plan_stall] = timed(heartbeat, [&] { return dialog.check(); });
    const bool to_write =
        dialog.plan() != nullptr && dialog.plan()->counts.added + dialog.plan()->counts.updated > 0;
    const auto [write_s, write_stall] = to_write
                                            ? timed(heartbeat, [&] { return dialog.import_rows(); })
                                            : std::pair<double, double>{0.0, 0.0};
    const double total = read_s + plan_s + write_s;
    const double stall = std::max({read_stall, plan_stall, write_stall});
    const kel::import::PlanCounts counts =
        dialog.plan() ? dialog.plan()->counts : kel::import::PlanCounts{};
    const bool ok = total <= kTotalBarS && stall <= kStallBarMs;
    g_all_met = g_all_met && ok;
    std::printf(
        "%-34s read %5.2f s  plan %5.2f s  commit %5.2f s  total %5.2f s (bar %.0f s)  "
        "stall %5.1f / %5.1f / %5.1f ms (bar %.0f)  %s\n",
        what, read_s, plan_s, write_s, total, kTotalBarS, read_stall, plan_stall, write_stall,
        kStallBarMs, ok ? "ok" : "OVER");
    std::printf(
        "%-34s %lld added, %lld updated, %lld unchanged, %lld already stored, %lld "
        "refused; the window's thread worked %.0f ms of it\n",
        "", counts.added, counts.updated, counts.unchanged, counts.existing, counts.refused,
        g_window_cpu_ms);
}

void run_on(kel::storage::Book& book, const QString& customers, const QString& products,
            const char* label) {
    std::printf("== %s\n", label);
    import_file(book, kel::import::Kind::Customers, customers, kel::import::Mode::AddOnly,
                "customers, into an empty book");
    import_file(book, kel::import::Kind::Products, products, kel::import::Mode::AddOnly,
                "products, into an empty catalogue");
    import_file(book, kel::import::Kind::Customers, customers, kel::import::Mode::AddAndUpdate,
                "customers again, add and update");
    import_file(book, kel::import::Kind::Products, products, kel::import::Mode::AddAndUpdate,
                "products again, add and update");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string server;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            g_rows = std::stoi(argv[++i]);
        } else if (arg == "--server") {
            const bool named = i + 1 < argc && kel::pg::is_server_address(argv[i + 1]);
            server = named ? std::string(argv[++i])
                           : qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
            if (server.empty()) {
                std::printf("--server needs an address or KEL_TEST_SERVER\n");
                return 1;
            }
        }
    }
    MessageBox::set_test_mode(true);
    get_translator().set_language(QStringLiteral("en"));
    QTemporaryDir dir;
    const QString customers = write_customers(dir);
    const QString products = write_products(dir);
    std::printf("%d customer rows (%.1f MB), %d product rows (%.1f MB)\n", g_rows,
                static_cast<double>(QFile(customers).size()) / 1048576.0, g_rows,
                static_cast<double>(QFile(products).size()) / 1048576.0);
    {
        DatabaseManager book(dir.filePath(QStringLiteral("kel.db")).toStdString());
        book.initialize_database();
        run_on(book, customers, products, "file book");
    }
    if (!server.empty()) {
        try {
            kel::bench::ServerDatabase database(server, "kel_bench_import_");
            kel::storage::postgres::PgBook book(database.address);
            run_on(book, customers, products, "server book");
        } catch (const std::exception& e) {
            std::printf("server book: %s\n", e.what());
            g_all_met = false;
        }
    }
    std::printf("peak memory: %ld MB\n", kel::bench::peak_resident_kb() / 1024);
    std::printf("%s\n", g_all_met ? "every phase within its bar" : "some phases over their bar");
    return 0;
}
