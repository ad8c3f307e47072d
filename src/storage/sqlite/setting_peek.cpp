/*
 * Fetches one setting through a short-lived read-only connection, where a failure to open, prepare
 * or read ends in the same empty answer as an absent row.
 */
#include "storage/sqlite/setting_peek.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace kel::storage::sqlite {

std::optional<QString> peek_setting(const std::string& db_path, const std::string& key) noexcept {
    try {
        SQLite::Database db(db_path, SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT setting_value FROM settings WHERE setting_key = ?");
        query.bind(1, key);
        // A stored null counts as no value, not as empty text.
        if (query.executeStep() && !query.getColumn(0).isNull()) {
            return QString::fromStdString(query.getColumn(0).getString());
        }
    } catch (const std::exception&) {
        // Nothing to tell: the caller's default serves.
    }
    return std::nullopt;
}

}  // namespace kel::storage::sqlite
