#pragma once

#include "storage/settings_store.h"

class DatabaseManager;

namespace kel::storage::sqlite {

// The settings of the file book (the `settings` table), on the window's connection.
class SqliteSettingsStore : public SettingsStore {
  public:
    explicit SqliteSettingsStore(DatabaseManager& db) : db_(db) {}

    std::optional<QString> get(const QString& key,
                               std::optional<QString> default_value = std::nullopt) override;
    using SettingsStore::set;
    int set(const Values& values) override;
    BusinessDetails business_details() override;

  private:
    DatabaseManager& db_;
};

}  // namespace kel::storage::sqlite
