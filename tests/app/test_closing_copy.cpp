// A copy of the program that is closing the book (writing its automatic backup) and a copy
// started meanwhile: the second waits and then opens the book, whether the first ends, is
// killed, or its backup is cancelled. Each copy runs as a child process.
#include <SQLiteCpp/Database.h>
#include <QtTest>
#include <csignal>
#include <functional>

#include "platform/book_lock.h"
#include "support/test_support.h"

namespace {

// The closing backup of a new book (24 pages) lasts about 12 s at this pause per page: time
// enough to start a second copy while it is written.
constexpr int kPagePauseMs = 500;
constexpr int kTimeoutMs = 30000;

// Starts the program from `working_dir` with the test variables `env` ("NAME" -> value).
std::unique_ptr<QProcess> start(const TempAppFolder& app, const QString& working_dir,
                                const QList<std::pair<QString, QString>>& env = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vars.insert(QStringLiteral("XDG_CONFIG_HOME"), app.path(QStringLiteral(".config")));
    for (const auto& [name, value] : env) {
        vars.insert(name, value);
    }
    process->setProcessEnvironment(vars);
    process->setWorkingDirectory(working_dir);
    process->start(app.executable(), {});
    process->waitForStarted();
    return process;
}

// A first copy that closes its window once started and writes its closing backup slowly.
std::unique_ptr<QProcess> start_slow_closer(const TempAppFolder& app, const QString& working_dir,
                                            const QList<std::pair<QString, QString>>& more = {}) {
    QList<std::pair<QString, QString>> env = {
        {QStringLiteral("KEL_TEST_CLOSE_AFTER_MS"), QStringLiteral("300")},
        {QStringLiteral("KEL_TEST_BACKUP_PAGE_PAUSE_MS"), QString::number(kPagePauseMs)}};
    env += more;
    return start(app, working_dir, env);
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms = kTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

// The messages of the log under `folder`, without time, logger and level.
QStringList said(const TempAppFolder& app, const QString& folder) {
    QStringList out;
    for (const QString& line : app.log_lines(folder)) {
        out << line.section(QStringLiteral(" - "), 3);
    }
    return out;
}

// The time of the first log line under `folder` that ends with `message`.
QDateTime logged_at(const TempAppFolder& app, const QString& folder, const QString& message) {
    for (const QString& line : app.log_lines(folder)) {
        if (line.endsWith(message)) {
            return QDateTime::fromString(line.section(QStringLiteral(" - "), 0, 0),
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        }
    }
    return {};
}

QStringList backups_folder(const TempAppFolder& app) {
    return QDir(app.path(QStringLiteral("backups")))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
}

bool backup_being_written(const TempAppFolder& app) {
    return !backups_folder(app).filter(QStringLiteral(".partial")).isEmpty();
}

int finish(QProcess& process, int timeout_ms = kTimeoutMs) {
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return -2;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

int terminate(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return finish(process);
}

// A book with one customer, closed, in the application folder.
void make_book(const TempAppFolder& app) {
    DatabaseManager db(app.path(QStringLiteral("kel.db")).toStdString());
    db.create_database();
    db.execute("INSERT INTO customers (company_name) VALUES (?)", "Kept Through Closing");
    db.commit();
    db.close();
}

// The book is whole and still holds the customer of make_book.
void check_book_whole(const TempAppFolder& app) {
    SQLite::Database db(app.path(QStringLiteral("kel.db")).toStdString(), SQLite::OPEN_READONLY);
    QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
    QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM customers WHERE company_name = "
                           "'Kept Through Closing'")
                 .getInt(),
             1);
}

const QString kStarted = QStringLiteral("Application started successfully");

// Waits until the copy logging under `folder` says that it waits for the closing copy (true)
// or that the book is already open (false).
bool wait_for_word(const TempAppFolder& app, const QString& folder) {
    const QString waits = QStringLiteral(
        "is being closed by another copy of the program; this "
        "copy waits for it");
    const auto has = [&](const QString& words) {
        return said(app, folder).join('\n').contains(words);
    };
    wait_until([&] { return has(waits) || has(QStringLiteral("already open")); });
    return has(waits) && !has(QStringLiteral("already open"));
}

}  // namespace

class TestClosingCopy : public QObject {
    Q_OBJECT
  private slots:
    // The second copy neither ends with the "already open" notice nor touches the book while
    // the first writes its backup; it opens the book once the first has ended.
    void start_during_the_closing_backup_waits_and_then_opens_the_book() {
        TempAppFolder app;
        make_book(app);
        const QString book = app.path(QStringLiteral("kel.db"));
        QTemporaryDir run1;
        QTemporaryDir run2;
        auto first = start_slow_closer(app, run1.path());
        QVERIFY(wait_until([&] { return backup_being_written(app); }));
        QCOMPARE(kel::holder_phase(book), kel::HolderPhase::Closing);

        auto second = start(app, run2.path());
        QVERIFY(wait_for_word(app, run2.path()));
        // Still while the first writes its backup.
        QVERIFY(backup_being_written(app));
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
        const QStringList waiting = said(app, run2.path());
        QVERIFY(waiting.filter(QStringLiteral("already open")).isEmpty());
        QVERIFY(!waiting.contains(QStringLiteral("Connected to existing database")));

        QCOMPARE(finish(*first), 0);
        QVERIFY(!backup_being_written(app));
        QCOMPARE(backups_folder(app).filter(QRegularExpression("^kel_backup_.*\\.db$")).size(), 1);
        QVERIFY(wait_until([&] { return said(app, run2.path()).contains(kStarted); }));
        const QStringList opened = said(app, run2.path());
        QVERIFY(opened.filter(QStringLiteral("already open")).isEmpty());
        QVERIFY(opened.contains(QStringLiteral("Connected to existing database")));
        QVERIFY(logged_at(app, run2.path(), QStringLiteral("Connected to existing database")) >=
                logged_at(app, run1.path(), QStringLiteral("Backup created: ")));
        QCOMPARE(kel::holder_phase(book), kel::HolderPhase::Running);
        QCOMPARE(terminate(*second), 0);
        check_book_whole(app);
    }

    // The lock and the closing mark go with a killed copy: the start that waited for it opens
    // the book and clears the half-written backup.
    void killed_closing_copy_lets_the_waiting_start_open_the_book() {
        TempAppFolder app;
        make_book(app);
        QTemporaryDir run1;
        QTemporaryDir run2;
        auto first = start_slow_closer(app, run1.path());
        QVERIFY(wait_until([&] { return backup_being_written(app); }));
        auto second = start(app, run2.path());
        QVERIFY(wait_for_word(app, run2.path()));

        first->kill();
        QVERIFY(first->waitForFinished());
        QVERIFY(backup_being_written(app));
        QVERIFY(wait_until([&] { return said(app, run2.path()).contains(kStarted); }));
        const QStringList opened = said(app, run2.path());
        QVERIFY(opened.filter(QStringLiteral("already open")).isEmpty());
        QVERIFY(
            !opened.filter(QStringLiteral("Removed leftover of an interrupted run: ")).isEmpty());
        QCOMPARE(terminate(*second), 0);
        QCOMPARE(backups_folder(app), QStringList());
        check_book_whole(app);
    }

    // Cancel, or a signal that ends the program, stops the closing backup part-way; nothing of
    // it is left in backups/, the book is closed whole (its log written back, its lock let go)
    // and the program ends normally.
    void cancelled_closing_backup_leaves_nothing_and_the_book_whole_data() {
        QTest::addColumn<bool>("by_signal");
        QTest::newRow("Cancel") << false;
        QTest::newRow("signal") << true;
    }
    void cancelled_closing_backup_leaves_nothing_and_the_book_whole() {
        QFETCH(bool, by_signal);
        TempAppFolder app;
        make_book(app);
        QList<std::pair<QString, QString>> env;
        if (!by_signal) {
            env = {{QStringLiteral("KEL_TEST_CANCEL_BACKUP_AFTER"), QStringLiteral("3")}};
        }
        auto first = start_slow_closer(app, app.path(), env);
        if (by_signal) {
            QVERIFY(wait_until([&] { return backup_being_written(app); }));
            QCOMPARE(terminate(*first), 0);
        } else {
            QCOMPARE(finish(*first), 0);
        }

        const QStringList lines = said(app, app.path());
        QCOMPARE(lines.filter(QRegularExpression("^Backup cancelled: kel_backup_.*\\.db$")).size(),
                 1);
        QVERIFY(
            lines.contains(QStringLiteral("Automatic backup on exit cancelled; the order book "
                                          "is closed without it")));
        QVERIFY(lines.filter(QStringLiteral("Error")).isEmpty());
        QCOMPARE(backups_folder(app), QStringList());
        QCOMPARE(QDir(app.path()).entryList({QStringLiteral("kel.db*")}, QDir::Files),
                 QStringList{QStringLiteral("kel.db")});
        check_book_whole(app);
    }
};

QTEST_GUILESS_MAIN(TestClosingCopy)
#include "test_closing_copy.moc"
