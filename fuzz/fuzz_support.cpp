/*
 * Gives the fuzz targets file access, a way to stop on a failed check, and a small zip reader.
 * Scratch files go through one folder per process, and any trouble with them ends in fail(), which
 * never returns. zip_member() works on bytes already in memory and reports an unusable archive as
 * an empty optional, leaving the caller to judge it.
 */
#include "fuzz_support.h"

#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kel::fuzz {
namespace {

void drop_message(QtMsgType, const QMessageLogContext&, const QString&) {}

// Reads `width` bytes, at most 4, lowest byte first: 50 4b 01 02 gives 0x02014b50. The caller
// checks that the bytes lie inside `data`.
std::uint32_t le(const QByteArray& data, qsizetype at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

}  // namespace

void quiet() {
    qInstallMessageHandler(drop_message);
}

QString scratch_dir() {
    // Made on the first call and kept, so later calls return the same folder.
    static const auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        fail("cannot make a scratch folder");
    }
    return dir->path();
}

void write_file(const QString& path, std::string_view data) {
    QFile file(path);
    // A short write counts as a failure too, so no check runs on half a file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(data.data(), static_cast<qint64>(data.size())) !=
            static_cast<qint64>(data.size())) {
        fail("cannot write a scratch file");
    }
}

std::optional<QByteArray> read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
    if (!input.empty()) {
        std::fprintf(stderr, "  with %zu bytes of input\n", input.size());
    }
    // abort() raises the signal libFuzzer reports; a plain exit would not mark a failed check this
    // way.
    std::abort();
}

std::optional<QByteArray> zip_member(const QByteArray& archive, const QByteArray& name) {
    // The end-of-central-directory record: its signature, searched from the end.
    constexpr qsizetype kEndSize = 22;
    // The last place the record can start: 978 in an archive of 1000 bytes. Below 22 bytes this is
    // negative and the search is skipped.
    qsizetype end = archive.size() - kEndSize;
    while (end >= 0 && le(archive, end, 4) != 0x06054b50) {
        --end;
    }
    if (end < 0) {
        return std::nullopt;
    }
    const std::uint32_t entries = le(archive, end + 10, 2);
    qsizetype at = le(archive, end + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + 46 > archive.size() || le(archive, at, 4) != 0x02014b50) {
            return std::nullopt;
        }
        const std::uint32_t method = le(archive, at + 10, 2);
        const std::uint32_t packed = le(archive, at + 20, 4);
        const std::uint32_t unpacked = le(archive, at + 24, 4);
        const std::uint32_t name_len = le(archive, at + 28, 2);
        const std::uint32_t extra_len = le(archive, at + 30, 2);
        const std::uint32_t comment_len = le(archive, at + 32, 2);
        const qsizetype local = le(archive, at + 42, 4);
        if (archive.mid(at + 46, name_len) == name) {
            if (local + 30 > archive.size()) {
                return std::nullopt;
            }
            // The local header has its own name and extra lengths, and its extra field may differ
            // from the directory's, so the data offset is computed from these.
            const qsizetype data =
                local + 30 + le(archive, local + 26, 2) + le(archive, local + 28, 2);
            if (data + packed > archive.size()) {
                return std::nullopt;
            }
            if (method == 0) {
                return archive.mid(data, packed);
            }
            if (method != 8) {
                return std::nullopt;
            }
            QByteArray out(static_cast<qsizetype>(unpacked), '\0');
            z_stream stream{};
            // Negative window bits mean raw deflate: a zip member carries no zlib header or
            // checksum.
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
                return std::nullopt;
            }
            stream.next_in =
                reinterpret_cast<Bytef*>(const_cast<char*>(archive.constData() + data));
            stream.avail_in = packed;
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = unpacked;
            const int rc = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            // The stream must both end and fill exactly the size the directory gives.
            if (rc != Z_STREAM_END || stream.total_out != unpacked) {
                return std::nullopt;
            }
            return out;
        }
        // 46 fixed bytes, then three variable fields: a 24-byte name alone moves on by 70.
        at += 46 + name_len + extra_len + comment_len;
    }
    return std::nullopt;
}

}  // namespace kel::fuzz
