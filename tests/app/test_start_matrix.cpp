// What the program does with the book it is given at start: every kind of file, folder and link
// a user may name, each run as the program itself (as an ordinary user: when the tests run as
// root, the program runs as "nobody", whom file permissions stop).
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>
#include <csignal>
#include <functional>

#include "storage/sqlite/order_search.h"
#include "support/test_support.h"

namespace {

// Prepares books, links and folders on disk, starts the built program on them, and checks its exit
// code, its console text and whether named paths stayed the same. The first test walks a table:
// each row's setup fills a new folder, ownership passes to the ordinary user, snapshots are taken,
// the program runs once, and the snapshots are compared. The second test keeps one copy running
// and starts further copies on the same book under other names. run_program does the single runs,
// changing user when the tests are root and sending SIGTERM once an awaited text appears.
constexpr uid_t kOrdinaryUser = 65534;  // nobody
constexpr gid_t kOrdinaryGroup = 65534;

bool as_root() {
    return ::geteuid() == 0;
}

// Empty when the tool is not on the PATH. initTestCase skips the tests in that case when running
// as root, so the later starts can use the result unchecked.
QString setpriv() {
    return QStandardPaths::findExecutable(QStringLiteral("setpriv"));
}

// Gives the ordinary user the files and folders under `path` (when the tests run as root).
void give_to_user(const QString& path) {
    // Only root can hand files to someone else. Without root the program runs as the user who made
    // the files, so there is nothing to change.
    if (!as_root()) {
        return;
    }
    // lchown acts on a symbolic link itself. Plain chown would follow it, and would fail on the
    // link that leads nowhere.
    const auto own = [](const QString& p) {
        [[maybe_unused]] const int rc =
            ::lchown(QFile::encodeName(p).constData(), kOrdinaryUser, kOrdinaryGroup);
    };
    // The iterator gives only what lies below the path, so the top folder needs its own call.
    own(path);
    // QDir::System brings in links whose target is missing, which would otherwise be left out.
    // Links to folders are listed but not entered, as FollowSymlinks is not set.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        own(it.next());
    }
}

void set_mode(const QString& path, mode_t mode) {
    // QVERIFY returns from this helper only: the failure is recorded, but the calling code carries
    // on with its next line.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A book of this program, closed.
void make_book(const QString& path) {
    DatabaseManager db(path.toStdString());
    db.create_database();
    // Closed here so that the program under test does not meet a connection still held by the test
    // process.
    db.close();
}

// What a path holds: kind, size, bytes, modification time, or the names in a folder.
QString snapshot(const QString& path) {
    struct stat info {};
    // lstat looks at the link and not at its target, so a dangling link is reported as a link. A
    // missing path gives the plain text "absent", which lets a row demand that a file such as
    // kel.db-wal does not appear.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return QStringLiteral("absent");
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
    }
    // Only the names in a folder are recorded, not its mode or what its files hold. A row that
    // cares about a file inside lists that file as well, as "shut" and "shut/kel.db" do.
    if (S_ISDIR(info.st_mode)) {
        return QStringLiteral("folder of ") +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                   .join(QLatin1Char(','));
    }
    QFile file(path);
    QByteArray bytes;
    // A file that cannot be read is hashed as empty bytes; its size, mode and time still come from
    // lstat.
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    return QStringLiteral("%1 bytes, sha1 %2, mode %3, changed %4.%5")
        .arg(info.st_size)
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()))
        .arg(info.st_mode & 07777, 0, 8)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec);
}

// The code stays -1 when the program had to be killed at the time limit, and is -3 after a crash;
// otherwise it is the program's own exit code.
struct Run {
    int code = -1;
    QString err;  // the console: the log's records and what is said there alone
};

// Runs the program (as the ordinary user) until it ends by itself or, once `until` shows on
// the console, until a SIGTERM ends it.
Run run_program(const QString& exe, const QStringList& args, const QString& launch,
                const QString& home, const QString& until = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("LC_ALL"));
    // The inherited runtime folder belongs to the user running the tests, who is not the user the
    // program runs as when the tests are root.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(launch);
    if (as_root()) {
        // setpriv replaces itself with the program, so processId() is the program's own number and
        // SIGTERM reaches it directly. Clearing the groups takes away root's extra group rights,
        // and "--" keeps options such as --database from being read by setpriv.
        process.start(setpriv(),
                      QStringList{QStringLiteral("--reuid=%1").arg(kOrdinaryUser),
                                  QStringLiteral("--regid=%1").arg(kOrdinaryGroup),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), exe} +
                          args);
    } else {
        process.start(exe, args);
    }
    Run run;
    QElapsedTimer timer;
    timer.start();
    bool signalled = false;
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
        // The result is ignored on purpose: it speaks of standard output, the default read
        // channel, while the text wanted arrives on standard error. The call serves as a pause of
        // at most 50 ms in which QProcess collects output and notices the end of the child.
        process.waitForReadyRead(50);
        run.err += QString::fromLocal8Bit(process.readAllStandardError());
        // The search covers everything collected so far, so a text that arrives in two pieces is
        // still found. The flag is needed because that text stays in run.err, and each later pass
        // would send the signal again.
        if (!signalled && !until.isEmpty() && run.err.contains(until)) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            signalled = true;
        }
    }
    // Past 20 seconds the run counts as hung. The console text gathered up to then is still
    // returned, so the failure message can show how far the program came.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // Picks up what was written between the last read in the loop and the exit; a refusal printed
    // just before quitting could otherwise be lost.
    run.err += QString::fromLocal8Bit(process.readAllStandardError());
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    return run;
}

// Gives "ok" for a sound book, or else the first problem SQLite reports. The read-only open keeps
// the check from altering the file it examines.
QString integrity(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement check(db, "PRAGMA integrity_check");
    check.executeStep();
    return QString::fromStdString(check.getColumn(0).getString());
}

// Serves both as the text that triggers SIGTERM and as the mark of a row in which the main window
// may be created.
const char* const kStarted = "Application started successfully";
const char* const kRefused = "Start refused: ";

}  // namespace

class TestStartMatrix : public QObject {
    Q_OBJECT
  private slots:
    // A skip in initTestCase skips the whole class. As root without setpriv the read-only rows
    // would prove nothing, since root may write regardless of mode bits.
    void initTestCase() {
        if (as_root() && setpriv().isEmpty()) {
            QSKIP(
                "running as root without setpriv: the program cannot be run as an ordinary "
                "user, and permissions would not stop it");
        }
    }

    // One start per row, each in a folder of its own. A row names the book it passes, the
    // exit code, a text the console must show (the log's record of the box, or what the
    // program says there), and the paths that must be exactly as before afterwards.
    void each_kind_of_book_given_at_start() {
        // The fields are filled by position, so their order must match the table below. An empty
        // `until` means that the program has to end without a signal, and a path in `untouched`
        // may be missing beforehand, in which case it must still be missing afterwards.
        struct Row {
            const char* name;
            std::function<void(const QString& c)> setup;  // `c`: the row's folder
            QString book;                                 // relative to `c`; empty: none given
            bool portable;   // a program folder the user may write (else installed)
            QString launch;  // relative to `c`; the launch folder
            int code;
            QString said;  // relative paths in it are written as {c}
            QStringList untouched;
            QString until;  // a running program is ended once this shows
        };
        // The rows with code 1 leave `until` empty, because a refused start must end on its own.
        // The row with a lock from another computer does so too, although it expects code 0: the
        // program reports the lock and quits without opening the book.
        const std::vector<Row> rows = {
            {"missing folder",
             [](const QString&) {},
             "missing/shop.db",
             true,
             "launch",
             1,
             "Start refused: The folder of the order book does not exist: {c}/missing",
             {"missing"},
             {}},
            {"a folder given as the book",
             [](const QString& c) { QVERIFY(QDir().mkpath(c + "/dir")); },
             "dir",
             true,
             "launch",
             1,
             "Start refused: This is not a file, so it cannot be an order book: {c}/dir",
             {"dir"},
             {}},
            {"junk bytes",
             [](const QString& c) { write_file(c + "/junk.db", QByteArray(8192, 'k')); },
             "junk.db",
             true,
             "launch",
             1,
             "Start refused: This file is not an order book of this program, and it is left as "
             "it is: {c}/junk.db  file is not a database",
             {"junk.db", "junk.db-wal", "junk.db-journal"},
             {}},
            {"0-byte file",
             [](const QString& c) { write_file(c + "/empty.db", {}); },
             "empty.db",
             true,
             "launch",
             1,
             "Start refused: This file is not an order book of this program (it has no table or "
             "column \"customers\"), and it is left as it is: {c}/empty.db",
             {"empty.db", "empty.db-wal"},
             {}},
            {"another program's database",
             [](const QString& c) {
                 // A valid SQLite file with a table and a row of its own, so the refusal has to
                 // come from the missing "customers" table and not from the file format, as it
                 // does for the junk bytes.
                 SQLite::Database other((c + "/other.db").toStdString(),
                                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                 other.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY, amount REAL)");
                 other.exec("INSERT INTO invoices (amount) VALUES (12.5)");
             },
             "other.db",
             true,
             "launch",
             1,
             "Start refused: This file is not an order book of this program (it has no table or "
             "column \"customers\"), and it is left as it is: {c}/other.db",
             {"other.db", "other.db-wal", "backups"},
             {}},
            {"read-only book",
             [](const QString& c) {
                 make_book(c + "/ro.db");
                 // The mode is set last because creating the book needs write access. A later
                 // change of owner leaves these bits alone, so the file stays read-only for its
                 // new owner too.
                 set_mode(c + "/ro.db", 0444);
             },
             "ro.db",
             true,
             "launch",
             1,
             "Start refused: The order book is read-only and cannot be opened: {c}/ro.db",
             {"ro.db", "ro.db-wal"},
             {}},
            {"book in a read-only folder",
             [](const QString& c) {
                 QVERIFY(QDir().mkpath(c + "/shut"));
                 make_book(c + "/shut/kel.db");
                 // Shut only after the book has been made inside; with 0555 set earlier, an
                 // ordinary user could not create it.
                 set_mode(c + "/shut", 0555);
             },
             "shut/kel.db",
             true,
             "launch",
             1,
             "Start refused: The folder of the order book cannot be written; the program keeps "
             "its working files and backups there: {c}/shut",
             {"shut", "shut/kel.db"},
             {}},
            {"symbolic link that leads nowhere",
             [](const QString& c) { QFile::link(c + "/nowhere.db", c + "/link.db"); },
             "link.db",
             true,
             "launch",
             1,
             "Start refused: This is not a file, so it cannot be an order book: {c}/link.db",
             {"link.db", "nowhere.db"},
             {}},
            {"hard link",
             [](const QString& c) {
                 make_book(c + "/kel.db");
                 // Both names now lead to one file with a link count of 2, the number the expected
                 // message gives. Neither name is the real one, so there is no target to follow as
                 // with a symbolic link.
                 QVERIFY(::link(QFile::encodeName(c + "/kel.db").constData(),
                                QFile::encodeName(c + "/other.db").constData()) == 0);
             },
             "other.db",
             true,
             "launch",
             1,
             "Start refused: The order book has 2 names in the file system (hard links): "
             "{c}/other.db",
             {"kel.db", "other.db", "kel.db-wal", "other.db-wal"},
             {}},
            {"lock of a copy on another computer",
             [](const QString& c) {
                 make_book(c + "/kel.db");
                 // The expected message shows how the three lines are read: 4242 as the process,
                 // kelwick as the program and far-away-host as the host. The lock file is listed
                 // as untouched, so the program may not take it over.
                 write_file(c + "/kel.db.lock", "4242\nkelwick\nfar-away-host\n");
             },
             "kel.db",
             true,
             "launch",
             0,
             "Order book {c}/kel.db is locked by kelwick (process 4242) on host far-away-host "
             "since ",
             {"kel.db", "kel.db.lock", "kel.db-wal"},
             {}},
            {"first installed run with --database (no data folder yet)",
             [](const QString&) {},
             "shop.db",
             false,
             "launch",
             0,
             "Database initialized successfully",
             {},
             kStarted},
            {"portable copy started from a folder it cannot write",
             [](const QString& c) { set_mode(c + "/launch", 0555); },
             {},
             true,
             "launch",
             0,
             "kelwick: the folder {c}/launch cannot be written; the log is kept in "
             "{c}/home/data/Quorvane/QVN KEL/logs",
             {"launch"},
             kStarted},
            {"book of an earlier version, without its search index",
             [](const QString& c) {
                 make_book(c + "/old.db");
                 // Works on the closed book through a connection of its own, which ends with this
                 // function and so before the program starts.
                 SQLite::Database db((c + "/old.db").toStdString(), SQLite::OPEN_READWRITE);
                 kel::order_search::drop(db);
             },
             "old.db",
             true,
             "launch",
             0,
             "Connected to existing database",
             {},
             kStarted},
            {"symbolic link to a book in another folder",
             [](const QString& c) {
                 QVERIFY(QDir().mkpath(c + "/real"));
                 make_book(c + "/real/kel.db");
                 // QFile::link takes the target first and the new name second. The row passes only
                 // link.db, so the program has to find its way to the folder "real".
                 QFile::link(c + "/real/kel.db", c + "/link.db");
             },
             "link.db",
             true,
             "launch",
             0,
             "Connected to existing database",
             {"link.db"},
             kStarted},
        };

        for (const Row& row : rows) {
            QTemporaryDir dir;
            const QString c = dir.path();
            // QTemporaryDir creates its folder for the owner alone (0700); this opens it for
            // reading and passing through by others.
            set_mode(c, 0755);
            QVERIFY(QDir().mkpath(c + "/launch"));
            QVERIFY(QDir().mkpath(c + "/home"));
            // Two copies of the program: one in a folder the user may write (portable), one in
            // a folder the user may not (installed: book and log in the user's data folder).
            TempAppFolder portable;
            TempAppFolder installed;
            // This folder is never handed to the ordinary user. Under root it stays root's
            // property, and otherwise the missing write bit is what stops the program.
            set_mode(installed.path(), 0555);
            row.setup(c);
            // A failed QVERIFY inside setup leaves only that function, so the failure has to be
            // asked for here before the row goes on with half-made files.
            if (QTest::currentTestFailed()) {
                return;
            }
            // Comes after setup so that the books and links made there change hands too; a book
            // still owned by root could not be written by the program.
            give_to_user(c);
            give_to_user(portable.path());
            const QString exe = row.portable ? portable.executable() : installed.executable();
            set_mode(QFileInfo(exe).path(), row.portable ? 0755 : 0555);
            QStringList before;
            for (const QString& path : row.untouched) {
                // Taken after setup, ownership and modes are settled, so a difference found later
                // stems from the run.
                before << snapshot(c + "/" + path);
            }
            // A row without a book passes no option at all, which leaves the choice of the book to
            // the program.
            const QStringList args =
                row.book.isEmpty() ? QStringList()
                                   : QStringList{QStringLiteral("--database"), c + "/" + row.book};
            const Run run = run_program(exe, args, c + "/" + row.launch, c + "/home", row.until);
            // Restored before the first check that can leave the test, so that the temporary
            // folder can still be removed when a row fails.
            set_mode(installed.path(), 0755);
            QVERIFY2(
                run.code == row.code,
                qPrintable(
                    QStringLiteral("%1: exit %2\n%3").arg(row.name).arg(run.code).arg(run.err)));
            QString said = row.said;
            // The row's folder has a new name each time, so the expected text is completed only
            // now: "{c}/missing" becomes the full path of that missing folder.
            said.replace(QStringLiteral("{c}"), c);
            QVERIFY2(
                run.err.contains(said),
                qPrintable(QStringLiteral("%1: no \"%2\" in\n%3").arg(row.name, said, run.err)));
            // A refused start says so once and goes no further.
            QCOMPARE(run.err.count(QLatin1String(kRefused)), row.code == 1 ? 1 : 0);
            // Rows that wait for kStarted pass through the second condition. For the others,
            // including the locked book that ends with code 0, the main window must not even have
            // been begun.
            QVERIFY2(
                !run.err.contains(QLatin1String("Creating main window")) || row.until == kStarted,
                row.name);
            for (qsizetype i = 0; i < row.untouched.size(); ++i) {
                QVERIFY2(
                    snapshot(c + "/" + row.untouched[i]) == before[i],
                    qPrintable(QStringLiteral("%1: %2 changed").arg(row.name, row.untouched[i])));
            }
            // The particulars of the rows that start.
            if (QLatin1String(row.name).startsWith(QLatin1String("first installed run"))) {
                // The row names its book, but the log still needs the user's data folder, which
                // did not exist before this run and has to be created by the program.
                QVERIFY(QFile::exists(c + "/home/data/Quorvane/QVN KEL/logs/app.log"));
                QVERIFY(QFile::exists(c + "/shop.db"));
                QCOMPARE(integrity(c + "/shop.db"), QStringLiteral("ok"));
            }
            if (QLatin1String(row.name).startsWith(QLatin1String("portable copy"))) {
                QVERIFY(QFile::exists(c + "/home/data/Quorvane/QVN KEL/logs/app.log"));
                // Only the launch folder is shut. The program folder can be written, so the book
                // stays there and just the log moves to the user's data folder.
                QVERIFY(QFile::exists(portable.path("kel.db")));
            }
            if (QLatin1String(row.name).startsWith(QLatin1String("symbolic link to a book"))) {
                // The book's real folder holds its working files and backups.
                QVERIFY(QFileInfo(c + "/real/backups").isDir());
                QVERIFY(!QFileInfo::exists(c + "/backups"));
            }
            // Write access is given back so that QTemporaryDir can delete the tree at the end of
            // the pass. "shut" exists in one row only, hence the test for existence.
            set_mode(c, 0755);
            for (const char* folder : {"/launch", "/shut"}) {
                if (QFileInfo::exists(c + folder)) {
                    set_mode(c + folder, 0755);
                }
            }
        }
    }

    // A second copy started on a book that a copy is running on, under another name: a
    // symbolic link, a path through "..", a hard link, or the same name after the lock file
    // was deleted by hand. None of them writes the book; the first copy runs on.
    void second_copy_under_another_name() {
        QTemporaryDir dir;
        const QString c = dir.path();
        set_mode(c, 0755);
        TempAppFolder app;
        QVERIFY(QDir().mkpath(c + "/books/sub"));
        QVERIFY(QDir().mkpath(c + "/elsewhere"));
        QVERIFY(QDir().mkpath(c + "/home"));
        make_book(c + "/books/kel.db");
        QVERIFY(QFile::link(c + "/books/kel.db", c + "/elsewhere/link.db"));
        // A link to the whole folder: in folder/kel.db the last part is a real file, and only a
        // part further up is a link.
        QVERIFY(QFile::link(c + "/books", c + "/elsewhere/folder"));
        give_to_user(c);
        give_to_user(app.path());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), c + "/home");
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), c + "/home/config");
        // Started by hand because run_program returns only after its program has ended, while this
        // copy has to stay up through all the rows below.
        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(c + "/elsewhere");
        const QStringList args{QStringLiteral("--database"), c + "/books/kel.db"};
        if (as_root()) {
            first.start(setpriv(), QStringList{QStringLiteral("--reuid=%1").arg(kOrdinaryUser),
                                               QStringLiteral("--regid=%1").arg(kOrdinaryGroup),
                                               QStringLiteral("--clear-groups"),
                                               QStringLiteral("--"), app.executable()} +
                                       args);
        } else {
            first.start(app.executable(), args);
        }
        QString first_said;
        QElapsedTimer timer;
        timer.start();
        // Nothing else may start before this text shows; a second copy launched earlier could
        // reach the book first and swap the roles.
        while (!first_said.contains(QLatin1String(kStarted)) && timer.elapsed() < 20000) {
            first.waitForReadyRead(50);
            first_said += QString::fromLocal8Bit(first.readAllStandardError());
        }
        QVERIFY2(first_said.contains(QLatin1String(kStarted)), qPrintable(first_said));

        struct Row {
            const char* name;
            QString book;
            int code;
            QString said;
        };
        // The message must give the book's real path whatever name the second copy was given, so
        // one text serves the four rows that expect it.
        const QString already = QStringLiteral("Order book %1 is already open in another copy")
                                    .arg(c + "/books/kel.db");
        // The names are relative to the launch folder "elsewhere": "../books/sub/../kel.db" goes
        // up to the row folder, down into books/sub and back to books/kel.db. The hard link cannot
        // be traced to the first name in this way, so it is refused for its link count with code
        // 1.
        const std::vector<Row> rows = {
            {"symbolic link in another folder", "link.db", 0, already},
            {"path through ..", "../books/sub/../kel.db", 0, already},
            {"linked folder", "folder/kel.db", 0, already},
            {"hard link", "../books/hard.db", 1,
             "Start refused: The order book has 2 names in the file system (hard links): " + c +
                 "/books/hard.db"},
            {"lock file deleted by hand", "../books/kel.db", 0, already},
        };
        for (const Row& row : rows) {
            if (QLatin1String(row.name) == QLatin1String("hard link")) {
                // Made only for its own row. While it exists the book has two names, and the rows
                // before it would run into the hard link refusal.
                QVERIFY(::link(QFile::encodeName(c + "/books/kel.db").constData(),
                               QFile::encodeName(c + "/books/hard.db").constData()) == 0);
            }
            if (QLatin1String(row.name) == QLatin1String("lock file deleted by hand")) {
                // The running copy keeps the book open, so the new copy must still report it as
                // open with no lock file there to read.
                QVERIFY(QFile::remove(c + "/books/kel.db.lock"));
            }
            // Where code 0 is expected, SIGTERM is sent once the message shows, and the program
            // must still end with 0. The hard link row passes an empty text and has to end
            // unaided.
            const Run run =
                run_program(app.executable(), {QStringLiteral("--database"), row.book},
                            c + "/elsewhere", c + "/home", row.code == 0 ? already : QString());
            QVERIFY2(
                run.code == row.code,
                qPrintable(
                    QStringLiteral("%1: exit %2\n%3").arg(row.name).arg(run.code).arg(run.err)));
            QVERIFY2(run.err.contains(row.said),
                     qPrintable(
                         QStringLiteral("%1: no \"%2\" in\n%3").arg(row.name, row.said, run.err)));
            // Counting instead of searching also catches a message given twice; the hard link row
            // must not give it at all.
            QCOMPARE(run.err.count(QLatin1String("already open")), row.code == 0 ? 1 : 0);
            // The second copy has to stop before it connects, since connecting is the step at
            // which it could begin to write.
            QVERIFY2(!run.err.contains(QLatin1String("Connected to existing database")), row.name);
            // No second write-ahead log beside any of the names.
            QVERIFY(!QFile::exists(c + "/books/hard.db-wal"));
            // SQLite names its write-ahead log after the database file, so one beside the link
            // would mean that the book was opened under the link's name.
            QVERIFY(!QFile::exists(c + "/elsewhere/link.db-wal"));
            if (QLatin1String(row.name) == QLatin1String("hard link")) {
                // Removed before the next row, which expects the "already open" message; a link
                // count of 2 would bring the refusal instead.
                QVERIFY(QFile::remove(c + "/books/hard.db"));
            }
        }
        QCOMPARE(first.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(15000));
        // The first copy must still end normally after the other starts, including the one that
        // ran with its lock file deleted.
        QCOMPARE(first.exitCode(), 0);
        // Read only after the first copy has ended, so the check sees the book as that copy left
        // it.
        QCOMPARE(integrity(c + "/books/kel.db"), QStringLiteral("ok"));
        // A lock file here would mean that a copy had locked the book under its linked name, where
        // a copy using the real path would not look.
        QVERIFY(QDir(c + "/elsewhere").entryList({"*.db-wal", "*.lock"}, QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartMatrix)
#include "test_start_matrix.moc"
