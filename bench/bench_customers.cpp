// Customers tab with 20,000 customers: one search keystroke (reload of the list, fitting of
// the columns and the repaint) against the same SELECT stepped through SQLite alone.
// Prints the medians and their ratio; the bar is a ratio of at most 1.5. Besides wall time the
// harness reports the CPU time of the thread, which stays meaningful on a busy machine.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "storage/book_reader.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/styles.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"

namespace {

constexpr int kCustomers = 20000;
constexpr int kRuns = 21;

struct Times {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall and CPU time of one call of `work`.
template <typename Work>
Times measure(Work&& work) {
    QElapsedTimer timer;
    const double cpu_start = thread_cpu_ms();
    timer.start();
    work();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, thread_cpu_ms() - cpu_start};
}

void fill(DatabaseManager& db) {
    std::mt19937_64 random(20240611);
    const char* const towns[] = {"Beograd", "Novi Sad", "Niš", "Kragujevac", "Subotica"};
    const char* const tags[] = {"vip", "retail", "wholesale", "export", "new", ""};
    const char* const kinds[] = {"d.o.o.", "a.d.", "Trade", "Group", "Export"};
    SQLite::Statement insert(db.connect(),
                             "INSERT INTO customers (company_name, contact_person, phone, email, "
                             "address, tags, notes) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kCustomers; ++i) {
        const auto pick = [&](auto& list) {
            return list[random() % (sizeof(list) / sizeof(list[0]))];
        };
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QChar(QLatin1Char(static_cast<char>('A' + random() % 26))))
                                 .arg(random() % 100000)
                                 .arg(QString::fromUtf8(pick(kinds)));
        kel::sql::bind_all(insert, name, QStringLiteral("Contact %1").arg(i),
                           QStringLiteral("+381 11 %1").arg(random() % 10000000),
                           QStringLiteral("office%1@example.rs").arg(i),
                           QStringLiteral("Street %1\n%2").arg(i % 300).arg(pick(towns)),
                           QString::fromUtf8(pick(tags)),
                           i % 7 == 0 ? QStringLiteral("Pays within 30 days") : QString());
        db.execute(insert);
        insert.reset();
    }
    db.commit();
}

// The tab's SELECT on its own: prepared, bound, every row stepped and every column read.
Times select_alone(DatabaseManager& db, const QString& search) {
    long long bytes = 0;
    const Times times = measure([&] {
        const QString pattern = QStringLiteral("%") + search + QStringLiteral("%");
        SQLite::Statement query(
            db.connect(), search.isEmpty() ? "SELECT * FROM customers ORDER BY company_name"
                                           : "SELECT * FROM customers WHERE company_name LIKE ? OR "
                                             "tags LIKE ? ORDER BY company_name");
        if (!search.isEmpty()) {
            kel::sql::bind_all(query, pattern, pattern);
        }
        while (query.executeStep()) {
            for (int c = 0; c < query.getColumnCount(); ++c) {
                const SQLite::Column column = query.getColumn(c);
                column.getText();
                bytes += column.getBytes();
            }
        }
    });
    if (bytes < 0) {
        std::puts("impossible");
    }
    return times;
}

// One keystroke that makes the search text `search`, until the list is repainted.
Times keystroke(CustomersWidget& widget, const QString& search) {
    // Start from another text, so that the timed change is a real change.
    widget.search_field()->setText(search + QStringLiteral("#"));
    QApplication::processEvents();
    return measure([&] {
        widget.search_field()->setText(search);
        QApplication::processEvents();
    });
}

double median(std::vector<Times> values, double Times::*field) {
    std::vector<double> picked;
    for (const Times& value : values) {
        picked.push_back(value.*field);
    }
    std::sort(picked.begin(), picked.end());
    return picked[picked.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The reads a refresh hands to the reader's thread run here, so that one refresh is timed
    // whole; bench_scale measures the window's thread while the reader works beside it.
    BookReader::set_run_inline(true);
    QTemporaryDir dir;
    DatabaseManager db(dir.filePath(QStringLiteral("kel.db")).toStdString());
    db.initialize_database();
    fill(db);

    CustomersWidget widget(db);
    widget.setStyleSheet(DARK_STYLE);
    widget.resize(1400, 800);
    widget.show();
    widget.refresh_data();
    QApplication::processEvents();

    std::printf("customers: %d, runs: %d (medians in ms; wall time and thread CPU time)\n",
                kCustomers, kRuns);
    std::printf("%-10s %6s | %9s %9s %6s | %9s %9s %6s\n", "search", "rows", "SELECT", "keystroke",
                "ratio", "SELECT", "keystroke", "ratio");
    std::printf("%-10s %6s | %26s | %26s\n", "", "", "wall", "CPU");
    double worst_wall = 0.0;
    double worst_cpu = 0.0;
    for (const QString& search : {QString(), QStringLiteral("a"), QStringLiteral("vip"),
                                  QStringLiteral("B 1"), QStringLiteral("zz")}) {
        std::vector<Times> alone;
        std::vector<Times> typed;
        for (int run = 0; run < kRuns; ++run) {
            alone.push_back(select_alone(db, search));
            typed.push_back(keystroke(widget, search));
        }
        const double alone_wall = median(alone, &Times::wall_ms);
        const double typed_wall = median(typed, &Times::wall_ms);
        const double alone_cpu = median(alone, &Times::cpu_ms);
        const double typed_cpu = median(typed, &Times::cpu_ms);
        worst_wall = std::max(worst_wall, typed_wall / alone_wall);
        worst_cpu = std::max(worst_cpu, typed_cpu / alone_cpu);
        std::printf("%-10s %6d | %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f\n",
                    search.isEmpty() ? "(empty)" : qPrintable(QStringLiteral("\"%1\"").arg(search)),
                    widget.list_view()->model()->rowCount(), alone_wall, typed_wall,
                    typed_wall / alone_wall, alone_cpu, typed_cpu, typed_cpu / alone_cpu);
    }
    std::printf("worst ratio: wall %.2f, CPU %.2f (bar 1.50)\n", worst_wall, worst_cpu);
    return 0;
}
