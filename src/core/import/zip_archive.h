#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <stdexcept>

// The members of a zip archive held in memory, read through its central directory: stored or
// deflated members, read whole or piece by piece. Nothing is believed blindly: a member is read
// only up to the size the directory declares (and at most a set limit), so a small archive that
// inflates to gigabytes (a "zip bomb") is stopped before it fills the memory.
namespace kel::import {

// The archive or one of its members cannot be read.
class DamagedArchive : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// A member is bigger than the limit.
class OversizedMember : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ZipArchive {
  public:
    // The most a member may inflate to.
    static constexpr qint64 kMaxMemberBytes = 1024LL * 1024 * 1024;

    // Reads the central directory of `data` (which must outlive the archive); throws
    // DamagedArchive when there is none.
    explicit ZipArchive(const QByteArray& data);

    // Whether the archive has a member of this name (names compare exactly, else ignoring
    // case).
    bool contains(const QString& name) const;

    struct Entry {
        qint64 local = 0;
        qint64 packed = 0;
        qint64 size = 0;
        quint32 crc = 0;
        int method = 0;
        bool encrypted = false;
    };

    // One member read piece by piece.
    class Reader {
      public:
        Reader(const QByteArray& data, const Entry& entry);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // The next piece of the member; empty once it is all read. Throws DamagedArchive.
        QByteArray next();
        bool at_end() const { return done_; }
        // The member's size as declared, and how much of it has been read.
        qint64 size() const { return size_; }
        qint64 read() const { return out_; }

      private:
        // Counts a piece read into the check sum; at the end compares it with the directory's.
        void check(const QByteArray& piece);
        struct Stream;
        std::unique_ptr<Stream> stream_;
        const char* in_ = nullptr;
        qint64 packed_ = 0;
        qint64 size_ = 0;
        qint64 out_ = 0;
        quint32 expected_crc_ = 0;
        unsigned long crc_ = 0;
        bool stored_ = false;
        bool done_ = false;
    };

    // A member to read piece by piece; throws DamagedArchive when there is none, and
    // OversizedMember when it declares more than `limit` bytes.
    std::unique_ptr<Reader> open(const QString& name, qint64 limit = kMaxMemberBytes) const;
    // A whole member.
    QByteArray read(const QString& name, qint64 limit = kMaxMemberBytes) const;

  private:
    const Entry* find(const QString& name) const;

    const QByteArray& data_;
    QHash<QString, Entry> entries_;
    QHash<QString, QString> folded_;  // lower-case name -> name
};

}  // namespace kel::import
