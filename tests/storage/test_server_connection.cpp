// The connection to the server book: values always travel as parameters and come back
// exactly, failures carry the server's code, a superseded read is cancelled on the server, a
// dropped connection fails the save it was in and is made again for the next one, and the
// schema is made once even when two desks start together.
#include <QTest>
#include <QThread>
#include <chrono>
#include <thread>

#include "storage/book_failures.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "storage/sqlite/migrations.h"
#include "support/test_books.h"

using kel::pg::Connection;

class TestServerConnection : public QObject {
    Q_OBJECT

  private slots:
    void values_travel_as_parameters_and_come_back_exactly() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        Connection c(database.address);
        c.exec_script("CREATE TABLE t (id bigint, n numeric, s text)");
        const QString hostile = QStringLiteral("O'Brien\"; DROP TABLE t; -- ž 中文 😀");
        const QString big(1 << 20, QLatin1Char('x'));
        const double amounts[] = {0.1, 1234567.89, 1e-7, -0.0, 2.0 / 3.0, 9007199254740993.0};
        long long id = 0;
        for (const double amount : amounts) {
            c.query("INSERT INTO t VALUES ($1, $2, $3)", ++id, amount, hostile);
        }
        c.query("INSERT INTO t VALUES ($1, NULL, $2)", ++id, big);
        QCOMPARE(c.exec("SELECT count(*) FROM t").scalar(), id);
        const kel::pg::Result rows = c.exec("SELECT n, s FROM t ORDER BY id");
        for (int row = 0; row < static_cast<int>(std::size(amounts)); ++row) {
            QCOMPARE(rows.real(row, 0), amounts[row]);
            QCOMPARE(rows.qtext(row, 1), hostile);
        }
        const int last = rows.rows() - 1;
        QVERIFY(rows.is_null(last, 0));
        QCOMPARE(rows.optional_real(last, 0), std::optional<double>());
        QCOMPARE(rows.qtext(last, 1), big);
        QVERIFY(c.query("SELECT $1::text", std::optional<QString>()).qtext(0, 0).isNull());
        QVERIFY(!c.query("SELECT $1::text", QString("")).qtext(0, 0).isNull());
    }

    void failures_carry_the_server_code_and_roll_back() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        Connection c(database.address);
        c.exec_script("CREATE TABLE t (k text PRIMARY KEY)");
        c.query("INSERT INTO t VALUES ($1)", "a");
        try {
            kel::pg::in_transaction(c, [&] {
                c.query("INSERT INTO t VALUES ($1)", "b");
                c.query("INSERT INTO t VALUES ($1)", "a");
            });
            QFAIL("a duplicate key was accepted");
        } catch (const kel::pg::Error& e) {
            QCOMPARE(e.sqlstate(), std::string("23505"));
            QVERIFY(!e.connection_lost());
        }
        QVERIFY(!c.in_transaction());
        QCOMPARE(c.exec("SELECT count(*) FROM t").scalar(), 1LL);
        // A COMMIT after a failed statement is a rollback, never a save.
        c.begin();
        c.query("INSERT INTO t VALUES ($1)", "c");
        QVERIFY_THROWS_EXCEPTION(kel::pg::Error, c.exec("SELECT 1/0"));
        QVERIFY_THROWS_EXCEPTION(kel::pg::Error, c.commit());
        QCOMPARE(c.exec("SELECT count(*) FROM t").scalar(), 1LL);
    }

    void a_superseded_read_is_cancelled_on_the_server() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        Connection c(database.address);
        std::atomic<bool> stop{false};
        c.stop_when([&] { return stop.load(); });
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        QVERIFY_THROWS_EXCEPTION(kel::pg::Stopped, c.exec("SELECT pg_sleep(30)"));
        stopper.join();
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
        // The connection goes on serving the next read.
        stop = false;
        QCOMPARE(c.exec("SELECT 7").scalar(), 7LL);

        // Rows handed out one at a time stop when the caller throws, and the connection is
        // left usable.
        int seen = 0;
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            c.each_row("SELECT generate_series(1, 1000000)", {}, [&](const kel::pg::Result&) {
                if (++seen == 10) {
                    throw std::runtime_error("enough");
                }
            }));
        QCOMPARE(seen, 10);
        QCOMPARE(c.exec("SELECT 8").scalar(), 8LL);
    }

    void a_dropped_connection_fails_its_save_and_comes_back_for_the_next() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        Connection c(database.address);
        Connection other(database.address);
        c.exec_script("CREATE TABLE t (k int)");
        const long long pid = c.exec("SELECT pg_backend_pid()").scalar();
        c.begin();
        c.query("INSERT INTO t VALUES ($1)", 1);
        other.query("SELECT pg_terminate_backend($1::int)", pid);
        try {
            c.query("INSERT INTO t VALUES ($1)", 2);
            c.commit();
            QFAIL("a save on a dropped connection was reported as done");
        } catch (const kel::pg::Error& e) {
            QVERIFY2(e.connection_lost(), e.what());
        }
        // Until the failed transaction is rolled back, nothing runs as if it had been saved.
        QVERIFY_THROWS_EXCEPTION(kel::pg::Error, c.commit());
        c.rollback();
        c.query("INSERT INTO t VALUES ($1)", 3);
        QCOMPARE(other.exec("SELECT string_agg(k::text, ',') FROM t").qtext(0, 0),
                 QStringLiteral("3"));
    }

    // A row another desk holds is waited for two seconds, then the save fails as busy (the
    // window's "book is busy" box) and nothing of it is kept.
    void a_row_held_by_another_desk_makes_the_save_busy() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        Connection desk(database.address);
        Connection other(database.address);
        desk.exec_script("CREATE TABLE t (k int PRIMARY KEY, v text)");
        desk.query("INSERT INTO t VALUES ($1, $2)", 1, "before");
        other.begin();
        other.query("SELECT v FROM t WHERE k = $1 FOR UPDATE", 1);
        try {
            kel::pg::in_transaction(
                desk, [&] { desk.query("UPDATE t SET v = $1 WHERE k = $2", "after", 1); });
            QFAIL("a held row was written");
        } catch (const kel::pg::Error& e) {
            QVERIFY2(kel::storage::is_busy(e), e.what());
        }
        other.rollback();
        QCOMPARE(desk.exec("SELECT v FROM t").qtext(0, 0), QStringLiteral("before"));
        QVERIFY(!kel::storage::is_busy(std::runtime_error("database is locked")));
    }

    void two_desks_starting_together_make_the_schema_once() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        std::atomic<int> failures{0};
        std::vector<std::thread> desks;
        for (int i = 0; i < 3; ++i) {
            desks.emplace_back([&] {
                try {
                    Connection c(database.address);
                    kel::pg_schema::upgrade(c);
                } catch (const std::exception& e) {
                    qWarning("a desk failed to start: %s", e.what());
                    ++failures;
                }
            });
        }
        for (std::thread& desk : desks) {
            desk.join();
        }
        QCOMPARE(failures.load(), 0);
        Connection c(database.address);
        QCOMPARE(kel::pg_schema::version_of(c), kel::migrations::current_version());
        QCOMPARE(kel::pg_schema::step_count(), kel::migrations::current_version());
        QCOMPARE(c.exec("SELECT count(*) FROM schema_version").scalar(), 1LL);

        // A book of a newer program is refused and left as it is.
        c.query("UPDATE schema_version SET version = $1", kel::migrations::current_version() + 1);
        QVERIFY_THROWS_EXCEPTION(kel::migrations::NewerBook, kel::pg_schema::upgrade(c));
        QCOMPARE(kel::pg_schema::version_of(c), kel::migrations::current_version() + 1);
    }

    // A book of the version before the order numbers' counters gets them from its orders: the
    // greatest running number of each year, in any case of the prefix; other numbers count
    // for nothing.
    void counters_start_from_the_numbers_a_book_has() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        {
            Connection c(database.address);
            kel::pg_schema::upgrade(c);
            c.exec_script(
                "DROP TABLE products CASCADE; "
                "ALTER TABLE customers DROP COLUMN tax_number, DROP COLUMN payment_terms_days; "
                "ALTER TABLE orders DROP COLUMN payment_terms_days, "
                "DROP COLUMN customer_reference; "
                "ALTER TABLE order_items DROP COLUMN product_id; "
                "DROP TABLE order_number_counters; "
                "ALTER TABLE orders DROP COLUMN row_version, DROP COLUMN changed_by; "
                "ALTER TABLE order_items DROP COLUMN row_version; "
                "ALTER TABLE customers DROP COLUMN row_version, DROP COLUMN changed_by; "
                "ALTER TABLE order_status_history DROP COLUMN changed_by; "
                "UPDATE schema_version SET version = 2; "
                "INSERT INTO customers (company_name) VALUES ('Acme'); "
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES "
                "('SO-2026-000041', '2026-01-05', 1), ('so-2026-000007', '2026-02-01', 1), "
                "('SO-2025-000100', '2025-12-30', 1), ('SO-2025-000099', '2025-12-29', 1), "
                "('SO-2024-ABC', '2024-05-05', 1), ('Manual 7', '2024-05-06', 1)");
        }
        Connection c(database.address);
        QCOMPARE(kel::pg_schema::upgrade(c), 2);
        QCOMPARE(std::string(c.exec("SELECT string_agg(year || '=' || last_number, ',' "
                                    "ORDER BY year) FROM order_number_counters")
                                 .text(0, 0)),
                 std::string("2025=100,2026=41"));
        QCOMPARE(c.exec("SELECT count(*) FROM orders WHERE row_version = 1").scalar(), 6LL);
    }

    void passwords_never_reach_the_log() {
        const struct {
            const char* given;
            const char* shown;
        } cases[] = {
            {"postgresql://ana:s3cr%40t@db.example:5432/kel",
             "postgresql://ana:***@db.example:5432/kel"},
            {"postgresql://ana@db.example/kel?password=x&sslmode=require",
             "postgresql://ana@db.example/kel?password=***&sslmode=require"},
            {"host=db user=ana password='a b' dbname=kel",
             "host=db user=ana password=*** dbname=kel"},
            {"postgresql:///kel?host=/tmp/s", "postgresql:///kel?host=/tmp/s"},
        };
        for (const auto& c : cases) {
            QCOMPARE(kel::pg::without_password(c.given), std::string(c.shown));
        }
    }
};

QTEST_GUILESS_MAIN(TestServerConnection)
#include "test_server_connection.moc"
