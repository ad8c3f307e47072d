// A language file of any content: loading never fails the program, a broken file is left out,
// and every text a loaded file gives is found under its key.
#include <QDir>

#include "fuzz_support.h"
#include "i18n/translations.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    const QString folder = kel::fuzz::scratch_dir();
    kel::fuzz::write_file(QDir(folder).filePath(QStringLiteral("xx.json")), input);
    const Translator translator(QStringLiteral("xx"), folder);
    const Translator::TextTable table = translator.translations.value(QStringLiteral("xx"));
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (translator.t(it.key(), QStringLiteral("\x01")) != it.value()) {
            kel::fuzz::fail("a loaded text is not found under its key", input);
        }
    }
    if (table.isEmpty() &&
        translator.t(QStringLiteral("save"), QStringLiteral("Save")) != QStringLiteral("Save")) {
        kel::fuzz::fail("an empty or broken file gave a text", input);
    }
    return 0;
}
