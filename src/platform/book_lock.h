#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

// One running copy of the program per order book, whatever name the book is opened under.
//
// Two locks guard a book:
// - a lock file beside the book's real file ("kel.db.lock", named after the path with symbolic
//   links and "..") resolved), held for the whole run. It names its owner (host, process) so a
//   lock left by a crash can be recognised: one of this host whose process is gone is taken
//   over at once; one of another host is shown to the user, who may take it over.
// - a lock on a byte of the book file itself (an open-file-description lock, at an offset far
//   from the bytes SQLite locks), held on the open file for the whole run. It belongs to the
//   file, not to a name, so a second copy reaching the same file by any other path (a bind
//   mount, a path the lock file's name does not cover) is stopped as well.
// - from the moment a copy begins to close the book (its automatic backup, writing the log back)
//   to its end, a lock on the byte beside that one: a second start can tell a copy that is
//   closing, which it waits for, from one that runs, which it leaves alone. Like the others it
//   goes with the process, however that ends.
// A book with more than one hard link is refused outright: each name would get a lock file of
// its own, and SQLite keeps its write-ahead log under the name it was given, so two copies
// on two names would write one file through two logs.
namespace kel {

// What is known of a lock's owner from its lock file.
struct LockOwner {
    qint64 pid = 0;
    QString host;
    QString app;
    QDateTime since;  // the lock file's last change
};

class BookLock {
  public:
    enum class State {
        Held,           // this copy holds the lock
        OpenElsewhere,  // another running copy (of this host) holds it
        ForeignKept,    // a copy of another host holds it and the user kept it
        NotPossible,    // no lock file can be made; the run goes on
    };

    BookLock() = default;
    ~BookLock();
    BookLock(BookLock&& other) noexcept;
    BookLock& operator=(BookLock&& other) noexcept;
    BookLock(const BookLock&) = delete;
    BookLock& operator=(const BookLock&) = delete;

    State state = State::NotPossible;
    std::unique_ptr<QLockFile> file;
    LockOwner owner;  // the other owner for OpenElsewhere and ForeignKept
    bool taken_over = false;

    // What holding the book file itself gave.
    enum class FileHold {
        Held,
        OpenElsewhere,  // another process holds the file's own lock
        HardLinked,     // the file has more than one name; `links` says how many
        NotAFile,       // not a regular file
        Failed,         // the file cannot be opened (see `error`)
    };
    // Opens the book file (kept open for the run; nothing is written) and takes its own lock.
    FileHold hold_file(const QString& book_path);
    // Marks the held book file as being closed by this copy, until the lock is let go; false
    // when the file is not held or the mark cannot be set.
    bool mark_closing();
    unsigned long links = 0;
    QString error;

  private:
    int book_fd_ = -1;
};

// Takes the lock of the book at `book_path` (its real path, see resolve_book). When the lock
// file names another host, `take_over` is asked with its owner; true removes that lock and
// takes it. Without `take_over` such a lock is kept.
BookLock lock_book(const QString& book_path,
                   const std::function<bool(const LockOwner&)>& take_over = {});

// What the copy holding the book file at `book_path` is doing, as another process sees it.
enum class HolderPhase {
    None,     // no copy holds the file (or it cannot be read)
    Running,  // a copy holds it and runs
    Closing,  // a copy holds it and is closing the book
};
HolderPhase holder_phase(const QString& book_path);

// The lock file's name for `book_path`.
QString book_lock_path(const QString& book_path);

// The book named on start-up as it lies on disk.
struct BookPath {
    enum class Kind {
        New,            // no file yet; its folder exists
        File,           // a regular file
        FolderMissing,  // the folder it would lie in does not exist
        NotAFile,       // a directory, a device, or a symbolic link that leads nowhere
    };
    Kind kind = Kind::New;
    QString real_path;  // symbolic links and ".." resolved (the given path when unresolvable)
    QString folder;     // the folder of `real_path`
};
BookPath resolve_book(const QString& given_path);

}  // namespace kel
