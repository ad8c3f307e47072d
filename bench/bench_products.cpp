// The product catalogue at 50,000 products: how soon the line form shows its suggestions after
// a keystroke, and how long the products list keeps the window from reacting.
//
// The catalogue is put beside the orders of a book given as a file (e.g. a million-order book;
// the file is copied first and only the copy is written, and an older copy is brought to the
// current version on opening), or into a book of its own when no file is given. With --server,
// the same catalogue is also made in a fresh database on a PostgreSQL server (the one
// KEL_TEST_SERVER names, or `--server ADDRESS`; dropped at the end) and measured there.
//
// Completion: the line form is open with the catalogue offered (for 300 ms before the first
// keystroke, as a clerk reads a form; a keystroke at the very opening is timed on its own); for
// each of 200 prefixes the field is emptied, all but the last letter typed, and the time from
// the last keystroke until that keystroke's suggestions are in the list is taken. Median and
// worst beside the bar of 50 ms. The list: a 1 ms heartbeat on the window's thread records how late
// it fires while the tab loads, searches, changes its filter and sorts; the worst lateness is the
// stall, beside the bar of 50 ms the orders list keeps.
//
// usage: bench_products [--products N] [--server [ADDRESS]] [book file to copy]

#include <SQLiteCpp/Database.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "i18n/translations.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/product_list.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/products/products_table_model.h"
#include "ui/products/products_widget.h"

#include "bench_support.h"

namespace {

constexpr double kBarMs = 50.0;
constexpr int kPrefixes = 200;
constexpr int kWaitLimitMs = 60000;
// How long a form is open before the first measured keystroke.
constexpr int kFormReadMs = 300;
using kel::bench::Heartbeat;
using kel::bench::settle;

bool wait_until(const std::function<bool()>& done) {
    return kel::bench::wait_until(done, kWaitLimitMs, 1);
}

long long g_products = 50000;
bool g_all_met = true;

const char* const kNouns[] = {"Vijak",  "Matica", "Podloška", "Kabl",  "Cev",   "Ploča",
                              "Profil", "Šraf",   "Zavrtanj", "Ekser", "Nosač", "Spojnica"};
const char* const kMaterials[] = {"čelik",    "inox",  "mesing", "aluminijum", "pocinkovan",
                                  "plastika", "bakar", "drvo",   "guma",       "keramika"};

// The catalogue in the file book: codes P-00001…, names of a kind, a material and a size,
// one product in 25 archived, one in ten priced in dollars.
void fill_file_catalogue(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA synchronous=OFF");
    std::string nouns = "CASE i % 12";
    for (int i = 0; i < 12; ++i) {
        nouns += " WHEN " + std::to_string(i) + " THEN '" + kNouns[i] + "'";
    }
    nouns += " END";
    std::string materials = "CASE (i / 12) % 10";
    for (int i = 0; i < 10; ++i) {
        materials += " WHEN " + std::to_string(i) + " THEN '" + kMaterials[i] + "'";
    }
    materials += " END";
    db.exec("BEGIN");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(g_products) +
            ") INSERT INTO products (code, name, unit, price, currency, tax_percent, archived) "
            "SELECT printf('P-%05d', i), " +
            nouns + " || ' ' || " + materials +
            " || printf(' M%d x %d', 3 + i % 20, 10 + (i * 7) % 190), "
            "CASE i % 5 WHEN 0 THEN 'pak' ELSE 'kom' END, (i * 7919 % 100000) / 100.0, "
            "CASE i % 10 WHEN 0 THEN 'USD' ELSE 'EUR' END, CASE i % 3 WHEN 0 THEN 10 ELSE 20 END, "
            "CASE WHEN i % 25 = 0 THEN 1 ELSE 0 END FROM n");
    db.exec("COMMIT");
    db.exec("ANALYZE");
}

void fill_server_catalogue(const std::string& address) {
    kel::pg::Connection connection(address);
    std::string nouns = "(ARRAY[";
    for (int i = 0; i < 12; ++i) {
        nouns += std::string(i ? ", " : "") + "'" + kNouns[i] + "'";
    }
    nouns += "])[i % 12 + 1]";
    std::string materials = "(ARRAY[";
    for (int i = 0; i < 10; ++i) {
        materials += std::string(i ? ", " : "") + "'" + kMaterials[i] + "'";
    }
    materials += "])[(i / 12) % 10 + 1]";
    connection.exec_script(
        "INSERT INTO products (code, name, unit, price, currency, tax_percent, archived) "
        "SELECT 'P-' || lpad(i::text, 5, '0'), " +
        nouns + " || ' ' || " + materials +
        " || format(' M%s x %s', 3 + i % 20, 10 + (i * 7) % 190), "
        "CASE i % 5 WHEN 0 THEN 'pak' ELSE 'kom' END, (i * 7919 % 100000) / 100.0, "
        "CASE i % 10 WHEN 0 THEN 'USD' ELSE 'EUR' END, CASE i % 3 WHEN 0 THEN 10 ELSE 20 END, "
        "CASE WHEN i % 25 = 0 THEN 1 ELSE 0 END FROM generate_series(1, " +
        std::to_string(g_products) + ") AS i; ANALYZE products");
}

// Types `text` into `widget` as a user would, key by key.
void type_text(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// What a clerk types: the start of a kind of product, a code, a material, a size.
std::vector<QString> prefixes() {
    std::vector<QString> typed;
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000u;
    };
    for (int k = 0; k < kPrefixes; ++k) {
        switch (k % 4) {
            case 0: {
                const QString noun = QString::fromUtf8(kNouns[next() % 12]);
                typed.push_back(noun.left(1 + static_cast<int>(next() % 4)));
                break;
            }
            case 1:
                typed.push_back(QStringLiteral("p-") +
                                QString::number(next() % 1000).left(1 + static_cast<int>(k % 3)));
                break;
            case 2:
                typed.push_back(QString::fromUtf8(kMaterials[next() % 10]).left(3));
                break;
            default:
                typed.push_back(QStringLiteral("M%1 x").arg(3 + next() % 20));
                break;
        }
    }
    return typed;
}

void verdict(const char* what, double ms) {
    const bool ok = ms <= kBarMs;
    g_all_met = g_all_met && ok;
    std::printf("%-52s %8.1f ms (bar %.0f) %s\n", what, ms, kBarMs, ok ? "ok" : "OVER");
    std::fflush(stdout);
}

// Keystroke to suggestions shown, over the prefixes; the window's stall meanwhile.
// A line form offering the catalogue, shown with its item name field focused; `answers`
// counts the suggestion lists it has shown.
void open_form(OrderItemDialog& dialog, kel::storage::Book& book, int& answers) {
    dialog.offer_catalogue(book, QStringLiteral("EUR"));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.name_edit->setFocus();
    QObject::connect(dialog.completer->model(), &QAbstractItemModel::modelReset,
                     [&answers] { ++answers; });
}

void measure_completion(kel::storage::Book& book) {
    {
        // A keystroke the moment the form opens waits for the form's reading of the catalogue.
        OrderItemDialog dialog;
        int answers = 0;
        QElapsedTimer clock;
        clock.start();
        open_form(dialog, book, answers);
        type_text(dialog.name_edit, QStringLiteral("v"));
        if (wait_until([&] { return answers > 0; })) {
            std::printf("%-52s %8.1f ms (the catalogue read first)\n",
                        "completion: form opened and \"v\" typed at once",
                        static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        dialog.done(QDialog::Rejected);
    }
    OrderItemDialog dialog;
    int answers = 0;
    open_form(dialog, book, answers);
    // A clerk's first keystroke comes after the form is read.
    settle(kFormReadMs);

    Heartbeat heartbeat;
    std::vector<double> latencies;
    long long shown = 0;
    heartbeat.start();
    for (const QString& typed : prefixes()) {
        dialog.name_edit->clear();
        type_text(dialog.name_edit, typed.left(typed.size() - 1));
        settle(5);
        const int before = answers;
        QElapsedTimer clock;
        clock.start();
        type_text(dialog.name_edit, typed.right(1));
        if (!wait_until([&] { return answers > before; })) {
            std::printf("no suggestions came for \"%s\"\n", qPrintable(typed));
            continue;
        }
        latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        shown += dialog.suggestion_count();
    }
    const double stall = heartbeat.stop();
    dialog.done(QDialog::Rejected);
    if (latencies.empty()) {
        g_all_met = false;
        return;
    }
    std::printf("%d prefixes, %.1f suggestions each on average\n",
                static_cast<int>(latencies.size()),
                static_cast<double>(shown) / static_cast<double>(latencies.size()));
    verdict("completion: keystroke to suggestions, median", kel::bench::median(latencies));
    verdict("completion: keystroke to suggestions, worst",
            *std::max_element(latencies.begin(), latencies.end()));
    verdict("completion: the window's stall while typing", stall);
}

// The products tab's stall for one action, until its list shows the new read.
void measure_list(const char* what, ProductsWidget& widget, int& reads,
                  const std::function<void()>& action) {
    Heartbeat heartbeat;
    const int before = reads;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    action();
    if (!wait_until([&] { return reads > before; })) {
        std::printf("%s: the list never showed\n", what);
    }
    const double shown_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    settle(50);
    char label[96];
    std::snprintf(label, sizeof label, "list: %s (%d rows in %.0f ms), stall", what,
                  widget.model()->rowCount(), shown_ms);
    verdict(label, heartbeat.stop());
}

void measure_products_list(kel::storage::Book& book) {
    ProductsWidget widget(book);
    widget.resize(1366, 700);
    widget.show();
    int reads = 0;
    QObject::connect(widget.model(), &QAbstractItemModel::modelReset, [&reads] { ++reads; });
    measure_list("first load", widget, reads, [&] { widget.refresh_data(); });
    measure_list("all products", widget, reads, [&] {
        widget.findChild<QComboBox*>(QStringLiteral("shown_filter"))->setCurrentIndex(2);
    });
    measure_list("sorted by price", widget, reads, [&] {
        widget.list_view()->horizontalHeader()->setSortIndicator(kel::storage::ProductPrice,
                                                                 Qt::DescendingOrder);
    });
    measure_list("sorted by name", widget, reads, [&] {
        widget.list_view()->horizontalHeader()->setSortIndicator(kel::storage::ProductName,
                                                                 Qt::AscendingOrder);
    });
    measure_list("search typed \"inox\"", widget, reads,
                 [&] { type_text(widget.search_field(), QStringLiteral("inox")); });
    measure_list("search cleared", widget, reads, [&] { widget.search_field()->clear(); });
}

void measure_book(const char* name, kel::storage::Book& book) {
    std::printf("\n== %s\n", name);
    measure_completion(book);
    measure_products_list(book);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    MessageBox::set_test_mode(true);
    get_translator().set_language(QStringLiteral("en"));
    std::string source;
    std::string server;
    bool on_server = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--products" && i + 1 < argc) {
            g_products = std::stoll(argv[++i]);
        } else if (arg == "--server") {
            on_server = true;
            if (i + 1 < argc && kel::pg::is_server_address(argv[i + 1])) {
                server = argv[++i];
            }
        } else {
            source = arg;
        }
    }
    if (on_server && server.empty()) {
        server = qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kel.db")).toStdString();
    QElapsedTimer build;
    build.start();
    if (!source.empty()) {
        // Only the copy is written.
        if (!QFile::copy(QString::fromStdString(source), QString::fromStdString(path))) {
            std::fprintf(stderr, "cannot copy %s\n", source.c_str());
            return 1;
        }
    }
    {
        DatabaseManager manager(path);
        manager.initialize_database();
        manager.close_and_checkpoint();
    }
    fill_file_catalogue(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        std::printf(
            "file book: %lld orders, %lld products (built in %.1f s)\n",
            static_cast<long long>(db.execAndGet("SELECT COUNT(*) FROM orders").getInt64()),
            static_cast<long long>(db.execAndGet("SELECT COUNT(*) FROM products").getInt64()),
            static_cast<double>(build.elapsed()) / 1e3);
    }
    {
        DatabaseManager book(path);
        measure_book("file book", book);
        book.close_and_checkpoint();
    }
    if (on_server) {
        if (server.empty()) {
            std::printf("--server: no server given and KEL_TEST_SERVER is not set\n");
            return 1;
        }
        kel::bench::ServerDatabase database(server, "kel_bench_products_");
        kel::storage::postgres::PgBook book(database.address);
        fill_server_catalogue(database.address);
        std::printf("\nserver book: %lld products, no orders\n", g_products);
        measure_book("server book", book);
        book.close_and_checkpoint();
    }
    std::printf("%s\n", g_all_met ? "every figure within its bar" : "some figures over their bar");
    return 0;
}
