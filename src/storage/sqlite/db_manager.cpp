#include "storage/sqlite/db_manager.h"

#include "storage/sqlite/sqlite_order_store.h"
#include "storage/sqlite/sqlite_session.h"

#include "storage/sqlite/order_search.h"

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

const char* const kCreateTables[] = {
    R"(CREATE TABLE IF NOT EXISTS customers (
    customer_id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_name TEXT NOT NULL,
    contact_person TEXT,
    phone TEXT,
    email TEXT,
    address TEXT,
    tags TEXT,
    notes TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS orders (
    order_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_number TEXT NOT NULL UNIQUE,
    created_date DATE NOT NULL,
    customer_id INTEGER NOT NULL,
    currency TEXT NOT NULL DEFAULT 'EUR',
    status TEXT NOT NULL DEFAULT 'DRAFT',
    eta_date DATE,
    probability REAL DEFAULT 0.0,
    notes TEXT,
    total REAL DEFAULT 0.0,
    fulfillment_percent REAL DEFAULT 0.0,
    last_activity DATE DEFAULT CURRENT_DATE,
    closed_at TIMESTAMP,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers (customer_id) ON DELETE RESTRICT
))",
    R"(CREATE TABLE IF NOT EXISTS order_items (
    item_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    item_name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'kom',
    quantity REAL NOT NULL DEFAULT 1.0,
    delivered_qty REAL DEFAULT 0.0,
    price REAL NOT NULL DEFAULT 0.0,
    discount_percent REAL DEFAULT 0.0,
    tax_percent REAL DEFAULT 0.0,
    total REAL NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS order_status_history (
    history_id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_id INTEGER NOT NULL,
    old_status TEXT,
    new_status TEXT NOT NULL,
    changed_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    notes TEXT,
    FOREIGN KEY (order_id) REFERENCES orders (order_id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS settings (
    setting_key TEXT PRIMARY KEY,
    setting_value TEXT,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))",
};

// Columns added after the first release; on a file made by the statements above they exist
// already and each statement fails harmlessly.
const char* const kUpgrades[] = {
    "ALTER TABLE order_items ADD COLUMN delivered_qty REAL DEFAULT 0.0",
    "ALTER TABLE orders ADD COLUMN fulfillment_percent REAL DEFAULT 0.0",
    "ALTER TABLE orders ADD COLUMN last_activity DATE DEFAULT CURRENT_DATE",
    "ALTER TABLE orders ADD COLUMN closed_at TIMESTAMP",
};

const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_orders_status ON orders(status)",
    "CREATE INDEX IF NOT EXISTS idx_orders_created ON orders(created_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_last_activity ON orders(last_activity)",
    "CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_status_history_order ON order_status_history(order_id)",
    "CREATE INDEX IF NOT EXISTS idx_customers_name ON customers(company_name)",
    "CREATE INDEX IF NOT EXISTS idx_customers_email ON customers(email)",
};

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
        for (const char* sql : kCreateTables) {
            db.exec(sql);
        }
        for (const char* sql : kUpgrades) {
            try {
                db.exec(sql);
            } catch (const SQLite::Exception& e) {
                if (!is_operational_error(e)) {
                    throw;
                }
            }
        }
        for (const char* sql : kIndexes) {
            const bool guarded =
                std::string_view(sql).find("idx_orders_last_activity") != std::string_view::npos;
            try {
                db.exec(sql);
            } catch (const SQLite::Exception& e) {
                if (!guarded || !is_operational_error(e)) {
                    throw;
                }
            }
        }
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

const std::vector<std::pair<std::string, std::vector<std::string>>>&
DatabaseManager::schema_columns() {
    static const auto tables = [] {
        // Read back from the statements themselves, so the list cannot drift from them.
        std::vector<std::pair<std::string, std::vector<std::string>>> result;
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        for (const char* sql : kCreateTables) {
            db.exec(sql);
        }
        SQLite::Statement names(db,
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                "LIKE 'sqlite_%' ORDER BY rowid");
        while (names.executeStep()) {
            result.push_back({names.getColumn(0).getString(), {}});
        }
        for (auto& [table, columns] : result) {
            SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
            info.bind(1, table);
            while (info.executeStep()) {
                columns.push_back(info.getColumn(0).getString());
            }
        }
        return result;
    }();
    return tables;
}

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

QString DatabaseManager::get_next_order_number() {
    return reserve_order_number();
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

kel::storage::OrderStore& DatabaseManager::orders() {
    return *orders_;
}
