#include "platform/book_lock.h"

namespace kel {

QString book_lock_path(const QString& db_path) {
    return db_path + QStringLiteral(".lock");
}

BookLock lock_book(const QString& db_path) {
    BookLock result;
    result.file = std::make_unique<QLockFile>(book_lock_path(db_path));
    // A copy may run for days: only a dead owner makes a lock stale, never its age.
    result.file->setStaleLockTime(0);
    bool taken = result.file->tryLock(0);
    if (!taken && result.file->error() == QLockFile::LockFailedError) {
        // A lock file without a readable owner (left half-written by a copy that stopped
        // while taking it, on a full disk for instance) belongs to no running copy.
        qint64 pid = 0;
        QString host;
        QString app;
        if (!result.file->getLockInfo(&pid, &host, &app)) {
            result.file->removeStaleLockFile();
            taken = result.file->tryLock(0);
        }
    }
    if (taken) {
        result.state = BookLock::State::Held;
    } else if (result.file->error() == QLockFile::LockFailedError) {
        result.state = BookLock::State::OpenElsewhere;
        result.file.reset();
    } else {
        result.state = BookLock::State::NotPossible;
        result.file.reset();
    }
    return result;
}

}  // namespace kel
