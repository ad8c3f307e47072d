/*
 * Works out where a run keeps its book and log and where its language files lie.
 * data_paths_for_this_run gathers the facts from the system, and choose_data_paths turns them into
 * paths without looking at the disk. The working folder is one of those facts, so the gathering
 * must come before the process changes it. The book's file name is kept separately, as state for
 * the whole process.
 */
#include "platform/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace kel {

QString executable_dir() {
    std::error_code ec;
    // The link leads to the real executable, so a start through a symbolic link still gives the
    // folder of the program itself.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return QString::fromStdString(std::filesystem::current_path(ec).string());
    }
    return QString::fromStdString(exe.parent_path().string());
}

QString i18n_dir(const QString& exe_dir) {
    const QString beside = QDir(exe_dir).filePath(QStringLiteral("i18n"));
    if (QFileInfo(beside).isDir()) {
        return beside;
    }
    // For /usr/bin this gives /usr/share/kelwick/i18n.
    const QString shared =
        QDir::cleanPath(QDir(exe_dir).filePath(QStringLiteral("../share/kelwick/i18n")));
    return QFileInfo(shared).isDir() ? shared : beside;
}

bool folder_is_writable(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // Creating a file in a folder takes search permission as well as write permission.
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        return false;
    }
    if (::geteuid() != 0) {
        return true;
    }
    struct stat info {};
    // One write bit of any class is enough: mode 0755 passes, 0555 does not.
    return ::stat(path.constData(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

bool file_is_writable(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    // A file that does not exist fails here too, so the answer is false.
    if (::access(path.constData(), W_OK) != 0) {
        return false;
    }
    if (::geteuid() != 0) {
        return true;
    }
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

DataPaths choose_data_paths(const DataPathInputs& in) {
    DataPaths out;
    // An installed layout rules out portable mode even when the executable's folder is writable.
    out.portable = in.exe_dir_writable && !in.installed_layout;
    out.launch_dir = in.launch_dir;
    const QString home = out.portable ? in.exe_dir : in.user_data_dir;
    out.log_moved = out.portable && !in.launch_dir_writable;
    out.log_dir =
        QDir::cleanPath(QDir(out.portable && !out.log_moved ? in.launch_dir : in.user_data_dir)
                            .filePath(QStringLiteral("logs")));
    if (in.database_option.isEmpty()) {
        out.book_dir = QDir::cleanPath(home);
        out.book_file = QDir(out.book_dir).filePath(QStringLiteral("kel.db"));
    } else {
        // An absolute option ignores the launch folder. From /home/u, "../books/a.db" becomes
        // /home/books/a.db, with /home/books as the book's folder.
        const QFileInfo book(QDir(in.launch_dir), in.database_option);
        out.book_file = QDir::cleanPath(book.absoluteFilePath());
        out.book_dir = QFileInfo(out.book_file).path();
    }
    return out;
}

DataPaths data_paths_for_this_run(const QString& database_option) {
    DataPathInputs in;
    in.exe_dir = executable_dir();
    in.exe_dir_writable = folder_is_writable(in.exe_dir);
    // i18n_dir departs from the folder beside the executable only when that is missing and the
    // shared one exists. Both sides must build the path the same way for this comparison to hold.
    in.installed_layout = i18n_dir(in.exe_dir) != QDir(in.exe_dir).filePath(QStringLiteral("i18n"));
    in.launch_dir = QDir::currentPath();
    const QString launch_logs = QDir(in.launch_dir).filePath(QStringLiteral("logs"));
    // Once logs/ exists, its own permissions decide, since the log is written inside it.
    in.launch_dir_writable = QFileInfo(launch_logs).isDir() ? folder_is_writable(launch_logs)
                                                            : folder_is_writable(in.launch_dir);
    in.user_data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    in.database_option = database_option;
    return choose_data_paths(in);
}

namespace {
// Returning a reference lets the getter and the setter below work on the same string.
QString& current_book_file_name() {
    static QString name = QStringLiteral("kel.db");
    return name;
}
}  // namespace

QString book_file_name() {
    return current_book_file_name();
}

void set_book_file_name(const QString& name) {
    current_book_file_name() = name;
}

}  // namespace kel
