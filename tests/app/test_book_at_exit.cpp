// The book as the running program leaves it: once the program has ended, `kel.db` alone is the
// whole book, with no log or shared-memory file beside it.
#include <SQLiteCpp/Database.h>
#include <QtTest>
#include <csignal>

#include "support/test_support.h"

namespace {

bool wait_for_line(const TempAppFolder& app, const QString& needle, int timeout_ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        for (const QString& line : app.log_lines()) {
            if (line.endsWith(needle)) {
                return true;
            }
        }
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class TestBookAtExit : public QObject {
    Q_OBJECT
  private slots:
    // A row written while the program runs stays in the shared log until the program writes
    // it back; ended (here by the desktop's SIGTERM, which skips the window's close sequence),
    // the program leaves `kel.db` alone, and a copy of that one file holds the row.
    void ended_program_leaves_the_book_whole_and_alone() {
        TempAppFolder app;
        std::unique_ptr<QProcess> program = app.start();
        QVERIFY(wait_for_line(app, QStringLiteral("Application started successfully")));
        // The window's readers have the book open by now (the first load).
        QTest::qWait(1500);
        {
            SQLite::Database db(app.path(QStringLiteral("kel.db")).toStdString(),
                                SQLite::OPEN_READWRITE, 5000);
            db.exec("INSERT INTO customers (company_name) VALUES ('Written While Running')");
        }
        QVERIFY2(QFileInfo(app.path(QStringLiteral("kel.db-wal"))).size() > 0,
                 "the row should wait in the log while the program runs");
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        QVERIFY(program->waitForFinished(20000));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);

        QVERIFY(!QFile::exists(app.path(QStringLiteral("kel.db-wal"))));
        QVERIFY(!QFile::exists(app.path(QStringLiteral("kel.db-shm"))));
        QTemporaryDir elsewhere;
        QVERIFY(QFile::copy(app.path(QStringLiteral("kel.db")), elsewhere.filePath("kel.db")));
        SQLite::Database copy(elsewhere.filePath("kel.db").toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(copy.execAndGet("SELECT COUNT(*) FROM customers WHERE company_name = "
                                 "'Written While Running'")
                     .getInt(),
                 1);
    }
};

QTEST_GUILESS_MAIN(TestBookAtExit)
#include "test_book_at_exit.moc"
