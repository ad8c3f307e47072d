#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running copy of the program per order book: a lock file beside the database file
// ("kel.db.lock") held for the whole run. A lock left by a copy that no longer runs (killed,
// crashed) is recognised by its process id and taken over.
namespace kel {

struct BookLock {
    enum class State {
        Held,           // this copy holds the lock
        OpenElsewhere,  // another running copy holds it
        NotPossible,    // no lock file can be made (a read-only folder); the run goes on
    };
    State state = State::NotPossible;
    std::unique_ptr<QLockFile> file;
};

BookLock lock_book(const QString& db_path);

// The lock file's name for `db_path`.
QString book_lock_path(const QString& db_path);

}  // namespace kel
