// The orders list of a server book (PostgreSQL) at scale: a million orders of 20,000 customers.
// Prints the median time of the list's first screenful (100 rows) for the list's own order,
// every column both ways and a few searches, and of reading every key of the list, as a reader
// thread reads them.
//
// usage: bench_server_orders [orders=1000000] [server book address to keep and reuse]
// Without an address the book is made in a fresh database on the server named by
// KEL_TEST_SERVER, and dropped at the end; without either the benchmark is skipped.

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/order_list.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/read_session.h"

#include "bench_support.h"

namespace {

// Times the order list's reads through one read session on a PostgreSQL book, each figure being
// the median of kRuns calls. The book is either at a given address or in a scratch database
// created first, and it is filled only when it holds no orders. The book, session and list live in
// an inner block, so they are gone before the scratch database is dropped. The list is a reference
// obtained from the session and must not be used after it.
constexpr int kRuns = 5;

// Runs the action back to back, so a slow first run on cold caches is one sample among five and
// does not set the result by itself.
double median_ms(const std::function<void()>& action) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        action();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // With five sorted samples this picks index 2, the true middle.
    return kel::bench::median(times);
}

// The book's address with the database `name` in place of the server's own.
std::string with_database(const std::string& server, const std::string& name) {
    // The query part is found first so that a slash inside a parameter is not taken for the one
    // before the database name: ".../main?a=/b" with "x" becomes ".../x?a=/b". The address must
    // already name a database.
    const auto query = server.find('?');
    const auto slash = server.rfind('/', query);
    return server.substr(0, slash + 1) + name +
           (query == std::string::npos ? std::string() : server.substr(query));
}

void fill(kel::pg::Connection& c, long long orders) {
    // Customers go in first: the orders below refer to customer ids 1 to 20000 and count on the
    // table numbering from 1.
    c.query(
        "INSERT INTO customers (company_name) SELECT 'Firma ' || md5(g::text) || ' d.o.o.' "
        "FROM generate_series(1, 20000) g");
    // Every value derives from g, so each fill gives the same rows. For g = 7: number
    // SO-2022-0000007, created 2015-01-08, customer 8, empty currency, status OPEN, ETA
    // 2015-01-08, 7 percent, total 1.00. Every third order has no ETA.
    c.query(
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status, eta_date, "
        "fulfillment_percent, total) "
        "SELECT 'SO-' || (2015 + g % 12) || '-' || lpad(g::text, 7, '0'), "
        "date '2015-01-01' + (g % 4000), 1 + g % 20000, "
        "(ARRAY['EUR', 'RSD', 'USD', ''])[1 + g % 4], "
        "(ARRAY['DRAFT', 'OPEN', 'CONFIRMED', 'DELIVERED', 'CLOSED', 'CANCELLED'])[1 + g % 6], "
        "CASE WHEN g % 3 = 0 THEN NULL ELSE date '2015-01-01' + (g % 4100) END, g % 101, "
        "round((g % 100000) / 7.0, 2) FROM generate_series(1, $1::bigint) g",
        orders);
    // Gives the planner statistics for the new rows before anything is timed. VACUUM cannot run
    // inside a transaction block, so fill must not be called within one.
    c.exec_script("VACUUM ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long orders = argc > 1 ? std::atoll(argv[1]) : 1000000;
    std::string address = argc > 2 ? argv[2] : std::string();
    const std::string server = qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
    const std::string scratch = "kel_bench_server_orders";
    if (address.empty()) {
        if (server.empty()) {
            std::printf("skipped: no server book (give an address or set KEL_TEST_SERVER)\n");
            return 0;
        }
        // The admin connection stays on the server's own database, since PostgreSQL cannot drop
        // the database a session is connected to. Dropping first clears what an interrupted run
        // left behind. The name is fixed, so two runs must not share a server at once.
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + scratch + " WITH (FORCE)");
        admin.exec_script("CREATE DATABASE " + scratch);
        address = with_database(server, scratch);
    }
    {
        auto book = std::make_unique<kel::storage::postgres::PgBook>(address);
        // The order count argument matters only here; a kept book that already has orders is
        // measured as it stands.
        if (book->connection().exec("SELECT count(*) FROM orders").scalar() == 0) {
            QElapsedTimer timer;
            timer.start();
            fill(book->connection(), orders);
            std::printf("filled %lld orders in %.1f s\n", orders,
                        static_cast<double>(timer.elapsed()) / 1e3);
        }
        const long long stored = book->connection().exec("SELECT count(*) FROM orders").scalar();
        const auto session = book->open_session(false);
        kel::storage::OrderListReads& list = session->order_list();
        // Taken once, so a run that passes midnight still uses one date throughout.
        const QDate today = QDate::currentDate();
        std::printf("%lld orders; median of %d runs, first 100 rows:\n", stored, kRuns);

        // Labels indexed by the list's column number: they must follow that order and cover every
        // value below ListColumnCount.
        const char* const columns[] = {"id",  "number",   "created",     "customer", "status",
                                       "eta", "currency", "fulfillment", "total",    "overdue"};
        const auto first_screen = [&](const char* what, const kel::storage::OrderListFilter& f) {
            const double ms = median_ms([&] { list.first_rows(f, 100, today); });
            std::printf("  %-28s %8.1f ms\n", what, ms);
        };
        first_screen("own order", {});
        for (int column = 0; column < kel::storage::ListColumnCount; ++column) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                kel::storage::OrderListFilter filter;
                filter.sort_column = column;
                filter.sort_order = order;
                const std::string what = std::string("sort ") + columns[column] +
                                         (order == Qt::AscendingOrder ? " up" : " down");
                first_screen(what.c_str(), filter);
            }
        }
        // On generated data these range from few matches to none: the first fits nine numbers (g =
        // 101, 113 up to 197), "so-20" is the lower-case start of every number, and "zzqq" occurs
        // in no number or customer name.
        for (const char* search : {"SO-2020-00001", "so-20", "firma 1a2", "zzqq"}) {
            kel::storage::OrderListFilter filter;
            filter.search = QString::fromLatin1(search);
            const std::string what = std::string("search '") + search + "'";
            first_screen(what.c_str(), filter);
        }
        kel::storage::OrderListFilter open;
        open.status = QStringLiteral("OPEN");
        first_screen("status OPEN", open);

        // Overwritten by each run, so the printed count is that of the last one.
        std::size_t keys = 0;
        const double all = median_ms([&] { keys = list.order_ids({}).size(); });
        std::printf("  every key, own order        %8.1f ms (%zu keys)\n", all, keys);
        kel::storage::OrderListFilter by_status;
        by_status.sort_column = kel::storage::ListStatus;
        const double sorted = median_ms([&] { keys = list.order_ids(by_status).size(); });
        std::printf("  every key, by status        %8.1f ms (%zu keys)\n", sorted, keys);
        // Covers this client process over the whole run, not the PostgreSQL server's memory.
        std::printf("peak resident memory %ld kB\n", kel::bench::peak_resident_kb());
    }
    if (argc <= 2) {
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + scratch + " WITH (FORCE)");
    }
    return 0;
}
