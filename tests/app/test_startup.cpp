// Runs the built program as a process in a temporary application folder.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"
#include "support/test_support.h"

namespace {

// Re-reads the whole log on each round until a record ends with `needle` or `timeout_ms` has
// passed. It returns false on a timeout instead of failing the test, so each caller decides what
// that means.
bool wait_for_line(const TempAppFolder& app, const QString& needle, const QString& folder = {},
                   int timeout_ms = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        for (const QString& line : app.log_lines(folder)) {
            // Compares the end of the record because its start, with time, logger and level,
            // differs from run to run.
            if (line.endsWith(needle)) {
                return true;
            }
        }
        // Waits with the event loop running, so Qt goes on serving the QProcess objects of the
        // test between two looks at the log.
        QTest::qWait(50);
    }
    return false;
}

// Sends SIGTERM once the program is up and returns its exit code.
int terminate_when_started(const TempAppFolder& app, QProcess& process,
                           const QString& folder = {}) {
    // Waiting for this record matters: a SIGTERM that arrives before the program handles signals
    // would kill it by the default action, which QProcess reports as a crash and the last line
    // below turns into -3.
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
    // The negative results tell the failures apart when a test compares with 0: -1 the program
    // never reported its start, -2 it did not end within 15 seconds of the signal, -3 it crashed
    // or was killed. Exit codes on Unix run from 0 to 255, so none of them can be mistaken for the
    // program's own code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

QStringList messages(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        // Drops the first three fields and keeps the rest, later separators included: "2025-01-02
        // 10:00:00,123 - app - INFO - Saved - twice" becomes "Saved - twice". A line with fewer
        // separators gives an empty string, so the result has one entry per line and the order of
        // the log is kept.
        out << line.section(QStringLiteral(" - "), 3);
    }
    return out;
}

// Joins the SQL text of the tables, indexes and triggers into one string for comparing a book
// before and after a run. Entries without SQL text, such as SQLite's automatic indexes, are NULL
// and skipped by group_concat.
QString schema_of(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement stmt(db, "SELECT group_concat(sql, ';') FROM sqlite_master");
    stmt.executeStep();
    return QString::fromStdString(stmt.getColumn(0).getString());
}

// Waits for a program that ends by itself or has already been sent its signal; the results -2 and
// -3 mean the same as in terminate_when_started().
int finish(QProcess& process, int timeout_ms = 15000) {
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Waits again after the kill so that the process is gone before the caller's temporary
        // folders are removed.
        process.waitForFinished();
        return -2;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

// The program and its language files copied into `folder` (an application folder elsewhere,
// such as a small disk); returns the executable's path.
QString install_into(const QString& folder) {
    // The program keeps its book in the folder of its executable and its log under the working
    // directory, so putting the book on another disk means copying the executable there.
    const QString exe = folder + QStringLiteral("/kelwick");
    QFile::copy(QStringLiteral(KEL_APP_EXECUTABLE), exe);
    QFile::setPermissions(exe, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QDir().mkpath(folder + QStringLiteral("/i18n"));
    const QDir i18n(QStringLiteral(KEL_APP_I18N_DIR));
    for (const QString& name : i18n.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile::copy(i18n.filePath(name), folder + QStringLiteral("/i18n/") + name);
    }
    return exe;
}

std::unique_ptr<QProcess> start_program(const QString& exe, const QString& working_dir) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(working_dir);
    process->start(exe, {});
    // The process id is 0 until the program has started, and callers pass that id to kill(), so
    // the start is awaited here.
    process->waitForStarted();
    return process;
}

}  // namespace

// Each test works in folders of its own and judges the program from outside, by its exit code, its
// log records and the files it leaves. The tests share no state and can run in any order.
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
        // Checks the order of the messages while allowing others between them. Each search begins
        // one place after the last hit: with the first message at 0 and the second at 2, the third
        // is looked for from 3 on. A missing message gives -1, which can't be greater than `at`,
        // so the check fails and prints that message.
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
        // Six counts the book's own tables; scalar_tables() leaves out those of SQLite and of the
        // search index.
        QCOMPARE(scalar_tables(app.path("kel.db")), 6);
        // A signal ends the loop without the window's close sequence: no automatic backup.
        QVERIFY(QDir(app.path("backups")).entryList({"kel_backup_*"}, QDir::Files).isEmpty());
    }

    // A second copy on the same book says so, touches nothing and ends with code 0; the
    // first runs on.
    void second_copy_on_one_book_ends_at_once() {
        TempAppFolder app;
        auto first = app.start();
        QVERIFY(wait_for_line(app, QStringLiteral("Application started successfully")));
        // The second copy gets its own working directory and so its own log; otherwise the records
        // of both copies would be mixed and the checks on `said` would also see those of the
        // first.
        QTemporaryDir elsewhere;
        auto second = app.start(elsewhere.path());
        QElapsedTimer timer;
        timer.start();
        QStringList said;
        while (timer.elapsed() < 15000 && said.filter(QStringLiteral("already open")).isEmpty()) {
            QTest::qWait(50);
            said = messages(app.log_lines(elsewhere.path()));
        }
        QCOMPARE(said.filter(QStringLiteral("already open")).size(), 1);
        QVERIFY(!said.contains(QStringLiteral("Connected to existing database")));
        QVERIFY(!said.contains(QStringLiteral("Creating main window...")));
        // The box waits for the user; a signal ends it like its OK button.
        QTest::qWait(300);
        // Still running 300 ms after the message was logged, so the copy is waiting and has not
        // just been slow to exit.
        QCOMPARE(second->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(second->processId()), SIGTERM);
        QCOMPARE(finish(*second), 0);
        // The second copy has ended by now, and its end must not have taken the first one with it.
        QCOMPARE(first->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
        QCOMPARE(finish(*first), 0);
    }

    // A copy killed outright leaves its lock file (and perhaps half-made files); the next
    // start takes the lock over and clears what the killed run left.
    void killed_copy_leaves_nothing_in_the_way() {
        TempAppFolder app;
        QTemporaryDir run1;
        auto first = app.start(run1.path());
        QVERIFY(
            wait_for_line(app, QStringLiteral("Application started successfully"), run1.path()));
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        // Collects the killed process before the lock file is looked at, so that the next start
        // meets a lock whose owner is really gone.
        first->waitForFinished();
        QVERIFY(QFile::exists(app.path("kel.db.lock")));
        for (const char* name :
             {"backups/kel_backup_20250101_120000.db.partial", "kel.db.restoring"}) {
            // The half-made files are planted by hand because a kill at this moment would not
            // leave them by itself. Each QFile goes out of scope at the end of its round, which
            // writes its 4096 bytes out before the second start.
            QFile leftover(app.path(name));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            leftover.write(QByteArray(4096, 'x'));
        }
        QTemporaryDir run2;
        auto second = app.start(run2.path());
        QCOMPARE(terminate_when_started(app, *second, run2.path()), 0);
        QVERIFY(!QFile::exists(app.path("backups/kel_backup_20250101_120000.db.partial")));
        QVERIFY(!QFile::exists(app.path("kel.db.restoring")));
        // One record for each planted file. The second run logs to its own folder, so nothing from
        // the first run is counted.
        QCOMPARE(messages(app.log_lines(run2.path()))
                     .filter(QStringLiteral("Removed leftover of an interrupted run: "))
                     .size(),
                 2);
    }

    // A first start on a full disk leaves no database behind, and a later start with room
    // creates the whole schema.
    void first_start_on_a_full_disk_can_be_repeated() {
        // Room for the executable plus 2 MiB (2,097,152 bytes), which has to hold the language
        // files and, once the filler is gone, the new database as well.
        SmallDisk disk(QFileInfo(QStringLiteral(KEL_APP_EXECUTABLE)).size() + 2 * 1024 * 1024);
        if (!disk.mounted) {
            QSKIP("a small file system needs root");
        }
        const QString exe = install_into(disk.path());
        // The disk is filled after the installation, since the copies themselves need the room.
        // The log goes to a folder on another disk, so the failed start can still record what it
        // did.
        disk.fill();
        QTemporaryDir logs;
        auto failed = start_program(exe, logs.path());
        QCOMPARE(finish(*failed), 1);
        QVERIFY(messages(app_log(logs.path())).contains("Database not found, initializing..."));
        QVERIFY(!QFile::exists(disk.path("kel.db")));
        // The file pattern also catches names such as kel.db.lock; the expression narrows them to
        // the book itself, its .new files and side files such as kel.db-journal. A lock file left
        // behind is therefore no failure here.
        QVERIFY(QDir(disk.path())
                    .entryList({"kel.db*"}, QDir::Files)
                    .filter(QRegularExpression("^kel\\.db(\\.new.*|-.*)?$"))
                    .isEmpty());

        QVERIFY(QFile::remove(disk.path("filler")));
        auto again = start_program(exe, logs.path());
        QElapsedTimer timer;
        timer.start();
        // wait_for_line() needs a TempAppFolder, so the log is polled here through app_log(). On a
        // timeout the loop simply ends and the exit code and table count below decide.
        while (timer.elapsed() < 15000 &&
               messages(app_log(logs.path())).count("Application started successfully") == 0) {
            QTest::qWait(50);
        }
        ::kill(static_cast<pid_t>(again->processId()), SIGTERM);
        QCOMPARE(finish(*again), 0);
        QCOMPARE(scalar_tables(disk.path("kel.db")), 6);
    }

    // The catalogue is read once the log is there: a broken language file shows in app.log.
    void broken_language_file_is_logged_in_the_file() {
        TempAppFolder app;
        QFile broken(app.path("i18n/xx.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        // Closing writes the text out before the program reads the folder.
        broken.close();
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        const QStringList lines = app.log_lines();
        // Exactly one record, so the broken file is reported once, and the exit code 0 above shows
        // that it doesn't keep the program from starting.
        QCOMPARE(lines.filter(QRegularExpression(" - ERROR - Error loading .*xx\\.json: ")).size(),
                 1);
    }

    // A book of an earlier version (without the order number search index) is opened as it
    // is: its tables stay exactly as they were, and only the index is added beside them.
    void earlier_book_is_only_opened() {
        TempAppFolder app;
        {
            // The inner block ends the manager's life before the schema is read and the program
            // started, so the test holds no connection to the book while it runs.
            DatabaseManager old(app.path("kel.db").toStdString());
            old.create_database();
            kel::order_search::drop(old.connect());
            old.close();
        }
        const QString before = schema_of(app.path("kel.db"));
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        QVERIFY(messages(app.log_lines()).contains("Connected to existing database"));
        const QString after = schema_of(app.path("kel.db"));
        // If the schema was "A;B" before, it may become "A;B;C" but not "A;X;B" or "A2;B". What
        // comes after the old text must then mention the search index.
        QVERIFY2(after.startsWith(before), qPrintable(after));
        QVERIFY(after.mid(before.size()).contains(QLatin1String("order_search")));
    }

    // A copy that was killed leaves its newest changes, the book's tables among them, in the
    // write-ahead log beside the file: start-up looks at the book together with that log and
    // opens it, with the customer that only the log holds.
    void book_whose_tables_are_only_in_its_log_opens() {
        TempAppFolder app;
        // A complete book made by the program's own code supplies the table definitions, so the
        // test follows the current schema without repeating it.
        const QString made = app.path("made/kel.db");
        QVERIFY(QDir().mkpath(app.path("made")));
        {
            DatabaseManager full(made.toStdString());
            full.create_database();
            full.close();
        }
        const QString logged = app.path("logged.db");
        SQLite::Database db(logged.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode=WAL");
        // Switches off the automatic checkpoint, which would otherwise move pages from the log
        // into the file once the log had grown enough.
        db.exec("PRAGMA wal_autocheckpoint=0");
        db.exec("ATTACH DATABASE '" + made.toStdString() + "' AS made");
        // Tables of SQLite and of the search index are left out: SQLite refuses to create names
        // beginning with sqlite_, and the index makes its own helper tables.
        SQLite::Statement tables(db,
                                 "SELECT name, sql FROM made.sqlite_master WHERE type = 'table' "
                                 "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'order_search%'");
        std::vector<std::string> names;
        while (tables.executeStep()) {
            db.exec(tables.getColumn(1).getString());
            names.push_back(tables.getColumn(0).getString());
        }
        QVERIFY(names.size() >= 5);
        db.exec("INSERT INTO customers (company_name) VALUES ('Only In The Log')");
        // The file and its log as a killed copy leaves them, while the connection still holds
        // the log unfolded.
        QVERIFY(QFile::copy(logged, app.path("kel.db")));
        // SQLite finds the log by adding -wal to the file's name, so both copies must be renamed
        // alike. The -shm file is not copied, as SQLite rebuilds it from the log.
        QVERIFY(QFile::copy(logged + "-wal", app.path("kel.db-wal")));
        QVERIFY(QFileInfo(app.path("kel.db-wal")).size() > 0);
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        QVERIFY(messages(app.log_lines()).contains("Connected to existing database"));
        SQLite::Database opened(app.path("kel.db").toStdString(), SQLite::OPEN_READONLY);
        // Had the log been ignored, the file would have no customers table at all and this query
        // would throw.
        QCOMPARE(opened.execAndGet("SELECT company_name FROM customers").getString(),
                 std::string("Only In The Log"));
    }

    // An empty file is not taken for a new book: start-up refuses it and leaves it empty
    // (it used to open as a book without tables, every save failing).
    void zero_byte_file_is_refused_and_stays_empty() {
        TempAppFolder app;
        // SQLite itself accepts a file of zero bytes as a database without tables, so a refusal
        // needs a check by the program.
        QFile empty(app.path("kel.db"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        auto process = app.start();
        QVERIFY(process->waitForFinished(15000));
        QCOMPARE(process->exitCode(), 1);
        const QStringList said = messages(app.log_lines());
        QCOMPARE(
            said.filter(QStringLiteral("Start refused: This file is not an order book")).size(), 1);
        QVERIFY(!said.contains("Connected to existing database"));
        QCOMPARE(QFileInfo(app.path("kel.db")).size(), 0);
        QVERIFY(!QFile::exists(app.path("kel.db-wal")));
    }

    // A book of a newer program is refused with the box and exit code 1, and nothing in it or
    // beside it is touched: the same bytes and time, no log, no backups folder.
    void book_of_a_newer_program_is_refused_untouched() {
        TempAppFolder app;
        {
            DatabaseManager newer(app.path("kel.db").toStdString());
            newer.create_database();
            // Leaving write-ahead mode folds the log into the file and removes it, so the version
            // set next lands in kel.db itself and no side file exists before the run.
            newer.connect().exec("PRAGMA journal_mode=DELETE");
            newer.connect().exec("PRAGMA user_version = " +
                                 std::to_string(kel::migrations::current_version() + 1));
            newer.close();
        }
        // Clears away a folder left from making the book, so one found afterwards can come only
        // from the program's run. removeRecursively() also returns true when there is none.
        QVERIFY(QDir(app.path("backups")).removeRecursively());
        // Takes the hash and the time together: a rewrite with the same bytes shows in the time,
        // to the nanosecond, and a change with the time put back shows in the hash.
        const auto snapshot = [&app] {
            QFile file(app.path("kel.db"));
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            struct stat info {};
            ::stat(QFile::encodeName(app.path("kel.db")).constData(), &info);
            return QStringLiteral("%1 changed %2.%3")
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()))
                .arg(info.st_mtim.tv_sec)
                .arg(info.st_mtim.tv_nsec);
        };
        const QString before = snapshot();
        auto process = app.start();
        QCOMPARE(finish(*process), 1);
        const QStringList said = messages(app.log_lines());
        QCOMPARE(said.filter(QRegularExpression(
                                 QStringLiteral("^Start refused: This order book was made by a "
                                                "newer version of the program \\(order book "
                                                "version %1; this version reads up to %2\\)")
                                     .arg(kel::migrations::current_version() + 1)
                                     .arg(kel::migrations::current_version())))
                     .size(),
                 1);
        QVERIFY(!said.contains("Connected to existing database"));
        QCOMPARE(snapshot(), before);
        for (const char* beside : {"kel.db-wal", "kel.db-shm", "kel.db-journal", "backups"}) {
            QVERIFY2(!QFileInfo::exists(app.path(beside)), beside);
        }
    }

    // A book made before versions were recorded, or of an earlier version, is brought to the
    // current version at start, its rows kept, and the log says so.
    void older_book_is_brought_up_to_date_at_start_data() {
        // `orders` is the expected content after the upgrade, each order as its number, an @ and
        // its last activity date.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("orders");
        QTest::newRow("made before versions")
            << 0 << "SO-2023-000001@2023-03-15,SO-2023-000002@2023-04-11";
        QTest::newRow("version 3") << 3 << "SO-2025-000001@2025-03-15,SO-2025-000002@2025-04-11";
    }
    void older_book_is_brought_up_to_date_at_start() {
        QFETCH(int, version);
        QFETCH(QString, orders);
        TempAppFolder app;
        {
            QFile fixture(test_data_path(QStringLiteral("book_version_%1.sql").arg(version)));
            QVERIFY(fixture.open(QIODevice::ReadOnly));
            SQLite::Database db(app.path("kel.db").toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // Runs the whole script in one call. The block then closes the connection, so the
            // program opens a finished book.
            db.exec(fixture.readAll().toStdString());
        }
        auto process = app.start();
        QCOMPARE(terminate_when_started(app, *process), 0);
        const QStringList said = messages(app.log_lines());
        const qsizetype upgraded = said.indexOf(
            QStringLiteral("The order book was brought from schema version %1 to version %2")
                .arg(version)
                .arg(kel::migrations::current_version()));
        QVERIFY(upgraded >= 0);
        // A missing "Connected" record gives -1 and fails here too, so this checks that the record
        // exists as well as that the upgrade came first.
        QVERIFY(upgraded < said.indexOf("Connected to existing database"));
        SQLite::Database db(app.path("kel.db").toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(kel::migrations::version_of(db), kel::migrations::current_version());
        // An order without a last activity would make the joined text NULL, and group_concat would
        // skip it; the order would then be missing from the result and the comparison would fail.
        QCOMPARE(db.execAndGet("SELECT group_concat(order_number || '@' || last_activity) FROM "
                               "orders")
                     .getString(),
                 orders.toStdString());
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
        QCOMPARE(
            said.filter(QStringLiteral("Start refused: This file is not an order book")).size(), 1);
        QVERIFY(!said.contains("Creating main window..."));
        QCOMPARE(QFileInfo(app.path("kel.db")).size(), 8192);
    }

    // The log follows the working directory while the book stays in the application folder. Each
    // is checked in both places, so a file that turned up twice would be noticed.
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
    // Reads the log of a program started with start_program(). A file that doesn't exist yet gives
    // an empty list, so it can be polled from the moment of the start.
    static QStringList app_log(const QString& folder) {
        QFile file(folder + QStringLiteral("/logs/app.log"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static int scalar_tables(const QString& path) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        // The search index is one virtual table with several helper tables behind it, all sharing
        // its name as a prefix; leaving them out keeps the count independent of how the index is
        // stored.
        SQLite::Statement stmt(db,
                               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                               "name NOT LIKE 'sqlite_%' AND name NOT LIKE 'order_search%'");
        stmt.executeStep();
        return stmt.getColumn(0).getInt();
    }
};

// Runs the tests under a QCoreApplication, which gives QProcess and qWait() their event loop
// without a display. The .moc include after it is needed because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
