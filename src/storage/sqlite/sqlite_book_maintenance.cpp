#include "storage/sqlite/sqlite_book_maintenance.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/logging.h"
#include "storage/book_failures.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"

namespace kel::storage::sqlite {
namespace {
Q_LOGGING_CATEGORY(lcMaintenance, "database.book_maintenance")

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

// Compacting meets another connection that is writing: tried this many times, this far
// apart (each try also waits the connection's busy time).
constexpr int kCompactAttempts = 5;
constexpr std::chrono::milliseconds kCompactPause{200};

// Gives the room of deleted rows back: the book is rebuilt without its free pages (VACUUM),
// then the log is written back into the file at once and emptied, which is when the file
// itself shrinks (in write-ahead-log mode the rebuilt pages go to the log first, and the
// file is cut to its new size only by a complete checkpoint, which no reader of an older
// state of the book may hold up; the checkpoint waits the connection's busy time for them).
DeleteAllResult give_back_space(SQLite::Database& db) {
    DeleteAllResult result;
    try {
        for (int attempt = 1;; ++attempt) {
            try {
                db.exec("VACUUM");
                break;
            } catch (const SQLite::Exception& e) {
                if (!kel::storage::is_busy(e) || attempt == kCompactAttempts) {
                    throw;
                }
            }
            std::this_thread::sleep_for(kCompactPause);
        }
        SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        checkpoint.executeStep();
        if (checkpoint.getColumn(0).getInt() != 0) {
            // Another program still reads an older state of the book: the compacted book
            // waits in the log, and the file is cut to its size when the log is next written
            // back (at the latest when the last program closes the book).
            kel::log::warning(lcMaintenance,
                              QStringLiteral("The emptied order book is compacted, but another "
                                             "program still reads it: its file shrinks at a "
                                             "later checkpoint"));
        }
        result.space_given_back = true;
    } catch (const std::exception& e) {
        result.why = QString::fromUtf8(e.what());
    }
    return result;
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

DeleteAllResult SqliteBookMaintenance::delete_all_data(
    const std::function<void(EmptiedPart)>& emptied) {
    const auto tell = [&emptied](EmptiedPart part) {
        if (emptied) {
            emptied(part);
        }
    };
    SQLite::Database& db = db_.connect();
    // Every row of the four tables goes, the lines and history with their orders and the
    // orders with their customers, so no reference can be left dangling. Without the row by
    // row checks of the references (and with the search index's triggers gone), SQLite
    // empties each table whole instead of deleting its rows one at a time.
    // The freed pages are not overwritten with zeros one by one either: that would write the
    // whole book into the log once more (as much time, and as much free disk space, as the
    // book's size); the compacting that follows leaves them out of the file altogether.
    // Both settings hold for this connection only and are put back afterwards.
    const int overwrite = db.execAndGet("PRAGMA secure_delete").getInt();
    db.exec("PRAGMA foreign_keys=OFF");
    db.exec("PRAGMA secure_delete=FAST");
    struct PutBack {
        SQLite::Database& db;
        int overwrite;
        ~PutBack() {
            db.tryExec("PRAGMA foreign_keys=ON");
            db.tryExec("PRAGMA secure_delete=" + std::to_string(overwrite));
        }
    } put_back{db, overwrite};
    try {
        // One immediate transaction: everything goes, or nothing does.
        db.exec("BEGIN IMMEDIATE");
        db_.execute("DELETE FROM order_status_history");
        tell(EmptiedPart::StatusHistory);
        db_.execute("DELETE FROM order_items");
        tell(EmptiedPart::OrderItems);
        // The search index goes with the orders and comes back empty in the same transaction.
        const bool indexed = kel::order_search::drop(db);
        db_.execute("DELETE FROM orders");
        if (indexed) {
            kel::order_search::create(db);
        }
        tell(EmptiedPart::Orders);
        db_.execute("DELETE FROM customers");
        db_.execute("DELETE FROM products");
        tell(EmptiedPart::Customers);
        // New ids in the five tables start again at 1.
        db_.execute(
            "DELETE FROM sqlite_sequence WHERE name IN "
            "('customers', 'orders', 'order_items', 'order_status_history', 'products')");
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
    return give_back_space(db);
}

}  // namespace kel::storage::sqlite
