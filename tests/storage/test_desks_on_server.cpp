// Several desks working in one server book at once: each new order gets the next number of the
// year with none lost or given twice, a line change never leaves an order's total apart from
// its lines, a status change is judged on the status stored when it is made, and deleting all
// data is for the owner alone with nobody else in the book.
#include <QDate>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/status_engine.h"
#include "storage/book_maintenance.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "support/test_books.h"

using kel::storage::DeleteAllRefusal;
using kel::storage::postgres::PgBook;

namespace {

QString this_year_prefix() {
    return QStringLiteral("SO-%1-").arg(QDate::currentDate().year());
}

QString number(long long running) {
    return this_year_prefix() + QString::number(running).rightJustified(6, QLatin1Char('0'));
}

Order order_for(long long customer_id, const QString& shown_number = QString()) {
    Order order;
    order.order_number = shown_number.isEmpty() ? number(999) : shown_number;
    order.created_date = QDate::currentDate();
    order.customer_id = customer_id;
    order.currency = QStringLiteral("EUR");
    order.status = QStringLiteral("OPEN");
    return order;
}

OrderItem line_of(long long order_id, double total) {
    OrderItem item;
    item.order_id = order_id;
    item.item_name = QStringLiteral("Beam");
    item.unit = QStringLiteral("pcs");
    item.quantity = 1;
    item.price = total;
    item.total = total;
    return item;
}

// Waits (up to ten seconds) until the server process `pid` waits for a lock.
bool waits_for_lock(kel::pg::Connection& watcher, int pid) {
    for (int i = 0; i < 500; ++i) {
        if (watcher
                .query("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND "
                       "wait_event_type = 'Lock'",
                       pid)
                .scalar() > 0) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// `address` (a URI) for `database` as `user`.
std::string as_user(const std::string& address, const std::string& database,
                    const std::string& user) {
    const std::size_t scheme = address.find("://");
    const std::size_t path = address.find('/', scheme + 3);
    const std::size_t query = address.find('?', scheme + 3);
    const std::string authority = address.substr(0, std::min(path, query));
    const std::string rest =
        query == std::string::npos ? std::string("?") : address.substr(query) + "&";
    return authority + "/" + database + rest + "user=" + user;
}

// The statements of the README's blocks under "Roles for a business", block by block; a
// `\connect` line is a statement of its own.
std::vector<QStringList> readme_role_blocks() {
    QFile readme(QStringLiteral(KEL_README));
    if (!readme.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("### Roles for a business"));
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start);
    if (start < 0) {
        return {};
    }
    std::vector<QStringList> blocks;
    bool in_block = false;
    QString pending;
    for (const QString& line : text.mid(start, end - start).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("    "))) {
            in_block = false;
            continue;
        }
        if (!in_block) {
            blocks.emplace_back();
            in_block = true;
        }
        const QString code = line.trimmed();
        if (code.startsWith(QStringLiteral("--"))) {
            continue;
        }
        if (code.startsWith(QLatin1Char('\\'))) {
            blocks.back() << code;
            continue;
        }
        pending += (pending.isEmpty() ? QString() : QStringLiteral(" ")) + code;
        if (code.endsWith(QLatin1Char(';'))) {
            blocks.back() << pending;
            pending.clear();
        }
    }
    return blocks;
}

// A desk whose waits for another desk's locks last long enough for a loaded test machine.
std::unique_ptr<PgBook> desk(TempBook& temp) {
    auto book = std::make_unique<PgBook>(temp.server()->address());
    book->connection().exec_script("SET lock_timeout = '60s'");
    return book;
}

}  // namespace

class TestDesksOnServer : public QObject {
    Q_OBJECT
  private slots:
    // Four desks save orders at once; every third save fails (its customer is gone) after it
    // has taken a number. The stored numbers are 1..N of the year, each once.
    void numbers_are_gapless_across_desks_and_rollbacks() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Acme")});
        constexpr int kDesks = 4;
        constexpr int kSaves = 15;
        std::atomic<int> failed{0};
        std::atomic<int> unexpected{0};
        std::vector<std::thread> desks;
        for (int d = 0; d < kDesks; ++d) {
            desks.emplace_back([&] {
                try {
                    const std::unique_ptr<PgBook> book = desk(temp);
                    for (int i = 0; i < kSaves; ++i) {
                        const bool gone = i % 3 == 2;
                        try {
                            book->orders().add_order(order_for(gone ? 404 : 1));
                            if (gone) {
                                ++unexpected;
                            }
                        } catch (const std::exception&) {
                            ++(gone ? failed : unexpected);
                        }
                    }
                } catch (const std::exception&) {
                    ++unexpected;
                }
            });
        }
        for (std::thread& t : desks) {
            t.join();
        }
        QCOMPARE(unexpected.load(), 0);
        QCOMPARE(failed.load(), kDesks * (kSaves / 3));
        const long long saved = kDesks * kSaves - failed.load();
        const QList<QStringList> numbers =
            temp.table("SELECT order_number FROM orders ORDER BY order_number");
        QCOMPARE(numbers.size(), static_cast<int>(saved));
        for (int i = 0; i < numbers.size(); ++i) {
            QCOMPARE(numbers[i].first(), number(i + 1));
        }
        QCOMPARE(temp.orders().reserve_order_number(), number(saved + 1));
    }

    // The form shows a preview; the order is stored under the number the counter gives when it
    // is saved. A number written into the book by hand is no number to be given twice: that
    // save fails and gives its number back.
    void the_stored_number_is_the_counters() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Acme")});
        const std::unique_ptr<PgBook> other = desk(temp);
        kel::storage::OrderStore& mine = temp.orders();

        const QString preview = mine.reserve_order_number();
        QCOMPARE(preview, number(1));
        QCOMPARE(mine.reserve_order_number(), preview);
        const long long theirs = other->orders().add_order(order_for(1, preview));
        const long long ours = mine.add_order(order_for(1, preview));
        QCOMPARE(mine.order_number(theirs), number(1));
        QCOMPARE(mine.order_number(ours), number(2));

        temp.exec("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
                  {number(3), QStringLiteral("2026-01-05"), 1});
        QVERIFY_THROWS_EXCEPTION(std::exception, mine.add_order(order_for(1)));
        QVERIFY(!temp.in_transaction());
        QCOMPARE(temp.scalar("SELECT count(*) FROM orders"), 3LL);
        QCOMPARE(mine.reserve_order_number(), number(3));
    }

    // Desk A's line change is held (by a fixture trigger) after it has summed the lines and
    // while it writes the total; desk B adds a line to the same order meanwhile. B waits for A,
    // then sums both lines: the total matches the lines.
    void totals_match_lines_under_concurrent_line_changes() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Acme")});
        const long long order_id = temp.orders().add_order(order_for(1));
        temp.orders().add_item(line_of(order_id, 1.0));
        temp.exec(
            "CREATE FUNCTION hold_total() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "PERFORM pg_advisory_xact_lock_shared(4242); RETURN NEW; END $$");
        temp.exec(
            "CREATE TRIGGER hold_total BEFORE UPDATE OF total ON orders FOR EACH ROW "
            "EXECUTE FUNCTION hold_total()");

        const std::unique_ptr<PgBook> desk_a = desk(temp);
        const std::unique_ptr<PgBook> desk_b = desk(temp);
        kel::pg::Connection gate(temp.server()->address());
        gate.exec_script("SELECT pg_advisory_lock(4242)");

        std::atomic<bool> a_failed{false};
        std::atomic<bool> b_failed{false};
        std::thread a([&] {
            try {
                desk_a->orders().add_item(line_of(order_id, 10.0));
            } catch (const std::exception&) {
                a_failed = true;
            }
        });
        QVERIFY(waits_for_lock(gate, desk_a->connection().backend_pid()));
        std::thread b([&] {
            try {
                desk_b->orders().add_item(line_of(order_id, 100.0));
            } catch (const std::exception&) {
                b_failed = true;
            }
        });
        const bool b_waited = waits_for_lock(gate, desk_b->connection().backend_pid());
        gate.exec_script("SELECT pg_advisory_unlock(4242)");
        a.join();
        b.join();
        QVERIFY(!a_failed);
        QVERIFY(!b_failed);
        QVERIFY(b_waited);
        QCOMPARE(temp.row("SELECT total FROM orders WHERE order_id = ?", {order_id}),
                 QStringLiteral("111"));
        QCOMPARE(temp.row("SELECT sum(total) FROM order_items WHERE order_id = ?", {order_id}),
                 QStringLiteral("111"));
    }

    // Four desks add lines to one order at once: none of them fails (no two wait for each
    // other), and the total is the sum of all the lines.
    void many_desks_add_lines_to_one_order() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Acme")});
        const long long order_id = temp.orders().add_order(order_for(1));
        constexpr int kDesks = 4;
        constexpr int kLines = 20;
        std::atomic<int> failed{0};
        std::vector<std::thread> desks;
        for (int d = 0; d < kDesks; ++d) {
            desks.emplace_back([&, d] {
                try {
                    const std::unique_ptr<PgBook> book = desk(temp);
                    for (int i = 0; i < kLines; ++i) {
                        book->orders().add_item(line_of(order_id, d + 1));
                    }
                } catch (const std::exception&) {
                    ++failed;
                }
            });
        }
        for (std::thread& t : desks) {
            t.join();
        }
        QCOMPARE(failed.load(), 0);
        QCOMPARE(temp.scalar("SELECT count(*) FROM order_items"),
                 static_cast<long long>(kDesks * kLines));
        // 20 lines each of 1, 2, 3 and 4.
        QCOMPARE(temp.row("SELECT total FROM orders WHERE order_id = ?", {order_id}),
                 QStringLiteral("200"));
    }

    // Desk B closes the order and has not committed yet when desk A asks to mark it delivered:
    // A waits, then judges the move from CLOSED and refuses it with the workflow's message.
    void a_status_change_is_judged_on_the_status_stored_at_that_moment() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Acme")});
        const long long order_id = temp.orders().add_order(order_for(1));
        OrderItem delivered = line_of(order_id, 5.0);
        delivered.delivered_qty = 1;
        temp.orders().add_item(delivered);
        temp.exec("UPDATE orders SET status = ? WHERE order_id = ?",
                  {QStringLiteral("READY"), order_id});

        const std::unique_ptr<PgBook> desk_a = desk(temp);
        kel::pg::Connection desk_b(temp.server()->address());
        desk_b.begin();
        desk_b.query("UPDATE orders SET status = 'CLOSED' WHERE order_id = $1", order_id);
        desk_b.query(
            "INSERT INTO order_status_history (order_id, old_status, new_status) "
            "VALUES ($1, 'READY', 'CLOSED')",
            order_id);

        StatusVerdict verdict;
        std::atomic<bool> failed{false};
        std::thread a([&] {
            try {
                StatusEngine engine(desk_a->orders());
                verdict = engine.transition(order_id, QStringLiteral("DELIVERED"));
            } catch (const std::exception&) {
                failed = true;
            }
        });
        kel::pg::Connection watcher(temp.server()->address());
        const bool a_waited = waits_for_lock(watcher, desk_a->connection().backend_pid());
        desk_b.commit();
        a.join();
        QVERIFY(a_waited);
        QVERIFY(!failed);
        QCOMPARE(verdict.rule, StatusVerdict::Rule::NotAllowed);
        QCOMPARE(verdict.message(), QStringLiteral("Cannot transition from CLOSED to DELIVERED"));
        QCOMPARE(temp.text("SELECT status FROM orders WHERE order_id = ?", {order_id}),
                 QStringLiteral("CLOSED"));
        QCOMPARE(temp.scalar("SELECT count(*) FROM order_status_history WHERE new_status = ?",
                             {QStringLiteral("DELIVERED")}),
                 0LL);
    }

    // Deleting all data deletes nothing while another desk is connected, nor for a login of the
    // desks' group; the owner with the book to itself deletes.
    void delete_all_needs_the_owner_alone_in_the_book() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        temp.exec("INSERT INTO customers (company_name) VALUES (?)", {QStringLiteral("Stays")});
        const auto delete_all = [](kel::storage::Book& book) {
            return book.open_for_worker()->maintenance().delete_all_data(nullptr);
        };

        {
            const std::unique_ptr<PgBook> other = desk(temp);
            const kel::storage::DeleteAllResult refused = delete_all(temp);
            QCOMPARE(refused.refusal, DeleteAllRefusal::OtherDesks);
            QCOMPARE(refused.other_desks, 1LL);
            QCOMPARE(temp.scalar("SELECT count(*) FROM customers"), 1LL);
        }

        // A desk's login: a member of a group with the data-changing grants only.
        const std::string database = temp.text("SELECT current_database()").toStdString();
        temp.exec("DROP ROLE IF EXISTS kel_test_clerk");
        temp.exec("DROP ROLE IF EXISTS kel_test_desks");
        temp.exec("CREATE ROLE kel_test_desks NOLOGIN");
        temp.exec("CREATE ROLE kel_test_clerk LOGIN IN ROLE kel_test_desks");
        temp.exec("GRANT CONNECT ON DATABASE " + database + " TO kel_test_desks");
        temp.exec("GRANT USAGE ON SCHEMA public TO kel_test_desks");
        temp.exec(
            "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO "
            "kel_test_desks");
        temp.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO kel_test_desks");
        const std::string owner = temp.text("SELECT current_user::text").toStdString();
        {
            const std::string address = temp.server()->address();
            PgBook clerk(address + (address.find('?') == std::string::npos ? "?" : "&") +
                         "user=kel_test_clerk");
            const kel::storage::DeleteAllResult refused = delete_all(clerk);
            QCOMPARE(refused.refusal, DeleteAllRefusal::NotOwner);
            QCOMPARE(refused.owner.toStdString(), owner);
            QCOMPARE(refused.user, QStringLiteral("kel_test_clerk"));
            QCOMPARE(temp.scalar("SELECT count(*) FROM customers"), 1LL);
        }
        temp.exec("DROP OWNED BY kel_test_clerk, kel_test_desks");
        temp.exec("DROP ROLE kel_test_clerk");
        temp.exec("DROP ROLE kel_test_desks");

        // The server notes the desks' leaving a moment after their connections close.
        QTRY_VERIFY_WITH_TIMEOUT(delete_all(temp).refusal == DeleteAllRefusal::None, 10000);
        QCOMPARE(temp.scalar("SELECT count(*) FROM customers"), 0LL);
    }

    // The README's roles, run as written on the test server: the owner makes the book, a
    // desk's login works in it but can neither delete all data, restore, bring an older book
    // up to date nor make a new one.
    void the_readme_roles_work() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        const std::vector<QStringList> blocks = readme_role_blocks();
        QCOMPARE(blocks.size(), std::size_t(2));
        const std::string server = test_server_address();
        const auto clear = [&] {
            kel::pg::Connection admin(server);
            admin.exec_script("DROP DATABASE IF EXISTS kel WITH (FORCE)");
            admin.exec_script("DROP DATABASE IF EXISTS kel_empty WITH (FORCE)");
            admin.exec_script("DROP ROLE IF EXISTS ana, marko, kel_desks, kel_owner");
        };
        clear();
        const std::string superuser = [&] {
            kel::pg::Connection admin(server);
            return std::string(admin.exec("SELECT current_user::text").text(0, 0));
        }();
        {
            auto admin = std::make_unique<kel::pg::Connection>(server);
            for (QString statement : blocks[0]) {
                if (statement.startsWith(QStringLiteral("\\connect "))) {
                    admin = std::make_unique<kel::pg::Connection>(
                        as_user(server, statement.mid(9).trimmed().toStdString(), superuser));
                    continue;
                }
                statement.replace(QString::fromUtf8("'…'"), QStringLiteral("'x'"));
                admin->exec_script(statement.toStdString());
            }
        }
        {
            PgBook owner(as_user(server, "kel", "kel_owner"));
            for (const QString& statement : blocks[1]) {
                owner.connection().exec_script(statement.toStdString());
            }
        }

        {
            PgBook ana(as_user(server, "kel", "ana"));
            Customer customer;
            customer.company_name = QStringLiteral("Acme");
            const long long customer_id = ana.customers().add(customer);
            const long long order_id = ana.orders().add_order(order_for(customer_id));
            QCOMPARE(ana.orders().order_number(order_id), number(1));
            ana.orders().add_item(line_of(order_id, 12.5));
            StatusEngine engine(ana.orders());
            QVERIFY(engine.transition(order_id, QStringLiteral("CONFIRMED")).allowed());
            QCOMPARE(ana.orders().order(order_id)->total, 12.5);

            const kel::storage::DeleteAllResult refused =
                ana.open_for_worker()->maintenance().delete_all_data(nullptr);
            QCOMPARE(refused.refusal, DeleteAllRefusal::NotOwner);
            QCOMPARE(refused.owner, QStringLiteral("kel_owner"));
            QCOMPARE(refused.user, QStringLiteral("ana"));
            QVERIFY(ana.orders().order(order_id));

            // A restore by a desk is refused before anything is touched.
            const kel::storage::RestoreResult restore =
                ana.maintenance().restore(QStringLiteral(KEL_README), nullptr);
            QVERIFY(!restore.restored);
            QVERIFY2(restore.detail.contains(QStringLiteral("only the owner")),
                     qPrintable(restore.detail));
        }

        // A book of an older version is brought up by its owner alone; a desk says so.
        {
            kel::pg::Connection owner(as_user(server, "kel", "kel_owner"));
            owner.exec_script("UPDATE schema_version SET version = version - 1");
        }
        try {
            PgBook marko(as_user(server, "kel", "marko"));
            QFAIL("a desk's login brought the book up to date");
        } catch (const kel::pg::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(
                         QStringLiteral("by the owner of its tables, kel_owner; this login "
                                        "(marko) is not that role")),
                     e.what());
        }
        {
            kel::pg::Connection owner(as_user(server, "kel", "kel_owner"));
            QCOMPARE(owner.exec("SELECT count(*) FROM orders").scalar(), 1LL);
        }

        // Nor can a desk's login make a new book where it may not create tables.
        {
            kel::pg::Connection admin(server);
            admin.exec_script("CREATE DATABASE kel_empty OWNER kel_owner");
            kel::pg::Connection empty(as_user(server, "kel_empty", superuser));
            empty.exec_script("GRANT CONNECT ON DATABASE kel_empty TO kel_desks");
        }
        try {
            PgBook ana(as_user(server, "kel_empty", "ana"));
            QFAIL("a desk's login made a book");
        } catch (const kel::pg::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(
                         QStringLiteral("cannot be made in this database by ana")),
                     e.what());
        }
        clear();
    }
};

QTEST_GUILESS_MAIN(TestDesksOnServer)
#include "test_desks_on_server.moc"
