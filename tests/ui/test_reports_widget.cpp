/*
 * Runs the CSV and Excel exports of the reports page against a temporary book and checks the
 * written bytes or cells, the message boxes and what is left in the folder. A test fills the book,
 * queues a file name as the answer to the save dialog and then calls an export;
 * MessageBox::shown() holds the chooser first and the result box last. Workbooks are read back
 * from the archive through zip_member() into sheet_cells() or sheet_names(), so checks on their
 * contents are skipped where unzip is missing. The language, the list of boxes and the worksheet
 * row limit outlive a single test, so they are reset or put back around it.
 */
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QXmlStreamReader>
#include <QtTest>

#include "i18n/translations.h"
#include "platform/xlsx_writer.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/reports/reports_widget.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected content fails in both cases.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY leaves only the function it stands in: if opening fails, the test is marked as failed
// but the caller carries on. The file is flushed and closed when it goes out of scope, so the
// content is on disk once this returns.
void write_all(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// One member of an .xlsx (a zip archive), read with unzip.
QByteArray zip_member(const QString& archive, const QString& member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    // Waits for at most Qt's default of 30 seconds. The exit code is not looked at: a missing
    // archive or member shows as empty output, which the readers below turn into an empty map or
    // list.
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

// A reference that is not in the map reads as a Cell with both texts empty, and its kind also
// differs from "n". An absent cell therefore has to be tested with contains(), and a kind check
// that uses != needs a value check beside it.
struct Cell {
    QString kind;  // "n" for a number, "inlineStr" or "s"... for texts
    QString value;
};

// The cells of a worksheet by reference ("A1"), with inline texts resolved.
QMap<QString, Cell> sheet_cells(const QByteArray& xml) {
    QMap<QString, Cell> cells;
    QXmlStreamReader reader(xml);
    QString ref;
    Cell cell;
    // On malformed XML atEnd() turns true as well, so the loop stops and the cells read so far are
    // returned without any sign of the error.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("c")) {
            // The start tag sets the reference and replaces the cell, so no text carries over from
            // the cell before it.
            ref = reader.attributes().value(QLatin1String("r")).toString();
            const QString kind = reader.attributes().value(QLatin1String("t")).toString();
            // The worksheet format leaves out the "t" attribute for plain numbers, hence "n" when
            // it is missing.
            cell = Cell{kind.isEmpty() ? QStringLiteral("n") : kind, QString()};
        } else if (reader.isStartElement() &&
                   (reader.name() == QLatin1String("v") || reader.name() == QLatin1String("t"))) {
            // Appending joins the pieces of a text that is split over several "t" elements.
            // readElementText() also consumes the end tag, so the loop goes on behind it. For a
            // cell of kind "s" the value would be the index into the shared texts, not the text.
            cell.value += reader.readElementText();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("c")) {
            // Storing at the end tag means that a cell without a value still gets an entry, with
            // an empty value.
            cells.insert(ref, cell);
        }
    }
    return cells;
}

// The names of a workbook's worksheets, in their order.
QStringList sheet_names(const QByteArray& workbook_xml) {
    QStringList names;
    QXmlStreamReader reader(workbook_xml);
    while (!reader.atEnd()) {
        reader.readNext();
        // name() is compared in full, so the enclosing "sheets" element does not match.
        if (reader.isStartElement() && reader.name() == QLatin1String("sheet")) {
            names << reader.attributes().value(QLatin1String("name")).toString();
        }
    }
    return names;
}

const char* const kOrdersHeader =
    "Order ID,Order Number,Created Date,Customer,Currency,Status,ETA Date,Probability,Total,"
    "Notes\r\n";
// Eight fields, so a customers worksheet runs from column A to H, with Company Name in B and Notes
// in H.
const char* const kCustomersHeader =
    "Customer ID,Company Name,Contact Person,Phone,Email,Address,Tags,Notes\r\n";

}  // namespace

// QtTest calls the private slots in turn, with init() before and cleanup() after each one. A slot
// ending in "_data" supplies the rows for the slot of the same name without the ending, which then
// runs once for each row, with a new book every time.
class TestReportsWidget : public QObject {
    Q_OBJECT
  private:
    // Made in init() and dropped in cleanup(). The widgets are local to the test functions, so
    // they are gone before the book they refer to.
    std::unique_ptr<TempDb> temp;

    // alpha (1), Zeta (2), a non-ASCII name (3); three orders, one of them for a customer
    // that no longer exists.
    void fill_fixture() {
        TempBook& db = *temp;
        // The lower-case name goes in first so that the expected order differs from the order of
        // insertion: by bytes, "Z" (0x5A) comes before "a" (0x61), and "Đ" starts with 0xC4, which
        // gives Zeta, alpha, Đorđe.
        db.execute(
            "INSERT INTO customers (company_name, contact_person, phone, email, address, tags, "
            "notes) VALUES (?, ?, ?, ?, ?, ?, ?)",
            "alpha", "Ann Lee", "+381 11 222 3333", "ann@alpha.test", "Street 1, City 2", "VIP",
            std::nullopt);
        db.execute("INSERT INTO customers (company_name, notes) VALUES (?, ?)", "Zeta",
                   "says \"hi\"");
        db.execute("INSERT INTO customers (company_name) VALUES (?)",
                   QString::fromUtf8("Đorđe Ćirić 公司"));
        // The orders are dated 1, 3 and 2 March, so newest first means the ids 2, 3, 1, which is
        // neither rising nor falling. The zero probability and total must come out as "0.0", not
        // as empty fields.
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, total, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            "SO-2024-000001", "2024-03-01", 3, "RSD", "DRAFT", "2024-04-01", 0.0, 0.0,
            std::nullopt);
        // The notes hold a comma, double quotes and a line feed, each of which calls for quoting
        // in CSV. The missing ETA date must become an empty field and, in the workbook, no cell.
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, total, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            "SO-2024-000002", "2024-03-03", 2, "EUR", "OPEN", std::nullopt, 50.0, 1234.5,
            "Line one, \"quoted\"\nline two");
        db.commit();
        // The customer of the third order is gone: stored with the book's key checks off.
        const bool server = db.backend() == Backend::Server;
        if (server) {
            // PostgreSQL enforces foreign keys with triggers, and these do not fire for a session
            // in the replica role.
            db.exec("SET session_replication_role = replica");
        } else {
            db.file()->connect().exec("PRAGMA foreign_keys=OFF");
        }
        // Customer 99 was never inserted, so the export finds no name for this order. The empty
        // notes here and the null notes of order 1 both end up as an empty last field in the CSV.
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "probability, total, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            "SO-2024-000003", "2024-03-02", 99, "USD", "CANCELLED", 100.0, 0.1, "");
        db.commit();
        // Switching the checks back on does not test rows that are already stored, so the order
        // without a customer stays in the book.
        if (server) {
            db.exec("SET session_replication_role = DEFAULT");
        } else {
            db.file()->connect().exec("PRAGMA foreign_keys=ON");
        }
    }

    // Needs at least one recorded box, since last() must not be called on an empty list.
    QString last_text() const { return MessageBox::shown().last().text; }

  private slots:
    void initTestCase() {
        // Set before the first widget is used, so that the exports take queued file names and
        // leave their boxes in shown() rather than waiting for a user. Several tests compare with
        // English literals, hence the language below.
        MessageBox::set_test_mode(true);
        get_translator().set_language(QStringLiteral("en"));
    }

    // Clearing the recorded boxes matters to the tests that count them or read the first one.
    void init() {
        temp = std::make_unique<TempDb>();
        MessageBox::clear();
    }

    void cleanup() { temp.reset(); }

    void layout_and_shared_keys() {
        ReportsWidget widget(*temp);
        for (const char* name : {"orders_group", "customers_group", "csv_orders_btn",
                                 "excel_orders_btn", "csv_customers_btn", "excel_customers_btn"}) {
            // Passing the name as the message tells which object is missing, before the lookups
            // below use the pointers they get without a check.
            QVERIFY2(widget.findChild<QWidget*>(QString::fromLatin1(name)), name);
        }
        // One key per kind of button: a language file gives both buttons the same text.
        QCOMPARE(widget.findChild<QPushButton*>("csv_orders_btn")->text(),
                 widget.findChild<QPushButton*>("csv_customers_btn")->text());
        QCOMPARE(widget.findChild<QPushButton*>("excel_orders_btn")->text(),
                 widget.findChild<QPushButton*>("excel_customers_btn")->text());
        QCOMPARE(widget.findChild<QPushButton*>("csv_orders_btn")->text(),
                 t(QStringLiteral("export_csv")));
        get_translator().set_language(QStringLiteral("de"));
        widget.refresh_ui_texts();
        const QString german = widget.findChild<QGroupBox*>("orders_group")->title();
        // English is restored before the checks: a failing QCOMPARE returns at once and would
        // otherwise leave the later tests in German.
        get_translator().set_language(QStringLiteral("en"));
        QCOMPARE(german, Translator(QStringLiteral("de")).t(QStringLiteral("orders_export")));
        // Without this check the test would also pass if both languages gave the same text for the
        // key.
        QVERIFY(german != t(QStringLiteral("orders_export")));
    }

    // Byte-exact files: CR LF, minimal quoting, nulls empty, floats with a decimal, UTF-8
    // without BOM, newest order first, capitals before small letters.
    void csv_files_are_byte_exact() {
        fill_fixture();
        ReportsWidget widget(*temp);
        const QString orders_path = temp->path(QStringLiteral("orders.csv"));
        // The name has to be queued before the export is called, since the chooser takes it during
        // the call.
        MessageBox::queue_file_name(orders_path);
        widget.export_orders_csv();

        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        // Two boxes in all: the chooser, recorded with the proposed file name as its text, and the
        // result.
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Save Orders CSV"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("orders_") + today + ".csv");
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QCOMPARE(MessageBox::shown().last().title, t(QStringLiteral("success")));
        QCOMPARE(
            last_text(),
            t(QStringLiteral("orders_exported_to")).replace(QStringLiteral("{path}"), orders_path));
        // Rows end in CR LF, while the line feed inside the quoted notes stays a lone LF. Quotes
        // within a field are doubled, and only fields that need quoting get it. Order 3 has two
        // commas in a row after its date, where the customer's name is missing.
        const QByteArray orders = QByteArray(kOrdersHeader) +
                                  "2,SO-2024-000002,2024-03-03,Zeta,EUR,OPEN,,50.0,1234.5,"
                                  "\"Line one, \"\"quoted\"\"\nline two\"\r\n"
                                  "3,SO-2024-000003,2024-03-02,,USD,CANCELLED,,100.0,0.1,\r\n"
                                  "1,SO-2024-000001,2024-03-01," +
                                  QString::fromUtf8("Đorđe Ćirić 公司").toUtf8() +
                                  ",RSD,DRAFT,2024-04-01,0.0,0.0,\r\n";
        QCOMPARE(read_all(orders_path), orders);

        // Clearing here makes first() and last() below refer to the customers export alone.
        MessageBox::clear();
        const QString customers_path = temp->path(QStringLiteral("customers.csv"));
        MessageBox::queue_file_name(customers_path);
        widget.export_customers_csv();
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Save Customers CSV"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("customers_") + today + ".csv");
        QCOMPARE(last_text(), t(QStringLiteral("customers_exported_to"))
                                  .replace(QStringLiteral("{path}"), customers_path));
        // Only the address, for its comma, and Zeta's notes, for their quotes, are quoted. The
        // customer with nothing but a name ends in six commas, one for each empty field after it.
        const QByteArray customers =
            QByteArray(kCustomersHeader) + "2,Zeta,,,,,,\"says \"\"hi\"\"\"\r\n" +
            "1,alpha,Ann Lee,+381 11 222 3333,ann@alpha.test,\"Street 1, City 2\",VIP,\r\n" + "3," +
            QString::fromUtf8("Đorđe Ćirić 公司").toUtf8() + ",,,,,,\r\n";
        QCOMPARE(read_all(customers_path), customers);
    }

    void xlsx_reads_back_with_sheet_name_and_cell_kinds() {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        fill_fixture();
        get_translator().set_language(QStringLiteral("zh"));  // headers stay English
        ReportsWidget widget(*temp);
        const QString path = temp->path(QStringLiteral("orders.xlsx"));
        MessageBox::queue_file_name(path);
        widget.export_orders_excel();
        // Back to English before the first check, so that a failure below cannot leave the
        // language changed for the tests that follow.
        get_translator().set_language(QStringLiteral("en"));
        QCOMPARE(MessageBox::shown().first().text,
                 QStringLiteral("orders_") +
                     QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + ".xlsx");
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);

        QVERIFY(zip_member(path, QStringLiteral("xl/workbook.xml")).contains("name=\"Orders\""));
        const auto cells =
            sheet_cells(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
        QVERIFY(!cells.isEmpty());
        QCOMPARE(cells.value("A1").value, QStringLiteral("Order ID"));
        // Means something only because the value was compared first: a missing cell would pass
        // this line too.
        QVERIFY(cells.value("A1").kind != "n");
        QCOMPARE(cells.value("J1").value, QStringLiteral("Notes"));
        // Row 2: the newest order.
        QCOMPARE(cells.value("A2").kind, QStringLiteral("n"));
        QCOMPARE(cells.value("A2").value, QStringLiteral("2"));
        QVERIFY(cells.value("C2").kind != "n");  // dates stay text
        QCOMPARE(cells.value("C2").value, QStringLiteral("2024-03-03"));
        QVERIFY(!cells.contains("G2"));  // null eta: no cell
        QCOMPARE(cells.value("H2").kind, QStringLiteral("n"));
        // Compared as a number because the same value may be spelled "50" or "50.0" in the XML.
        QCOMPARE(cells.value("H2").value.toDouble(), 50.0);
        QCOMPARE(cells.value("I2").kind, QStringLiteral("n"));
        QCOMPARE(cells.value("I2").value.toDouble(), 1234.5);
        QCOMPARE(cells.value("J2").value, QStringLiteral("Line one, \"quoted\"\nline two"));
        // Row 3 holds order 3, whose customer does not exist, and row 4 holds order 1. With the
        // header in row 1, three orders end at row 4, so A5 must be absent.
        QVERIFY(!cells.contains("D3"));  // customer gone
        QCOMPARE(cells.value("D4").value, QString::fromUtf8("Đorđe Ćirić 公司"));
        QVERIFY(!cells.contains("A5"));

        MessageBox::clear();
        const QString customers_path = temp->path(QStringLiteral("customers.xlsx"));
        MessageBox::queue_file_name(customers_path);
        widget.export_customers_excel();
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Save Customers Excel"));
        QVERIFY(zip_member(customers_path, QStringLiteral("xl/workbook.xml"))
                    .contains("name=\"Customers\""));
        const auto customer_cells =
            sheet_cells(zip_member(customers_path, QStringLiteral("xl/worksheets/sheet1.xml")));
        QCOMPARE(customer_cells.value("B2").value, QStringLiteral("Zeta"));
        QCOMPARE(customer_cells.value("B3").value, QStringLiteral("alpha"));
        // alpha was inserted first, so it keeps id 1 although it is listed second.
        QCOMPARE(customer_cells.value("A3").value, QStringLiteral("1"));
    }

    // Rows past what a worksheet holds go on in further worksheets named after the first,
    // each under the header row: at 6 rows a sheet (the header and 5), 12 orders fill three
    // sheets with 5, 5 and 2 of them, in export order, none lost or repeated; 5 customers fill
    // one sheet exactly and start no second one. Without the seam a sheet holds Excel's rows.
    void rows_past_a_sheet_go_on_in_further_sheets() {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        QCOMPARE(kel::XlsxWriter::kMaxSheetRows, 1048576U);
        TempBook& db = *temp;
        for (int i = 1; i <= 5; ++i) {
            db.execute("INSERT INTO customers (company_name) VALUES (?)",
                       QStringLiteral("Customer %1").arg(i));
        }
        // The day is padded to two digits, 1 becoming "01", so the dates sort the same as text and
        // as dates. Unpadded, "2024-01-9" would come after "2024-01-12" and the expected order
        // would not hold. Each order belongs to customer 1 from the loop above.
        for (int i = 1; i <= 12; ++i) {
            db.execute(
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, 1)",
                QStringLiteral("SO-%1").arg(i),
                QStringLiteral("2024-01-%1").arg(i, 2, 10, QChar('0')));
        }
        db.commit();
        kel::XlsxWriter::limit_sheet_rows(6);
        // A failed check returns from the test early. The destructor lifts the limit on that path
        // as well, so later tests do not get split worksheets.
        struct Unlimit {
            ~Unlimit() { kel::XlsxWriter::limit_sheet_rows(0); }
        } unlimit;
        ReportsWidget widget(db);
        const QString path = temp->path(QStringLiteral("orders.xlsx"));
        MessageBox::queue_file_name(path);
        widget.export_orders_excel();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        // The note about the split comes after the usual text, so only the end of the message is
        // compared.
        QVERIFY2(
            last_text().endsWith(t(QStringLiteral("export_sheets_split")).replace("{sheets}", "3")),
            qPrintable(last_text()));
        QCOMPARE(sheet_names(zip_member(path, QStringLiteral("xl/workbook.xml"))),
                 (QStringList{"Orders", "Orders (2)", "Orders (3)"}));
        QStringList numbers;
        QList<int> rows_per_sheet;
        for (int sheet = 1; sheet <= 3; ++sheet) {
            const auto cells = sheet_cells(
                zip_member(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
            QCOMPARE(cells.value("A1").value, QStringLiteral("Order ID"));
            QCOMPARE(cells.value("J1").value, QStringLiteral("Notes"));
            int rows = 0;
            // Counts down column B from the first row under the header to the first row without an
            // order number. A gap would end the count early and show up in the rows per sheet.
            for (int row = 2; cells.contains(QStringLiteral("B%1").arg(row)); ++row) {
                numbers << cells.value(QStringLiteral("B%1").arg(row)).value;
                ++rows;
            }
            rows_per_sheet << rows;
        }
        QCOMPARE(rows_per_sheet, (QList<int>{5, 5, 2}));
        QStringList newest_first;
        for (int i = 12; i >= 1; --i) {
            newest_first << QStringLiteral("SO-%1").arg(i);
        }
        // The numbers were collected across all three sheets, so this checks the seams too: SO-12
        // to SO-8 on the first, SO-7 to SO-3 on the second, SO-2 and SO-1 on the third.
        QCOMPARE(numbers, newest_first);

        MessageBox::clear();
        const QString customers = temp->path(QStringLiteral("customers.xlsx"));
        MessageBox::queue_file_name(customers);
        widget.export_customers_excel();
        // An exact match, so a note about split sheets would fail it: the header and 5 customers
        // make 6 rows, which is just the limit.
        QCOMPARE(last_text(),
                 t(QStringLiteral("customers_exported_to")).replace("{path}", customers));
        QCOMPARE(sheet_names(zip_member(customers, QStringLiteral("xl/workbook.xml"))),
                 QStringList{"Customers"});
        const auto cells =
            sheet_cells(zip_member(customers, QStringLiteral("xl/worksheets/sheet1.xml")));
        QCOMPARE(cells.value("B6").value, QStringLiteral("Customer 5"));
    }

    // Bytes another program stored (a blob with a zero byte inside) reach the CSV file as
    // stored; a workbook cell cannot hold a zero byte, and its text ends there.
    void stored_bytes_are_written_as_stored() {
        FILE_BOOK_ONLY();  // the server's text column holds no zero byte
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        fill_fixture();
        TempBook& db = *temp;
        // The blob is the four bytes A, zero, B, C.
        db.execute("UPDATE orders SET notes = X'41004243' WHERE order_id = 1");
        db.commit();
        const QString csv = temp->path(QStringLiteral("bytes.csv"));
        ReportsWidget::write_orders_csv(db, csv);
        // The length is given because the text would otherwise end at its zero byte: 30 bytes up
        // to and including the last comma, 4 of notes and 2 for CR LF make 36.
        const QByteArray last_row = QByteArray(",RSD,DRAFT,2024-04-01,0.0,0.0,A\0BC\r\n", 36);
        // On failure the file is printed as hex, since plain text would stop at the zero byte.
        QVERIFY2(read_all(csv).endsWith(last_row), read_all(csv).toHex().constData());
        const QString xlsx = temp->path(QStringLiteral("bytes.xlsx"));
        ReportsWidget::write_orders_excel(db, xlsx);
        const auto cells =
            sheet_cells(zip_member(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
        // Order 1 is the oldest of the three and so stands in row 4. The id is checked as well, to
        // show that this is the right row.
        QCOMPARE(cells.value("J4").value, QStringLiteral("A"));
        QCOMPARE(cells.value("A4").value, QStringLiteral("1"));
    }

    void empty_database_gives_header_only() {
        ReportsWidget widget(*temp);
        const QString csv = temp->path(QStringLiteral("empty.csv"));
        MessageBox::queue_file_name(csv);
        widget.export_orders_csv();
        QCOMPARE(read_all(csv), QByteArray(kOrdersHeader));
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        // Only the workbook half needs unzip; the CSV half above is checked without it.
        if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            const QString xlsx = temp->path(QStringLiteral("empty.xlsx"));
            MessageBox::queue_file_name(xlsx);
            widget.export_customers_excel();
            const auto cells =
                sheet_cells(zip_member(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
            // One header row of eight columns, A1 to H1, and not a single cell below it.
            QCOMPARE(cells.size(), 8);
            QCOMPARE(cells.value("H1").value, QStringLiteral("Notes"));
        }
    }

    void cancelled_dialog_writes_and_shows_nothing() {
        ReportsWidget widget(*temp);
        const QStringList before = QDir(temp->path(QString())).entryList(QDir::Files);
        widget.export_orders_excel();  // no file name queued: the user cancelled
        widget.export_customers_csv();
        // Each call records its chooser before it gives up, so two calls leave two boxes, and a
        // result box would make it more.
        QCOMPARE(MessageBox::shown().size(), 2);  // the two choosers only
        QCOMPARE(QDir(temp->path(QString())).entryList(QDir::Files), before);
    }

    // The chosen folder cannot take a file (its "folder" is a plain file: permission bits do
    // not stop root, this does).
    void unwritable_target_shows_failure_box() {
        write_all(temp->path(QStringLiteral("not_a_folder")), "x");
        ReportsWidget widget(*temp);
        // Both exports have the same signature, so one loop over member pointers can put them
        // through the same checks.
        for (auto export_fn :
             {&ReportsWidget::export_orders_csv, &ReportsWidget::export_orders_excel}) {
            MessageBox::clear();
            const QString path = temp->path(QStringLiteral("not_a_folder/out.file"));
            MessageBox::queue_file_name(path);
            // Announced before the call, because QtTest has to know the message when it arrives.
            // The test also fails if the message never comes.
            QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression(QStringLiteral("^Error exporting orders (CSV|Excel): .+")));
            (widget.*export_fn)();
            QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
            QCOMPARE(MessageBox::shown().last().title, t(QStringLiteral("error")));
            QVERIFY2(last_text().startsWith(t(QStringLiteral("failed_to_export")) + ": "),
                     qPrintable(last_text()));
            // The 2 stands for the colon and the space, so a longer text means that a reason
            // follows them.
            QVERIFY(last_text().size() > t(QStringLiteral("failed_to_export")).size() + 2);
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    // A failing query (here: the tables are gone) is reported before any file is made.
    void failing_query_shows_failure_box_and_makes_no_file() {
        TempBook& db = *temp;
        for (const char* table : {"order_status_history", "order_items", "orders"}) {
            // file() is null for a book on the server, so it serves to tell the two kinds apart,
            // here and for the expected words below.
            if (db.file() != nullptr) {
                db.file()->connect().exec(std::string("DROP TABLE ") + table);
            } else {
                db.exec(std::string("DROP TABLE ") + table);
            }
        }
        // The engine's own words for a missing table.
        const QString missing = db.file() != nullptr ? QStringLiteral("no such table")
                                                     : QStringLiteral("does not exist");
        ReportsWidget widget(db);
        const QString path = temp->path(QStringLiteral("orders.csv"));
        MessageBox::queue_file_name(path);
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("^Error exporting orders CSV: .*") + missing));
        widget.export_orders_csv();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        QVERIFY(last_text().contains(missing));
        QVERIFY(!QFileInfo::exists(path));
    }

    // Texts beyond the most a cell holds are cut in the workbook, which still comes out
    // whole; the user is told how many. The CSV keeps them whole.
    void long_texts_are_cut_in_the_workbook_only() {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        fill_fixture();
        TempBook& db = *temp;
        // 33000 characters are 99000 bytes in UTF-8. The expected cell is the first 32767
        // characters, so the limit counts characters and not bytes.
        const QString wide = QString(33000, QChar(0x516C));  // 公, three bytes in UTF-8
        db.execute("UPDATE orders SET notes = ? WHERE order_id = 1", QString(40000, 'n'));
        db.execute("UPDATE orders SET notes = ? WHERE order_id = 2", wide);
        // Exactly at the limit: this text must stay whole and must not be counted, which is why
        // the messages below speak of 2 cells and not 3.
        db.execute("UPDATE orders SET notes = ? WHERE order_id = 3", QString(32767, 'e'));
        db.commit();
        const QString path = temp->path(QStringLiteral("orders.xlsx"));
        // An earlier file under the same name, which a successful export has to replace.
        write_all(path, "previous export");
        ReportsWidget widget(db);
        MessageBox::queue_file_name(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^2 cells cut to 32767 characters"));
        widget.export_orders_excel();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QVERIFY2(last_text().contains(QStringLiteral("2 cells held more than 32,767")),
                 qPrintable(last_text()));
        const auto cells =
            sheet_cells(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
        QCOMPARE(cells.value("J2").value, wide.left(32767));     // order 2
        QCOMPARE(cells.value("J3").value, QString(32767, 'e'));  // order 3, not cut
        QCOMPARE(cells.value("J4").value, QString(32767, 'n'));  // order 1
        // Nothing but the two files in the folder: no temporary file left beside them.
        QCOMPARE(QDir(temp->path(QString()))
                     .entryList({"*.xlsx*", ".*xlsx*"}, QDir::Files | QDir::Hidden),
                 QStringList{"orders.xlsx"});

        const QString csv = temp->path(QStringLiteral("orders.csv"));
        MessageBox::queue_file_name(csv);
        widget.export_orders_csv();
        // The cut applies to the workbook alone and leaves the book as it was, so the CSV written
        // afterwards still has both texts in full.
        QVERIFY(read_all(csv).contains(QByteArray(40000, 'n')));
        QVERIFY(read_all(csv).contains(wide.toUtf8()));
    }

    // Texts another program stored in another encoding (a Latin-1 "Müller") are written with
    // U+FFFD in both kinds of file, the workbook stays well-formed XML, and the result box
    // says how many cells were mended.
    void texts_not_utf8_are_mended_in_both_files() {
        FILE_BOOK_ONLY();  // the server's text columns hold only valid UTF-8
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        fill_fixture();
        TempBook& db = *temp;
        // "M\xFCller" for the customer of order 1, a euro sign cut short in order 2's notes.
        db.execute(
            "UPDATE customers SET company_name = CAST(X'4DFC6C6C6572' AS TEXT) "
            "WHERE customer_id = 3");
        // The bytes are "5", a space and E2 82, the first two of the euro sign's three (E2 82 AC).
        // The broken sequence becomes a single U+FFFD, not one for each byte.
        db.execute("UPDATE orders SET notes = CAST(X'3520E282' AS TEXT) WHERE order_id = 2");
        db.commit();
        const QString mended_name = QStringLiteral("M\uFFFDller");
        ReportsWidget widget(db);
        // Both formats read the same two damaged cells, so the warning and the result box give the
        // count 2 in either round.
        for (const bool excel : {true, false}) {
            const QString path = temp->path(excel ? "orders.xlsx" : "orders.csv");
            MessageBox::queue_file_name(path);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^2 cells were not valid UTF-8 and were "
                                                    "written with U\\+FFFD"));
            excel ? widget.export_orders_excel() : widget.export_orders_csv();
            QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
            QVERIFY2(last_text().contains(QStringLiteral("2 cells held characters that are not "
                                                         "valid text")),
                     qPrintable(last_text()));
            if (excel) {
                const QByteArray sheet =
                    zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml"));
                // sheet_cells() ends quietly on an error, so the sheet is first read to its end
                // here just to ask the reader whether it was well-formed.
                QXmlStreamReader reader(sheet);
                while (!reader.atEnd()) {
                    reader.readNext();
                }
                QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
                const auto cells = sheet_cells(sheet);
                QCOMPARE(cells.value("D4").value, mended_name);
                QCOMPARE(cells.value("J2").value, QStringLiteral("5 \uFFFD"));
            } else {
                const QByteArray csv = read_all(path);
                QString decoded;
                auto decode = QStringDecoder(QStringDecoder::Utf8);
                decoded = decode(csv);
                // U+FFFD is itself valid UTF-8 (EF BF BD), so a mended file decodes without an
                // error, while a raw byte such as FC would set it.
                QVERIFY(!decode.hasError());
                QVERIFY(decoded.contains(QStringLiteral(",") + mended_name + QStringLiteral(",")));
                QVERIFY(decoded.contains(QStringLiteral(",5 \uFFFD\r\n")));
            }
        }
    }

    // A workbook carries a control character as "_xHHHH_", which a spreadsheet reads back as
    // that character; a text that itself holds such a sequence has its underscore written as
    // "_x005F_", so it reads back as typed rather than as the character it names.
    void texts_that_look_like_character_escapes_read_back_as_typed() {
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
            QSKIP("unzip is not installed");
        }
        fill_fixture();
        // The third sequence has no closing underscore of its own. The control character behind it
        // is written as "_x0004_", whose first underscore would complete "_x004F_", so this one
        // must be escaped too. "_x00zz_" is not hexadecimal and stays as it is.
        temp->execute("UPDATE orders SET notes = ? WHERE order_id = 2",
                      "Code _x0041_, not _x00zz_, _x004F\x04 \r");
        temp->commit();
        ReportsWidget widget(*temp);
        const QString path = temp->path(QStringLiteral("orders.xlsx"));
        MessageBox::queue_file_name(path);
        widget.export_orders_excel();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        const auto cells =
            sheet_cells(zip_member(path, QStringLiteral("xl/worksheets/sheet1.xml")));
        // sheet_cells() does not resolve these sequences, so the comparison is with the text as it
        // stands in the XML.
        QCOMPARE(cells.value("J2").value,
                 QStringLiteral("Code _x005F_x0041_, not _x00zz_, _x005F_x004F_x0004_ _x000D_"));
    }

    // An export that runs out of room keeps the earlier file under the chosen name, leaves
    // nothing else behind and names the system's reason.
    void full_disk_keeps_the_earlier_file_data() {
        QTest::addColumn<bool>("excel");
        QTest::newRow("csv") << false;
        QTest::newRow("xlsx") << true;
    }
    void full_disk_keeps_the_earlier_file() {
        QFETCH(bool, excel);
        SmallDisk disk(256 * 1024);
        // Where the small file system could not be mounted, the test is skipped rather than
        // failed.
        if (!disk.mounted) {
            QSKIP("a small file system needs root");
        }
        fill_fixture();
        // A few kilobytes of text that does not shrink in the workbook's compression: small
        // enough to sit in a write buffer until the file is closed, where a failure is easily
        // lost.
        QString noise;
        // A fixed start value gives the same text on every run.
        quint32 state = 12345;
        for (int i = 0; i < 2000; ++i) {
            state = state * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after a
            // short period. The remainder, 0 to 89, is added to "!" (33), which gives the
            // printable characters from "!" to "z" (122).
            noise += QLatin1Char(char('!' + (state >> 16) % 90));
        }
        TempBook& db = *temp;
        for (int i = 0; i < 4; ++i) {
            db.execute("INSERT INTO customers (company_name, notes) VALUES (?, ?)",
                       QStringLiteral("Noise %1").arg(i), noise);
        }
        db.commit();
        const QString path = disk.path(excel ? "customers.xlsx" : "customers.csv");
        // Has to be written before fill(), which takes up the room that is left.
        write_all(path, "earlier export");
        disk.fill();
        ReportsWidget widget(db);
        MessageBox::queue_file_name(path);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Error exporting customers (CSV|Excel): .*No "
                                                "space left on device"));
        if (excel) {
            widget.export_customers_excel();
        } else {
            widget.export_customers_csv();
        }
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        QVERIFY2(last_text().contains(QStringLiteral("No space left on device")),
                 qPrintable(last_text()));
        QCOMPARE(read_all(path), QByteArray("earlier export"));
        // Hidden files are listed too, so a leftover temporary file would show. The one other
        // entry is the file that fill() made to use up the space.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QFileInfo(path).fileName(), "filler"}));
    }

    // A cancelled export leaves nothing under the chosen name, an earlier file there byte for
    // byte as it was, and no temporary file beside it; the user is told it was cancelled.
    void cancelled_export_leaves_no_file_data() {
        // The four rows pair each format with and without an earlier file under the chosen name.
        QTest::addColumn<bool>("excel");
        QTest::addColumn<bool>("earlier");
        QTest::newRow("csv, earlier file") << false << true;
        QTest::newRow("csv, no file") << false << false;
        QTest::newRow("xlsx, earlier file") << true << true;
        QTest::newRow("xlsx, no file") << true << false;
    }
    void cancelled_export_leaves_no_file() {
        QFETCH(bool, excel);
        QFETCH(bool, earlier);
        TempBook& db = *temp;
        // Enough rows that the cancel comes after rows have been written.
        for (int i = 0; i < 600; ++i) {
            db.execute("INSERT INTO customers (company_name) VALUES (?)",
                       QStringLiteral("Company %1").arg(i));
        }
        db.commit();
        const QString name =
            excel ? QStringLiteral("customers.xlsx") : QStringLiteral("customers.csv");
        const QString path = temp->path(name);
        const QByteArray previous("earlier export\r\n");
        if (earlier) {
            write_all(path, previous);
        }
        ReportsWidget widget(db);
        MessageBox::queue_file_name(path);
        ProgressTask::cancel_next_after_reports(2);  // at row 256
        if (excel) {
            widget.export_customers_excel();
        } else {
            widget.export_customers_csv();
        }
        // The chooser and the notice of cancellation, and no box for an error or a success.
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QCOMPARE(MessageBox::shown().last().title, t(QStringLiteral("cancelled")));
        QCOMPARE(last_text(), t(QStringLiteral("export_cancelled")));
        // A file exists afterwards only if there was one before the export.
        QCOMPARE(QFileInfo::exists(path), earlier);
        if (earlier) {
            QCOMPARE(read_all(path), previous);
        }
        QCOMPARE(QDir(temp->path(QString()))
                     .entryList({"*customers*"}, QDir::Files | QDir::Hidden | QDir::System),
                 earlier ? QStringList{name} : QStringList{});

        // The next export, not cancelled, writes the file whole.
        MessageBox::clear();
        // The cancel request above was for one run only, so this export goes through to its end.
        MessageBox::queue_file_name(path);
        if (excel) {
            widget.export_customers_excel();
        } else {
            widget.export_customers_csv();
            // 600 customers and the header make 601 line ends; no name contains a line break that
            // would add to the count.
            QCOMPARE(read_all(path).count("\r\n"), 601);
        }
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QCOMPARE(
            last_text(),
            t(QStringLiteral("customers_exported_to")).replace(QStringLiteral("{path}"), path));
    }
};

// Supplies main() with a QApplication, which has to exist before any widget is made. The include
// below brings in the meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(TestReportsWidget)
#include "test_reports_widget.moc"
