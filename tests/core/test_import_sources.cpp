#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/import/source_table.h"

using kel::import::Encoding;
using kel::import::read_source;
using kel::import::SourceError;
using kel::import::SourceOptions;
using kel::import::SourceTable;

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
    explicit CancelAfter(int allowed) : allowed_(allowed) {}
    void report(qint64 done, qint64 total) override {
        QVERIFY(total == 0 || done <= total);
        ++reports;
    }
    bool cancelled() const override { return looks_++ >= allowed_; }
    int reports = 0;

  private:
    int allowed_;
    mutable int looks_ = 0;
};

}  // namespace

class TestImportSources : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int files_ = 0;

    // Writes `bytes` to a new file of the temporary folder named `name`.
    QString file(const QByteArray& bytes, const QString& name = QStringLiteral("in.csv")) {
        const QString path = dir_.filePath(QString::number(++files_) + QLatin1Char('-') + name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // The key of the SourceError reading `path` throws, or "" when it reads.
    static QString error_key(const QString& path, const SourceOptions& options = {}) {
        try {
            read_source(path, options);
        } catch (const SourceError& e) {
            return e.key;
        }
        return {};
    }

  private slots:
    void csv_cells_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QList<QStringList>>("rows");
        const QList<QStringList> abcd{{"a", "b"}, {"c", "d"}};
        QTest::newRow("comma, LF") << QByteArray("a,b\nc,d\n") << QChar(',') << abcd;
        QTest::newRow("semicolon, CRLF, decimal commas")
            << QByteArray("Item;Price\r\nBolt;12,50\r\nNut;0,40\r\n") << QChar(';')
            << QList<QStringList>{{"Item", "Price"}, {"Bolt", "12,50"}, {"Nut", "0,40"}};
        QTest::newRow("tab, CR only") << QByteArray("a\tb\rc\td") << QChar('\t') << abcd;
        QTest::newRow("pipe, no last line end") << QByteArray("a|b\nc|d") << QChar('|') << abcd;
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBFName,City\nĐorđe,Niš\n") << QChar(',')
            << QList<QStringList>{{"Name", "City"}, {"Đorđe", "Niš"}};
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
        QTest::newRow("quote inside an unquoted cell is text")
            << QByteArray("a,b\n5\" pipe,x\n") << QChar(',')
            << QList<QStringList>{{"a", "b"}, {"5\" pipe", "x"}};
        QTest::newRow("empty rows skipped, empty cells kept")
            << QByteArray("\n ; \na;b;\n;;\n\r\n;x;\n") << QChar(';')
            << QList<QStringList>{{"a", "b", ""}, {"", "x", ""}};
        QTest::newRow("quoted commas do not make it a comma file")
            << QByteArray("\"Smith, John\";\"Main St, 5\";1\n\"Doe, Jane\";\"Side St, 9\";2\n")
            << QChar(';')
            << QList<QStringList>{{"Smith, John", "Main St, 5", "1"},
                                  {"Doe, Jane", "Side St, 9", "2"}};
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
        QCOMPARE(table.source_rows.size(), table.rows.size());
    }

    void csv_source_rows_count_records_not_lines() {
        // Row 1 is empty, the header is record 2, a quoted cell spans two lines of record 3,
        // record 4 is empty.
        const SourceTable table =
            read_source(file("\nName,Note\nAna,\"two\nlines\"\n,\nBo,x\n"), {});
        QCOMPARE(table.headers, QStringList({"Name", "Note"}));
        QCOMPARE(table.source_rows, std::vector<int>({3, 5}));
    }

    void chosen_delimiter_wins() {
        SourceOptions options;
        options.delimiter = QLatin1Char(';');
        const SourceTable table = read_source(file("a,b;c\n1,2;3\n"), options);
        QCOMPARE(table.delimiter, QChar(';'));
        QCOMPARE(all_rows(table), QList<QStringList>({{"a,b", "c"}, {"1,2", "3"}}));
    }

    void encodings_data() {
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
        QTest::newRow("1250 chosen over a 1252 guess")
            << western << Encoding::Windows1250 << Encoding::Windows1250
            << QString::fromUtf8("Müller Straße Seńor Ibáńez");
        QTest::newRow("1252 chosen") << serbian << Encoding::Windows1252 << Encoding::Windows1252
                                     << QString::fromUtf8("Èaèak Ðurdevac Šabac Žeželj æevapi");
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
        const SourceTable table = read_source(file("Name\n" + bytes + "\n"), options);
        QCOMPARE(table.encoding, encoding);
        QCOMPARE(table.rows.size(), std::size_t(1));
        QCOMPARE(table.rows[0], QStringList{text});
    }

    void utf16_text_with_byte_order_mark() {
        const QString text = QStringLiteral("Name\tCity\r\nĐorđe\t北京\r\n");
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
        QCOMPARE(table.rows[0][0].size(), 2 * big.size() + 1);
        QCOMPARE(table.rows[0][1], QStringLiteral("7"));
    }

    void files_that_are_not_tables_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty file") << QByteArray() << "import_source_empty";
        QTest::newRow("blank lines only") << QByteArray("\r\n , \n\n") << "import_source_empty";
        QTest::newRow("byte order mark only")
            << QByteArray("\xEF\xBB\xBF") << "import_source_empty";
        QTest::newRow("PNG image") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 24)
                                   << "import_source_not_table";
        QTest::newRow("Excel 97-2003 workbook")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12)
            << "import_source_old_excel";
        QTest::newRow("quote never closed")
            << QByteArray("a,b\n1,\"open\n2,3\n") << "import_source_unclosed_quote";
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
            QFAIL("the file was read");
        } catch (const SourceError& e) {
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
        QVERIFY(grow.resize(kel::import::kMaxSourceBytes + 1));
        QCOMPARE(error_key(huge), QStringLiteral("import_source_too_big"));
        // The row limit counts the rows after the header.
        QByteArray rows("n\n");
        for (int i = 0; i < kel::import::kMaxSourceRows; ++i) {
            rows += "1\n";
        }
        QCOMPARE(read_source(file(rows), {}).rows.size(), std::size_t(kel::import::kMaxSourceRows));
        QCOMPARE(error_key(file(rows + "2\n")), QStringLiteral("import_source_too_big"));
    }

    void cancel_stops_the_reading() {
        QByteArray rows("n,m\n");
        for (int i = 0; i < 100000; ++i) {
            rows += "1,2\n";
        }
        const QString path = file(rows);
        CancelAfter never(1 << 30);
        QCOMPARE(read_source(path, {}, &never).rows.size(), std::size_t(100000));
        QVERIFY(never.reports > 1);
        CancelAfter soon(3);
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, read_source(path, {}, &soon));
    }
};

QTEST_GUILESS_MAIN(TestImportSources)
#include "test_import_sources.moc"
