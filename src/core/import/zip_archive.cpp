/*
 * Reads members of a zip archive held in memory. The constructor walks the central directory once
 * and records where each member lies; open() looks a name up and hands out a Reader, whose next()
 * returns the content in pieces until an empty one marks the end, and read() joins those pieces.
 * Sizes and offsets in the archive are treated as claims: offsets are checked before use, the
 * output is held to the declared size, and the check sum is compared with the last piece. Failures
 * are thrown as DamagedArchive, or OversizedMember for a size above the caller's limit.
 */
#include "core/import/zip_archive.h"

#include <zlib.h>

#include <algorithm>

namespace kel::import {

namespace {

// The most content next() returns at a time, which bounds the memory one step takes.
constexpr qint64 kPiece = 256 * 1024;

// A little-endian number of `bytes` bytes at `at`, or throws when it lies past the end.
quint64 le(const QByteArray& data, qint64 at, int bytes) {
    // Subtracting from the size, not adding to `at`, avoids overflow for a huge offset. If the
    // data is shorter than the number, the right side is negative and every offset is refused.
    if (at < 0 || at > data.size() - bytes) {
        throw DamagedArchive("a zip record lies past the end of the file");
    }
    quint64 value = 0;
    // Goes from the last byte, the highest, to the first: 34 12 gives 0x12, then 0x1234. The cast
    // to unsigned char keeps bytes from 0x80 up from being extended with sign bits.
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

// An offset into the file read from a record: one that lies past the end is damage, and is
// refused before any arithmetic on it can overflow.
qint64 offset_in(const QByteArray& data, quint64 value) {
    // An offset equal to the size still passes here; the le() that follows refuses it.
    if (value > static_cast<quint64>(data.size())) {
        throw DamagedArchive("a zip record lies past the end of the file");
    }
    return static_cast<qint64>(value);
}

}  // namespace

// Only the directory is read here. Local headers and packed data are looked at when a member is
// opened, so a damaged member does not spoil the others.
ZipArchive::ZipArchive(const QByteArray& data) : data_(data) {
    // The end-of-central-directory record, searched from the end (it may be followed by a
    // comment of up to 64 KB).
    constexpr qint64 kEndSize = 22;
    qint64 end = data.size() - kEndSize;
    const qint64 lowest = std::max<qint64>(0, end - 0xFFFF);
    while (end >= lowest && le(data, end, 4) != 0x06054b50) {
        --end;
    }
    // Also the way out for data shorter than the record, where `end` starts out negative.
    if (end < lowest) {
        throw DamagedArchive("the zip archive has no central directory");
    }
    quint64 count = le(data, end + 10, 2);
    qint64 at = static_cast<qint64>(le(data, end + 16, 4));
    // A zip64 archive keeps the true figures in a record of its own, found through a locator
    // just before.
    if ((count == 0xFFFF || at == 0xFFFFFFFF) && end >= 20 && le(data, end - 20, 4) == 0x07064b50) {
        const qint64 record = offset_in(data, le(data, end - 20 + 8, 8));
        if (le(data, record, 4) != 0x06064b50) {
            throw DamagedArchive("the zip64 directory record is missing");
        }
        count = le(data, record + 32, 8);
        at = offset_in(data, le(data, record + 48, 8));
    }
    // A false count cannot run on for long: each turn moves `at` forward by at least 46 bytes, and
    // le() throws once it passes the end.
    for (quint64 i = 0; i < count; ++i) {
        if (le(data, at, 4) != 0x02014b50) {
            throw DamagedArchive("a central directory entry is damaged");
        }
        Entry entry;
        // Bit 0 of the flags marks encryption. It is only noted here, and Reader refuses the
        // member if it is opened.
        entry.encrypted = (le(data, at + 8, 2) & 1) != 0;
        entry.method = static_cast<int>(le(data, at + 10, 2));
        entry.crc = static_cast<quint32>(le(data, at + 16, 4));
        entry.packed = static_cast<qint64>(le(data, at + 20, 4));
        entry.size = static_cast<qint64>(le(data, at + 24, 4));
        const auto name_len = static_cast<qint64>(le(data, at + 28, 2));
        const auto extra_len = static_cast<qint64>(le(data, at + 30, 2));
        const auto comment_len = static_cast<qint64>(le(data, at + 32, 2));
        entry.local = static_cast<qint64>(le(data, at + 42, 4));
        // fromUtf8() reads memory directly, without the bounds check of le(), so the name's extent
        // is checked first.
        if (at + 46 + name_len > data.size()) {
            throw DamagedArchive("a member name lies past the end of the file");
        }
        const QString name = QString::fromUtf8(data.constData() + at + 46, name_len);
        // Sizes too large for the entry's fields are in its zip64 extra field, in this order.
        qint64 extra = at + 46 + name_len;
        const qint64 extra_end = extra + extra_len;
        // The extra area is a chain of blocks, each with a 2-byte id, a 2-byte length and its
        // data; unknown ids are stepped over.
        while (extra + 4 <= extra_end) {
            const auto id = le(data, extra, 2);
            const auto len = static_cast<qint64>(le(data, extra + 2, 2));
            if (id == 0x0001) {
                qint64 field = extra + 4;
                for (qint64* value : {&entry.size, &entry.packed, &entry.local}) {
                    // Only fields filled with 0xFFFFFFFF have a wide value in the block. If packed
                    // is the only such field, the first 8 bytes belong to it, so `field` moves on
                    // only when a value was taken.
                    if (*value == 0xFFFFFFFF && field + 8 <= extra + 4 + len) {
                        const quint64 wide = le(data, field, 8);
                        // Sizes are only claims, checked as the member is read; an offset
                        // must lie in the file.
                        *value = value == &entry.local ? offset_in(data, wide)
                                                       : static_cast<qint64>(wide);
                        field += 8;
                    }
                }
            }
            extra += 4 + len;
        }
        // A wide size with its top bit set turns negative in the cast and is refused here.
        if (entry.size < 0 || entry.packed < 0 || entry.local < 0) {
            throw DamagedArchive("a member's sizes are damaged");
        }
        entries_.insert(name, entry);
        // Leads from the lower-case name to the real one, for the second lookup in find().
        folded_.insert(name.toLower(), name);
        at += 46 + name_len + extra_len + comment_len;
    }
}

// The exact name is tried first, then one differing only in case, so "xl/SharedStrings.xml" finds
// "xl/sharedStrings.xml". The pointer leads into entries_ and is valid only as long as the
// archive.
const ZipArchive::Entry* ZipArchive::find(const QString& name) const {
    auto it = entries_.constFind(name);
    if (it == entries_.constEnd()) {
        const auto folded = folded_.constFind(name.toLower());
        if (folded == folded_.constEnd()) {
            return nullptr;
        }
        it = entries_.constFind(*folded);
    }
    return &*it;
}

bool ZipArchive::contains(const QString& name) const {
    return find(name) != nullptr;
}

// The limit is compared with the declared size. That is enough, because Reader throws as soon as a
// member yields more than it declares. The Reader points into the archive's bytes, which must
// outlive it.
std::unique_ptr<ZipArchive::Reader> ZipArchive::open(const QString& name, qint64 limit) const {
    const Entry* entry = find(name);
    if (entry == nullptr) {
        throw DamagedArchive("the archive has no member " + name.toStdString());
    }
    if (entry->size > limit) {
        throw OversizedMember("the member " + name.toStdString() + " is too big");
    }
    return std::make_unique<Reader>(data_, *entry);
}

QByteArray ZipArchive::read(const QString& name, qint64 limit) const {
    const auto reader = open(name, limit);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(reader->size()));
    // next() returns an empty piece only at the end of the member, so the loop cannot stop early.
    for (QByteArray piece = reader->next(); !piece.isEmpty(); piece = reader->next()) {
        out += piece;
    }
    return out;
}

// Calls inflateEnd() only after a successful start. As a member of Reader it is also released when
// Reader's constructor throws.
struct ZipArchive::Reader::Stream {
    z_stream z{};
    bool started = false;
    ~Stream() {
        if (started) {
            inflateEnd(&z);
        }
    }
};

ZipArchive::Reader::Reader(const QByteArray& data, const Entry& entry)
    : stream_(std::make_unique<Stream>()),
      packed_(entry.packed),
      size_(entry.size),
      expected_crc_(entry.crc),
      crc_(crc32(0, nullptr, 0)) {
    if (entry.encrypted) {
        throw DamagedArchive("the member is encrypted");
    }
    if (entry.method != 0 && entry.method != 8) {
        throw DamagedArchive("the member is packed in a way not read here");
    }
    if (le(data, entry.local, 4) != 0x04034b50) {
        throw DamagedArchive("a member's local header is damaged");
    }
    // The local header has name and extra lengths of its own, which may differ from the
    // directory's, so the start of the data must be worked out from these. A header at 0 with a
    // name of 19 bytes and no extra gives 30 + 19 = 49.
    const qint64 start = entry.local + 30 + static_cast<qint64>(le(data, entry.local + 26, 2)) +
                         static_cast<qint64>(le(data, entry.local + 28, 2));
    // If `start` itself lies past the end, the right side is negative and the member is refused
    // too.
    if (entry.packed > data.size() - start) {
        throw DamagedArchive("a member lies past the end of the file");
    }
    in_ = data.constData() + start;
    stored_ = entry.method == 0;
    // next() copies stored data by size_, while only packed was checked against the file, so the
    // two must agree.
    if (stored_ && entry.packed != entry.size) {
        throw DamagedArchive("a stored member's sizes differ");
    }
    if (!stored_) {
        // The negative window size tells zlib to expect raw deflate data, with no header or check
        // sum of its own; check() does the verifying.
        if (inflateInit2(&stream_->z, -MAX_WBITS) != Z_OK) {
            throw DamagedArchive("the inflater cannot start");
        }
        stream_->started = true;
    }
    // An empty stored member is finished before the first next(), so its check sum is compared
    // here. An empty deflated one still has a stream to run through.
    done_ = size_ == 0 && stored_;
    if (done_) {
        check({});
    }
}

ZipArchive::Reader::~Reader() = default;

// Adds the piece to the running sum and compares it once done_ is set, so callers must set done_
// before they pass the last piece.
void ZipArchive::Reader::check(const QByteArray& piece) {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(piece.constData()),
                 static_cast<uInt>(piece.size()));
    if (done_ && crc_ != expected_crc_) {
        throw DamagedArchive("a member's check sum does not match");
    }
}

QByteArray ZipArchive::Reader::next() {
    if (done_) {
        return {};
    }
    if (stored_) {
        // A stored member of 600 KB comes as pieces of 256, 256 and 88 KB.
        const qint64 n = std::min(kPiece, size_ - out_);
        QByteArray piece(in_ + out_, static_cast<qsizetype>(n));
        out_ += n;
        done_ = out_ == size_;
        check(piece);
        return piece;
    }
    z_stream& z = stream_->z;
    for (;;) {
        // The packed member is handed over in steps zlib's counters can hold.
        if (z.avail_in == 0) {
            // The position is derived from zlib's own pointer, which is null until the first call.
            const qint64 consumed =
                z.next_in == nullptr ? 0 : reinterpret_cast<const char*>(z.next_in) - in_;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_ + consumed));
            z.avail_in = static_cast<uInt>(std::min<qint64>(packed_ - consumed, 1 << 30));
        }
        // Never more than the member declares, and one byte more to see that it ends there.
        const qint64 room = std::min(kPiece, size_ - out_ + 1);
        QByteArray piece(static_cast<qsizetype>(room), Qt::Uninitialized);
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(room);
        // Kept to see whether inflate() moved at all; a call that neither takes input nor gives
        // output would otherwise repeat forever.
        const uInt fed = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qint64 made = room - z.avail_out;
        out_ += made;
        // The one spare byte of room shows this: with 10 bytes declared, an eleventh is produced
        // and refused.
        if (out_ > size_) {
            throw DamagedArchive("a member inflates to more than it declares");
        }
        if (rc == Z_STREAM_END) {
            if (out_ != size_) {
                throw DamagedArchive("a member inflates to less than it declares");
            }
            done_ = true;
        } else if (rc != Z_OK || (made == 0 && z.avail_in == fed)) {
            throw DamagedArchive("a member's packed data is damaged");
        }
        // A step may take in input without giving output. It then goes round again, because an
        // empty piece would tell the caller that the member has ended.
        if (made > 0 || done_) {
            piece.truncate(static_cast<qsizetype>(made));
            check(piece);
            return piece;
        }
    }
}

}  // namespace kel::import
