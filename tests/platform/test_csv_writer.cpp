/*
 * Checks CSV output from single values up to the finished file. Numbers and texts are first turned
 * into fields on their own, with exact expected characters or bytes, including the repair of text
 * that is not valid UTF-8. The writer then joins such fields into records and must be committed
 * before the target appears. A writer destroyed without a commit leaves nothing behind, and a
 * target that cannot be opened is reported by an exception.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "platform/csv_writer.h"

class TestCsvWriter : public QObject {
    Q_OBJECT
  private slots:
    // The text is the shortest that reads back as the same double. Plain notation covers 0.0001
    // and 1e15, and exponent form is used for 1e16 and for 0.00001234. Whole numbers in plain
    // notation get ".0", while the exponent form stays without it, as in "1e+16".
    void float_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole gets .0") << 50.0 << "50.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // The sign of zero is kept, although -0.0 and 0.0 compare equal as numbers; only the
        // comparison of texts can tell them apart.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("one decimal") << 1234.5 << "1234.5";
        QTest::newRow("shortest, not 17 digits") << 0.1 << "0.1";
        QTest::newRow("needs 17 digits") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative") << -90834.02 << "-90834.02";
        QTest::newRow("large whole stays positional") << 1e15 << "1000000000000000.0";
        QTest::newRow("very large in exponent form") << 1e16 << "1e+16";
        QTest::newRow("huge with digits") << 1.5e300 << "1.5e+300";
        QTest::newRow("small stays positional") << 0.0001 << "0.0001";
        QTest::newRow("very small in exponent form") << 0.00001234 << "1.234e-05";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf";
    }
    void float_text() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(kel::csv_float_text(value)), text);
        // Infinities are checked by their text alone; the reading back is for finite values.
        if (std::isfinite(value)) {
            QCOMPARE(text.toDouble(), value);  // reads back as the same double
        }
    }

    // A field is put in quotes only if it holds a comma, a quote, a line feed or a carriage
    // return. Spaces, semicolons and letters outside ASCII do not call for quotes.
    void quoting_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Acme Corp"
                               << "Acme Corp";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces and semicolon stay bare") << " a; b "
                                                        << " a; b ";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        // Inner quotes are doubled and the whole field is then wrapped, so say "hi" ends in three
        // quotes: two for the inner one and one that closes the field.
        QTest::newRow("quote doubled") << "say \"hi\""
                                       << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "one\ntwo"
                                   << "\"one\ntwo\"";
        QTest::newRow("carriage return") << "one\rtwo"
                                         << "\"one\rtwo\"";
        QTest::newRow("non-ASCII bare")
            << QString::fromUtf8("Đorđe 公司") << QString::fromUtf8("Đorđe 公司");
    }
    void quoting() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        std::string record;
        kel::append_csv_text(record, field.toStdString());
        QCOMPARE(QString::fromStdString(record), written);
    }

    // Bytes that are not UTF-8 (another program's encoding) are written as U+FFFD, one for
    // each maximal ill-formed part, so the file stays UTF-8; well-formed texts pass untouched.
    void ill_formed_texts_are_mended_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("mended");
        const QByteArray r = "\xEF\xBF\xBD";
        QTest::newRow("Latin-1 umlaut") << QByteArray("M\xFCller") << "M" + r + "ller" << true;
        QTest::newRow("Latin-1 with comma")
            << QByteArray("M\xFC,ller") << "\"M" + r + ",ller\"" << true;
        // E2 82 is a correct start of a three-byte character, so the two bytes together form one
        // ill-formed part and give one replacement, not two.
        QTest::newRow("character cut short") << QByteArray("5 \xE2\x82") << "5 " + r << true;
        QTest::newRow("cut short before a letter")
            << QByteArray("\xF0\x9F\x98x") << r + "x" << true;
        // C0 cannot begin any valid character, and AF cannot stand alone, so each byte is replaced
        // separately.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << r + r << true;
        // After ED the next byte may be at most 9F. A0 breaks the sequence at once, which leaves
        // three parts of one byte each.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << r + r + r << true;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << r + r + r + r << true;
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // together, "\x80b" would be read as one escape.
        QTest::newRow("stray continuation") << QByteArray(
                                                   "a\x80"
                                                   "b")
                                            << "a" + r + "b" << true;
        QTest::newRow("well-formed, four bytes and three")
            << QByteArray("\xF0\x9F\x98\x80 \xE2\x82\xAC")
            << QByteArray("\xF0\x9F\x98\x80 \xE2\x82\xAC") << false;
        // This is U+10FFFF, the last valid code point. With the row for F4 90 80 80 it marks both
        // sides of the limit.
        QTest::newRow("highest code point")
            << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x8F\xBF\xBF") << false;
    }
    // The return value tells the caller whether any byte was replaced. It is not a sign of
    // quoting: the row with a comma is true because of its bad byte.
    void ill_formed_texts_are_mended() {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, written);
        QFETCH(bool, mended);
        std::string record;
        QCOMPARE(kel::append_csv_text(record, field.toStdString()), mended);
        QCOMPARE(QByteArray::fromStdString(record), written);
    }

    // Records end in CR LF, fields are separated by commas, and the file replaces the target
    // only on commit.
    void writer_commits_whole_records() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        {
            // The inner scope destroys this writer without a commit, although its record is
            // complete.
            kel::CsvWriter abandoned(path);
            abandoned.add_text("never");
            abandoned.end_record();
        }
        QVERIFY(!QFile::exists(path));
        // Hidden files are listed too, so a leftover temporary file would be noticed even under a
        // name that starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // A null is an empty field between its commas, so the first record has ",," after -7, and
        // a record of two nulls is a single comma. The same path is used again, which also shows
        // that the abandoned writer does not block it.
        kel::CsvWriter writer(path);
        writer.add_integer(-7);
        writer.add_null();
        writer.add_float(2.5);
        writer.add_text("x,y");
        writer.end_record();
        writer.add_null();
        writer.add_null();
        writer.end_record();
        writer.commit();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("-7,,2.5,\"x,y\"\r\n,\r\n"));
    }

    // The path treats an ordinary file as a folder. Opening it fails for root as well, which
    // removing write permission would not ensure. The exception is expected from the constructor,
    // before any field is added.
    void unwritable_target_throws() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("plain_file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, kel::CsvWriter(dir.filePath(QStringLiteral("plain_file/out.csv"))));
    }
};

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "test_csv_writer.moc"
