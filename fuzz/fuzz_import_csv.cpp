// The import's CSV reader on any bytes, with any choice of encoding and delimiter: it either
// refuses the file with a message or gives a table whose rows each know their record number,
// in order; and the table written back as CSV with every cell quoted reads back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <cstdio>

#include "core/import/source_table.h"
#include "fuzz_support.h"

namespace {

using kel::import::Encoding;
using kel::import::SourceOptions;
using kel::import::SourceTable;

void append_record(QByteArray& out, const QStringList& cells, QChar delimiter) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out += delimiter.toLatin1();
        }
        QString cell = cells[i];
        out += '"' + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")).toUtf8() + '"';
    }
    out += "\r\n";
}

// The table's rows, for the report of a failed check.
QString describe(const SourceTable& table) {
    QStringList rows{table.headers.join(QStringLiteral(" | "))};
    for (const QStringList& row : table.rows) {
        rows << row.join(QStringLiteral(" | "));
    }
    return rows.join(QStringLiteral(" / "));
}

void check(const SourceTable& table, std::string_view input) {
    if (table.rows.size() != table.source_rows.size()) {
        kel::fuzz::fail("rows and their numbers differ in count", input);
    }
    int last = 0;
    for (const int number : table.source_rows) {
        if (number <= last) {
            kel::fuzz::fail("row numbers are not increasing", input);
        }
        last = number;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    SourceOptions options;
    options.encoding = provider.PickValueInArray(
        {Encoding::Detect, Encoding::Utf8, Encoding::Windows1250, Encoding::Windows1252});
    options.delimiter = QChar::fromLatin1(provider.PickValueInArray({'\0', ',', ';', '\t', '|'}));
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));
    SourceTable table;
    try {
        table = kel::import::read_source_data(bytes, QStringLiteral("fuzz.csv"), options);
    } catch (const kel::import::SourceError&) {
        return 0;
    }
    check(table, rest);
    if (table.kind != kel::import::SourceKind::Csv) {
        return 0;  // a zip archive that happened to be a workbook
    }
    // Written back with every cell quoted, in UTF-8, the table reads back the same (unless a
    // cell holds a zero character, which makes the text look like a binary file).
    QByteArray again;
    append_record(again, table.headers, table.delimiter);
    for (const QStringList& row : table.rows) {
        append_record(again, row, table.delimiter);
    }
    if (again.contains('\0')) {
        return 0;
    }
    SourceOptions same;
    same.encoding = Encoding::Utf8;
    same.delimiter = table.delimiter;
    try {
        const SourceTable back =
            kel::import::read_source_data(again, QStringLiteral("again.csv"), same);
        if (back.headers != table.headers || back.rows != table.rows) {
            std::fprintf(stderr, "read %s\nread back %s\n", qPrintable(describe(table)),
                         qPrintable(describe(back)));
            kel::fuzz::fail("the table written back as CSV reads back differently", rest);
        }
    } catch (const kel::import::SourceError& e) {
        kel::fuzz::fail(e.what(), rest);
    }
    return 0;
}
