// The program as a desktop user meets it: its options on the console, no display, a program
// folder it may not write to, and another book named on the command line.
#include <QtTest>
#include <csignal>

#include "support/test_support.h"

namespace {

// Runs the built program as a child process and judges it from outside, by its exit code, its
// console text and the files it leaves behind. Commands that finish by themselves go through
// run_to_end; starts that must come up fully go through start_and_stop, which polls the log file
// and then sends SIGTERM. Both take an environment from offscreen_env that moves the user's data
// and config folders under a temporary home. Negative codes mean that the run itself went wrong,
// so they cannot be mistaken for an exit code of the program.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

QProcessEnvironment offscreen_env(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // LC_ALL and LANGUAGE take precedence over LANG, so a value inherited from the tester's
    // desktop could translate the messages that the tests compare.
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("LC_ALL"));
    return env;
}

// Runs the program to its end (it must end by itself).
Run run_to_end(const QString& program, const QStringList& args, const QString& working_dir,
               const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(working_dir);
    process.start(program, args);
    Run run;
    // A program that never started also ends up here, since waitForFinished gives false for it.
    // The caller then sees code -1 and two empty texts.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so -3 stands in for it.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QStringList read_lines(const QString& file_path) {
    QFile file(file_path);
    // A missing file counts as having no lines. start_and_stop depends on this, because it polls
    // the log before the program has created it.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Starts the program, waits for "Application started successfully" in `log`, ends it with
// SIGTERM and gives its exit code (negative when it never started or did not end).
int start_and_stop(const QString& program, const QStringList& args, const QString& working_dir,
                   const QProcessEnvironment& env, const QString& log) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(working_dir);
    process.start(program, args);
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    // The check on the process state ends the wait as soon as the program quits early, instead of
    // letting the 15 seconds run out.
    while (!started && timer.elapsed() < 15000 && process.state() != QProcess::NotRunning) {
        for (const QString& line : read_lines(log)) {
            // Only the end of the line is compared, because a log record has other fields before
            // its message.
            started = started || line.endsWith(QLatin1String("Application started successfully"));
        }
        // qWait keeps the event loop turning, and that is how QProcess learns that the child has
        // ended; a plain sleep would leave state() out of date.
        QTest::qWait(50);
    }
    if (!started) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000)) {
        process.kill();
        return -2;
    }
    return process.exitCode();
}

QStringList entries(const QString& folder) {
    // Hidden entries are included so that a stray dot file shows up too, and sorting by name lets
    // two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Mode 0555: the folder can be listed and the program in it started, but no file can be created,
// renamed or removed there by a user bound by permissions.
const QFileDevice::Permissions kReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                 QFileDevice::ReadOther | QFileDevice::ExeOther;

}  // namespace

class TestDesktopStart : public QObject {
    Q_OBJECT
  private slots:
    void version_and_help_print_and_touch_nothing() {
        TempAppFolder app;
        QTemporaryDir home;
        // Taken once before the three runs and compared once after them, so a file left in the
        // program folder by any of them fails the test.
        const QStringList before = entries(app.path());
        const Run version = run_to_end(app.executable(), {QStringLiteral("--version")}, app.path(),
                                       offscreen_env(home.path()));
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("kelwick " KEL_VERSION));
        const Run help = run_to_end(app.executable(), {QStringLiteral("--help")}, app.path(),
                                    offscreen_env(home.path()));
        QCOMPARE(help.code, 0);
        QVERIFY2(help.out.contains(QLatin1String("--database PATH")), qPrintable(help.out));
        QVERIFY(help.out.contains(QLatin1String("Show the version and exit.")));
        // The option without its path is a usage error: exit code 1, with the option named on
        // standard error rather than standard output.
        const Run wrong = run_to_end(app.executable(), {QStringLiteral("--database")}, app.path(),
                                     offscreen_env(home.path()));
        QCOMPARE(wrong.code, 1);
        QVERIFY(wrong.err.contains(QLatin1String("--database")));
        QCOMPARE(entries(app.path()), before);
        QCOMPARE(entries(home.path()), QStringList());
    }

    void no_display_is_one_line_and_exit_1_before_any_file() {
        TempAppFolder app;
        QTemporaryDir home;
        QTemporaryDir launch;
        QProcessEnvironment env = offscreen_env(home.path());
        // The offscreen platform set by offscreen_env needs no display, so it has to go along with
        // the two display variables for the program to find none.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QString::fromLatin1(name));
        }
        const QStringList before = entries(app.path());
        // The launch folder is separate from the program folder, so a file written to the working
        // directory is noticed on its own.
        const Run run = run_to_end(app.executable(), {}, launch.path(), env);
        QCOMPARE(run.code, 1);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Empty lines are dropped before counting, so a second message, even one printed by a
        // library, fails the test.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("no display")), qPrintable(run.err));
        QCOMPARE(entries(app.path()), before);
        QCOMPARE(entries(launch.path()), QStringList());
        QCOMPARE(entries(home.path()), QStringList());
    }

    void read_only_program_folder_keeps_the_book_in_the_user_data_folder() {
        TempAppFolder app;
        QTemporaryDir home;
        QTemporaryDir launch;
        QVERIFY(QFile::setPermissions(app.path(), kReadOnlyFolder));
        const QString data = home.path() + QStringLiteral("/data/Quorvane/QVN KEL");
        const int code = start_and_stop(app.executable(), {}, launch.path(),
                                        offscreen_env(home.path()), data + "/logs/app.log");
        // Write permission comes back before the first check, because a failing QCOMPARE leaves
        // the test at once and the temporary folder could then not be emptied.
        QFile::setPermissions(app.path(), kReadOnlyFolder | QFileDevice::WriteOwner);
        QCOMPARE(code, 0);
        QVERIFY(QFile::exists(data + QStringLiteral("/kel.db")));
        QVERIFY(QFileInfo(data + QStringLiteral("/backups")).isDir());
        QVERIFY(!QFile::exists(app.path("kel.db")));
        QCOMPARE(entries(launch.path()), QStringList());
    }

    void installed_layout_keeps_the_book_in_the_user_data_folder() {
        // <prefix>/bin/kelwick with <prefix>/share/kelwick/i18n, in a folder the user may write
        // (as after `cmake --install --prefix ~/.local`): no book lands in bin/.
        TempAppFolder app;
        QTemporaryDir prefix;
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(prefix.filePath("bin")));
        QVERIFY(QDir().mkpath(prefix.filePath("share/kelwick")));
        QVERIFY(QFile::copy(app.executable(), prefix.filePath("bin/kelwick")));
        QVERIFY(QFile::setPermissions(prefix.filePath("bin/kelwick"),
                                      QFileDevice::ExeOwner | QFileDevice::ReadOwner));
        QVERIFY(QDir().rename(app.path("i18n"), prefix.filePath("share/kelwick/i18n")));
        const QString data = home.path() + QStringLiteral("/data/Quorvane/QVN KEL");
        QCOMPARE(start_and_stop(prefix.filePath("bin/kelwick"), {}, home.path(),
                                offscreen_env(home.path()), data + "/logs/app.log"),
                 0);
        QVERIFY(QFile::exists(data + QStringLiteral("/kel.db")));
        // An exact listing rules out a log, a lock file or a backups folder beside the program as
        // well as a book.
        QCOMPARE(entries(prefix.filePath("bin")), QStringList{"kelwick"});
    }

    void database_option_opens_that_book_with_its_backups_beside_it() {
        TempAppFolder app;
        QTemporaryDir home;
        QTemporaryDir books;
        const QString book = books.filePath(QStringLiteral("shop.db"));
        // The log is awaited in the program folder although the book lies elsewhere: --database
        // moves the book and its backups, not the log of a copy whose own folder can be written.
        const int code =
            start_and_stop(app.executable(), {QStringLiteral("--database"), book}, app.path(),
                           offscreen_env(home.path()), app.path(QStringLiteral("logs/app.log")));
        QCOMPARE(code, 0);
        QVERIFY(QFile::exists(book));
        QVERIFY(QFileInfo(books.filePath(QStringLiteral("backups"))).isDir());
        QVERIFY(!QFile::exists(app.path("kel.db")));
    }
};

QTEST_GUILESS_MAIN(TestDesktopStart)
#include "test_desktop_start.moc"
