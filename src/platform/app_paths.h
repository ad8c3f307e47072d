#pragma once

#include <QString>

namespace kel {

// The folder that holds the running executable: the application folder.
QString executable_dir();

// The folder of the language files: `i18n` beside the executable (the build tree, an unpacked
// folder), else `../share/kelwick/i18n` from it (an installed layout such as /usr/bin). When
// neither exists the first is given, so a missing folder is reported under its usual name.
QString i18n_dir(const QString& exe_dir = executable_dir());

// Whether the program may keep its book in `folder`: the folder's permissions let the current
// user create files there, and the file system is not mounted read-only. The superuser, whom
// permissions do not stop, is held to the folder's write bits, so a folder made read-only
// counts as such for everyone.
bool folder_is_writable(const QString& folder);
// The same rule for a file: the user may write it, and the superuser is held to its write bits.
bool file_is_writable(const QString& file);

// Where the book, its backups and the log live for one run.
struct DataPaths {
    QString book_file;  // the database file
    QString book_dir;   // the folder of the book; `backups/` lies in it; the working folder
    QString log_dir;    // the folder that holds app.log
    bool portable = true;
    bool log_moved = false;  // portable, but the launch folder cannot be written: the log is
                             // kept in the user's data folder instead
    QString launch_dir;
};

// What the choice depends on, gathered by the caller so the choice itself is a plain rule.
struct DataPathInputs {
    QString exe_dir;
    bool exe_dir_writable = true;
    bool installed_layout = false;    // <prefix>/bin with <prefix>/share/kelwick, no i18n/ beside
    QString launch_dir;               // the working folder at launch
    bool launch_dir_writable = true;  // its logs/ folder (or, before it exists, itself)
    QString user_data_dir;            // QStandardPaths::AppDataLocation
    QString database_option;          // --database PATH as given, empty when absent
};

// Portable (the executable's folder is writable): kel.db beside the executable, logs/ under
// the launch folder (under the user's data folder when the launch folder cannot be written,
// such as a copy started from "/"). Installed (it is not, or the program lies in an installed
// layout, where a book beside it would land in a bin/ folder such as ~/.local/bin): kel.db and
// logs/ in the user's data folder.
// `--database PATH` names the book (relative to the launch folder) and its folder holds the
// backups; the log stays where the mode puts it.
DataPaths choose_data_paths(const DataPathInputs& in);

// The choice for this process: its executable, its working folder and the user's data folder
// (QStandardPaths::AppDataLocation; the application's name must be set before).
DataPaths data_paths_for_this_run(const QString& database_option);

// The name of the book's file within its folder; "kel.db" unless start-up chose another book.
QString book_file_name();
void set_book_file_name(const QString& name);

}  // namespace kel
