#include "storage/sqlite/db_manager.h"

#include "storage/sqlite/sqlite_demo_data_sink.h"
#include "storage/sqlite/sqlite_export_cursor.h"
#include "storage/sqlite/sqlite_order_store.h"
#include "storage/sqlite/sqlite_session.h"

#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"
#include "storage/sqlite/sqlite_book_maintenance.h"
#include "storage/sqlite/sqlite_customer_store.h"
#include "storage/sqlite/sqlite_product_store.h"
#include "storage/sqlite/sqlite_settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/logging.h"
#include "platform/money.h"

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "database.db_manager")

// How long the window's connection waits for another connection's write lock before a save
// gives up with "database is locked": short, so that no save holds the window for long while
// another program writes (the user is told that the book is busy and tries again). Readers on
// their own connections keep longer waits.
constexpr int kBusyTimeoutMs = 2000;
constexpr int kIndexBusyTimeoutMs = 1000;

}  // namespace

bool DatabaseManager::is_operational_error(const SQLite::Exception& e) {
    switch (e.getErrorCode() & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
        case SQLITE_NOMEM:
        case SQLITE_INTERNAL:
            return false;
        default:
            return true;
    }
}

DatabaseManager::DatabaseManager(std::string db_path)
    : db_path_(std::move(db_path)),
      orders_(std::make_unique<kel::storage::sqlite::SqliteOrderStore>(*this)) {}

DatabaseManager::~DatabaseManager() = default;

SQLite::Database& DatabaseManager::connect() {
    if (connection_) {
        struct stat now {};
        const bool replaced = ::stat(db_path_.c_str(), &now) == 0 &&
                              (now.st_dev != file_device_ || now.st_ino != file_inode_);
        if (!replaced || sqlite3_get_autocommit(connection_->getHandle()) == 0) {
            return *connection_;
        }
        kel::log::info(lcDatabase,
                       QStringLiteral("The order book was replaced; opening the new file"));
        connection_.reset();
    }
    auto db = std::make_unique<SQLite::Database>(
        db_path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
        kBusyTimeoutMs);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs));
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA synchronous=NORMAL");
    struct stat opened {};
    const bool found = ::stat(db_path_.c_str(), &opened) == 0;
    file_device_ = found ? opened.st_dev : 0;
    file_inode_ = found ? opened.st_ino : 0;
    connection_ = std::move(db);
    return *connection_;
}

void DatabaseManager::close() {
    connection_.reset();
}

bool DatabaseManager::close_and_checkpoint() noexcept {
    const auto present = [this](const char* suffix) {
        struct stat info {};
        return ::stat((db_path_ + suffix).c_str(), &info) == 0;
    };
    try {
        rollback();
        if (connection_ || present("")) {
            // Every committed page goes back into the book and the log is emptied; closing
            // then finds nothing more to write.
            connect().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    } catch (const std::exception& e) {
        kel::log::warning(lcDatabase,
                          QStringLiteral("Writing the log back into the order book failed: %1")
                              .arg(QString::fromUtf8(e.what())));
    }
    close();
    if (present("-wal") || present("-shm")) {
        kel::log::warning(lcDatabase,
                          QStringLiteral("The order book's log stays beside it after closing: "
                                         "another program has the book open"));
        return false;
    }
    return true;
}

void DatabaseManager::initialize_database() {
    SQLite::Database& db = connect();
    try {
        // The whole schema and the default settings are one transaction: a creation that
        // fails part-way (a full disk) leaves no half schema behind.
        begin_implicit();
        // The tables of the current version, made by the same steps that bring an older book
        // up to it, and the version number.
        kel::migrations::upgrade(db);
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "language", "sr");
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "currency", "EUR");
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "auto_backup", "1");
        // The search index belongs to the schema of a new book; an SQLite without FTS5 leaves
        // the book without it (searches then scan).
        try {
            db.exec("SAVEPOINT order_search");
            kel::order_search::create(db);
            db.exec("RELEASE order_search");
        } catch (const SQLite::Exception& e) {
            db.exec("ROLLBACK TO order_search");
            db.exec("RELEASE order_search");
            kel::log::warning(lcDatabase,
                              QStringLiteral("The order number search index cannot be made; "
                                             "searches scan the orders: %1")
                                  .arg(QString::fromUtf8(e.what())));
        }
        commit();
        kel::log::info(lcDatabase, QStringLiteral("Database initialized successfully"));
    } catch (const std::exception& e) {
        kel::log::error(
            lcDatabase,
            QStringLiteral("Database initialization error: %1").arg(QString::fromUtf8(e.what())));
        rollback();
        throw;
    }
}

void DatabaseManager::ensure_order_search() noexcept {
    try {
        // Another program's write lock should not hold up the start for the busy timeout:
        // the index can be made at a later start.
        SQLite::Database& db = connect();
        db.setBusyTimeout(kIndexBusyTimeoutMs);
        struct RestoreTimeout {
            SQLite::Database& db;
            ~RestoreTimeout() { db.setBusyTimeout(kBusyTimeoutMs); }
        } restore{db};
        kel::order_search::ensure(db);
    } catch (const std::exception& e) {
        kel::log::warning(lcDatabase, QStringLiteral("The order number search index cannot be "
                                                     "made; searches scan the orders: %1")
                                          .arg(QString::fromUtf8(e.what())));
    }
}

void DatabaseManager::create_database() {
    close();
    const std::string building = db_path_ + kBuildingSuffix;
    remove_database_files(building);
    try {
        DatabaseManager fresh(building);
        // Written straight into the file (no write-ahead log beside it), so the closed file
        // alone is the whole database when it is renamed into place.
        fresh.connect().exec("PRAGMA journal_mode=DELETE");
        fresh.initialize_database();
        fresh.close();
        std::error_code ec;
        std::filesystem::rename(building, db_path_, ec);
        if (ec) {
            throw std::runtime_error("cannot rename '" + building + "' to '" + db_path_ +
                                     "': " + ec.message());
        }
    } catch (...) {
        remove_database_files(building);
        throw;
    }
    connect();
}

namespace {

// Whether another process holds a lock on any byte of [start, start + length) of `path`.
bool locked_elsewhere(const std::string& path, off_t start, off_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

bool DatabaseManager::held_by_another_connection(const std::string& path) {
    // Every connection to a database in write-ahead-log mode holds a shared lock on one byte
    // of the shared-memory file (offset 128) for as long as it is open; a database in another
    // mode is locked through the bytes from 2^30 of the database file itself.
    constexpr off_t kSharedMemoryOwnerByte = 128;
    constexpr off_t kLockBytes = 0x40000000;
    return locked_elsewhere(path + "-shm", kSharedMemoryOwnerByte, 1) ||
           locked_elsewhere(path, kLockBytes, 512);
}

void DatabaseManager::remove_database_files(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ec;
        std::filesystem::remove(path + suffix, ec);
    }
}

int DatabaseManager::execute(SQLite::Statement& stmt) {
    begin_implicit();
    return stmt.exec();
}

void DatabaseManager::begin_implicit() {
    SQLite::Database& db = connect();
    if (sqlite3_get_autocommit(db.getHandle()) != 0) {
        db.exec("BEGIN");
    }
}

bool DatabaseManager::in_transaction() {
    return sqlite3_get_autocommit(connect().getHandle()) == 0;
}

void DatabaseManager::commit() {
    SQLite::Database& db = connect();
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.exec("COMMIT");
    }
}

void DatabaseManager::rollback() noexcept {
    if (!connection_) {
        return;
    }
    if (sqlite3_get_autocommit(connection_->getHandle()) == 0) {
        connection_->tryExec("ROLLBACK");
    }
}

// ---------------------------------------------------------------------------------------------
// Order bookkeeping

namespace {

// The running number after the last hyphen of an order number: a decimal whole number,
// leading zeros allowed; std::nullopt when it is anything else.
std::optional<long long> running_number(const QString& order_number) {
    const QString tail = order_number.mid(order_number.lastIndexOf(QLatin1Char('-')) + 1);
    if (tail.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : tail) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const long long value = tail.toLongLong(&ok);
    if (!ok || value == std::numeric_limits<long long>::max()) {
        return std::nullopt;
    }
    return value;
}

QString order_number_for(const QString& prefix, long long running) {
    return prefix + QString::number(running).rightJustified(6, QLatin1Char('0'));
}

}  // namespace

QString DatabaseManager::reserve_order_number() {
    const QString prefix = QStringLiteral("SO-%1-").arg(QDate::currentDate().year());
    SQLite::Database& db = connect();
    // Holds the write lock while the greatest number is read and checked. A failure to take it
    // goes to the caller as it is: there is nothing to roll back.
    db.exec("BEGIN IMMEDIATE");
    try {
        long long next = 1;
        {
            SQLite::Statement greatest(db,
                                       "SELECT order_number FROM orders WHERE order_number LIKE ? "
                                       "ORDER BY order_number DESC LIMIT 1");
            kel::sql::bind_all(greatest, prefix + QLatin1Char('%'));
            if (greatest.executeStep()) {
                if (const auto last = running_number(kel::sql::text(greatest.getColumn(0)))) {
                    next = *last + 1;
                }
            }
        }
        QString candidate = order_number_for(prefix, next);
        {
            SQLite::Statement taken(db, "SELECT COUNT(*) FROM orders WHERE order_number = ?");
            kel::sql::bind_all(taken, candidate);
            taken.executeStep();
            if (taken.getColumn(0).getInt64() > 0) {
                candidate = order_number_for(prefix, next + 1);
            }
        }
        commit();
        return candidate;
    } catch (const std::exception& e) {
        rollback();
        kel::log::error(
            lcDatabase,
            QStringLiteral("Error reserving order number: %1").arg(QString::fromUtf8(e.what())));
        throw;
    }
}

std::optional<QString> DatabaseManager::get_setting(const QString& key,
                                                    std::optional<QString> default_value) {
    try {
        SQLite::Statement query(connect(),
                                "SELECT setting_value FROM settings WHERE setting_key = ?");
        kel::sql::bind_all(query, key);
        if (!query.executeStep()) {
            return default_value;
        }
        const SQLite::Column value = query.getColumn(0);
        if (value.isNull()) {
            return std::nullopt;
        }
        return kel::sql::text(value);
    } catch (const std::exception& e) {
        kel::log::error(
            lcDatabase,
            QStringLiteral("Error getting setting %1: %2").arg(key, QString::fromUtf8(e.what())));
        return default_value;
    }
}

void DatabaseManager::update_order_total(long long order_id) {
    std::optional<double> sum;
    {
        SQLite::Statement query(connect(), "SELECT SUM(total) FROM order_items WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        query.executeStep();
        const SQLite::Column column = query.getColumn(0);
        if (!column.isNull()) {
            sum = column.getDouble();
        }
    }
    execute("UPDATE orders SET total = ?, updated_at = CURRENT_TIMESTAMP WHERE order_id = ?",
            kel::order_total_from_sum(sum), order_id);
}

double DatabaseManager::update_order_fulfillment(long long order_id) {
    double ordered = 0.0;
    double delivered = 0.0;
    {
        SQLite::Statement query(
            connect(),
            "SELECT COALESCE(SUM(quantity), 0), COALESCE(SUM(delivered_qty), 0) "
            "FROM order_items WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        query.executeStep();
        ordered = query.getColumn(0).getDouble();
        delivered = query.getColumn(1).getDouble();
    }
    const double percent = kel::fulfillment_percent(ordered, delivered);
    execute(
        "UPDATE orders SET fulfillment_percent = ?, updated_at = CURRENT_TIMESTAMP, "
        "last_activity = CURRENT_DATE WHERE order_id = ?",
        percent, order_id);
    return percent;
}

void DatabaseManager::update_order_activity(long long order_id) {
    execute(
        "UPDATE orders SET last_activity = CURRENT_DATE, updated_at = CURRENT_TIMESTAMP "
        "WHERE order_id = ?",
        order_id);
}

void DatabaseManager::recompute_order(long long order_id) {
    update_order_total(order_id);
    update_order_fulfillment(order_id);
}

std::unique_ptr<kel::storage::ReadSession> DatabaseManager::open_session(bool writable) {
    return std::make_unique<kel::storage::sqlite::SqliteSession>(db_path_, writable);
}

std::unique_ptr<kel::storage::ExportCursor> DatabaseManager::open_export(
    kel::storage::ExportTable table) {
    return std::make_unique<kel::storage::sqlite::SqliteExportCursor>(db_path_, table);
}

kel::storage::OrderStore& DatabaseManager::orders() {
    return *orders_;
}

QString DatabaseManager::engine_text() const {
    return QStringLiteral("SQLite %1").arg(QString::fromLatin1(SQLite::getLibVersion()));
}

kel::storage::DemoDataSink& DatabaseManager::demo_data() {
    if (!demo_data_) {
        demo_data_ = std::make_unique<kel::storage::sqlite::SqliteDemoDataSink>(*this);
    }
    return *demo_data_;
}

kel::storage::CustomerStore& DatabaseManager::customers() {
    if (!customer_store_) {
        customer_store_ = std::make_unique<kel::storage::sqlite::SqliteCustomerStore>(*this);
    }
    return *customer_store_;
}

kel::storage::ProductStore& DatabaseManager::products() {
    if (!product_store_) {
        product_store_ = std::make_unique<kel::storage::sqlite::SqliteProductStore>(*this);
    }
    return *product_store_;
}

kel::storage::SettingsStore& DatabaseManager::settings() {
    if (!settings_store_) {
        settings_store_ = std::make_unique<kel::storage::sqlite::SqliteSettingsStore>(*this);
    }
    return *settings_store_;
}

kel::storage::BookMaintenance& DatabaseManager::maintenance() {
    if (!maintenance_) {
        maintenance_ = std::make_unique<kel::storage::sqlite::SqliteBookMaintenance>(*this);
    }
    return *maintenance_;
}

std::unique_ptr<kel::storage::Book> DatabaseManager::open_for_worker() const {
    return std::make_unique<DatabaseManager>(db_path_);
}
