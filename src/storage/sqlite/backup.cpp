#include "storage/sqlite/backup.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/app_paths.h"
#include "platform/job_control.h"
#include "platform/logging.h"
#include "platform/xlsx_writer.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"

namespace {
Q_LOGGING_CATEGORY(lcBackup, "utils.backup")

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 30000;
// Pages copied by one step of a backup (4 MB at the default page size): between two steps the
// progress is reported and a cancel is seen.
constexpr int kPagesPerStep = 1024;
// Statements run between two looks at a cancel while a file is checked.
constexpr int kCheckInstructionsPerLook = 100000;

// Test seam: a pause after each page of a backup copy (0: none, the copy goes in full steps).
std::atomic<int> g_pause_per_page_ms{0};

// Bytes copied so far of all the copies of one run, for its progress and its cancel.
struct ByteProgress {
    kel::JobControl* control = nullptr;
    qint64 done = 0;
    qint64 total = 0;
    void add(qint64 bytes) {
        done += bytes;
        kel::report_progress(control, done, total);
        kel::stop_if_cancelled(control);
    }
};

std::string local_path(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString timestamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    const int code = errno;
    throw std::runtime_error("[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": '" +
                             path + "' (" + what + ")");
}

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Closes now, reporting a failure of the final write-out.
    void close_checked(const std::string& path) {
        const int value = fd;
        fd = -1;
        if (::close(value) != 0) {
            fail("close", path);
        }
    }
};

// Gives `fd` the permission bits and the access and modification times of `source`.
void take_over_stat(int fd, const struct stat& source, const std::string& path) {
    if (::fchmod(fd, source.st_mode & 07777) != 0) {
        fail("chmod", path);
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(fd, times) != 0) {
        fail("set times", path);
    }
}

// Copies everything readable from `in` to `out` and forces it to disk.
void copy_contents(int in, const std::string& source, int out, const std::string& target,
                   ByteProgress* progress) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", source);
        }
        if (got == 0) {
            break;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("write", target);
            }
            done += put;
        }
        if (progress != nullptr) {
            progress->add(got);
        }
    }
    if (::fsync(out) != 0) {
        fail("fsync", target);
    }
}

// Byte-for-byte copy of `source` to `target` (created or truncated), written to disk, with the
// source's permission bits and access and modification times. A cancel (through `progress`)
// removes the part copied.
void copy_keeping_times(const std::string& source, const std::string& target,
                        ByteProgress* progress = nullptr) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        fail("open", source);
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        fail("stat", source);
    }
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        fail("open", target);
    }
    try {
        copy_contents(in.fd, source, out.fd, target, progress);
        take_over_stat(out.fd, info, target);
        out.close_checked(target);
    } catch (...) {
        // A copy that broke off is not left behind as if it were whole.
        ::unlink(target.c_str());
        throw;
    }
}

// Makes a rename inside `folder` durable.
void sync_folder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        ::fsync(dir.fd);
    }
}

void remove_if_present(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail("remove", path);
    }
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A complete, consistent copy of the database at `source`, as of its last commit, into
// `target`: SQLite's online backup reads committed pages through the write-ahead log, so
// changes not yet written back into the database file are included. The copy goes in steps
// of kPagesPerStep pages, reporting the pages done to `control` and stopping on its cancel.
void copy_database(const std::string& source, const std::string& target, kel::JobControl* control) {
    SQLite::Database from(source, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    remove_if_present(target);
    SQLite::Database to(target, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main");
    if (backup == nullptr) {
        throw std::runtime_error(sqlite3_errmsg(to.getHandle()));
    }
    int step = SQLITE_OK;
    bool stopped = false;
    const int pause_ms = g_pause_per_page_ms.load();
    // A busy file has been waited for by the busy handler already; it ends the copy.
    while (step == SQLITE_OK) {
        step = sqlite3_backup_step(backup, pause_ms > 0 ? 1 : kPagesPerStep);
        if (pause_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        const int pages = sqlite3_backup_pagecount(backup);
        kel::report_progress(control, pages - sqlite3_backup_remaining(backup), pages);
        if (kel::is_cancelled(control)) {
            stopped = true;
            break;
        }
    }
    const int finish = sqlite3_backup_finish(backup);
    if (stopped) {
        throw kel::JobCancelled();
    }
    if (step != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errstr(step));
    }
    if (finish != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(to.getHandle()));
    }
}

struct BackupFile {
    fs::path path;
    qint64 made_ms;  // when it was made, milliseconds since the epoch
};

bool is_backup_name(const std::string& name) {
    static const std::string prefix = "kel_backup_";
    static const std::string suffix = ".db";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

// When a backup was made: the local time in its name (kel_backup_YYYYMMDD_HHMMSS.db), else
// the file's modification time. The name is what counts, because a copy carries the database
// file's modification time, and after a restore that is the time of an old backup.
qint64 made_at(const fs::path& path) {
    const std::string name = path.filename().string();
    constexpr std::size_t kPrefix = 11;  // "kel_backup_"
    constexpr std::size_t kStamp = 15;   // "YYYYMMDD_HHMMSS"
    if (name.size() == kPrefix + kStamp + 3) {
        const QDateTime stamp = QDateTime::fromString(
            QString::fromLatin1(name.substr(kPrefix, kStamp)), QStringLiteral("yyyyMMdd_HHmmss"));
        if (stamp.isValid()) {
            return stamp.toMSecsSinceEpoch();
        }
    }
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::duration_cast<std::chrono::milliseconds>(modified.time_since_epoch())
        .count();
}

// Backups in `folder`, newest first (see made_at); equal times newest name first.
std::vector<BackupFile> collect_backups(const QString& folder) {
    std::vector<BackupFile> files;
    if (!fs::is_directory(local_path(folder))) {
        return files;  // no folder, no backups
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(local_path(folder))) {
        if (!is_backup_name(entry.path().filename().string()) || !entry.is_regular_file()) {
            continue;
        }
        files.push_back({entry.path(), made_at(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.made_ms != b.made_ms) {
            return a.made_ms > b.made_ms;
        }
        return a.path.filename() > b.path.filename();
    });
    return files;
}

// The SQLite address of `path` opened read-only without locks or side files, so looking at a
// file changes nothing beside it.
std::string immutable_uri(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
               .toString(QUrl::FullyEncoded)
               .toStdString() +
           "?immutable=1";
}

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

BackupManager::BackupManager(const QString& app_dir_, int max_backups_)
    : app_dir(app_dir_),
      backup_dir(QDir(app_dir_).filePath(QStringLiteral("backups"))),
      db_file(QDir(app_dir_).filePath(kel::book_file_name())),
      max_backups(max_backups_) {
    std::error_code ec;
    fs::create_directory(local_path(backup_dir), ec);
    if (ec) {
        throw std::runtime_error("cannot create '" + local_path(backup_dir) + "': " + ec.message());
    }
}

void BackupManager::pause_after_each_page(int milliseconds) {
    g_pause_per_page_ms.store(milliseconds);
}

std::optional<QString> BackupManager::create_backup(kel::JobControl* control) {
    last_error.clear();
    const std::string database = local_path(db_file);
    if (!exists(database)) {
        kel::log::warning(lcBackup, QStringLiteral("Database file not found for backup"));
        last_error = QStringLiteral("Database file not found for backup");
        return std::nullopt;
    }
    const QString name = QStringLiteral("kel_backup_") + timestamp() + QStringLiteral(".db");
    const QString backup_path = QDir(backup_dir).filePath(name);
    // Written beside the backup under a name that is not a backup's, then renamed, so a copy
    // that breaks off never shows up as a backup.
    const std::string partial = local_path(backup_path + QStringLiteral(".partial"));
    try {
        struct stat info {};
        if (::stat(database.c_str(), &info) != 0) {
            fail("stat", database);
        }
        copy_database(database, partial, control);
        {
            FileDescriptor out(::open(partial.c_str(), O_WRONLY | O_CLOEXEC));
            if (out.fd < 0) {
                fail("open", partial);
            }
            if (::fsync(out.fd) != 0) {
                fail("fsync", partial);
            }
            take_over_stat(out.fd, info, partial);
            out.close_checked(partial);
        }
        if (::rename(partial.c_str(), local_path(backup_path).c_str()) != 0) {
            fail("rename", partial);
        }
        sync_folder(local_path(backup_dir));
        kel::log::info(lcBackup, QStringLiteral("Backup created: ") + name);
    } catch (const kel::JobCancelled&) {
        ::unlink(partial.c_str());
        ::unlink((partial + "-journal").c_str());
        kel::log::info(lcBackup, QStringLiteral("Backup cancelled: ") + name);
        throw;
    } catch (const std::exception& e) {
        ::unlink(partial.c_str());
        ::unlink((partial + "-journal").c_str());
        last_error = QString::fromUtf8(e.what());
        kel::log::error(lcBackup, QStringLiteral("Backup creation error: ") + last_error);
        return std::nullopt;
    }
    _cleanup_old_backups(backup_path);
    if (!exists(local_path(backup_path))) {
        last_error = name + QStringLiteral(" is missing after it was made");
        kel::log::error(lcBackup, QStringLiteral("Backup creation error: ") + last_error);
        return std::nullopt;
    }
    return backup_path;
}

QStringList BackupManager::list_backups() {
    QStringList paths;
    for (const BackupFile& file : collect_backups(backup_dir)) {
        paths.append(QFile::decodeName(file.path.c_str()));
    }
    return paths;
}

void BackupManager::_cleanup_old_backups(const QString& keep) {
    try {
        const std::vector<BackupFile> files = collect_backups(backup_dir);
        const fs::path kept_name = fs::path(local_path(keep)).filename();
        const bool keeping =
            !keep.isEmpty() && std::any_of(files.begin(), files.end(), [&](const BackupFile& f) {
                return f.path.filename() == kept_name;
            });
        // The backup just made always stays and takes one of the places.
        std::size_t places = static_cast<std::size_t>(std::max(max_backups, 0));
        if (keeping && places > 0) {
            --places;
        }
        std::size_t kept = 0;
        for (const BackupFile& file : files) {
            if (keeping && file.path.filename() == kept_name) {
                continue;
            }
            if (kept < places) {
                ++kept;
                continue;
            }
            fs::remove(file.path);
            kel::log::info(lcBackup, QStringLiteral("Removed old backup: ") +
                                         QFile::decodeName(file.path.filename().c_str()));
        }
    } catch (const std::exception& e) {
        kel::log::error(lcBackup,
                        QStringLiteral("Backup cleanup error: ") + QString::fromUtf8(e.what()));
    }
}

namespace {
// Asked by SQLite every kCheckInstructionsPerLook steps of a check: non-zero interrupts it.
int interrupt_when_cancelled(void* control) {
    return kel::is_cancelled(static_cast<const kel::JobControl*>(control)) ? 1 : 0;
}

// The emergency copies of the book `book` (its file name) in `folder`: the copies themselves,
// not their side files, newest first (the time is in the name).
QStringList emergency_copies(const QDir& folder, const QString& book) {
    QStringList copies;
    for (const QString& name :
         folder.entryList({book + QStringLiteral(".emergency_*")}, QDir::Files | QDir::Hidden,
                          QDir::Name | QDir::Reversed)) {
        if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")) &&
            !name.endsWith(QLatin1String("-journal"))) {
            copies << name;
        }
    }
    return copies;
}

// Removes `path` with its journal, log and shared-memory files; the number of files removed.
int remove_with_side_files(const QString& path) {
    int removed = 0;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        if (QFile::remove(path + QString::fromLatin1(suffix))) {
            ++removed;
        }
    }
    return removed;
}

// Keeps only the newest emergency copy of `book` in `folder` (every restore makes one, a whole
// copy of the book it replaced); the others go with their side files. Returns the number of
// files removed.
int prune_emergency_copies(const QDir& folder, const QString& book) {
    const QStringList copies = emergency_copies(folder, book);
    int removed = 0;
    for (qsizetype i = 1; i < copies.size(); ++i) {
        const int gone = remove_with_side_files(folder.filePath(copies[i]));
        if (gone > 0) {
            removed += gone;
            kel::log::info(lcBackup, QStringLiteral("Removed older emergency copy: ") + copies[i]);
        }
    }
    return removed;
}

// Writes the log copied beside the emergency copy `copy` into it and turns it into a book
// without a log, so the copy is the one file. A copy that SQLite cannot open (the replaced
// book was damaged) keeps its log beside it, so nothing of it is lost.
void fold_log_into(const std::string& copy) {
    try {
        SQLite::Database db(copy, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        db.exec("PRAGMA journal_mode=DELETE");
    } catch (const std::exception& e) {
        kel::log::warning(lcBackup,
                          QStringLiteral("The emergency copy keeps its log beside it: %1 (%2)")
                              .arg(QFile::decodeName(copy.c_str()), QString::fromUtf8(e.what())));
        return;
    }
    ::unlink((copy + "-shm").c_str());
}

// Whether the database on `db` has a table named `table`.
bool has_table(SQLite::Database& db, const std::string& table) {
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

// The order number search index of the book at `path`, checked by the index's own integrity
// check (the database's quick check does not look inside it). An index that fails it is made
// anew, empty, with its orders marked as still to be indexed: the window fills it beside the
// running program, and searches scan until then. True when it was made anew. A cancel of
// `control` interrupts the check and throws kel::JobCancelled.
bool mend_search_index(const std::string& path, kel::JobControl* control) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    {
        SQLite::Statement has(db, "SELECT 1 FROM sqlite_master WHERE name = 'order_search'");
        if (!has.executeStep()) {
            return false;
        }
    }
    if (control != nullptr) {
        sqlite3_progress_handler(db.getHandle(), kCheckInstructionsPerLook,
                                 interrupt_when_cancelled, control);
    }
    try {
        db.exec("INSERT INTO order_search (order_search) VALUES ('integrity-check')");
        return false;
    } catch (const SQLite::Exception& e) {
        kel::stop_if_cancelled(control);
        kel::log::warning(lcBackup, QStringLiteral("The search index of the restored book fails "
                                                   "its check (%1); it is made anew")
                                        .arg(QString::fromUtf8(e.what())));
    }
    sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    db.exec("BEGIN IMMEDIATE");
    try {
        kel::order_search::drop(db);
        kel::order_search::create(db);
        db.exec("COMMIT");
    } catch (...) {
        db.tryExec("ROLLBACK");
        throw;
    }
    return true;
}
}  // namespace

BackupManager::Refusal BackupManager::check_database_file(const QString& path, QString* detail,
                                                          kel::JobControl* control, Depth depth) {
    const auto say = [detail](const QString& text) {
        if (detail != nullptr) {
            *detail = text;
        }
    };
    if (!QFileInfo(path).isFile()) {
        say(path);
        return Refusal::NotFound;
    }
    try {
        const bool whole = depth == Depth::Whole;
        SQLite::Database db(whole ? immutable_uri(path) : path.toStdString(),
                            SQLite::OPEN_READONLY | (whole ? SQLite::OPEN_URI : 0));
        if (control != nullptr) {
            sqlite3_progress_handler(db.getHandle(), kCheckInstructionsPerLook,
                                     interrupt_when_cancelled, control);
        }
        {
            // The first read of the file: a file that is no database fails here.
            SQLite::Statement check(
                db, whole ? "PRAGMA quick_check"
                          : "SELECT 'ok' FROM (SELECT count(*) FROM sqlite_master)");
            QStringList findings;
            while (check.executeStep()) {
                findings << QString::fromStdString(check.getColumn(0).getString());
            }
            if (findings != QStringList{QStringLiteral("ok")}) {
                say(findings.value(0));
                return Refusal::Damaged;
            }
        }
        // The file's version says which tables and columns it must have. A version this
        // program does not know is a newer program's book when it has the tables of ours;
        // without them the file is no order book at all, whatever its number.
        const int version = kel::migrations::version_of(db);
        const int current = kel::migrations::current_version();
        const bool known = version >= 0 && version <= current;
        const kel::migrations::Shape expected = kel::migrations::shape(known ? version : current);
        if (!known) {
            for (const auto& [table, columns] : expected) {
                if (!has_table(db, table)) {
                    say(QString::fromStdString(table));
                    return Refusal::WrongShape;
                }
            }
            say(QString::number(version));
            return Refusal::Newer;
        }
        {
            // The search index's own triggers, exactly as the program makes them, belong to the
            // book; any other trigger or view is foreign.
            SQLite::Statement extra(db,
                                    "SELECT type, name, sql FROM sqlite_master WHERE type IN "
                                    "('trigger', 'view') ORDER BY name");
            while (extra.executeStep()) {
                const std::string type = extra.getColumn(0).getString();
                const std::string name = extra.getColumn(1).getString();
                if (type == "trigger" &&
                    kel::order_search::is_own_trigger(name, extra.getColumn(2).getString())) {
                    continue;
                }
                say(QString::fromStdString(type + " " + name));
                return Refusal::ForeignObjects;
            }
        }
        for (const auto& [table, columns] : expected) {
            SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
            info.bind(1, table);
            std::vector<std::string> present;
            while (info.executeStep()) {
                present.push_back(info.getColumn(0).getString());
            }
            for (const std::string& column : columns) {
                if (std::find(present.begin(), present.end(), column) == present.end()) {
                    say(QString::fromStdString(present.empty() ? table : table + "." + column));
                    return Refusal::WrongShape;
                }
            }
        }
    } catch (const SQLite::Exception& e) {
        kel::stop_if_cancelled(control);
        say(QString::fromUtf8(e.what()));
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_NOTADB) {
            return Refusal::NotADatabase;
        }
        return code == SQLITE_CORRUPT ? Refusal::Damaged : Refusal::Failed;
    }
    kel::stop_if_cancelled(control);
    return Refusal::None;
}

bool BackupManager::restore_backup(const QString& backup_path, kel::JobControl* control) {
    last_refusal = Refusal::None;
    last_detail.clear();
    search_index_made_anew = false;
    const auto refuse = [this](Refusal why, const QString& detail) {
        last_refusal = why;
        last_detail = detail;
        return false;
    };
    const std::string source = local_path(backup_path);
    if (!exists(source)) {
        kel::log::error(lcBackup, QStringLiteral("Backup file not found: ") + backup_path);
        return refuse(Refusal::NotFound, backup_path);
    }
    const std::string database = local_path(db_file);
    const std::string wal = database + "-wal";
    const std::string shm = database + "-shm";
    const std::string incoming = database + ".restoring";
    // Another program still using the database would keep writing to the replaced file, and
    // its changes would be lost.
    if (DatabaseManager::held_by_another_connection(database)) {
        kel::log::error(lcBackup, QStringLiteral("Restore error: the database is open in "
                                                 "another program"));
        return refuse(Refusal::InUse, QString());
    }
    QString detail;
    const Refusal unfit = check_database_file(backup_path, &detail, control);
    if (unfit == Refusal::Newer) {
        kel::log::error(lcBackup, QStringLiteral("Restore error: %1 is an order book of a newer "
                                                 "program (schema version %2; this one knows up "
                                                 "to %3)")
                                      .arg(file_name(backup_path), detail)
                                      .arg(kel::migrations::current_version()));
        return refuse(unfit, detail);
    }
    if (unfit != Refusal::None) {
        kel::log::error(lcBackup,
                        QStringLiteral("Restore error: %1 is not a usable order book (%2)")
                            .arg(file_name(backup_path), detail));
        return refuse(unfit, detail);
    }
    // The copies made by this run, removed again when it is cancelled.
    std::vector<std::string> made;
    std::string emergency;
    bool index_made_anew = false;
    try {
        ByteProgress progress{control, 0, 0};
        for (const std::string& file : {database, wal, source}) {
            struct stat info {};
            if (::stat(file.c_str(), &info) == 0) {
                progress.total += info.st_size;
            }
        }
        // The previous database, with any write-ahead log it still has, is kept first; if
        // that fails, nothing has been touched.
        if (exists(database)) {
            emergency = local_path(db_file + QStringLiteral(".emergency_") + timestamp());
            made.push_back(emergency);
            made.push_back(emergency + "-wal");
            made.push_back(emergency + "-shm");
            made.push_back(emergency + "-journal");
            copy_keeping_times(database, emergency, &progress);
            if (exists(wal)) {
                copy_keeping_times(wal, emergency + "-wal", &progress);
                fold_log_into(emergency);
            }
        }
        // The chosen file is copied whole beside the database and checked once more as
        // copied (it may have changed since it was looked at), then renamed over it, so the
        // database file is always complete: the previous one or the restored one.
        copy_keeping_times(source, incoming, &progress);
        const Refusal copied =
            check_database_file(QFile::decodeName(incoming.c_str()), &detail, control);
        if (copied != Refusal::None) {
            ::unlink(incoming.c_str());
            kel::log::error(lcBackup,
                            QStringLiteral("Restore error: %1 is not a usable order book (%2)")
                                .arg(file_name(backup_path), detail));
            return refuse(copied, detail);
        }
        // Whole as a database, the copy may still carry a damaged search index, which would
        // fail every search of the restored book.
        {
            struct stat source_info {};
            const bool timed = ::stat(source.c_str(), &source_info) == 0;
            // A backup of an earlier version is brought to the current one here, on the
            // copy: the chosen file stays as it is, and a failing step leaves the book alone.
            kel::migrations::upgrade_file(incoming, control);
            index_made_anew = mend_search_index(incoming, control);
            if (timed) {
                // Opening the copy must not make it look newer than the backup it came from.
                const struct timespec times[2] = {source_info.st_atim, source_info.st_mtim};
                ::utimensat(AT_FDCWD, incoming.c_str(), times, 0);
            }
        }
        // The last moment a cancel leaves everything as it was.
        kel::stop_if_cancelled(control);
        // A log left by the replaced database must not be applied to the restored one.
        remove_if_present(wal);
        remove_if_present(shm);
        if (::rename(incoming.c_str(), database.c_str()) != 0) {
            fail("rename", incoming);
        }
        sync_folder(local_path(app_dir));
    } catch (const kel::JobCancelled&) {
        remove_with_side_files(QFile::decodeName(incoming.c_str()));
        for (const std::string& copy : made) {
            ::unlink(copy.c_str());
        }
        kel::log::info(lcBackup, QStringLiteral("Restore cancelled; the database is unchanged: ") +
                                     file_name(backup_path));
        throw;
    } catch (const std::exception& e) {
        remove_with_side_files(QFile::decodeName(incoming.c_str()));
        kel::log::error(lcBackup, QStringLiteral("Restore error: ") + QString::fromUtf8(e.what()));
        return refuse(Refusal::Failed, QString::fromUtf8(e.what()));
    }
    kel::log::info(lcBackup, QStringLiteral("Database restored from: ") + file_name(backup_path));
    search_index_made_anew = index_made_anew;
    // One emergency copy is kept: the one just made (the book this restore replaced).
    prune_emergency_copies(QDir(app_dir), QFileInfo(db_file).fileName());
    return true;
}

int clear_stale_leftovers(const QString& app_dir) {
    const QDir folder(app_dir);
    const QDir backups(folder.filePath(QStringLiteral("backups")));
    QStringList stale;
    for (const QString& name :
         backups.entryList({QStringLiteral("*.db.partial"), QStringLiteral("*.db.partial-journal")},
                           QDir::Files | QDir::Hidden | QDir::CaseSensitive)) {
        stale << backups.filePath(name);
    }
    // Named after the book of this run (kel.db, or the file given at start-up).
    const QString book = kel::book_file_name();
    for (const QString& half :
         {book + QStringLiteral(".restoring"), book + DatabaseManager::kBuildingSuffix}) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            const QString name = half + QString::fromLatin1(suffix);
            if (QFileInfo::exists(folder.filePath(name))) {
                stale << folder.filePath(name);
            }
        }
    }
    // The shared-memory file of an emergency copy is never needed; its log is, while the copy
    // could not take it in (see fold_log_into).
    for (const QString& name : folder.entryList({book + QStringLiteral(".emergency_*-shm")},
                                                QDir::Files | QDir::Hidden)) {
        stale << folder.filePath(name);
    }
    int removed = 0;
    for (const QString& path : stale) {
        if (QFile::remove(path)) {
            ++removed;
            kel::log::info(lcBackup,
                           QStringLiteral("Removed leftover of an interrupted run: ") + path);
        }
    }
    removed += prune_emergency_copies(folder, book);
    return removed + kel::XlsxWriter::remove_abandoned_files(app_dir);
}
