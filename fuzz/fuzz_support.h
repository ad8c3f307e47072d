#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Shared pieces of the fuzz targets: a quiet process, a scratch folder, a failed check that
// libFuzzer reports as a crash, and the reading of one member of a zip archive.
namespace kel::fuzz {

// The bytes libFuzzer hands over, as a text view.
inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Called once per process: Qt's messages (the program's log lines) are dropped, so the
// fuzzer's own output stays readable.
void quiet();

// A folder of this process for scratch files, removed at exit.
QString scratch_dir();

// Writes `data` to `path`, replacing it.
void write_file(const QString& path, std::string_view data);
// The whole content of a file, or nothing when it cannot be read.
std::optional<QByteArray> read_file(const QString& path);

// Stops the run with a message; libFuzzer records the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view input = {});

// One member of a zip archive (stored or deflated), or nothing when the archive has no
// such member or cannot be read.
std::optional<QByteArray> zip_member(const QByteArray& archive, const QByteArray& name);

}  // namespace kel::fuzz
