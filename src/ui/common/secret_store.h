#pragma once

#include <QString>
#include <memory>
#include <optional>

// Where a remembered server password is kept: the desktop's secret store, never the settings
// or the log. Behind this small interface so tests use a store in memory.
namespace kel::ui {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The secret kept under `name`; nothing when none is kept or the store cannot be reached.
    virtual std::optional<QString> read(const QString& name) = 0;
    // Keeps `secret` under `name`; false with `error` set when the store refuses or is absent.
    virtual bool write(const QString& name, const QString& secret, QString* error) = 0;
    // Forgets the secret under `name` (nothing when there is none).
    virtual void remove(const QString& name) = 0;
};

// The store in use: the desktop's keychain (QtKeychain), unless a test put another in place.
SecretStore& secret_store();
// Puts `store` in place of the desktop's keychain; nullptr puts the keychain back.
void use_secret_store(std::unique_ptr<SecretStore> store);

// Keeps a typed password under `name`. Without a secret store (none runs, or it refuses) this
// fails softly: one warning line in the log, false, and the password is asked next time.
bool keep_password(const QString& name, const QString& password);

// The name a server book's password is kept under: its address without the password.
QString password_name(const std::string& book_key);

}  // namespace kel::ui
