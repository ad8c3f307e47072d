// How soon another desk's change shows in a window on a server book: a window (offscreen) on a
// fresh book with the orders tab shown and an order chosen, and another desk's connection that
// commits, one at a time, a new order, a status change of the chosen order (with its history
// row) and a new line of it. For each, the time from the other desk's commit to the window
// showing it — the new row in the list, the history panel's new row, the lines table's new
// row — is printed as median, 90th percentile and worst beside the bar of one second. The
// window gathers announcements for a quarter of a second before it reads, which is part of
// every figure.
//
// usage: bench_live [--rounds 30]
// The book is made in a fresh database on the server named by KEL_TEST_SERVER (dropped at the
// end); without it the benchmark is skipped.

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_change_listener.h"
#include "storage/postgres/pg_connection.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"

namespace {

constexpr double kBarMs = 1000.0;
constexpr int kGiveUpMs = 10000;

std::string with_database(const std::string& server, const std::string& name) {
    const auto query = server.find('?');
    const auto slash = server.rfind('/', query);
    return server.substr(0, slash + 1) + name +
           (query == std::string::npos ? std::string() : server.substr(query));
}

// Runs the window's events until `shown` holds; the milliseconds since `clock` started, or -1
// when it did not come within kGiveUpMs.
double wait_until(const QElapsedTimer& clock, const std::function<bool()>& shown) {
    while (!shown()) {
        if (clock.elapsed() > kGiveUpMs) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Figure {
    const char* what;
    std::vector<double> ms;
    int missed = 0;
};

void record(Figure& figure, double ms) {
    if (ms < 0) {
        ++figure.missed;
    } else {
        figure.ms.push_back(ms);
    }
}

void print(const Figure& figure) {
    std::vector<double> sorted = figure.ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? -1 : kel::bench::median(sorted);
    const double p90 = sorted.empty() ? -1 : sorted[sorted.size() * 9 / 10];
    const double worst = sorted.empty() ? -1 : sorted.back();
    std::printf("%-46s median %7.1f ms  p90 %7.1f ms  worst %7.1f ms  bar %6.0f ms  %s%s\n",
                figure.what, median, p90, worst, kBarMs,
                figure.missed == 0 && worst <= kBarMs ? "ok" : "OVER",
                figure.missed > 0 ? "  (some never shown)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QLatin1String("--rounds"));
    const int rounds = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 30;
    const std::string server = qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
    if (server.empty()) {
        std::printf("skipped: no server (set KEL_TEST_SERVER)\n");
        return 0;
    }
    MessageBox::set_test_mode(true);
    const std::string name = "kel_bench_live";
    {
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.exec_script("CREATE DATABASE " + name);
    }
    const std::string address = with_database(server, name);
    Figure listed{"another desk's new order in the list", {}};
    Figure history{"a status change in the chosen order's history", {}};
    Figure lines{"a new line of the chosen order", {}};
    {
        kel::storage::postgres::PgBook book(address);
        kel::pg::Connection other(address);
        other.exec_script("INSERT INTO customers (company_name) VALUES ('Live d.o.o.')");
        other.exec_script(
            "INSERT INTO orders (order_number, created_date, customer_id, status) "
            "VALUES ('SO-2026-000001', '2026-03-02', 1, 'OPEN')");
        MainWindow window(book);
        window.resize(1366, 768);
        window.show();
        auto* listener =
            qobject_cast<kel::storage::postgres::PgChangeListener*>(window.book_changes());
        QElapsedTimer start;
        start.start();
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        window.tabs->setCurrentWidget(orders);
        auto* list = orders->findChild<QAbstractItemModel*>(QStringLiteral("orders_model"));
        auto* table = orders->findChild<QTableView*>(QStringLiteral("orders_table"));
        auto* items = orders->findChild<QAbstractItemModel*>(QStringLiteral("items_model"));
        QTableWidget* panel =
            orders->findChild<OrderHistoryPanel*>(QStringLiteral("history_panel"))->history_table;
        if (listener == nullptr ||
            wait_until(start, [&] { return listener->listening() && list->rowCount() == 1; }) < 0) {
            std::printf("the window did not start listening\n");
            return 1;
        }
        // The only order so far is chosen; it stays chosen through each reload.
        table->selectRow(0);
        wait_until(start, [&] { return orders->get_selected_order_id() == 1; });
        const char* const statuses[] = {"SENT", "OPEN"};
        for (int round = 0; round < rounds; ++round) {
            const int before = list->rowCount();
            QElapsedTimer clock;
            other.query(
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES ($1, "
                "'2026-03-03', 1)",
                "SO-2026-" + std::to_string(100000 + round));
            clock.start();
            const double a = wait_until(clock, [&] { return list->rowCount() == before + 1; });
            record(listed, a);

            const int rows_before = panel->rowCount();
            kel::pg::in_transaction(other, [&] {
                other.query("UPDATE orders SET status = $1 WHERE order_id = 1",
                            std::string(statuses[round % 2]));
                other.query(
                    "INSERT INTO order_status_history (order_id, old_status, new_status) "
                    "VALUES (1, $1, $2)",
                    std::string(statuses[(round + 1) % 2]), std::string(statuses[round % 2]));
            });
            clock.start();
            const double b =
                wait_until(clock, [&] { return panel->rowCount() == rows_before + 1; });
            record(history, b);

            const int items_before = items->rowCount();
            other.exec_script(
                "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
                "VALUES (1, 'Vijak', 1, 2, 2)");
            clock.start();
            const double c =
                wait_until(clock, [&] { return items->rowCount() == items_before + 1; });
            record(lines, c);
            // Apart from each other, as desks work: nothing left gathered from the round before.
            QElapsedTimer pause;
            pause.start();
            wait_until(pause, [&] { return pause.elapsed() > 300; });
        }
        std::printf("%d rounds; the server on this machine\n", rounds);
        print(listed);
        print(history);
        print(lines);
    }
    kel::pg::Connection admin(server);
    admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    return listed.missed + history.missed + lines.missed == 0 ? 0 : 1;
}
