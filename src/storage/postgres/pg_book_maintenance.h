#pragma once

#include <memory>

#include "storage/book_maintenance.h"

namespace kel::storage::postgres {

class PgBook;

// Backups, restore and deleting all data for the server book. The server's own backups (its
// base backups and archived log, run by whoever runs the server) are the book's real safety;
// "Backup Now" adds a copy of the book at the desk: an archive of PostgreSQL's own dump tool
// (pg_dump, custom format), in `backups/` of the run's data folder, named and pruned as the file
// book's backups are but ending in ".dump". A restore reads such an archive with pg_restore and
// puts its tables in place of the book's in one transaction on the server.
class PgBookMaintenance : public BookMaintenance {
  public:
    explicit PgBookMaintenance(PgBook& book);
    ~PgBookMaintenance() override;
    PgBookMaintenance(const PgBookMaintenance&) = delete;
    PgBookMaintenance& operator=(const PgBookMaintenance&) = delete;

    bool prepare_backups(QString* why) override;
    QString backup_folder() const override;
    std::optional<QString> back_up(kel::JobControl* control, QString* error) override;
    FileRefusal check_file(const QString& path, QString* detail, kel::JobControl* control) override;
    void release() override;
    RestoreResult restore(const QString& path, kel::JobControl* control) override;
    int current_version() const override;
    DeleteAllResult delete_all_data(const std::function<void(EmptiedPart)>& emptied) override;

    // How many backups are kept (the newest; the one just made always among them).
    static constexpr int kKeptBackups = 20;

  private:
    PgBook& book_;
    QString backup_dir_;
    // The server process of the window's own connection, which stays open through a restore
    // (it holds nothing while idle) and is no other desk.
    int window_backend_ = 0;
};

}  // namespace kel::storage::postgres
