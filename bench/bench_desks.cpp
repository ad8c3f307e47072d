// Several desks at once on one server book: N copies of the program's storage (each its own
// process and connection, as each desk is) work on one book for a fixed time — new orders with
// lines, line changes on a few orders every desk shares, status changes through the workflow,
// edits of a few shared customers, deletions of their own orders — and then the book is
// checked:
//   - every order's total is the sum of its lines;
//   - the numbers of the year are unique and without gaps (a number of an order a desk deleted
//     afterwards counts as given out);
//   - no update was lost: each shared customer's notes hold every mark a desk was told it saved
//     (a desk appends its mark to what it read; a save over another desk's change must be
//     refused and tried again, never written over it);
//   - every status change a desk was told it made is in the history.
// Prints, per number of desks, the operations per second, the conflicts and busy answers the
// desks were given, and each check beside its expectation.
//
// usage: bench_desks [--desks 2,4,8] [--seconds 10]
// The book is made in a fresh database on the server named by KEL_TEST_SERVER (dropped at the
// end); without it the benchmark is skipped. A desk is this program run with --desk.

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/status_engine.h"
#include "storage/book_failures.h"
#include "storage/conflict.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"

namespace {

constexpr int kSharedOrders = 10;
constexpr int kSharedCustomers = 5;
constexpr int kCustomers = 20;

std::string with_database(const std::string& server, const std::string& name) {
    const auto query = server.find('?');
    const auto slash = server.rfind('/', query);
    return server.substr(0, slash + 1) + name +
           (query == std::string::npos ? std::string() : server.substr(query));
}

// What one desk did, as it reports it to the bench on its last line.
struct DeskReport {
    long long operations = 0;
    long long conflicts = 0;
    long long busy = 0;
    long long failures = 0;
    long long status_changes = 0;
    std::vector<std::string> marks;    // "customer:mark" saved
    std::vector<std::string> deleted;  // numbers of orders it deleted
};

OrderItem line_for(long long order_id, int quantity, int price) {
    OrderItem item;
    item.order_id = order_id;
    item.item_name = QStringLiteral("Item %1").arg(price);
    item.quantity = quantity;
    item.price = price;
    item.total = static_cast<double>(quantity) * price;
    return item;
}

// One desk's work until `seconds` have passed.
int run_desk(const std::string& address, int desk, int seconds) {
    kel::storage::postgres::PgBook book(address);
    kel::storage::OrderStore& orders = book.orders();
    kel::storage::CustomerStore& customers = book.customers();
    std::mt19937 random(static_cast<unsigned>(desk) * 7919U + 1U);
    DeskReport report;
    std::vector<long long> own_orders;
    long long marks = 0;
    const std::vector<QString> statuses = {QStringLiteral("CONFIRMED"),
                                           QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"),
                                           QStringLiteral("DELIVERED"), QStringLiteral("OPEN")};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        const int pick = static_cast<int>(random() % 100);
        try {
            if (pick < 25) {
                // A new order of two lines.
                Order order;
                order.order_number = orders.reserve_order_number();
                order.created_date = QDate::currentDate();
                order.customer_id = 1 + static_cast<long long>(random() % kCustomers);
                order.status = QStringLiteral("OPEN");
                const long long id = orders.add_order(order);
                orders.add_item(line_for(id, 1 + static_cast<int>(random() % 5), 10));
                orders.add_item(line_for(id, 1 + static_cast<int>(random() % 5), 25));
                own_orders.push_back(id);
            } else if (pick < 55) {
                // A line of a shared order: changed, or one added.
                const long long order_id = 1 + static_cast<long long>(random() % kSharedOrders);
                const QList<kel::storage::OrderLineRow> lines = orders.lines(order_id);
                if (lines.isEmpty() || random() % 4 == 0) {
                    orders.add_item(line_for(order_id, 1, 5 + static_cast<int>(random() % 20)));
                } else {
                    const auto& row = lines[static_cast<int>(random() % lines.size())];
                    std::optional<OrderItem> item = orders.item(row.item_id);
                    if (item) {
                        *item = [&] {
                            OrderItem changed = *item;
                            changed.quantity = 1 + static_cast<int>(random() % 9);
                            changed.total = changed.quantity * changed.price;
                            return changed;
                        }();
                        orders.edit_item(row.item_id, *item);
                    }
                }
            } else if (pick < 70) {
                // A status change of a shared order through the workflow.
                const long long order_id = 1 + static_cast<long long>(random() % kSharedOrders);
                StatusEngine engine(orders);
                const StatusVerdict verdict =
                    engine.transition(order_id, statuses[random() % statuses.size()]);
                if (verdict.allowed()) {
                    ++report.status_changes;
                }
            } else if (pick < 90) {
                // A shared customer's notes get this desk's next mark, on what was read.
                const long long customer_id =
                    1 + static_cast<long long>(random() % kSharedCustomers);
                const std::string mark = "d" + std::to_string(desk) + "m" + std::to_string(marks);
                for (;;) {
                    std::optional<Customer> customer = customers.find(customer_id);
                    if (!customer) {
                        break;
                    }
                    customer->notes += QString::fromStdString(mark) + QLatin1Char(';');
                    try {
                        customers.update(customer_id, *customer);
                        report.marks.push_back(std::to_string(customer_id) + ":" + mark);
                        ++marks;
                        break;
                    } catch (const kel::storage::Conflict&) {
                        ++report.conflicts;  // read again and append to what is there now
                    }
                }
            } else if (!own_orders.empty()) {
                // One of its own orders deleted.
                const long long order_id = own_orders.back();
                own_orders.pop_back();
                const std::optional<QString> number = orders.order_number(order_id);
                orders.delete_order(order_id);
                if (number) {
                    report.deleted.push_back(number->toStdString());
                }
            }
            ++report.operations;
        } catch (const kel::storage::Conflict&) {
            ++report.conflicts;
            ++report.operations;
        } catch (const std::exception& e) {
            if (kel::storage::is_busy(e)) {
                ++report.busy;
            } else {
                ++report.failures;
                std::fprintf(stderr, "desk %d: %s\n", desk, e.what());
            }
        }
    }
    std::printf("report %lld %lld %lld %lld %lld\n", report.operations, report.conflicts,
                report.busy, report.failures, report.status_changes);
    for (const std::string& mark : report.marks) {
        std::printf("mark %s\n", mark.c_str());
    }
    for (const std::string& number : report.deleted) {
        std::printf("deleted %s\n", number.c_str());
    }
    return 0;
}

// A fresh book: customers, and the shared orders with three lines each.
void seed(const std::string& address) {
    kel::storage::postgres::PgBook book(address);
    for (int i = 1; i <= kCustomers; ++i) {
        Customer customer;
        customer.company_name = QStringLiteral("Desk customer %1").arg(i);
        book.customers().add(customer);
    }
    for (int i = 1; i <= kSharedOrders; ++i) {
        Order order;
        order.order_number = book.orders().reserve_order_number();
        order.created_date = QDate::currentDate();
        order.customer_id = i;
        order.status = QStringLiteral("OPEN");
        const long long id = book.orders().add_order(order);
        for (int j = 1; j <= 3; ++j) {
            book.orders().add_item(line_for(id, j, 10 * j));
        }
    }
}

struct Check {
    const char* what;
    long long found;
    long long expected;
};

int run_round(const std::string& server, int desks, int seconds) {
    const std::string name = "kel_bench_desks";
    {
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.exec_script("CREATE DATABASE " + name);
    }
    const std::string address = with_database(server, name);
    seed(address);
    const long long history_before = [&] {
        kel::pg::Connection c(address);
        return c.exec("SELECT count(*) FROM order_status_history").scalar();
    }();

    std::vector<std::unique_ptr<QProcess>> running;
    for (int desk = 0; desk < desks; ++desk) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--desk"), QString::number(desk),
                        QStringLiteral("--address"), QString::fromStdString(address),
                        QStringLiteral("--seconds"), QString::number(seconds)});
        running.push_back(std::move(process));
    }
    DeskReport total;
    for (auto& process : running) {
        process->waitForFinished(-1);
        const QStringList lines =
            QString::fromUtf8(process->readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("report") && words.size() == 6) {
                total.operations += words[1].toLongLong();
                total.conflicts += words[2].toLongLong();
                total.busy += words[3].toLongLong();
                total.failures += words[4].toLongLong();
                total.status_changes += words[5].toLongLong();
            } else if (words.value(0) == QLatin1String("mark")) {
                total.marks.push_back(words.value(1).toStdString());
            } else if (words.value(0) == QLatin1String("deleted")) {
                total.deleted.push_back(words.value(1).toStdString());
            }
        }
    }

    kel::pg::Connection c(address);
    std::vector<Check> checks;
    checks.push_back({"orders whose total is not the sum of their lines",
                      c.exec("SELECT count(*) FROM orders o WHERE round(coalesce(o.total, 0), 2) "
                             "<> round(coalesce((SELECT sum(i.total) FROM order_items i WHERE "
                             "i.order_id = o.order_id), 0), 2)")
                          .scalar(),
                      0});
    // The year's numbers: those stored and those of deleted orders, from 1 up without a gap.
    std::set<long long> given;
    const std::string year = std::to_string(QDate::currentDate().year());
    c.each_row("SELECT order_number FROM orders", {}, [&](const kel::pg::Result& row) {
        const std::string number(row.text(0, 0));
        if (number.rfind("SO-" + year + "-", 0) == 0) {
            given.insert(std::stoll(number.substr(8)));
        }
    });
    long long repeated = 0;
    for (const std::string& number : total.deleted) {
        if (!given.insert(std::stoll(number.substr(8))).second) {
            ++repeated;
        }
    }
    const long long highest = given.empty() ? 0 : *given.rbegin();
    checks.push_back({"numbers given out twice", repeated, 0});
    checks.push_back(
        {"numbers missing below the highest", highest - static_cast<long long>(given.size()), 0});
    // Every mark a desk saved is in its customer's notes.
    std::map<long long, std::string> notes;
    c.each_row("SELECT customer_id, coalesce(notes, '') FROM customers", {},
               [&](const kel::pg::Result& row) {
                   notes[row.integer(0, 0)] = std::string(row.text(0, 1));
               });
    long long lost = 0;
    for (const std::string& saved : total.marks) {
        const auto colon = saved.find(':');
        const long long customer = std::stoll(saved.substr(0, colon));
        if (notes[customer].find(saved.substr(colon + 1) + ";") == std::string::npos) {
            ++lost;
        }
    }
    checks.push_back({"saved marks lost (updates written over)", lost, 0});
    checks.push_back({"status changes told but not in the history",
                      total.status_changes + history_before -
                          c.exec("SELECT count(*) FROM order_status_history WHERE order_id <= " +
                                 std::to_string(kSharedOrders))
                              .scalar(),
                      0});

    std::printf(
        "%d desks, %d s: %lld operations (%.0f/s), %lld conflicts told, %lld busy, "
        "%lld failed, %zu marks saved, %lld status changes\n",
        desks, seconds, total.operations, static_cast<double>(total.operations) / seconds,
        total.conflicts, total.busy, total.failures, total.marks.size(), total.status_changes);
    bool ok = true;
    for (const Check& check : checks) {
        const bool good = check.found == check.expected;
        ok = ok && good;
        std::printf("  %-48s %6lld (expected %lld) %s\n", check.what, check.found, check.expected,
                    good ? "ok" : "FAILED");
    }
    {
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto value = [&args](const char* option, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(option));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const int seconds = value("--seconds", QStringLiteral("10")).toInt();
    if (args.contains(QStringLiteral("--desk"))) {
        return run_desk(value("--address", QString()).toStdString(),
                        value("--desk", QStringLiteral("0")).toInt(), seconds);
    }
    const std::string server = qEnvironmentVariable("KEL_TEST_SERVER").toStdString();
    if (server.empty()) {
        std::printf("skipped: no server (set KEL_TEST_SERVER)\n");
        return 0;
    }
    int result = 0;
    for (const QString& count : value("--desks", QStringLiteral("2,4,8")).split(QLatin1Char(','))) {
        result |= run_round(server, count.toInt(), seconds);
    }
    return result;
}
