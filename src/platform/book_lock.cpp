#include "platform/book_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kel {
namespace {

// The byte of the book file whose lock marks the running copy: far beyond any real file and
// the bytes from 2^30 that SQLite locks, so neither SQLite nor its probes ever meet it.
constexpr off_t kOwnerByte = off_t{1} << 62;
// The byte beside it, locked by a copy from the moment it begins to close the book.
constexpr off_t kClosingByte = kOwnerByte + 1;

// Whether another open file holds a write lock on `byte` of the file open as `fd`.
bool byte_is_locked(int fd, off_t byte) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = byte;
    probe.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

BookLock::~BookLock() {
    // The lock file goes first and the file's own locks (running and closing) after it: a
    // start waiting for this copy never finds the lock file held without the closing mark.
    file.reset();
    if (book_fd_ >= 0) {
        ::close(book_fd_);
    }
}

BookLock::BookLock(BookLock&& other) noexcept
    : state(other.state),
      file(std::move(other.file)),
      owner(std::move(other.owner)),
      taken_over(other.taken_over),
      links(other.links),
      error(std::move(other.error)),
      book_fd_(std::exchange(other.book_fd_, -1)) {}

BookLock& BookLock::operator=(BookLock&& other) noexcept {
    if (this != &other) {
        file = std::move(other.file);
        if (book_fd_ >= 0) {
            ::close(book_fd_);
        }
        state = other.state;
        owner = std::move(other.owner);
        taken_over = other.taken_over;
        links = other.links;
        error = std::move(other.error);
        book_fd_ = std::exchange(other.book_fd_, -1);
    }
    return *this;
}

BookLock::FileHold BookLock::hold_file(const QString& book_path) {
    const QByteArray name = QFile::encodeName(book_path);
    // Opened for writing (nothing is written) so the lock can be a write lock, taken in one
    // step; start-up has refused a book it may not write before it comes here.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return FileHold::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileHold::NotAFile;
    }
    links = static_cast<unsigned long>(info.st_nlink);
    if (info.st_nlink > 1) {
        ::close(fd);
        return FileHold::HardLinked;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kOwnerByte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EAGAIN || why == EACCES) {
            return FileHold::OpenElsewhere;
        }
        error = QString::fromLocal8Bit(std::strerror(why));
        return FileHold::Failed;
    }
    if (book_fd_ >= 0) {
        ::close(book_fd_);
    }
    book_fd_ = fd;
    return FileHold::Held;
}

bool BookLock::mark_closing() {
    if (book_fd_ < 0) {
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kClosingByte;
    lock.l_len = 1;
    return ::fcntl(book_fd_, F_OFD_SETLK, &lock) == 0;
}

HolderPhase holder_phase(const QString& book_path) {
    const int fd = ::open(QFile::encodeName(book_path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return HolderPhase::None;
    }
    HolderPhase phase = HolderPhase::None;
    if (byte_is_locked(fd, kClosingByte)) {
        phase = HolderPhase::Closing;
    } else if (byte_is_locked(fd, kOwnerByte)) {
        phase = HolderPhase::Running;
    }
    ::close(fd);
    return phase;
}

QString book_lock_path(const QString& book_path) {
    return book_path + QStringLiteral(".lock");
}

BookLock lock_book(const QString& book_path,
                   const std::function<bool(const LockOwner&)>& take_over) {
    BookLock result;
    result.file = std::make_unique<QLockFile>(book_lock_path(book_path));
    // A copy may run for days: only a dead owner makes a lock stale, never its age.
    result.file->setStaleLockTime(0);
    bool taken = result.file->tryLock(0);
    if (!taken && result.file->error() == QLockFile::LockFailedError) {
        LockOwner& owner = result.owner;
        if (!result.file->getLockInfo(&owner.pid, &owner.host, &owner.app)) {
            // A lock file without a readable owner (left half-written by a copy that stopped
            // while taking it, on a full disk for instance) belongs to no running copy.
            result.file->removeStaleLockFile();
            taken = result.file->tryLock(0);
        } else {
            owner.since = QFileInfo(book_lock_path(book_path)).lastModified();
            // QLockFile itself takes over a lock of this host whose process is gone; a lock
            // of another host stays until someone who can see that host says it is dead.
            if (!owner.host.isEmpty() && owner.host != QSysInfo::machineHostName()) {
                if (!take_over || !take_over(owner)) {
                    result.state = BookLock::State::ForeignKept;
                    result.file.reset();
                    return result;
                }
                result.file->removeStaleLockFile();
                taken = result.file->tryLock(0);
                result.taken_over = taken;
            }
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

BookPath resolve_book(const QString& given_path) {
    BookPath out;
    const QFileInfo given(given_path);
    out.real_path = QDir::cleanPath(given.absoluteFilePath());
    out.folder = QFileInfo(out.real_path).path();
    if (given.exists()) {
        out.real_path = given.canonicalFilePath();
        out.folder = QFileInfo(out.real_path).path();
        out.kind = given.isFile() ? BookPath::Kind::File : BookPath::Kind::NotAFile;
        return out;
    }
    if (given.isSymLink()) {
        out.kind = BookPath::Kind::NotAFile;
        return out;
    }
    const QFileInfo folder(given.absolutePath());
    if (!folder.isDir()) {
        out.kind = BookPath::Kind::FolderMissing;
        out.folder = QDir::cleanPath(folder.absoluteFilePath());
        return out;
    }
    out.folder = folder.canonicalFilePath();
    out.real_path = QDir(out.folder).filePath(given.fileName());
    out.kind = BookPath::Kind::New;
    return out;
}

}  // namespace kel
