#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <optional>

namespace kel {
class JobControl;
}

// Timestamped copies of the database file in the `backups` folder (the newest `max_backups`
// are kept), and restoring one of them in place of the database file after an emergency copy
// of the current one.
class BackupManager {
  public:
    // Creates `<app_dir>/backups` when missing; a failure to create it throws. The book is the
    // file named kel::book_file_name() (kel.db unless start-up was given another) in `app_dir`.
    explicit BackupManager(const QString& app_dir = QDir::currentPath(), int max_backups = 20);

    // Writes committed changes still in the write-ahead log into the database file, copies
    // it to backups/kel_backup_<YYYYMMDD_HHMMSS>.db (times and permissions kept) and prunes
    // old backups. Returns the new file's path, or nothing when no backup was made. With a
    // `control`, the copy reports the pages done and a cancel throws kel::JobCancelled,
    // leaving no partial file behind. When no backup was made, `last_error` says why.
    std::optional<QString> create_backup(kel::JobControl* control = nullptr);
    QString last_error;

    // Paths of the files named kel_backup_*.db, newest first: by the time in the name
    // (kel_backup_YYYYMMDD_HHMMSS.db), else by the file's modification time. A failure to
    // read a file's times throws.
    QStringList list_backups();

    // Why a file cannot be put in place of the database file.
    enum class Refusal {
        None,
        NotFound,        // the chosen file does not exist
        InUse,           // another program has the database file open
        NotADatabase,    // not a database file at all
        Damaged,         // a database that fails its integrity check (or is cut short)
        WrongShape,      // one of the order book's tables or columns is missing
        ForeignObjects,  // it carries triggers or views this program does not make
        Newer,           // an order book of a newer version of the program
        Failed,          // the copy itself failed (see the log)
    };

    // Looks at `path` without changing it (opened read-only): a whole database with the order
    // book's tables and their columns as the book's version has them (migrations::shape), and
    // no triggers or views; a book of a version newer than this program's is refused. `detail`
    // receives the particulars (the check's first finding, the missing column, the newer
    // version's number).
    // A cancel of `control` interrupts the check and throws kel::JobCancelled.
    // `Depth::Shape` leaves out the integrity check of every page and reads only the schema,
    // in a time that does not grow with the book (start-up); it also reads the write-ahead
    // log beside the file, which holds the newest committed changes of a book that was not
    // closed. `Depth::Whole` (restore) reads the file alone, every page of it.
    enum class Depth { Whole, Shape };
    static Refusal check_database_file(const QString& path, QString* detail = nullptr,
                                       kel::JobControl* control = nullptr,
                                       Depth depth = Depth::Whole);

    // Puts `backup_path` in place of the database file, once it has passed
    // `check_database_file` and while no other program has the database open. A backup of an
    // earlier version is brought to the current one on the copy, before it replaces the book. The
    // caller closes every connection of this process to the database first. The current file is
    // kept as kel.db.emergency_<YYYYMMDD_HHMMSS>, one file with its log written into it, and only
    // this newest emergency copy is kept. The copy put in place has its search index checked
    // by the index's own check; a damaged index is made anew, empty, to be filled from the
    // orders (`search_index_made_anew`). The database file is always whole, the previous one
    // or the restored one. On false, `last_refusal` and `last_detail` say why. With a
    // `control`, the copies report the bytes done; a cancel before the final replace removes
    // what this run made (the emergency copy included) and throws kel::JobCancelled.
    bool restore_backup(const QString& backup_path, kel::JobControl* control = nullptr);
    Refusal last_refusal = Refusal::None;
    QString last_detail;
    bool search_index_made_anew = false;

    // Deletes the backups beyond the newest `max_backups`, in the order of `list_backups`;
    // `keep` (the backup just made) is never deleted.
    void _cleanup_old_backups(const QString& keep = QString());

    // --- test seam ---
    // Backups made from now on copy one page at a time and pause `milliseconds` after each
    // (0: full speed again), so a test can act while one is being written.
    static void pause_after_each_page(int milliseconds);

    QString app_dir;
    QString backup_dir;
    QString db_file;
    int max_backups;
};

// Removes what killed runs leave in the application folder `app_dir`: half-written backups
// (backups/*.db.partial), a half-copied restore (<book>.restoring), a half-built new database
// (<book>.new), each with its side files, emergency copies but the newest, and abandoned
// workbook files of exports; <book> is kel::book_file_name(), the book of this run. Call only while
// holding the book's lock, so no running copy is still writing them. Returns the number of files
// removed.
int clear_stale_leftovers(const QString& app_dir);
