/*
 * Reads and writes the settings table, one row for each key. Reading logs an error and falls back
 * to the caller's default, while writing lets the error out. Business details are put together
 * from single reads through `get`.
 */
#include "storage/postgres/pg_settings_store.h"

#include "platform/logging.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"

namespace kel::storage::postgres {
namespace {
Q_LOGGING_CATEGORY(lcServerSettings, "database.db_manager")

const char* const kReadSetting = "SELECT setting_value FROM settings WHERE setting_key = $1";
}  // namespace

std::optional<QString> PgSettingsStore::get(const QString& key,
                                            std::optional<QString> default_value) {
    try {
        const kel::pg::Result row = connection_.query(kReadSetting, key);
        // No row gives the default, but a row holding null gives no value, even when a default was
        // passed.
        if (row.rows() == 0) {
            return default_value;
        }
        if (row.is_null(0, 0)) {
            return std::nullopt;
        }
        return row.qtext(0, 0);
    } catch (const std::exception& e) {
        kel::log::error(
            lcServerSettings,
            QStringLiteral("Error getting setting %1: %2").arg(key, QString::fromUtf8(e.what())));
        return default_value;
    }
}

int PgSettingsStore::set(const Values& values) {
    // One transaction covers the whole set, and the result counts only the values written: of
    // three with one already stored, 2.
    return kel::pg::in_transaction(connection_, [&] {
        int written = 0;
        for (const auto& [key, value] : values) {
            // Compared inside the transaction that writes: a value already stored is left
            // alone; a null stored value is not the same as any text.
            const kel::pg::Result stored = connection_.query(kReadSetting, key);
            if (stored.rows() > 0 && !stored.is_null(0, 0) && stored.qtext(0, 0) == value) {
                continue;
            }
            // The upsert covers both a new key and one whose stored value differs.
            connection_.query(
                "INSERT INTO settings (setting_key, setting_value, updated_at) "
                "VALUES ($1, $2, now()) ON CONFLICT (setting_key) DO UPDATE "
                "SET setting_value = EXCLUDED.setting_value, updated_at = EXCLUDED.updated_at",
                key, value);
            ++written;
        }
        return written;
    });
}

BusinessDetails PgSettingsStore::business_details() {
    // An absent key, a null value and a failed read all become an empty string here.
    return BusinessDetails::from_settings(
        [this](const QString& key) { return get(key, QString()).value_or(QString()); });
}

std::unique_ptr<SettingsStore> make_settings_store(kel::pg::Connection& connection) {
    return std::make_unique<PgSettingsStore>(connection);
}

}  // namespace kel::storage::postgres
