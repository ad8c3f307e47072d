// The readers of the window on a server book: a job made stale has its statement cancelled on
// the server, and a connection that drops in the middle of a read costs that read only, not
// the program: the next job reads through a new connection.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>

#include "storage/book_reader.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_session.h"
#include "support/test_books.h"

namespace {

kel::pg::Connection& connection_of(kel::storage::ReadSession& session) {
    return dynamic_cast<kel::storage::postgres::PgSession&>(session).connection();
}

// How many statements on the server run `sql` right now.
long long running(kel::pg::Connection& c, const char* sql) {
    return c
        .query("SELECT count(*) FROM pg_stat_activity WHERE query = $1 AND state = 'active'",
               std::string(sql))
        .scalar();
}

constexpr const char* kLongRead = "SELECT pg_sleep(60)";

}  // namespace

class TestServerReader : public QObject {
    Q_OBJECT

  private slots:
    void a_stale_read_is_cancelled_on_the_server() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        kel::pg::Connection watch(temp.server()->address());
        BookReader reader(temp.book());
        std::atomic<bool> started{false};
        std::atomic<bool> stopped{false};
        reader.post([&](kel::storage::ReadSession& session, const BookReader::Ticket&) {
            started = true;
            try {
                connection_of(session).exec(kLongRead);
            } catch (const kel::pg::Stopped&) {
                stopped = true;
                throw;
            }
        });
        QTRY_VERIFY(started.load());
        QTRY_COMPARE(running(watch, kLongRead), 1LL);

        QElapsedTimer timer;
        timer.start();
        long long answer = 0;
        reader.post(
            [&answer](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
                const long long value = connection_of(session).exec("SELECT 41 + 1").scalar();
                ticket.deliver([&answer, value] { answer = value; });
            });
        QTRY_COMPARE(answer, 42LL);
        QVERIFY(stopped.load());
        // Stopped on the server at once, not after the minute the statement would take.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(running(watch, kLongRead), 0LL);
        QCOMPARE(BookReader::open_connections(), 1);
    }

    // The server ends the reader's connection in the middle of a statement (a restart, a
    // network that drops): the read fails and is logged, the reader goes on through a new
    // connection.
    void a_connection_dropped_mid_read_costs_that_read_only() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        kel::pg::Connection watch(temp.server()->address());
        BookReader reader(temp.book());
        std::atomic<bool> started{false};
        std::atomic<bool> lost{false};
        long long delivered = 0;
        reader.post([&](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            started = true;
            try {
                connection_of(session).exec(kLongRead);
            } catch (const kel::pg::Error& e) {
                lost = e.connection_lost();
                throw;
            }
            ticket.deliver([&delivered] { delivered = -1; });
        });
        QTRY_VERIFY(started.load());
        QTRY_COMPARE(running(watch, kLongRead), 1LL);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error reading the book: "));
        watch.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = $1",
                    std::string(kLongRead));
        QTRY_VERIFY(lost.load());

        reader.post(
            [&delivered](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
                const long long value = connection_of(session).exec("SELECT 41 + 1").scalar();
                ticket.deliver([&delivered, value] { delivered = value; });
            });
        QTRY_COMPARE(delivered, 42LL);
        QCOMPARE(BookReader::open_connections(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServerReader)
#include "test_server_reader.moc"
