// `kelwick --copy-book` as a person runs it: the built program copies a file book to the server
// with its figures compared on the console, refuses a target that is no longer empty, and a
// copy killed part-way leaves nothing on the server.
#include <QProcess>
#include <QtTest>

#include "storage/postgres/pg_connection.h"
#include "support/test_books.h"

namespace {

// Returns while the program may still be running; the caller waits for it or kills it. A
// `pause_ms` of 0 adds no pause variable.
std::unique_ptr<QProcess> start_copy(const QString& source, const std::string& target,
                                     int pause_ms = 0) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tests look for exact English lines and figures with a decimal point, such as 469.65, so
    // the locale is fixed. LC_ALL takes precedence over LANG and the other LC_ variables.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // With no display and no platform plugin named, the copy has to work as a plain console
    // command.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (pause_ms > 0) {
        env.insert(QStringLiteral("KEL_TEST_COPY_PAUSE_MS"), QString::number(pause_ms));
    }
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(KEL_APP_EXECUTABLE),
                   {QStringLiteral("--copy-book"), source, QString::fromStdString(target)});
    process->waitForStarted();
    return process;
}

// A file book of `customers` customers, each with one order of two lines.
void fill(TempBook& book, int customers) {
    for (int i = 1; i <= customers; ++i) {
        book.execute("INSERT INTO customers (customer_id, company_name) VALUES (?, ?)", i,
                     QStringLiteral("Kupac %1").arg(i));
        // The number is padded to seven digits, so order 30 is SO-2024-0000030. The order total is
        // i * 1.01 and its two lines are i * 0.505 each, so the sums of orders and of lines agree.
        book.execute(
            "INSERT INTO orders (order_id, order_number, created_date, customer_id, total) "
            "VALUES (?, ?, ?, ?, ?)",
            i, QStringLiteral("SO-2024-%1").arg(i, 7, 10, QLatin1Char('0')), "2024-05-01", i,
            i * 1.01);
        for (int line = 0; line < 2; ++line) {
            book.execute(
                "INSERT INTO order_items (order_id, item_name, price, total) VALUES (?, ?, ?, ?)",
                i, "Item", i * 0.505, i * 0.505);
        }
    }
    // The copy runs in another process and sees only committed rows.
    book.commit();
}

// Opens its own connection for each count, so it sees what is committed on the server, not what a
// copy still has in progress. The table name is joined into the SQL as text and must be a plain
// name.
long long server_count(const std::string& address, const char* table) {
    kel::pg::Connection c(address);
    return c.exec(std::string("SELECT COUNT(*) FROM ") + table).scalar();
}

}  // namespace

class TestCopyBook : public QObject {
    Q_OBJECT

  private slots:
    // Runs three commands in turn: a full copy, the same copy again, and one with the target left
    // out.
    void the_program_copies_compares_and_refuses_a_second_copy() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook source(Backend::File);
        fill(source, 30);
        TempServerDatabase server;
        // Declared after `source` and `server`, so when a check fails and returns early the
        // process object goes first, and its destructor kills a program that is still running.
        auto first = start_copy(source.path(), server.address);
        QVERIFY(first->waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(first->readAllStandardOutput());
        QCOMPARE(first->exitCode(), 0);
        // The ids 1 to 30 add up to 465, and 465 * 1.01 = 469.65, the total expected for both the
        // orders and their lines.
        for (const char* line :
             {"customers: 30 rows copied", "order_items: 60 rows copied", "customers 30 = 30",
              "orders 30 = 30", "order_items 60 = 60", "orders.total 469.65 = 469.65",
              "order_items.total 469.65 = 469.65", "The order book was copied to"}) {
            QVERIFY2(out.contains(QString::fromUtf8(line)), qPrintable(out));
        }
        QCOMPARE(server_count(server.address, "order_items"), 60LL);

        auto second = start_copy(source.path(), server.address);
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(second->readAllStandardOutput().isEmpty());
        const QString refused = QString::fromLocal8Bit(second->readAllStandardError());
        QVERIFY2(refused.contains(QStringLiteral("already holds orders or customers")),
                 qPrintable(refused));
        // Still 60 and not 120: the refused copy added no rows.
        QCOMPARE(server_count(server.address, "order_items"), 60LL);

        auto half = std::make_unique<QProcess>();
        half->start(QStringLiteral(KEL_APP_EXECUTABLE),
                    {QStringLiteral("--copy-book"), source.path()});
        QVERIFY(half->waitForFinished(30000));
        QCOMPARE(half->exitCode(), 1);
        QVERIFY(half->readAllStandardError().contains("--copy-book needs"));
    }

    // Kills the program after it has reported the customers but before it has finished, then
    // checks that even the reported rows are absent.
    void a_copy_killed_part_way_leaves_the_server_empty() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook source(Backend::File);
        fill(source, 3000);
        TempServerDatabase server;
        // 100 ms after every 500 rows: the orders take more than half a second.
        auto copy = start_copy(source.path(), server.address, 100);
        QString out;
        QElapsedTimer clock;
        clock.start();
        // Ends on the awaited line, after 30 seconds, or when the program stops by itself; the
        // check below tells the first case from the others. Output is gathered in `out` because
        // one read may end in the middle of a line.
        while (!out.contains(QStringLiteral("customers: 3000 rows copied")) &&
               clock.elapsed() < 30000 && copy->state() == QProcess::Running) {
            copy->waitForReadyRead(100);
            out += QString::fromLocal8Bit(copy->readAllStandardOutput());
        }
        QVERIFY2(out.contains(QStringLiteral("customers: 3000 rows copied")), qPrintable(out));
        // The 3000 orders bring six pauses of 100 ms, about 600 ms, so 200 ms later the program is
        // still copying them. The state check guards this: a finished copy would make the kill
        // meaningless.
        QTest::qWait(200);
        QCOMPARE(copy->state(), QProcess::Running);
        copy->kill();
        QVERIFY(copy->waitForFinished(10000));
        QCOMPARE(copy->exitStatus(), QProcess::CrashExit);
        QCOMPARE(server_count(server.address, "customers"), 0LL);
        QCOMPARE(server_count(server.address, "orders"), 0LL);
        QCOMPARE(server_count(server.address, "order_items"), 0LL);
        // The three settings rows are expected to be present, so an empty book here means one
        // without customers and orders, not a database without tables.
        QCOMPARE(server_count(server.address, "settings"), 3LL);

        // The empty book the killed copy left takes the whole book afterwards.
        auto again = start_copy(source.path(), server.address);
        QVERIFY(again->waitForFinished(60000));
        QCOMPARE(again->exitCode(), 0);
        // Two lines for each of the 3000 orders, with nothing doubled from the killed attempt.
        QCOMPARE(server_count(server.address, "order_items"), 6000LL);
    }
};

QTEST_MAIN(TestCopyBook)
#include "test_copy_book.moc"
