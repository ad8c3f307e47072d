// The built program started on a server book (--database postgresql://…): it connects, says so
// in the log without the password, runs and quits cleanly, and makes no book file of its own; a
// server it cannot reach, or a book of a newer program, ends the start with exit code 1.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "storage/postgres/pg_address.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "storage/sqlite/migrations.h"
#include "support/test_books.h"
#include "support/test_support.h"

namespace {

// Runs the program in `app` on `address` until it ends by itself; its exit code, or -1 when it
// had to be killed.
int run_on(const TempAppFolder& app, const QString& address, int close_after_ms) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), app.path(QStringLiteral(".config")));
    env.insert(QStringLiteral("KEL_TEST_CLOSE_AFTER_MS"), QString::number(close_after_ms));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(app.path());
    process.start(app.executable(), {QStringLiteral("--database"), address});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList messages(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        out << line.section(QStringLiteral(" - "), 3);
    }
    return out;
}

}  // namespace

class TestServerStart : public QObject {
    Q_OBJECT

  private slots:
    void starts_and_quits_on_a_server_book() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        TempAppFolder app;
        // The password reaches the program in the address, and the log shows it as ***.
        const QString address =
            QString::fromStdString(kel::pg::with_password(database.address, "s3cret"));
        QCOMPARE(run_on(app, address, 1500), 0);
        const QStringList said = messages(app.log_lines());
        QVERIFY2(
            said.contains(QStringLiteral("Connected to server book ") +
                          QString::fromStdString(kel::pg::without_password(address.toStdString()))),
            qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY(said.contains(QStringLiteral("Application started successfully")));
        QVERIFY(said.contains(QStringLiteral("Connections to the server use sslmode=prefer")));
        QVERIFY(app.log_lines().filter(QStringLiteral("s3cret")).isEmpty());
        QVERIFY2(app.log_lines().filter(QStringLiteral(" - ERROR - ")).isEmpty(),
                 qPrintable(app.log_lines().join(QLatin1Char('\n'))));
        // The book lies on the server, at its version; the desk keeps only its backups folder
        // and its log.
        kel::pg::Connection c(database.address);
        QCOMPARE(kel::pg_schema::version_of(c), kel::migrations::current_version());
        QVERIFY(!QFile::exists(app.path(QStringLiteral("kel.db"))));
        QVERIFY(QFileInfo(app.path(QStringLiteral("backups"))).isDir());
    }

    void a_server_that_cannot_be_used_ends_the_start_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("no server at the address")
            << "unreachable"
            << "Start refused: The server of the order book cannot be reached or refuses the "
               "connection: postgresql://ana:***@/kel?host=";
        QTest::newRow("book of a newer program")
            << "newer"
            << "Start refused: This order book was made by a newer version";
    }
    void a_server_that_cannot_be_used_ends_the_start() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        TempAppFolder app;
        QString address;
        std::unique_ptr<TempServerDatabase> database;
        if (kind == QLatin1String("unreachable")) {
            // A socket folder with no server in it.
            address = QStringLiteral("postgresql://ana:s3cret@/kel?host=") + app.path();
        } else {
            SKIP_WITHOUT_SERVER(Backend::Server);
            database = std::make_unique<TempServerDatabase>();
            kel::pg::Connection c(database->address);
            kel::pg_schema::upgrade(c);
            c.query("UPDATE schema_version SET version = $1",
                    kel::migrations::current_version() + 1);
            address = QString::fromStdString(database->address);
        }
        QCOMPARE(run_on(app, address, 20000), 1);
        const QStringList lines = messages(app.log_lines());
        QVERIFY2(!lines.filter(said).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(app.log_lines().filter(QStringLiteral("s3cret")).isEmpty());
        QVERIFY(!QFile::exists(app.path(QStringLiteral("kel.db"))));
    }

    // Encryption for a server on the network, unless the address says otherwise; a typed
    // password travels percent-encoded and is never shown.
    void tls_and_password_go_into_the_address() {
        const struct {
            const char* given;
            const char* address;
            const char* sslmode;
        } cases[] = {
            {"postgresql://ana@db.example/kel",
             "postgresql://ana@db.example/kel?sslmode=verify-full", "verify-full"},
            {"postgresql://ana@db.example:5433/kel?connect_timeout=5",
             "postgresql://ana@db.example:5433/kel?connect_timeout=5&sslmode=verify-full",
             "verify-full"},
            {"postgresql://ana@db.example/kel?sslmode=disable",
             "postgresql://ana@db.example/kel?sslmode=disable", "disable"},
            {"postgresql://ana@localhost/kel", "postgresql://ana@localhost/kel", "prefer"},
            {"postgresql://ana@127.0.0.1/kel", "postgresql://ana@127.0.0.1/kel", "prefer"},
            {"postgresql://ana@[::1]/kel", "postgresql://ana@[::1]/kel", "prefer"},
            {"postgresql:///kel?host=/run/postgresql", "postgresql:///kel?host=/run/postgresql",
             "prefer"},
            {"postgresql://localhost,db.example/kel",
             "postgresql://localhost,db.example/kel?sslmode=verify-full", "verify-full"},
        };
        for (const auto& c : cases) {
            const kel::pg::TlsChoice choice = kel::pg::with_tls(c.given);
            QCOMPARE(choice.address, std::string(c.address));
            QCOMPARE(choice.sslmode, QString::fromLatin1(c.sslmode));
        }
        const std::string typed = kel::pg::with_password("postgresql://ana@db.example/kel",
                                                         QStringLiteral("p@ss w&rd=ž"));
        QCOMPARE(typed,
                 std::string("postgresql://ana@db.example/kel?password=p%40ss%20w%26rd%3D%C5%BE"));
        QCOMPARE(kel::pg::without_password(typed),
                 std::string("postgresql://ana@db.example/kel?password=***"));
        QVERIFY(kel::pg::wants_password("fe_sendauth: no password supplied"));
        QVERIFY(
            kel::pg::password_refused("FATAL:  password authentication failed for user \"ana\""));
        QVERIFY(!kel::pg::wants_password("could not translate host name"));
    }
};

QTEST_GUILESS_MAIN(TestServerStart)
#include "test_server_start.moc"
