// The import's workbook reader on any bytes: taken whole as an archive, or as the worksheet of
// an otherwise sound workbook. It either refuses the file with a message or gives a table
// whose rows each know their row number, in order; it never crashes, leaks or hangs.
#include <zlib.h>

#include <QByteArray>
#include <QList>

#include "core/import/source_table.h"
#include "fuzz_support.h"

namespace {

// Turns each fuzz input into a file for the import's reader, either directly or as the worksheet
// inside a small workbook built in memory, then checks the table that comes back. workbook_around
// supplies the fixed parts and zip packs them, writing its numeric fields through put_le, lowest
// byte first. A SourceError is an accepted answer; a table that breaks a rule is reported through
// fail together with the input.
void put_le(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A zip archive of stored members.
QByteArray zip(const QList<std::pair<QByteArray, QByteArray>>& members) {
    // Members are appended to the archive as they come, while their directory records collect
    // aside, because the directory has to follow the last member.
    QByteArray out;
    QByteArray directory;
    for (const auto& [name, data] : members) {
        // Computed afresh for each member, since the worksheet's bytes change with every input.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()),
                               static_cast<uInt>(data.size()));
        // The 26 bytes that the member's own header and its directory record have in common.
        QByteArray common;
        put_le(common, 20, 2);
        put_le(common, 0, 2);
        put_le(common, 0, 2);  // stored
        put_le(common, 0, 4);
        put_le(common, crc, 4);
        // Written twice, as packed and unpacked size, which are equal because the data is stored
        // uncompressed.
        put_le(common, quint64(data.size()), 4);
        put_le(common, quint64(data.size()), 4);
        put_le(common, quint64(name.size()), 2);
        put_le(common, 0, 2);
        // Must be read before the header is appended: the first member starts at 0, the second at
        // 30 plus the lengths of the first one's name and data.
        const auto local = quint64(out.size());
        put_le(out, 0x04034b50, 4);
        out += common + name + data;
        put_le(directory, 0x02014b50, 4);
        put_le(directory, 20, 2);
        directory += common;
        put_le(directory, 0, 8);
        put_le(directory, 0, 4);
        put_le(directory, local, 4);
        directory += name;
    }
    // The directory's start, which the closing record needs, so it is taken before the directory
    // is appended.
    const auto at = quint64(out.size());
    out += directory;
    put_le(out, 0x06054b50, 4);
    put_le(out, 0, 4);
    put_le(out, quint64(members.size()), 2);
    put_le(out, quint64(members.size()), 2);
    put_le(out, quint64(directory.size()), 4);
    put_le(out, at, 4);
    put_le(out, 0, 2);
    return out;
}

// The fixed parts give the fuzzed sheet something to refer to: shared strings 0 ("one") and 1
// ("two", split over two runs), and cell styles 0 to 2, of which 1 uses a built-in date format and
// 2 the custom "yyyy". The relationship ids and targets must keep matching the member names.
QByteArray workbook_around(const QByteArray& sheet) {
    return zip({
        {"xl/workbook.xml",
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships\"><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"x/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"x/styles\" "
         "Target=\"styles.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml",
         "<sst><si><t>one</t></si><si><r><t>tw</t></r><r><t>o</t></r>"
         "</si></sst>"},
        {"xl/styles.xml",
         "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\"/>"
         "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
         "<xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml", sheet},
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    // Without a first byte there is no choice to read, and size minus one would wrap around.
    if (input.empty()) {
        return 0;
    }
    // The first byte chooses: the rest as a whole archive, or as a worksheet.
    const QByteArray rest(input.data() + 1, static_cast<qsizetype>(input.size() - 1));
    // Only the lowest bit counts: 'a' (0x61) takes the rest as an archive, 'b' (0x62) as a
    // worksheet.
    const QByteArray file = (input[0] & 1) != 0 ? rest : workbook_around(rest);
    // Any exception other than SourceError escapes and ends the run as a crash.
    try {
        const auto table = kel::import::read_source_data(file, QStringLiteral("fuzz.xlsx"), {});
        if (table.rows.size() != table.source_rows.size()) {
            kel::fuzz::fail("rows and their numbers differ in count", input);
        }
        // Starting from 0 requires the first number to be at least 1. Gaps pass, as in 2, 5; a
        // repeat such as 2, 2 fails.
        int last = 0;
        for (const int number : table.source_rows) {
            if (number <= last) {
                kel::fuzz::fail("row numbers are not increasing", input);
            }
            last = number;
        }
        if (table.headers.isEmpty()) {
            kel::fuzz::fail("a table without a header row", input);
        }
    } catch (const kel::import::SourceError&) {
    }
    // Refused inputs return 0 too, so libFuzzer may keep them in its corpus.
    return 0;
}
