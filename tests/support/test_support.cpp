/*
 * Gives tests throwaway surroundings: a fresh book, a copy of the built program in its own folder,
 * a small file system that can be filled, and ways to die part-way through a database write. The
 * folder and disk types own a temporary directory and undo their work when they go out of scope.
 * For crash tests, a parent calls run_self_as_child(), the child arms kill_at_step() on its
 * connection, and the parent reads from the return value how the child ended.
 */
#include "support/test_support.h"

#include "storage/book_reader.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTextStream>
#include <csignal>
#include <stdexcept>

namespace {
// The tabs' tests check what a widget shows right after driving it: reads of the book run at
// once, on the test's thread. The reader's own tests run it threaded.
const bool kReadsInline = [] {
    // The switch is a side effect of initialising the constant, so no test has to call it.
    BookReader::set_run_inline(true);
    return true;
}();
}  // namespace

// The base class is built before the members, so file() already has its book when `db` is set.
TempDb::TempDb() : TempBook(test_backend()), db(file()) {}

TempAppFolder::TempAppFolder() {
    if (!dir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    QFile::copy(QStringLiteral(KEL_APP_EXECUTABLE), executable());
    // Sets the owner's bits alone: the copy can be started and replaced, while group and others
    // get nothing.
    QFile::setPermissions(executable(),
                          QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::copy() does not create folders, so this one has to exist before the loop.
    QDir().mkpath(path(QStringLiteral("i18n")));
    const QDir i18n(QStringLiteral(KEL_APP_I18N_DIR));
    for (const QString& name : i18n.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile::copy(i18n.filePath(name), path(QStringLiteral("i18n/") + name));
    }
}

QString TempAppFolder::path(const QString& name) const {
    return name.isEmpty() ? dir.path() : dir.filePath(name);
}

QString TempAppFolder::executable() const {
    return dir.filePath(QStringLiteral("kelwick"));
}

// The caller owns the process; destroying the QProcess kills a program still running. A failed
// start is not reported here and shows in the state of the returned object.
std::unique_ptr<QProcess> TempAppFolder::start(const QString& working_dir) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The remembered window goes to a config folder of the test, not the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(working_dir.isEmpty() ? path() : working_dir);
    process->start(executable(), {});
    process->waitForStarted();
    return process;
}

// A log that cannot be opened gives an empty list, the same as an empty log. Blank lines are
// dropped, including the one after the last newline.
QStringList TempAppFolder::log_lines(const QString& folder) const {
    QFile file((folder.isEmpty() ? path() : folder) + QStringLiteral("/logs/app.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Takes the first column of the first row and ignores further rows; SQL NULL reads as 0.
long long scalar(DatabaseManager& db, const std::string& sql) {
    SQLite::Statement stmt(db.connect(), sql);
    if (!stmt.executeStep()) {
        throw std::runtime_error("no row for: " + sql);
    }
    return stmt.getColumn(0).getInt64();
}

QString test_data_path(const QString& name) {
    return QStringLiteral(KEL_TEST_DATA_DIR) + QLatin1Char('/') + name;
}

SmallDisk::SmallDisk(qint64 bytes) {
    if (!dir.isValid()) {
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                      options.constData()) == 0;
}

// This body runs before `dir` is destroyed, so the mount is gone when the folder is removed.
// MNT_DETACH lets go even if a file on it is still open.
SmallDisk::~SmallDisk() {
    if (mounted) {
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
}

QString SmallDisk::path(const QString& name) const {
    return name.isEmpty() ? dir.path() : dir.filePath(name);
}

void SmallDisk::fill(qint64 leave, const QString& name) const {
    QFile file(path(name));
    // Unbuffered, so each write reaches the file system at once and the free space read in the
    // loop is current.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return;
    }
    const QByteArray block(4096, 'f');
    // With `leave` 10000 the loop stops once 14096 bytes or fewer are free, so a last block never
    // cuts into the room to be left.
    while (QStorageInfo(path()).bytesAvailable() > leave + block.size() &&
           file.write(block) == block.size()) {
    }
    if (leave == 0) {
        // What is left is smaller than a block.
        while (file.write("f", 1) == 1) {
        }
    }
}

namespace {
// Steps to go, shared by both hooks; 0 means not counting. With 2, a row change brings it to 1 and
// the commit after it kills the process before that commit takes effect.
int g_steps_left = 0;

void count_step() {
    if (g_steps_left > 0 && --g_steps_left == 0) {
        std::raise(SIGKILL);
    }
}
}  // namespace

void kill_at_step(DatabaseManager& db, int step) {
    g_steps_left = step;
    sqlite3* handle = db.connect().getHandle();
    sqlite3_update_hook(
        handle, [](void*, int, const char*, const char*, sqlite3_int64) { count_step(); }, nullptr);
    // Returning 0 lets the commit go on; any other value would make SQLite roll it back.
    sqlite3_commit_hook(
        handle,
        [](void*) {
            count_step();
            return 0;
        },
        nullptr);
}

int run_self_as_child(const QStringList& env, int timeout_ms) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env) {
        // Splits at the first "=" only: "A=b=c" sets A to "b=c".
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Also false when the child could not be started, so -2 means either that or a timeout. The
    // second wait collects the killed child.
    if (!child.waitForFinished(timeout_ms)) {
        child.kill();
        child.waitForFinished();
        return -2;
    }
    return child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
}
