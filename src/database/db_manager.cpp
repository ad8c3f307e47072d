/*
 * Holds one SQLite connection, opened on first use, builds or upgrades the schema on it and groups
 * data changes into transactions. SQLite's own autocommit state is the sole record of whether a
 * transaction is open, so begin_implicit, commit and rollback stay right even when other code ran
 * a BEGIN or COMMIT on the connection. A write through execute stays pending until commit is
 * called, and a caller whose write throws has to call rollback itself.
 */
#include "database/db_manager.h"

#include <sqlite3.h>

#include <utility>

#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "database.db_manager")

constexpr int kBusyTimeoutMs = 30000;

// IF NOT EXISTS leaves an existing table as it is, columns included, so a new column has to be
// added both here and in kUpgrades.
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

// Failures of the operating kind (a column that exists, a busy file) as opposed to damage,
// constraint violations or misuse.
bool is_operational(const SQLite::Exception& e) {
    // The low byte is the primary result code; an extended code carries its detail above it.
    // SQLITE_CONSTRAINT_UNIQUE, 2067, gives 2067 & 0xff = 19, which is SQLITE_CONSTRAINT. A
    // duplicate column is reported as plain SQLITE_ERROR and falls to the default branch.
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

}  // namespace

DatabaseManager::DatabaseManager(std::string db_path) : db_path_(std::move(db_path)) {}

DatabaseManager::~DatabaseManager() = default;

SQLite::Database& DatabaseManager::connect() {
    if (connection_) {
        return *connection_;
    }
    auto db = std::make_unique<SQLite::Database>(
        db_path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
        kBusyTimeoutMs);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA busy_timeout=30000");
    // By default SQLite does not enforce foreign keys, and the setting belongs to the connection;
    // without it the ON DELETE CASCADE and RESTRICT clauses of the schema would have no effect.
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA synchronous=NORMAL");
    connection_ = std::move(db);
    return *connection_;
}

// SQLite rolls back a transaction still open when its connection closes, so uncommitted changes
// are lost here. References obtained from connect are dead afterwards.
void DatabaseManager::close() { connection_.reset(); }

// With no transaction open on entry, each schema statement commits by itself and only the three
// settings rows share a transaction. A later failure therefore keeps the tables already made, and
// the next run skips them.
void DatabaseManager::initialize_database() {
    SQLite::Database& db = connect();
    try {
        for (const char* sql : kCreateTables) {
            db.exec(sql);
        }
        for (const char* sql : kUpgrades) {
            try {
                db.exec(sql);
            } catch (const SQLite::Exception& e) {
                if (!is_operational(e)) {
                    throw;
                }
            }
        }
        for (const char* sql : kIndexes) {
            // Only this index may be passed over: the ALTER that adds its column is itself allowed
            // to fail above, and without the column the index cannot be made.
            const bool guarded = std::string_view(sql).find("idx_orders_last_activity") !=
                                 std::string_view::npos;
            try {
                db.exec(sql);
            } catch (const SQLite::Exception& e) {
                if (!guarded || !is_operational(e)) {
                    throw;
                }
            }
        }
        // OR IGNORE keeps a value that is already stored under the key; these rows only fill gaps.
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "language", "sr");
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "currency", "EUR");
        execute("INSERT OR IGNORE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                "auto_backup", "1");
        commit();
        kel::log::info(lcDatabase, QStringLiteral("Database initialized successfully"));
    } catch (const std::exception& e) {
        kel::log::error(lcDatabase, QStringLiteral("Database initialization error: %1")
                                        .arg(QString::fromUtf8(e.what())));
        rollback();
        throw;
    }
}

int DatabaseManager::execute(SQLite::Statement& stmt) {
    begin_implicit();
    return stmt.exec();
}

void DatabaseManager::begin_implicit() {
    SQLite::Database& db = connect();
    // Non-zero means that no transaction is open. SQLite refuses a BEGIN inside another, so this
    // test is what lets several writes join one transaction.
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

// Looks at connection_ directly, since connect could open the file and throw. tryExec returns an
// error code where exec would throw, so the catch block of initialize_database can still rethrow
// the first error.
void DatabaseManager::rollback() noexcept {
    if (!connection_) {
        return;
    }
    if (sqlite3_get_autocommit(connection_->getHandle()) == 0) {
        connection_->tryExec("ROLLBACK");
    }
}
