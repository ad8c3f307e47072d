#include "storage/book_failures.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "storage/postgres/pg_connection.h"

namespace kel::storage {

bool is_busy(const std::exception& failure) {
    // The server book: a row or table another desk held longer than the wait allows, or two
    // desks waiting for each other (the server ends one of them).
    if (const auto* server_failure = dynamic_cast<const kel::pg::Error*>(&failure)) {
        return server_failure->sqlstate() == "55P03" || server_failure->sqlstate() == "40P01";
    }
    const auto* sqlite_failure = dynamic_cast<const SQLite::Exception*>(&failure);
    if (sqlite_failure == nullptr) {
        return false;
    }
    const int primary = sqlite_failure->getErrorCode() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kel::storage
