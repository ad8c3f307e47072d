// Runs the built program as a process in a temporary application folder.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

#include "support/test_support.h"

namespace {

bool wait_for_line(const TempAppFolder& app, const QString& needle, const QString& folder = {},
                   int timeout_ms = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        for (const QString& line : app.log_lines(folder)) {
            if (line.endsWith(needle)) {
                return true;
            }
        }
        QTest::qWait(50);
    }
    return false;
}

// Sends SIGTERM once the program is up and returns its exit code.
int terminate_when_started(const TempAppFolder& app, QProcess& process,
                           const QString& folder = {}) {
    if (!wait_for_line(app, QStringLiteral("Application started successfully"), folder)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000)) {
        process.kill();
        return -2;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

QStringList messages(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        out << line.section(QStringLiteral(" - "), 3);
    }
    return out;
}

QString schema_of(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement stmt(db, "SELECT group_concat(sql, ';') FROM sqlite_master");
    stmt.executeStep();
    return QString::fromStdString(stmt.getColumn(0).getString());
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
  private slots:
    void first_start_creates_the_database_and_ends_on_sigterm() {
        TempAppFolder app;
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);

        const QStringList lines = app.log_lines();
        const QStringList said = messages(lines);
        const QStringList expected = {"Starting QVN KEL Application",
                                      "Database not found, initializing...",
                                      "Database initialized successfully",
                                      "Creating main window...",
                                      "Showing main window...",
                                      "Application started successfully",
                                      "Received signal 15, shutting down..."};
        qsizetype at = -1;
        for (const QString& message : expected) {
            const qsizetype found = said.indexOf(message, at + 1);
            QVERIFY2(found > at, qPrintable(message));
            at = found;
        }
        // Every record: local time with milliseconds, logger, level, message.
        const QRegularExpression format(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} - [\\w.]+ - "
                           "(INFO|WARNING|ERROR) - .+$"));
        for (const QString& line : lines) {
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        }
        QCOMPARE(scalar_tables(app.path("kel.db")), 5);
    }

    void existing_files_are_only_opened() {
        TempAppFolder app;
        {
            SQLite::Database old(app.path("kel.db").toStdString(),
                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            old.exec("CREATE TABLE orders (order_id INTEGER PRIMARY KEY, order_number TEXT)");
        }
        const QString before = schema_of(app.path("kel.db"));
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        QVERIFY(messages(app.log_lines()).contains("Connected to existing database"));
        QCOMPARE(schema_of(app.path("kel.db")), before);
    }

    void zero_byte_file_stays_without_tables() {
        TempAppFolder app;
        QFile empty(app.path("kel.db"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        QVERIFY(messages(app.log_lines()).contains("Connected to existing database"));
        QCOMPARE(scalar_tables(app.path("kel.db")), 0);
    }

    void file_that_is_not_a_database_ends_with_code_1() {
        TempAppFolder app;
        QFile junk(app.path("kel.db"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, 'k'));
        junk.close();
        auto process = app.start();
        QVERIFY(process->waitForFinished(15000));
        QCOMPARE(process->exitCode(), 1);
        const QStringList said = messages(app.log_lines());
        QVERIFY(std::any_of(said.begin(), said.end(), [](const QString& m) {
            return m.startsWith("Database initialization error: ");
        }));
        QVERIFY(!said.contains("Creating main window..."));
    }

    void launch_from_another_folder_logs_there() {
        TempAppFolder app;
        QTemporaryDir elsewhere;
        auto process = app.start(elsewhere.path());
        QCOMPARE(terminate_when_started(app, *process, elsewhere.path()), 0);
        QVERIFY(QFile::exists(elsewhere.filePath("logs/app.log")));
        QVERIFY(!QFile::exists(elsewhere.filePath("kel.db")));
        QVERIFY(!QFile::exists(app.path("logs/app.log")));
        QVERIFY(QFile::exists(app.path("kel.db")));
    }

  private:
    static int scalar_tables(const QString& path) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement stmt(db,
                               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                               "name NOT LIKE 'sqlite_%'");
        stmt.executeStep();
        return stmt.getColumn(0).getInt();
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
