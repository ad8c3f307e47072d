#pragma once

#include "storage/settings_store.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The settings of the server book (the `settings` table), on the window's connection.
class PgSettingsStore : public SettingsStore {
  public:
    explicit PgSettingsStore(kel::pg::Connection& connection) : connection_(connection) {}

    std::optional<QString> get(const QString& key,
                               std::optional<QString> default_value = std::nullopt) override;
    using SettingsStore::set;
    int set(const Values& values) override;
    BusinessDetails business_details() override;

  private:
    kel::pg::Connection& connection_;
};

}  // namespace kel::storage::postgres
