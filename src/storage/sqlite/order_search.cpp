#include "storage/sqlite/order_search.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>
#include <cstdint>
#include <utility>

namespace kel::order_search {
namespace {

// The setting that holds the key of the newest order still to be indexed; no row once every
// order is in the index.
const char* const kPendingKey = "order_search_pending";

const char* const kCreateTable =
    "CREATE VIRTUAL TABLE order_search USING fts5(order_number, tokenize = 'trigram')";

const std::array<std::pair<const char*, const char*>, 3> kTriggers = {{
    {"order_search_insert",
     "CREATE TRIGGER order_search_insert AFTER INSERT ON orders BEGIN "
     "INSERT INTO order_search (rowid, order_number) VALUES (new.order_id, new.order_number); "
     "END"},
    {"order_search_delete",
     "CREATE TRIGGER order_search_delete AFTER DELETE ON orders BEGIN "
     "DELETE FROM order_search WHERE rowid = old.order_id; END"},
    {"order_search_update",
     "CREATE TRIGGER order_search_update AFTER UPDATE OF order_id, order_number ON orders BEGIN "
     "DELETE FROM order_search WHERE rowid = old.order_id; "
     "INSERT INTO order_search (rowid, order_number) VALUES (new.order_id, new.order_number); "
     "END"},
}};

bool has_table(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE name = 'order_search'");
    return query.executeStep();
}

}  // namespace

void create(SQLite::Database& db) {
    if (has_table(db)) {
        return;
    }
    db.exec(kCreateTable);
    for (const auto& [name, sql] : kTriggers) {
        db.exec(sql);
    }
    // Orders stored from now on reach the index through the triggers; the older ones, up to
    // the newest key of today, are filled in by `fill_step`.
    db.exec(
        "INSERT INTO settings (setting_key, setting_value) SELECT 'order_search_pending', "
        "MAX(order_id) FROM orders HAVING MAX(order_id) IS NOT NULL");
}

bool drop(SQLite::Database& db) {
    if (!has_table(db)) {
        return false;
    }
    for (const auto& [name, sql] : kTriggers) {
        db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    }
    db.exec("DROP TABLE order_search");
    SQLite::Statement pending(db, "DELETE FROM settings WHERE setting_key = ?");
    pending.bind(1, kPendingKey);
    pending.exec();
    return true;
}

void ensure(SQLite::Database& db) {
    if (has_table(db)) {
        return;
    }
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    create(db);
    transaction.commit();
}

bool fill_step(SQLite::Database& db, int rows) {
    if (ready(db)) {
        return true;
    }
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement pending(db,
                              "SELECT CAST(setting_value AS INTEGER) FROM settings "
                              "WHERE setting_key = ?");
    pending.bind(1, kPendingKey);
    if (!pending.executeStep()) {
        return true;
    }
    const long long newest = pending.getColumn(0).getInt64();
    pending.reset();
    const long long oldest = newest - rows;
    // An order of the range changed since the index was made is in it already (through a
    // trigger): the range is written afresh.
    SQLite::Statement forget(db, "DELETE FROM order_search WHERE rowid > ? AND rowid <= ?");
    forget.bind(1, static_cast<int64_t>(oldest));
    forget.bind(2, static_cast<int64_t>(newest));
    forget.exec();
    // Newest first: the orders a clerk searches for most are indexed first.
    SQLite::Statement fill(db,
                           "INSERT INTO order_search (rowid, order_number) SELECT order_id, "
                           "order_number FROM orders WHERE order_id > ? AND order_id <= ?");
    fill.bind(1, static_cast<int64_t>(oldest));
    fill.bind(2, static_cast<int64_t>(newest));
    fill.exec();
    const bool done = oldest <= 0;
    if (done) {
        SQLite::Statement clear(db, "DELETE FROM settings WHERE setting_key = ?");
        clear.bind(1, kPendingKey);
        clear.exec();
    } else {
        SQLite::Statement next(db, "UPDATE settings SET setting_value = ? WHERE setting_key = ?");
        next.bind(1, std::to_string(oldest));
        next.bind(2, kPendingKey);
        next.exec();
    }
    transaction.commit();
    return done;
}

bool ready(SQLite::Database& db) {
    if (!has_table(db)) {
        return false;
    }
    SQLite::Statement pending(db, "SELECT 1 FROM settings WHERE setting_key = ?");
    pending.bind(1, kPendingKey);
    return !pending.executeStep();
}

bool is_own_trigger(const std::string& name, const std::string& sql) {
    for (const auto& [own_name, own_sql] : kTriggers) {
        if (name == own_name && sql == own_sql) {
            return true;
        }
    }
    return false;
}

}  // namespace kel::order_search
