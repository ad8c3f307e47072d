// The check a file must pass to be restored or opened as a book, on any bytes: it answers
// with a verdict (never a crash or an exception), and it leaves the file as it was.
#include <QDir>

#include "fuzz_support.h"
#include "storage/sqlite/backup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    const QString path = QDir(kel::fuzz::scratch_dir()).filePath(QStringLiteral("chosen.db"));
    kel::fuzz::write_file(path, input);
    QString detail;
    const BackupManager::Refusal verdict = BackupManager::check_database_file(path, &detail);
    if (verdict == BackupManager::Refusal::NotFound) {
        kel::fuzz::fail("a file that exists was not found", input);
    }
    const auto after = kel::fuzz::read_file(path);
    if (!after || *after != QByteArray(input.data(), static_cast<qsizetype>(input.size()))) {
        kel::fuzz::fail("the check changed the file", input);
    }
    return 0;
}
