#include "utils/backup.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcBackup, "utils.backup")

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 30000;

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
void copy_contents(int in, const std::string& source, int out, const std::string& target) {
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
    }
    if (::fsync(out) != 0) {
        fail("fsync", target);
    }
}

// Byte-for-byte copy of `source` to `target` (created or truncated), written to disk, with the
// source's permission bits and access and modification times.
void copy_keeping_times(const std::string& source, const std::string& target) {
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
        copy_contents(in.fd, source, out.fd, target);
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
// changes not yet written back into the database file are included.
void copy_database(const std::string& source, const std::string& target) {
    SQLite::Database from(source, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    remove_if_present(target);
    SQLite::Database to(target, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main");
    if (backup == nullptr) {
        throw std::runtime_error(sqlite3_errmsg(to.getHandle()));
    }
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errstr(step));
    }
    if (finish != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(to.getHandle()));
    }
}

struct BackupFile {
    fs::path path;
    fs::file_time_type modified;
};

bool is_backup_name(const std::string& name) {
    static const std::string prefix = "kel_backup_";
    static const std::string suffix = ".db";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

// Backups in `folder`, newest modification time first; equal times newest name first.
std::vector<BackupFile> collect_backups(const QString& folder) {
    std::vector<BackupFile> files;
    if (!fs::exists(local_path(folder))) {
        return files;  // no folder, no backups
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(local_path(folder))) {
        if (!is_backup_name(entry.path().filename().string()) || !entry.is_regular_file()) {
            continue;
        }
        files.push_back({entry.path(), fs::last_write_time(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.modified != b.modified) {
            return a.modified > b.modified;
        }
        return a.path.filename() > b.path.filename();
    });
    return files;
}

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

BackupManager::BackupManager(const QString& app_dir_, int max_backups_)
    : app_dir(app_dir_),
      backup_dir(QDir(app_dir_).filePath(QStringLiteral("backups"))),
      db_file(QDir(app_dir_).filePath(QStringLiteral("kel.db"))),
      max_backups(max_backups_) {
    std::error_code ec;
    fs::create_directory(local_path(backup_dir), ec);
    if (ec) {
        throw std::runtime_error("cannot create '" + local_path(backup_dir) + "': " + ec.message());
    }
}

std::optional<QString> BackupManager::create_backup() {
    const std::string database = local_path(db_file);
    if (!exists(database)) {
        kel::log::warning(lcBackup, QStringLiteral("Database file not found for backup"));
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
        copy_database(database, partial);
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
    } catch (const std::exception& e) {
        ::unlink(partial.c_str());
        ::unlink((partial + "-journal").c_str());
        kel::log::error(lcBackup,
                        QStringLiteral("Backup creation error: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    _cleanup_old_backups();
    return backup_path;
}

QStringList BackupManager::list_backups() {
    QStringList paths;
    for (const BackupFile& file : collect_backups(backup_dir)) {
        paths.append(QFile::decodeName(file.path.c_str()));
    }
    return paths;
}

void BackupManager::_cleanup_old_backups() {
    try {
        const std::vector<BackupFile> files = collect_backups(backup_dir);
        for (std::size_t i = static_cast<std::size_t>(std::max(max_backups, 0)); i < files.size();
             ++i) {
            fs::remove(files[i].path);
            kel::log::info(lcBackup, QStringLiteral("Removed old backup: ") +
                                         QFile::decodeName(files[i].path.filename().c_str()));
        }
    } catch (const std::exception& e) {
        kel::log::error(lcBackup,
                        QStringLiteral("Backup cleanup error: ") + QString::fromUtf8(e.what()));
    }
}

bool BackupManager::restore_backup(const QString& backup_path) {
    const std::string source = local_path(backup_path);
    if (!exists(source)) {
        kel::log::error(lcBackup, QStringLiteral("Backup file not found: ") + backup_path);
        return false;
    }
    const std::string database = local_path(db_file);
    const std::string wal = database + "-wal";
    const std::string shm = database + "-shm";
    const std::string incoming = database + ".restoring";
    try {
        // The previous database, with any write-ahead log it still has, is kept first; if
        // that fails, nothing has been touched.
        if (exists(database)) {
            const std::string emergency =
                local_path(db_file + QStringLiteral(".emergency_") + timestamp());
            copy_keeping_times(database, emergency);
            if (exists(wal)) {
                copy_keeping_times(wal, emergency + "-wal");
            }
        }
        // The chosen file is copied whole beside the database, then renamed over it, so the
        // database file is always complete: the previous one or the restored one.
        copy_keeping_times(source, incoming);
        // A log left by the replaced database must not be applied to the restored one.
        remove_if_present(wal);
        remove_if_present(shm);
        if (::rename(incoming.c_str(), database.c_str()) != 0) {
            fail("rename", incoming);
        }
        sync_folder(local_path(app_dir));
    } catch (const std::exception& e) {
        ::unlink(incoming.c_str());
        kel::log::error(lcBackup, QStringLiteral("Restore error: ") + QString::fromUtf8(e.what()));
        return false;
    }
    kel::log::info(lcBackup, QStringLiteral("Database restored from: ") + file_name(backup_path));
    return true;
}
