#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "core/business_details.h"

namespace kel::storage {

// The program's settings kept in the book (language, currency, backup on exit, the seller's
// details), one text per key; used on the window's thread.
class SettingsStore {
  public:
    using Values = QList<std::pair<QString, QString>>;

    virtual ~SettingsStore() = default;

    // The stored value of a setting: `default_value` when the key has no row, nothing when the
    // stored value is null. Never throws: a failure is logged and gives the default.
    virtual std::optional<QString> get(const QString& key,
                                       std::optional<QString> default_value = std::nullopt) = 0;
    // Stores the values whose stored value differs, all in one transaction, and commits; a
    // value already stored is not written again (a write waits for the write lock, which
    // another program may hold for a long time). Returns the number written. A failure rolls
    // the transaction back and is passed on.
    virtual int set(const Values& values) = 0;
    int set(const QString& key, const QString& value) { return set(Values{{key, value}}); }
    // The seller's block of an order confirmation; a missing or null field reads as empty.
    virtual BusinessDetails business_details() = 0;
};

}  // namespace kel::storage
