/*
 * Checks the tables, row numbers and error keys that read_source() gives for delimited text and
 * xlsx workbooks. Sources are plain bytes, workbooks from libxlsxwriter or the program's own
 * XlsxWriter, and archives packed by workbook_parts() and zip() so that single bytes or claimed
 * sizes can be made wrong. What reads is compared through all_rows() or cell by cell, what is
 * refused through error_key(). CancelAfter serves as the job control, both to stop a reading and
 * to watch its progress reports. The files go into one temporary folder, removed together with the
 * test object.
 */
#include <xlsxwriter.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/import/source_table.h"
#include "platform/xlsx_writer.h"

using kel::import::Encoding;
using kel::import::read_source;
using kel::import::SourceError;
using kel::import::SourceOptions;
using kel::import::SourceTable;

// Needed for the encoding columns of encodings_data(), which travel through a QVariant.
Q_DECLARE_METATYPE(kel::import::Encoding)

namespace {

// The table as one list of rows, the header row first.
QList<QStringList> all_rows(const SourceTable& table) {
    QList<QStringList> rows{table.headers};
    for (const QStringList& row : table.rows) {
        rows << row;
    }
    return rows;
}

// A job control that asks to stop after `allowed` looks.
class CancelAfter : public kel::JobControl {
  public:
    // CancelAfter(3) answers no three times and yes from the fourth look on; 1 << 30 is used where
    // no stop is wanted.
    explicit CancelAfter(int allowed) : allowed_(allowed) {}
    void report(qint64 done, qint64 total) override {
        // A total of 0 is taken as not known and cannot be overshot. Once set, the flag stays set
        // for the rest of the reading.
        overshot = overshot || (total != 0 && done > total);
        ++reports;
    }
    // Counting the looks changes the object inside a const method, hence the mutable counter.
    bool cancelled() const override { return looks_++ >= allowed_; }
    int reports = 0;
    bool overshot = false;  // reported more done than the total

  private:
    int allowed_;
    mutable int looks_ = 0;
};

// One member of a zip archive made by zip() below.
struct Member {
    QByteArray name;
    QByteArray data;
    qint64 declared = -1;  // the size the archive claims it inflates to; -1: the true one
};

QByteArray deflated(const QByteArray& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, the
    // form in which zip members are stored.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() is the largest size the result can reach, so the single deflate() call with
    // Z_FINISH has room to end the stream. The surplus is cut off afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
    // zlib takes a pointer to non-const input but only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Appends the low bytes of the value, least significant first: 0x04034b50 in 4 bytes becomes 50 4B
// 03 04. Higher bytes that do not fit are dropped.
void put_le(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A zip archive of deflated members, made by hand so a test can make it lie.
QByteArray zip(const QList<Member>& members) {
    QByteArray out;
    // Collects the central directory while the members are written; it can only follow the last of
    // them.
    QByteArray directory;
    for (const Member& m : members) {
        const QByteArray packed = deflated(m.data);
        // Only the claimed size can be false. The packed size and the checksum stay true, so a
        // test that sets it checks that one claim.
        const quint64 size = m.declared >= 0 ? quint64(m.declared) : quint64(m.data.size());
        // Zip wants the checksum of the data before packing.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.constData()),
                               static_cast<uInt>(m.data.size()));
        // These fields stand in the same order in a member's local header and in its directory
        // entry, so they are built once and used in both.
        QByteArray common;
        put_le(common, 20, 2);  // version needed
        put_le(common, 0, 2);   // flags
        put_le(common, 8, 2);   // deflated
        put_le(common, 0, 4);   // time and date
        put_le(common, crc, 4);
        put_le(common, quint64(packed.size()), 4);
        put_le(common, size, 4);
        put_le(common, quint64(m.name.size()), 2);
        put_le(common, 0, 2);  // extra field
        // Taken before the local header is appended, since the directory entry must point at that
        // header's first byte.
        const auto local = quint64(out.size());
        put_le(out, 0x04034b50, 4);
        out += common + m.name + packed;
        put_le(directory, 0x02014b50, 4);
        put_le(directory, 20, 2);  // made by
        directory += common;
        put_le(directory, 0, 2);  // comment
        put_le(directory, 0, 2);  // disk
        put_le(directory, 0, 2);  // internal attributes
        put_le(directory, 0, 4);  // external attributes
        put_le(directory, local, 4);
        directory += m.name;
    }
    // Where the directory starts. It goes into the end record as the four bytes before the final
    // two, and damaged_workbooks_data() reads it back from there.
    const auto at = quint64(out.size());
    out += directory;
    put_le(out, 0x06054b50, 4);
    // Two disk numbers of two bytes each, both 0.
    put_le(out, 0, 4);
    // The number of members is stored twice: those on this disk and those in the whole archive.
    put_le(out, quint64(members.size()), 2);
    put_le(out, quint64(members.size()), 2);
    put_le(out, quint64(directory.size()), 4);
    put_le(out, at, 4);
    put_le(out, 0, 2);
    return out;
}

// The parts of a minimal workbook around one worksheet's rows (its <sheetData> content), with
// the given shared texts and number formats; more parts may follow.
QList<Member> workbook_parts(const QByteArray& rows, const QByteArray& shared = {},
                             const QByteArray& workbook_attributes = {}) {
    // The worksheet must stay the last member, as the tests change it through last() or by its
    // place before the directory. Cell styles count from 0 in cellXfs: 1 is built-in date format
    // 14, 2 a number format with a quoted word, 3 a date format given as text. The entry in
    // cellStyleXfs would shift these by one if it were counted too. One relationship target starts
    // at the root of the archive and the others are relative, so both forms must resolve.
    return {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<workbookPr " +
             workbook_attributes +
             "/><sheets><sheet name=\"One\" sheetId=\"1\" "
             "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<numFmts><numFmt numFmtId=\"164\" formatCode=\"&quot;day&quot;\\ 0.00\"/>"
         "<numFmt numFmtId=\"165\" formatCode=\"d/m/yy;@\"/></numFmts>"
         "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
         "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
         "<xf numFmtId=\"165\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared +
             "</sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" +
             rows + "</sheetData></worksheet>"},
    };
}

}  // namespace

// The test object owns the folder and the counter, so file() can hand out a new path at each call
// for as long as the tests run.
class TestImportSources : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Put in front of the name, as in 1-in.csv and 2-in.csv, so that files of the same name do not
    // overwrite each other.
    int files_ = 0;

    // Writes `bytes` to a new file of the temporary folder named `name`.
    QString file(const QByteArray& bytes, const QString& name = QStringLiteral("in.csv")) {
        const QString path = dir_.filePath(QString::number(++files_) + QLatin1Char('-') + name);
        QFile out(path);
        // A short write counts as failure too. It ends the program, since a truncated source would
        // make the later comparisons meaningless.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // The key of the SourceError reading `path` throws, or "" when it reads.
    static QString error_key(const QString& path, const SourceOptions& options = {}) {
        // Only SourceError is caught. Another exception passes through and fails the test instead
        // of looking like a file that reads.
        try {
            read_source(path, options);
        } catch (const SourceError& e) {
            // The key of the message, not its text, so the tests do not depend on a language.
            return e.key;
        }
        return {};
    }

  private slots:
    void csv_cells_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The delimiter that read_source() must find by itself, as csv_cells() passes no options.
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QList<QStringList>>("rows");
        const QList<QStringList> abcd{{"a", "b"}, {"c", "d"}};
        QTest::newRow("comma, LF") << QByteArray("a,b\nc,d\n") << QChar(',') << abcd;
        // Commas occur in both data rows but not in the header, and they must stay in the prices.
        QTest::newRow("semicolon, CRLF, decimal commas")
            << QByteArray("Item;Price\r\nBolt;12,50\r\nNut;0,40\r\n") << QChar(';')
            << QList<QStringList>{{"Item", "Price"}, {"Bolt", "12,50"}, {"Nut", "0,40"}};
        // A carriage return alone ends a row too.
        QTest::newRow("tab, CR only") << QByteArray("a\tb\rc\td") << QChar('\t') << abcd;
        QTest::newRow("pipe, no last line end") << QByteArray("a|b\nc|d") << QChar('|') << abcd;
        // The mark must be dropped, or it would stick to the first header and "Name" would no
        // longer match.
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBFName,City\nĐorđe,Niš\n") << QChar(',')
            << QList<QStringList>{{"Name", "City"}, {"Đorđe", "Niš"}};
        // A doubled quote stands for one, and the spaces outside the quotes go. Line breaks inside
        // quotes stay exactly as written, \r\n and lone \r alike.
        QTest::newRow("quotes: doubled, delimiter, line breaks, spaces around")
            << QByteArray(
                   "Name,Note\n\"Say \"\"hi\"\"\", \"one, two\" \n"
                   "\"line\r\nbreak\",\"cr\ronly\"\n")
            << QChar(',')
            << QList<QStringList>{
                   {"Name", "Note"}, {"Say \"hi\"", "one, two"}, {"line\r\nbreak", "cr\ronly"}};
        QTest::newRow("unquoted cells trimmed, quoted kept")
            << QByteArray(" a , \" b \" \n c ,d") << QChar(',')
            << QList<QStringList>{{"a", " b "}, {"c", "d"}};
        // Quotes at the start of a cell are taken off even when more text follows, and the space
        // between the two parts stays.
        QTest::newRow("text after a quoted part keeps its space")
            << QByteArray("Firm;City\n\"Zvezda\" d.o.o.;Beograd\n") << QChar(';')
            << QList<QStringList>{{"Firm", "City"}, {"Zvezda d.o.o.", "Beograd"}};
        // A quote opens a quoted part only at the start of a cell. If this one did, the rest of
        // the file would be swallowed.
        QTest::newRow("quote inside an unquoted cell is text")
            << QByteArray("a,b\n5\" pipe,x\n") << QChar(',')
            << QList<QStringList>{{"a", "b"}, {"5\" pipe", "x"}};
        // Rows of blank cells are skipped before the header as well as after it. The header keeps
        // its empty third cell, and the last row is kept for its single "x".
        QTest::newRow("empty rows skipped, empty cells kept")
            << QByteArray("\n ; \na;b;\n;;\n\r\n;x;\n") << QChar(';')
            << QList<QStringList>{{"a", "b", ""}, {"", "x", ""}};
        // Each line holds two commas and two semicolons, so a count that ignores the quotes could
        // not tell them apart.
        QTest::newRow("quoted commas do not make it a comma file")
            << QByteArray("\"Smith, John\";\"Main St, 5\";1\n\"Doe, Jane\";\"Side St, 9\";2\n")
            << QChar(';')
            << QList<QStringList>{{"Smith, John", "Main St, 5", "1"},
                                  {"Doe, Jane", "Side St, 9", "2"}};
        // No delimiter occurs at all; the comma is then reported.
        QTest::newRow("one column") << QByteArray("Name\nAna\nBo\n") << QChar(',')
                                    << QList<QStringList>{{"Name"}, {"Ana"}, {"Bo"}};
    }
    void csv_cells() {
        QFETCH(QByteArray, bytes);
        QFETCH(QChar, delimiter);
        QFETCH(QList<QStringList>, rows);
        const SourceTable table = read_source(file(bytes), {});
        QCOMPARE(table.kind, kel::import::SourceKind::Csv);
        QCOMPARE(table.delimiter, delimiter);
        QCOMPARE(all_rows(table), rows);
        // The row numbers run parallel to the rows, one for each.
        QCOMPARE(table.source_rows.size(), table.rows.size());
    }

    void csv_source_rows_count_records_not_lines() {
        // Row 1 is empty, the header is record 2, a quoted cell spans two lines of record 3,
        // record 4 is empty.
        const SourceTable table =
            read_source(file("\nName,Note\nAna,\"two\nlines\"\n,\nBo,x\n"), {});
        QCOMPARE(table.headers, QStringList({"Name", "Note"}));
        // "Bo" stands on the sixth line of the file but is record 5, because the quoted line break
        // does not start a new one.
        QCOMPARE(table.source_rows, std::vector<int>({3, 5}));
    }

    void chosen_delimiter_wins() {
        SourceOptions options;
        // Each line has one comma and one semicolon. With the choice made, the commas are plain
        // text.
        options.delimiter = QLatin1Char(';');
        const SourceTable table = read_source(file("a,b;c\n1,2;3\n"), options);
        QCOMPARE(table.delimiter, QChar(';'));
        QCOMPARE(all_rows(table), QList<QStringList>({{"a,b", "c"}, {"1,2", "3"}}));
    }

    void encodings_data() {
        // In the byte strings below, a literal is broken after an escape when the next letter
        // could be read as another hex digit: "\xE8" followed by "a" would otherwise run on as one
        // number.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Encoding>("chosen");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<QString>("text");
        // "Čačak, Đurđevac, Šabac, Žeželj ćevapi" in Windows-1250.
        const QByteArray serbian(
            "\xC8"
            "a\xE8"
            "ak \xD0urdevac \x8A"
            "abac \x8E"
            "e\x9E"
            "elj \xE6"
            "evapi");
        // "Müller Straße, Señor Ibáñez" in Windows-1252.
        const QByteArray western(
            "M\xFCller Stra\xDF"
            "e Se\xF1"
            "or Ib\xE1\xF1"
            "ez");
        QTest::newRow("UTF-8") << QByteArray("Čačak Müller 公司") << Encoding::Detect
                               << Encoding::Utf8 << QString::fromUtf8("Čačak Müller 公司");
        QTest::newRow("1250 detected") << serbian << Encoding::Detect << Encoding::Windows1250
                                       << QString::fromUtf8("Čačak Đurdevac Šabac Žeželj ćevapi");
        QTest::newRow("1252 detected") << western << Encoding::Detect << Encoding::Windows1252
                                       << QString::fromUtf8("Müller Straße Señor Ibáñez");
        // Letters both code pages share decide nothing; the tie goes to 1250.
        QTest::newRow("shared letters only")
            << QByteArray(
                   "\x8A"
                   "a\x9E")
            << Encoding::Detect << Encoding::Windows1250 << QString::fromUtf8("Šaž");
        // A chosen encoding is used without a second opinion. Byte F1 then reads as ń instead of
        // ñ, while ü, ß and á have the same bytes in both code pages.
        QTest::newRow("1250 chosen over a 1252 guess")
            << western << Encoding::Windows1250 << Encoding::Windows1250
            << QString::fromUtf8("Müller Straße Seńor Ibáńez");
        // The bytes C8 and E8, Č and č in Windows-1250, are È and è here.
        QTest::newRow("1252 chosen") << serbian << Encoding::Windows1252 << Encoding::Windows1252
                                     << QString::fromUtf8("Èaèak Ðurdevac Šabac Žeželj æevapi");
        // A byte that is not valid UTF-8 becomes the replacement character; the reading does not
        // fail.
        QTest::newRow("UTF-8 chosen for bytes that are not")
            << QByteArray(
                   "a\xE8"
                   "b")
            << Encoding::Utf8 << Encoding::Utf8 << QString::fromUtf8("a\uFFFDb");
    }
    void encodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(Encoding, chosen);
        QFETCH(Encoding, encoding);
        QFETCH(QString, text);
        SourceOptions options;
        options.encoding = chosen;
        // The header is plain ASCII, so the cell alone decides the encoding. The texts hold no
        // delimiter, so each stays one cell.
        const SourceTable table = read_source(file("Name\n" + bytes + "\n"), options);
        QCOMPARE(table.encoding, encoding);
        QCOMPARE(table.rows.size(), std::size_t(1));
        QCOMPARE(table.rows[0], QStringList{text});
    }

    void utf16_text_with_byte_order_mark() {
        const QString text = QStringLiteral("Name\tCity\r\nĐorđe\t北京\r\n");
        // FF FE announces little-endian UTF-16. The text is copied as it lies in memory, which is
        // that order on a little-endian machine, at two bytes per unit.
        QByteArray bytes("\xFF\xFE");
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        const SourceTable table = read_source(file(bytes), {});
        QCOMPARE(table.delimiter, QChar('\t'));
        QCOMPARE(all_rows(table),
                 QList<QStringList>({{"Name", "City"}, {QString::fromUtf8("Đorđe"), "北京"}}));
    }

    void megabyte_of_text_in_one_cell() {
        const QByteArray big(1024 * 1024, 'x');
        const SourceTable table =
            read_source(file("Note,Id\n\"" + big + "\n" + big + "\",7\n"), {});
        QCOMPARE(table.rows.size(), std::size_t(1));
        // Two halves of 1048576 characters and the line break between them make 2097153; the break
        // inside the quotes must not end the row.
        QCOMPARE(table.rows[0][0].size(), 2 * big.size() + 1);
        QCOMPARE(table.rows[0][1], QStringLiteral("7"));
    }

    void files_that_are_not_tables_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty file") << QByteArray() << "import_source_empty";
        // A row whose cells are all blank counts as no row.
        QTest::newRow("blank lines only") << QByteArray("\r\n , \n\n") << "import_source_empty";
        QTest::newRow("byte order mark only")
            << QByteArray("\xEF\xBB\xBF") << "import_source_empty";
        // The length is given because the bytes hold zeros, at which the literal would otherwise
        // end.
        QTest::newRow("PNG image") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20)
                                   << "import_source_not_table";
        // The old binary format is recognised by its first bytes and has a key of its own, apart
        // from other files that are no tables.
        QTest::newRow("Excel 97-2003 workbook")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12)
            << "import_source_old_excel";
        // Without a closing quote the rest of the file falls into one cell, so it is refused
        // rather than read as a shorter table.
        QTest::newRow("quote never closed")
            << QByteArray("a,b\n1,\"open\n2,3\n") << "import_source_unclosed_quote";
        // A header of 500 columns is read; a row of 501 makes the file too wide.
        const QByteArray header = QByteArray("c,").repeated(499) + "c\n";
        QTest::newRow("a row wider than any list")
            << header + QByteArray("1,").repeated(500) + "1\n"
            << "import_source_too_wide";
    }
    void files_that_are_not_tables() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QCOMPARE(error_key(file(bytes)), key);
    }

    void unclosed_quote_names_its_row() {
        const QString path = file("a,b\n1,2\n\n3,\"open\n4,5\n");
        try {
            read_source(path, {});
            // Reached only if nothing was thrown; without it a file that reads would pass the
            // test.
            QFAIL("the file was read");
        } catch (const SourceError& e) {
            // The quote opens in record 4, since the empty row counts as well. That row is named,
            // not the end of the file where the missing quote is noticed.
            QCOMPARE(e.args, QStringList({QFileInfo(path).fileName(), QStringLiteral("4")}));
        }
    }

    void missing_file_cannot_be_opened() {
        QCOMPARE(error_key(dir_.filePath(QStringLiteral("gone.csv"))),
                 QStringLiteral("import_source_cannot_open"));
    }

    void limits() {
        // Past the size limit the file is refused before it is read (a sparse file).
        const QString huge = file("a,b\n");
        QFile grow(huge);
        // One byte past the limit; growing the file this way avoids writing its content.
        QVERIFY(grow.resize(kel::import::kMaxSourceBytes + 1));
        QCOMPARE(error_key(huge), QStringLiteral("import_source_too_big"));
        // The row limit counts the rows after the header.
        QByteArray rows("n\n");
        for (int i = 0; i < kel::import::kMaxSourceRows; ++i) {
            rows += "1\n";
        }
        // Exactly the limit still reads. One more row is refused, with the same key as a file of
        // too many bytes.
        QCOMPARE(read_source(file(rows), {}).rows.size(), std::size_t(kel::import::kMaxSourceRows));
        QCOMPARE(error_key(file(rows + "2\n")), QStringLiteral("import_source_too_big"));
    }

    void cancel_stops_the_reading() {
        QByteArray rows("n,m\n");
        for (int i = 0; i < 100000; ++i) {
            rows += "1,2\n";
        }
        const QString path = file(rows);
        // The same file is first read to its end, which shows that the later exception comes from
        // the stop and not from the content.
        CancelAfter never(1 << 30);
        QCOMPARE(read_source(path, {}, &never).rows.size(), std::size_t(100000));
        // Progress must come while reading, not just once at the end, and must not pass the total.
        QVERIFY(never.reports > 1);
        QVERIFY(!never.overshot);
        CancelAfter soon(3);
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, read_source(path, {}, &soon));
    }

    // A workbook as a spreadsheet program writes it: shared texts, numbers, dates, booleans, a
    // gap in a row, an empty row, and a second worksheet.
    void xlsx_from_a_spreadsheet_writer() {
        // The name says csv, but the expected kind is Xlsx: the content decides, not the name.
        const QString path = dir_.filePath(QStringLiteral("orders-named.csv"));
        lxw_workbook* book = workbook_new(path.toUtf8().constData());
        lxw_worksheet* first = workbook_add_worksheet(book, "Orders");
        lxw_worksheet* second = workbook_add_worksheet(book, "Other");
        lxw_format* own_date = workbook_add_format(book);
        // This date format is written into the file as text, while the next one is only the
        // built-in number 14. Both must be recognised as dates.
        format_set_num_format(own_date, "dd.mm.yyyy");
        lxw_format* built_in_date = workbook_add_format(book);
        format_set_num_format_index(built_in_date, 14);
        lxw_format* money = workbook_add_format(book);
        // Holds a currency part in brackets but is no date format, so the amount has to come back
        // as 1234.5.
        format_set_num_format(money, "#,##0.00 [$€-1]");
        // Row 1 is left empty; the header is row 2.
        const char* headers[] = {"Customer", "Amount", "Ordered", "Due", "Paid", "Note"};
        // libxlsxwriter counts rows and columns from 0, so row 1 here is the second row of the
        // sheet.
        for (lxw_col_t c = 0; c < 6; ++c) {
            worksheet_write_string(first, 1, c, headers[c], nullptr);
        }
        lxw_datetime ordered = {2024, 3, 5, 0, 0, 0};
        // The time of day is dropped in the result. The date lies before March 1900, where the day
        // numbers of the 1900 system follow a different offset.
        lxw_datetime due = {1900, 1, 31, 13, 30, 0};
        worksheet_write_string(first, 2, 0, "Đorđe Šipka", nullptr);
        worksheet_write_number(first, 2, 1, 1234.5, money);
        worksheet_write_datetime(first, 2, 2, &ordered, own_date);
        worksheet_write_datetime(first, 2, 3, &due, built_in_date);
        worksheet_write_boolean(first, 2, 4, 1, nullptr);
        worksheet_write_string(first, 2, 5, "公司", nullptr);
        // Row 4 empty; row 5 has cells in A and C only.
        worksheet_write_string(first, 4, 0, "Ana", nullptr);
        // Column 2 is C. The gap at B comes back as an empty cell, while the columns after C are
        // not filled up to the width of the header.
        worksheet_write_number(first, 4, 2, -0.25, nullptr);
        worksheet_write_string(second, 0, 0, "Elsewhere", nullptr);
        worksheet_write_string(second, 1, 0, "x", nullptr);
        // libxlsxwriter writes the file only when the workbook is closed, so this has to come
        // before the first read.
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);

        const SourceTable table = read_source(path, {});
        QCOMPARE(table.kind, kel::import::SourceKind::Xlsx);
        QCOMPARE(table.encoding, Encoding::Utf8);
        QCOMPARE(all_rows(table),
                 QList<QStringList>({{"Customer", "Amount", "Ordered", "Due", "Paid", "Note"},
                                     {QString::fromUtf8("Đorđe Šipka"), "1234.5", "2024-03-05",
                                      "1900-01-31", "TRUE", "公司"},
                                     {"Ana", "", "-0.25"}}));
        QCOMPARE(table.source_rows, std::vector<int>({3, 5}));

        SourceOptions options;
        // Sheets count from 0 and the first is read by default; with two sheets, 2 is the first
        // number that fails.
        options.sheet = 1;
        QCOMPARE(all_rows(read_source(path, options)), QList<QStringList>({{"Elsewhere"}, {"x"}}));
        options.sheet = 2;
        QCOMPARE(error_key(path, options), QStringLiteral("import_source_no_sheet"));
    }

    // The program's own export (written row by row, its texts inline) reads back.
    void xlsx_from_the_export_writer() {
        const QString path = dir_.filePath(QStringLiteral("export.xlsx"));
        kel::XlsxWriter writer(path, QStringLiteral("Orders"), {"Customer", "Total"});
        // The ampersand and the angle brackets are markup in XML, so they come back intact only if
        // writer and reader agree on escaping.
        writer.add_text("Müller & <Söhne>");
        writer.add_number(99.95);
        writer.end_row();
        // Holds the place of the first column: the 3 must come back in the second, after an empty
        // cell.
        writer.add_null();
        writer.add_number(3);
        writer.end_row();
        // The export has to be committed before it can be read back.
        writer.commit();
        QCOMPARE(all_rows(read_source(path, {})),
                 QList<QStringList>({{"Customer", "Total"},
                                     {QString::fromUtf8("Müller & <Söhne>"), "99.95"},
                                     {"", "3"}}));
    }

    void xlsx_cells_data() {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QByteArray>("workbook_attributes");
        QTest::addColumn<QStringList>("row");
        // The styles of the fixture: 1 a built-in date, 2 a number with quoted text "day", 3 a
        // date format of its own.
        QTest::newRow("numbers exactly as written")
            << QByteArray("<c><v>12.50</v></c><c s=\"2\"><v>007</v></c><c><v>1E-3</v></c>")
            << QByteArray() << QStringList{"12.50", "007", "1E-3"};
        // The cells ask for the texts in reverse order, so they must be looked up by index. The
        // runs of a rich text are joined, and the phonetic reading is left out.
        QTest::newRow("shared, rich and phonetic texts")
            << QByteArray("<c t=\"s\"><v>1</v></c><c t=\"s\"><v>0</v></c>") << QByteArray()
            << QStringList{"Bold and plain", "東京"};
        // The formula cell gives its stored result, not "A1", and _x000D_ in it stands for a
        // carriage return. The 0 of the boolean cell becomes FALSE.
        QTest::newRow("inline, formula, error and escaped texts")
            << QByteArray(
                   "<c t=\"inlineStr\"><is><r><t>in</t></r><r><t xml:space=\"preserve\">"
                   " line</t></r></is></c><c t=\"str\"><f>A1</f><v>a_x000D_b</v></c>"
                   "<c t=\"e\"><v>#N/A</v></c><c t=\"b\"><v>0</v></c>")
            << QByteArray() << QStringList{"in line", "a\rb", "#N/A", "FALSE"};
        // The first two cells fall in A and B. E7 jumps over C and D, which come back empty, and
        // the cell after it follows on in F.
        QTest::newRow("cells without references follow each other")
            << QByteArray("<c><v>1</v></c><c><v>2</v></c><c r=\"E7\"><v>5</v></c><c><v>6</v></c>")
            << QByteArray() << QStringList{"1", "2", "", "", "5", "6"};
        // This system counts a 29 February 1900 that never existed as day 60. So 59 is 28 February
        // and 61 is 1 March, while 60 has no date and stays a number, as does 0.5, which is only a
        // time. The fraction of 61.75 is dropped.
        QTest::newRow("dates of the 1900 system")
            << QByteArray(
                   "<c s=\"1\"><v>1</v></c><c s=\"1\"><v>59</v></c><c s=\"1\"><v>60</v></c>"
                   "<c s=\"3\"><v>61.75</v></c><c s=\"3\"><v>45356</v></c>"
                   "<c s=\"1\"><v>0.5</v></c>")
            << QByteArray()
            << QStringList{"1900-01-01", "1900-02-28", "60", "1900-03-01", "2024-03-05", "0.5"};
        // Day 0 is 1904-01-01, 1462 days after day 0 of the other system: 43894 + 1462 = 45356,
        // the same 2024-03-05 as in the row above.
        QTest::newRow("dates of the 1904 system")
            << QByteArray("<c s=\"1\"><v>0</v></c><c s=\"3\"><v>43894</v></c>")
            << QByteArray("date1904=\"1\"") << QStringList{"1904-01-01", "2024-03-05"};
        QTest::newRow("ISO date cell") << QByteArray("<c t=\"d\"><v>2024-03-05T10:00:00</v></c>")
                                       << QByteArray() << QStringList{"2024-03-05"};
    }
    void xlsx_cells() {
        QFETCH(QByteArray, cells);
        QFETCH(QByteArray, workbook_attributes);
        QFETCH(QStringList, row);
        // Index 0 has a phonetic reading beside its text, and index 1 is made of two formatted
        // runs.
        const QByteArray shared =
            "<si><t>東京</t><rPh><t>トウキョウ</t></rPh></si>"
            "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> and "
            "plain</t></r></si>";
        // The header is in row 2 and the cells in row 7, with nothing between, so the expected
        // source row 7 can come only from the row's own number.
        const QString path =
            file(zip(workbook_parts("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Header</t>"
                                    "</is></c></row><row r=\"7\">" +
                                        cells + "</row>",
                                    shared, workbook_attributes)),
                 QStringLiteral("cells.xlsx"));
        const SourceTable table = read_source(path, {});
        QCOMPARE(table.headers, QStringList{"Header"});
        QCOMPARE(table.rows.size(), std::size_t(1));
        QCOMPARE(table.rows[0], row);
        QCOMPARE(table.source_rows, std::vector<int>{7});
    }

    void damaged_workbooks_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        const QByteArray good = zip(workbook_parts("<row><c><v>1</v></c></row>"));
        QVERIFY(!good.isEmpty());
        // The end record with the place of the directory is gone along with the second half.
        QTest::newRow("cut in half") << good.left(good.size() / 2) << "import_source_damaged";
        // A byte of the worksheet (the last member, just before the directory) changed.
        const qsizetype directory = qFromLittleEndian<quint32>(good.constData() + good.size() - 6);
        QByteArray flipped = good;
        // Flips one bit in the tail of the packed worksheet. Sizes and offsets stay right, so only
        // the unpacking or the checksum can notice it.
        flipped[directory - 4] = static_cast<char>(flipped[directory - 4] ^ 0x01);
        QTest::newRow("packed bytes changed") << flipped << "import_source_damaged";
        // A sound archive without a workbook is not damaged; it is simply no table.
        QTest::newRow("a zip of other things")
            << zip({{"notes.txt", "hello"}}) << "import_source_not_table";
        // An empty worksheet gets the same key as an empty text file.
        QTest::newRow("no rows") << zip(workbook_parts("")) << "import_source_empty";
        QTest::newRow("worksheet not well-formed")
            << zip(workbook_parts("<row><c><v>1</c></row>")) << "import_source_damaged";
        // The workbook has no shared texts, so index 3 points past the end of the list.
        QTest::newRow("shared text that is not there")
            << zip(workbook_parts("<row><c t=\"s\"><v>3</v></c></row>")) << "import_source_damaged";
        // The last column of an xlsx sheet is XFD, number 16384; XFE is the next one.
        QTest::newRow("cell past the last column")
            << zip(workbook_parts("<row><c r=\"XFE1\"><v>1</v></c></row>"))
            << "import_source_damaged";
        // 1048576 is the last row of a sheet. The second row has no number and takes the next,
        // which is one too many.
        QTest::newRow("row past the last row")
            << zip(workbook_parts(
                   "<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>"))
            << "import_source_damaged";
        // A member that claims a huge size is refused before any of it is inflated.
        QList<Member> huge = workbook_parts("<row><c><v>1</v></c></row>");
        // Just below 0xFFFFFFFF, the value by which zip says that the real size is stored in a
        // 64-bit field.
        huge.last().declared = 0xFFFFFFF0;
        QTest::newRow("member claims gigabytes") << zip(huge) << "import_source_too_big";
        // A zip64 locator that points near the end of the 64-bit range.
        QByteArray far = good.left(good.size() - 22);
        QByteArray locator(20, '\0');
        qToLittleEndian<quint32>(0x07064b50, locator.data());
        // So close to the largest signed 64-bit number that adding the length of a record to it
        // would overflow; the offset has to be checked before it is used in a sum.
        qToLittleEndian<quint64>(0x7FFFFFFFFFFFFFFEull, locator.data() + 8);
        QByteArray end = good.right(22);
        // The total number of members, set to the value that sends a reader to the zip64 records
        // for the real one.
        qToLittleEndian<quint16>(0xFFFF, end.data() + 10);
        // The locator must stand directly before the end record, which is why the 22 bytes of that
        // record are cut off and added again after it.
        QTest::newRow("zip64 record far past the end")
            << far + locator + end << "import_source_damaged";
    }
    void damaged_workbooks() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QCOMPARE(error_key(file(bytes, QStringLiteral("book.xlsx"))), key);
    }

    // A worksheet that claims little but inflates to much (a zip bomb) is stopped at the size
    // it claims: before its rows could be counted, not after they all were.
    void zip_bomb_is_stopped_at_its_claimed_size() {
        QByteArray rows;
        for (int r = 0; r < 200000; ++r) {
            // 26 bytes a row, so the worksheet inflates to about 5.2 million bytes against the
            // 4096 claimed below.
            rows += "<row><c><v>1</v></c></row>";
        }
        QList<Member> bomb = workbook_parts(rows);
        bomb.last().declared = 4096;
        const QString path = file(zip(bomb), QStringLiteral("bomb.xlsx"));
        // Does not ask for a stop; it only counts the progress reports.
        CancelAfter control(1 << 30);
        QVERIFY_THROWS_EXCEPTION(SourceError, read_source(path, {}, &control));
        QCOMPARE(control.reports, 0);
        // The claimed 4096 bytes are within the limits, so the fault is the mismatch and the key
        // is not the one for a file too big.
        QCOMPARE(error_key(path), QStringLiteral("import_source_damaged"));
    }

    void xlsx_cancel_stops_the_reading() {
        QByteArray rows;
        for (int r = 1; r <= 5000; ++r) {
            rows += "<row><c t=\"inlineStr\"><is><t>x</t></is></c><c><v>" + QByteArray::number(r) +
                    "</v></c></row>";
        }
        const QString path = file(zip(workbook_parts(rows)), QStringLiteral("many.xlsx"));
        CancelAfter never(1 << 30);
        const SourceTable table = read_source(path, {}, &never);
        // The first of the 5000 rows becomes the header, so 4999 remain and the last still holds
        // 5000.
        QCOMPARE(table.rows.size(), std::size_t(4999));
        QCOMPARE(table.rows.back(), QStringList({"x", "5000"}));
        QVERIFY(never.reports > 1);
        QVERIFY(!never.overshot);
        // The third look asks for the stop, long before the last row is read.
        CancelAfter soon(2);
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, read_source(path, {}, &soon));
    }
};

QTEST_GUILESS_MAIN(TestImportSources)
#include "test_import_sources.moc"
