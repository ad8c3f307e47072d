#pragma once

#include <memory>

#include "storage/book_maintenance.h"

class BackupManager;
class DatabaseManager;

namespace kel::storage::sqlite {

// Backups, restore and deleting all data for the file book: the backups are copies of the file
// in `backups/` of the working folder (BackupManager); deleting all data runs on the connection
// of the DatabaseManager it was made for (a worker's own).
class SqliteBookMaintenance : public BookMaintenance {
  public:
    explicit SqliteBookMaintenance(DatabaseManager& db);
    ~SqliteBookMaintenance() override;
    SqliteBookMaintenance(const SqliteBookMaintenance&) = delete;
    SqliteBookMaintenance& operator=(const SqliteBookMaintenance&) = delete;

    bool prepare_backups(QString* why) override;
    QString backup_folder() const override;
    std::optional<QString> back_up(kel::JobControl* control, QString* error) override;
    FileRefusal check_file(const QString& path, QString* detail, kel::JobControl* control) override;
    void release() override;
    RestoreResult restore(const QString& path, kel::JobControl* control) override;
    int current_version() const override;
    DeleteAllResult delete_all_data(const std::function<void(EmptiedPart)>& emptied) override;

  private:
    // The backups folder's manager; throws when the folder cannot be used.
    BackupManager& manager();

    DatabaseManager& db_;
    std::unique_ptr<BackupManager> backups_;
};

}  // namespace kel::storage::sqlite
