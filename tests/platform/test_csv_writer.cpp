#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "platform/csv_writer.h"

class TestCsvWriter : public QObject {
    Q_OBJECT
  private slots:
    void float_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole gets .0") << 50.0 << "50.0";
        QTest::newRow("zero") << 0.0 << "0.0";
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
        if (std::isfinite(value)) {
            QCOMPARE(text.toDouble(), value);  // reads back as the same double
        }
    }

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

    // Records end in CR LF, fields are separated by commas, and the file replaces the target
    // only on commit.
    void writer_commits_whole_records() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        {
            kel::CsvWriter abandoned(path);
            abandoned.add_text("never");
            abandoned.end_record();
        }
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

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
