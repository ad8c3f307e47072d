#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <optional>

// Timestamped copies of the database file in the `backups` folder (the newest `max_backups`
// are kept), and restoring one of them in place of the database file after an emergency copy
// of the current one.
class BackupManager {
  public:
    // Creates `<app_dir>/backups` when missing; a failure to create it throws.
    explicit BackupManager(const QString& app_dir = QDir::currentPath(), int max_backups = 20);

    // Writes committed changes still in the write-ahead log into the database file, copies
    // it to backups/kel_backup_<YYYYMMDD_HHMMSS>.db (times and permissions kept) and prunes
    // old backups. Returns the new file's path, or nothing when no backup was made.
    std::optional<QString> create_backup();

    // Paths of the files named kel_backup_*.db, newest modification time first. A failure to
    // read a file's times throws.
    QStringList list_backups();

    // Puts `backup_path` in place of the database file. The caller closes the database
    // connection first. The current file is kept as kel.db.emergency_<YYYYMMDD_HHMMSS>; the
    // database file is always whole, the previous one or the restored one.
    bool restore_backup(const QString& backup_path);

    // Deletes the backups beyond the newest `max_backups`.
    void _cleanup_old_backups();

    QString app_dir;
    QString backup_dir;
    QString db_file;
    int max_backups;
};
