#include "storage/sqlite/sqlite_book_maintenance.h"

#include <stdexcept>

#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"

namespace kel::storage::sqlite {
namespace {

FileRefusal refusal_of(BackupManager::Refusal refusal) {
    switch (refusal) {
        case BackupManager::Refusal::None:
            return FileRefusal::None;
        case BackupManager::Refusal::NotFound:
            return FileRefusal::NotFound;
        case BackupManager::Refusal::InUse:
            return FileRefusal::InUse;
        case BackupManager::Refusal::NotADatabase:
            return FileRefusal::NotADatabase;
        case BackupManager::Refusal::Damaged:
            return FileRefusal::Damaged;
        case BackupManager::Refusal::WrongShape:
            return FileRefusal::WrongShape;
        case BackupManager::Refusal::ForeignObjects:
            return FileRefusal::ForeignObjects;
        case BackupManager::Refusal::Newer:
            return FileRefusal::Newer;
        default:
            return FileRefusal::Failed;
    }
}

}  // namespace

SqliteBookMaintenance::SqliteBookMaintenance(DatabaseManager& db) : db_(db) {}

SqliteBookMaintenance::~SqliteBookMaintenance() = default;

bool SqliteBookMaintenance::prepare_backups(QString* why) {
    if (backups_) {
        return true;
    }
    try {
        backups_ = std::make_unique<BackupManager>();
        return true;
    } catch (const std::exception& e) {
        if (why != nullptr) {
            *why = QString::fromUtf8(e.what());
        }
        return false;
    }
}

BackupManager& SqliteBookMaintenance::manager() {
    if (!backups_) {
        QString why;
        if (!prepare_backups(&why)) {
            throw std::runtime_error(why.toStdString());
        }
    }
    return *backups_;
}

QString SqliteBookMaintenance::backup_folder() const {
    return backups_ ? backups_->backup_dir : QString();
}

std::optional<QString> SqliteBookMaintenance::back_up(kel::JobControl* control, QString* error) {
    // Made anew for each backup, so that a backups folder deleted since is made again.
    backups_.reset();
    BackupManager& backups = manager();
    std::optional<QString> made = backups.create_backup(control);
    if (!made && error != nullptr) {
        *error = backups.last_error;
    }
    return made;
}

FileRefusal SqliteBookMaintenance::check_file(const QString& path, QString* detail,
                                              kel::JobControl* control) {
    return refusal_of(BackupManager::check_database_file(path, detail, control));
}

void SqliteBookMaintenance::release() {
    db_.close();
}

RestoreResult SqliteBookMaintenance::restore(const QString& path, kel::JobControl* control) {
    BackupManager& backups = manager();
    RestoreResult result;
    result.restored = backups.restore_backup(path, control);
    result.refusal = refusal_of(backups.last_refusal);
    result.detail = backups.last_detail;
    result.search_index_made_anew = backups.search_index_made_anew;
    return result;
}

int SqliteBookMaintenance::current_version() const {
    return kel::migrations::current_version();
}

void SqliteBookMaintenance::delete_all_data(const std::function<void(EmptiedPart)>& emptied) {
    const auto tell = [&emptied](EmptiedPart part) {
        if (emptied) {
            emptied(part);
        }
    };
    try {
        // One immediate transaction: everything goes, or nothing does.
        db_.connect().exec("BEGIN IMMEDIATE");
        db_.execute("DELETE FROM order_status_history");
        tell(EmptiedPart::StatusHistory);
        db_.execute("DELETE FROM order_items");
        tell(EmptiedPart::OrderItems);
        // The search index goes with the orders and comes back empty in the same transaction.
        const bool indexed = kel::order_search::drop(db_.connect());
        db_.execute("DELETE FROM orders");
        if (indexed) {
            kel::order_search::create(db_.connect());
        }
        tell(EmptiedPart::Orders);
        db_.execute("DELETE FROM customers");
        tell(EmptiedPart::Customers);
        // New ids in the four tables start again at 1.
        db_.execute(
            "DELETE FROM sqlite_sequence WHERE name IN "
            "('customers', 'orders', 'order_items', 'order_status_history')");
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
}

}  // namespace kel::storage::sqlite
