/*
 * Tells lock contention in SQLite apart from other failures.
 */
#include "storage/book_failures.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace kel::storage {

bool is_busy(const std::exception& failure) {
    const auto* sqlite_failure = dynamic_cast<const SQLite::Exception*>(&failure);
    if (sqlite_failure == nullptr) {
        return false;
    }
    // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // SQLITE_BUSY.
    const int primary = sqlite_failure->getErrorCode() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kel::storage
