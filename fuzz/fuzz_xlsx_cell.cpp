// The workbook writer on any cell text: the worksheet it writes is well-formed XML, and the
// cell reads back as the text written (mended to UTF-8 and cut to what a cell holds).
#include <QDir>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/utf8_text.h"
#include "platform/xlsx_writer.h"

namespace {

// A cell's text as a spreadsheet reads it: "_xHHHH_" stands for the character U+HHHH (the
// form in which a workbook carries characters XML cannot hold), read from left to right.
QString as_read(const QString& stored) {
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(stored); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += stored.mid(at, match.capturedStart() - at);
        out += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        at = match.capturedEnd();
    }
    return out + stored.mid(at);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    // The export hands over zero-terminated texts, so a text ends at its first zero byte.
    const std::string text(input.substr(0, input.find('\0')));
    const QString path = QDir(kel::fuzz::scratch_dir()).filePath(QStringLiteral("cell.xlsx"));
    long mended = 0;
    try {
        kel::XlsxWriter writer(path, QStringLiteral("Orders"), {"Notes"});
        writer.add_text(text.c_str());
        writer.add_number(1.5);
        writer.end_row();
        writer.commit();
        mended = writer.mended_cells();
    } catch (const std::exception& e) {
        kel::fuzz::fail(e.what(), input);
    }
    std::string valid;
    if ((mended == 1) != kel::mend_utf8(text, valid)) {
        kel::fuzz::fail("the mended count is wrong", input);
    }
    const auto archive = kel::fuzz::read_file(path);
    const auto sheet =
        archive ? kel::fuzz::zip_member(*archive, "xl/worksheets/sheet1.xml") : std::nullopt;
    if (!sheet) {
        kel::fuzz::fail("the workbook has no readable worksheet", input);
    }
    QXmlStreamReader xml(*sheet);
    QStringList texts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("t")) {
            texts << xml.readElementText();
        }
    }
    if (xml.hasError()) {
        kel::fuzz::fail(qPrintable(QStringLiteral("the worksheet is not well-formed XML: ") +
                                   xml.errorString()),
                        input);
    }
    // An empty text makes no text cell.
    if (texts.size() != (text.empty() ? 1 : 2) || texts.front() != QStringLiteral("Notes")) {
        kel::fuzz::fail("the worksheet does not hold the texts written", input);
    }
    if (!text.empty()) {
        // The text as it was (mended where it was not UTF-8), at most the characters a cell
        // holds.
        const QString written = QString::fromUtf8(mended == 1 ? valid : text);
        QString expected;
        long chars = 0;
        for (const char32_t c : written.toUcs4()) {
            if (chars++ == kel::XlsxWriter::kMaxCellChars) {
                break;
            }
            expected += QString::fromUcs4(&c, 1);
        }
        if (as_read(texts.back()) != expected) {
            std::fprintf(stderr, "written %s\nread back %s\n", qPrintable(expected),
                         qPrintable(texts.back()));
            kel::fuzz::fail("the cell does not read back as the text written", input);
        }
    }
    return 0;
}
