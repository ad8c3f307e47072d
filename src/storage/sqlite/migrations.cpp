#include "storage/sqlite/migrations.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/job_control.h"
#include "platform/logging.h"

namespace kel::migrations {
namespace {
Q_LOGGING_CATEGORY(lcMigrations, "database.migrations")

constexpr int kBusyTimeoutMs = 2000;
// Statements run between two looks at a cancel while the steps run.
constexpr int kInstructionsPerLook = 100000;

// ---------------------------------------------------------------------------------------------
// Version 1: the tables, with the columns added to the first release, and their indexes.

const char* const kTables[] = {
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

// Columns added to the first release's tables before the book recorded its version: a book
// of version 0 may lack any of them (a new book has them from its CREATE statement). SQLite
// adds a column only with a constant default, so the date of an order's last activity comes
// without one and is filled from the order's own dates.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* declaration;
    const char* fill;  // the value of the rows already there; nullptr: the default
};
const AddedColumn kAddedColumns[] = {
    {"order_items", "delivered_qty", "REAL DEFAULT 0.0", nullptr},
    {"orders", "fulfillment_percent", "REAL DEFAULT 0.0", nullptr},
    {"orders", "last_activity", "DATE", "COALESCE(DATE(updated_at), created_date)"},
    {"orders", "closed_at", "TIMESTAMP", nullptr},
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

// The column is there already: the one failure of adding a column that is expected.
bool is_duplicate_column(const SQLite::Exception& e) {
    return e.getErrorCode() == SQLITE_ERROR &&
           std::string_view(e.what()).starts_with("duplicate column name");
}

// Makes the tables of an empty file, or gives a version-0 book the columns it lacks; the
// indexes in both.
void first_version(SQLite::Database& db) {
    for (const char* sql : kTables) {
        db.exec(sql);
    }
    for (const AddedColumn& added : kAddedColumns) {
        try {
            db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                    " " + added.declaration);
        } catch (const SQLite::Exception& e) {
            if (!is_duplicate_column(e)) {
                throw;
            }
            continue;
        }
        if (added.fill != nullptr) {
            db.exec(std::string("UPDATE ") + added.table + " SET " + added.column + " = " +
                    added.fill);
        }
    }
    for (const char* sql : kIndexes) {
        db.exec(sql);
    }
}

// The orders list sorted by a column shows its first screenful at once only when an index
// walks that column in the list's order: the column, then the newest first among equal values
// (then the highest key, which the index gives for free when walked backwards). SQLite walks an
// index one way or the other, so a column whose values repeat over many orders (status,
// currency, fulfilment, an order without an expected delivery date) has one index for each
// direction; a total seldom repeats and needs the one. The customer's orders are walked the same
// way, one customer after another in the order of their names.
const char* const kSortIndexes[] = {
    "DROP INDEX IF EXISTS idx_orders_customer",
    "CREATE INDEX IF NOT EXISTS idx_orders_customer_created ON orders(customer_id, created_date)",
    "DROP INDEX IF EXISTS idx_orders_status",
    "CREATE INDEX IF NOT EXISTS idx_orders_status_created ON orders(status, created_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_status_created_desc "
    "ON orders(status, created_date DESC)",
    "CREATE INDEX IF NOT EXISTS idx_orders_currency_created "
    "ON orders(COALESCE(NULLIF(currency, ''), 'RSD'), created_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_currency_created_desc "
    "ON orders(COALESCE(NULLIF(currency, ''), 'RSD'), created_date DESC)",
    "CREATE INDEX IF NOT EXISTS idx_orders_fulfillment_created "
    "ON orders(fulfillment_percent, created_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_fulfillment_created_desc "
    "ON orders(fulfillment_percent, created_date DESC)",
    "CREATE INDEX IF NOT EXISTS idx_orders_eta_created ON orders(eta_date, created_date)",
    "CREATE INDEX IF NOT EXISTS idx_orders_eta_created_desc ON orders(eta_date, created_date DESC)",
    "CREATE INDEX IF NOT EXISTS idx_orders_total_created ON orders(total, created_date)",
};

void sort_indexes(SQLite::Database& db) {
    for (const char* sql : kSortIndexes) {
        db.exec(sql);
    }
}

// Version 3: each order, line and customer carries the number of its saved version, so that a
// save can tell whether the row is still the one its form was filled from; orders, customers
// and status changes name who last changed them (on a server book, the desk's login; a file
// book leaves it empty). Every row already there is version 1.
const char* const kRowVersions[] = {
    "ALTER TABLE orders ADD COLUMN row_version INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE orders ADD COLUMN changed_by TEXT",
    "ALTER TABLE order_items ADD COLUMN row_version INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE customers ADD COLUMN row_version INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE customers ADD COLUMN changed_by TEXT",
    "ALTER TABLE order_status_history ADD COLUMN changed_by TEXT",
};

// Runs the statements of a step that adds columns: a book that never recorded its version may
// have the columns already.
void add_columns(SQLite::Database& db, const char* const* first, const char* const* last) {
    for (; first != last; ++first) {
        try {
            db.exec(*first);
        } catch (const SQLite::Exception& e) {
            if (!is_duplicate_column(e)) {
                throw;
            }
        }
    }
}

void row_versions(SQLite::Database& db) {
    add_columns(db, std::begin(kRowVersions), std::end(kRowVersions));
}

// Version 4: the catalogue of products a line can be filled from, the customers' tax numbers
// and payment terms, and each order's payment terms and the customer's own reference. A line
// keeps its own copy of the product's name, unit, price and tax; `product_id` only tells which
// product it came from, so that a product on orders is archived, never deleted. A product's
// code is unique when it has one. The new columns of the rows already there stay empty.
const char* const kProductsAndTerms[] = {
    R"(CREATE TABLE IF NOT EXISTS products (
    product_id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT,
    name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'kom',
    price REAL NOT NULL DEFAULT 0.0,
    currency TEXT NOT NULL DEFAULT 'EUR',
    tax_percent REAL NOT NULL DEFAULT 0.0,
    archived INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    row_version INTEGER NOT NULL DEFAULT 1,
    changed_by TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_products_code ON products(code) WHERE code IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_products_name ON products(name)",
    "ALTER TABLE customers ADD COLUMN tax_number TEXT",
    "ALTER TABLE customers ADD COLUMN payment_terms_days INTEGER",
    "ALTER TABLE orders ADD COLUMN payment_terms_days INTEGER",
    "ALTER TABLE orders ADD COLUMN customer_reference TEXT",
    "ALTER TABLE order_items ADD COLUMN product_id INTEGER REFERENCES products (product_id)",
    "CREATE INDEX IF NOT EXISTS idx_order_items_product ON order_items(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_customers_tax_number ON customers(tax_number)",
};

void products_and_terms(SQLite::Database& db) {
    add_columns(db, std::begin(kProductsAndTerms), std::end(kProductsAndTerms));
}

// ---------------------------------------------------------------------------------------------

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

// The steps in order; guarded by lock().
std::vector<Step>& steps() {
    static std::vector<Step> list = {
        {"order book tables with the later columns, and their indexes", first_version},
        {"indexes for sorting the orders list by each column", sort_indexes},
        {"a version and the last changer on each order, line and customer", row_versions},
        {"products, customers' tax numbers and payment terms", products_and_terms},
    };
    return list;
}
constexpr std::size_t kOwnSteps = 4;

// Shapes read so far, by version; guarded by lock().
std::map<int, Shape>& shapes() {
    static std::map<int, Shape> cache;
    return cache;
}

int interrupt_when_cancelled(void* control) {
    return kel::is_cancelled(static_cast<const kel::JobControl*>(control)) ? 1 : 0;
}

Shape read_shape(SQLite::Database& db) {
    Shape result;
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
}

}  // namespace

NewerBook::NewerBook(int version_)
    : std::runtime_error("the order book has schema version " + std::to_string(version_) +
                         "; this program knows versions up to " +
                         std::to_string(current_version())),
      version(version_) {}

int current_version() {
    const std::lock_guard guard(lock());
    return static_cast<int>(steps().size());
}

int version_of(SQLite::Database& db) {
    return db.execAndGet("PRAGMA user_version").getInt();
}

int upgrade(SQLite::Database& db, kel::JobControl* control) {
    std::vector<Step> list;
    {
        const std::lock_guard guard(lock());
        list = steps();
    }
    const int current = static_cast<int>(list.size());
    int from = version_of(db);
    if (from == current) {
        return from;
    }
    if (from > current || from < 0) {
        throw NewerBook(from);
    }
    const bool own = sqlite3_get_autocommit(db.getHandle()) != 0;
    db.exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT schema_upgrade");
    if (control != nullptr) {
        sqlite3_progress_handler(db.getHandle(), kInstructionsPerLook, interrupt_when_cancelled,
                                 control);
    }
    bool made = false;
    try {
        // Read again under the write lock: the book may have changed since.
        from = version_of(db);
        if (from > current || from < 0) {
            throw NewerBook(from);
        }
        // An empty file is made, not brought up to date.
        made = from == 0 && db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() == 0;
        for (int version = from + 1; version <= current; ++version) {
            list[static_cast<std::size_t>(version - 1)].apply(db);
        }
        if (from != current) {
            db.exec("PRAGMA user_version = " + std::to_string(current));
        }
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
        db.exec(own ? "COMMIT" : "RELEASE schema_upgrade");
    } catch (...) {
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
        if (own) {
            db.tryExec("ROLLBACK");
        } else {
            db.tryExec("ROLLBACK TO schema_upgrade");
            db.tryExec("RELEASE schema_upgrade");
        }
        kel::stop_if_cancelled(control);
        throw;
    }
    if (from != current && !made) {
        kel::log::info(lcMigrations, QStringLiteral("The order book was brought from schema "
                                                    "version %1 to version %2")
                                         .arg(from)
                                         .arg(current));
    }
    return from;
}

int upgrade_file(const std::string& path, kel::JobControl* control) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    return upgrade(db, control);
}

Shape shape(int version) {
    const std::lock_guard guard(lock());
    const std::vector<Step>& list = steps();
    if (version < 0 || version > static_cast<int>(list.size())) {
        throw std::out_of_range("no schema version " + std::to_string(version));
    }
    auto& cache = shapes();
    if (const auto known = cache.find(version); known != cache.end()) {
        return known->second;
    }
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    for (int step = 1; step <= std::max(version, 1); ++step) {
        list[static_cast<std::size_t>(step - 1)].apply(db);
    }
    Shape result = read_shape(db);
    if (version == 0) {
        for (const AddedColumn& added : kAddedColumns) {
            for (auto& [table, columns] : result) {
                if (table == added.table) {
                    std::erase(columns, std::string(added.column));
                }
            }
        }
    }
    cache[version] = result;
    return result;
}

void append_step_for_tests(Step step) {
    const std::lock_guard guard(lock());
    steps().push_back(std::move(step));
    shapes().clear();
}

void drop_steps_for_tests() {
    const std::lock_guard guard(lock());
    steps().resize(kOwnSteps);
    shapes().clear();
}

}  // namespace kel::migrations
