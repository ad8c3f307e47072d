/*
 * Reads and writes the `settings` table through DatabaseManager, writing only values that differ
 * from the stored ones.
 */
#include "storage/sqlite/sqlite_settings_store.h"

#include "storage/sqlite/db_manager.h"

namespace kel::storage::sqlite {

std::optional<QString> SqliteSettingsStore::get(const QString& key,
                                                std::optional<QString> default_value) {
    return db_.get_setting(key, std::move(default_value));
}

// Returns how many settings were really written. They share one commit at the end, so a failure at
// the third of five rolls back the first two as well; with nothing changed there is no commit.
int SqliteSettingsStore::set(const Values& values) {
    int written = 0;
    try {
        for (const auto& [key, value] : values) {
            const std::optional<QString> stored = db_.get_setting(key);
            if (stored && *stored == value) {
                continue;
            }
            db_.execute(
                "INSERT OR REPLACE INTO settings (setting_key, setting_value, updated_at) "
                "VALUES (?, ?, CURRENT_TIMESTAMP)",
                key, value);
            ++written;
        }
        if (written > 0) {
            db_.commit();
        }
    } catch (...) {
        db_.rollback();
        throw;
    }
    return written;
}

BusinessDetails SqliteSettingsStore::business_details() {
    // A setting that is not stored reads as empty text.
    return BusinessDetails::from_settings(
        [this](const QString& key) { return get(key, QString()).value_or(QString()); });
}

}  // namespace kel::storage::sqlite
