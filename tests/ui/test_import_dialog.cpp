// The import dialog as a clerk uses it: a file in whatever encoding and delimiter the
// spreadsheet program wrote, the columns' fields guessed, a check that lists every row and
// the refused ones alone, and an import whose box tells what the book now holds, with the
// refused rows saved beside the file (or where the clerk chooses when that folder takes no
// file). A cancelled import writes nothing.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "i18n/translations.h"
#include "platform/xlsx_writer.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/customers/customers_widget.h"
#include "ui/import/import_dialog.h"
#include "ui/shell/main_window.h"

using kel::import::Field;
using kel::import::Kind;

namespace {

// Writes a fixture and returns its full path. The QFile closes on return, so the bytes are on disk
// before a dialog opens the path. It works outside the test class and returns a value, so QVERIFY,
// which expands to a plain return, cannot be used here.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // write() returns -1 on an error and may report fewer bytes than asked, so comparing with the
    // size catches both; qFatal then ends the whole run rather than testing against half a file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the fixture file");
    }
    return path;
}

// Customers as a European spreadsheet program saves them: semicolons, UTF-8 with a BOM.
const QByteArray kCustomers =
    "\xEF\xBB\xBF"
    "Naziv;PIB;E-mail;Rok plaćanja;Telefon\r\n"
    "Acme d.o.o.;RS100;info@acme.rs;30;011 111\r\n"
    ";;nobody@x.rs;;\r\n"
    "Čačak Metal;RS300;;15;032\r\n"
    "Beta;;office@beta.rs;thirty;\r\n"
    "Acme copy;RS100;;;\r\n";

// Reads the display text of one column over the top-level rows the model has at this moment, so
// calling it again after a filter changes gives the filtered list.
QStringList model_column(const QAbstractItemModel* model, int column) {
    QStringList cells;
    for (int row = 0; row < model->rowCount(); ++row) {
        cells << model->index(row, column).data().toString();
    }
    return cells;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once, init()
// before each test and each data row. The tests make their own TempDb and temporary folder, so no
// book carries over; what they share is the translator and the list of boxes in MessageBox, which
// init() resets.
class TestImportDialog : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        MessageBox::set_test_mode(true);
        get_translator().set_language(QStringLiteral("en"));
    }
    void init() {
        // Tests count the boxes from zero and read them by index, so one left by an earlier test
        // would shift shown()[0].
        MessageBox::clear();
        // A window sets the book's own language; each test reads English.
        get_translator().set_language(QStringLiteral("en"));
    }

    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row. The column names and types must match the QFETCH lines there.
    void each_encoding_and_delimiter_is_found_and_can_be_changed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("first_name");
        // The literal is split because a hex escape takes every hex digit that follows: "\x8C"
        // directly before "a" would be read as one longer escape.
        QTest::newRow("UTF-8 with BOM, semicolons") << QByteArray(
                                                           "\xEF\xBB\xBFNaziv;PIB\r\n\xC4\x8C"
                                                           "a\xC4\x8D"
                                                           "ak;1\r\n")
                                                    << "UTF-8"
                                                    << ";" << QStringLiteral("Čačak");
        // The bytes C8 and E8 are Č and č in Windows-1250 but È and è in Windows-1252, so the
        // expected name fails if the wrong one of the two is guessed.
        QTest::newRow("Windows-1250, tabs") << QByteArray(
                                                   "Naziv\tPIB\n\xC8"
                                                   "a\xE8"
                                                   "ak \x9A"
                                                   "ljunak \x9E"
                                                   "ito\t1\n")
                                            << "Windows-1250"
                                            << "\t" << QStringLiteral("Čačak šljunak žito");
        // Here F1 decides: it is ñ in Windows-1252 and ń in Windows-1250.
        QTest::newRow("Windows-1252, commas") << QByteArray(
                                                     "Firma,NIF\nCompa\xF1\xED"
                                                     "a Espa\xF1ola,ES1\n")
                                              << "Windows-1252"
                                              << "," << QStringLiteral("Compañía Española");
    }
    void each_encoding_and_delimiter_is_found_and_can_be_changed() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, delimiter);
        QFETCH(QString, first_name);
        TempDb tmp;
        QTemporaryDir dir;
        ImportDialog dialog(tmp, Kind::Customers);
        QVERIFY(dialog.open_file(write_file(dir, QStringLiteral("firms.csv"), bytes)));
        auto* encodings = dialog.findChild<QComboBox*>("import_encoding_combo");
        auto* delimiters = dialog.findChild<QComboBox*>("import_delimiter_combo");
        QCOMPARE(encodings->currentText(), encoding);
        // The delimiter is compared through the item's data, a QChar, and not through the caption
        // the clerk reads.
        QCOMPARE(delimiters->currentData().toChar(), delimiter[0]);
        QCOMPARE(dialog.preview()->item(0, 0)->text(), first_name);
        // Both "Naziv;PIB" and "Firma;NIF" style headers must lead to the same two fields. The
        // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(dialog.mapping(), (kel::import::Mapping{Field::CompanyName, Field::TaxNumber}));

        // Another delimiter read again: the line is one column now.
        delimiters->setCurrentIndex(delimiters->findData(QVariant(QChar(QLatin1Char('|')))));
        // QComboBox emits activated only when a user picks an item, not on setCurrentIndex(), so
        // the test emits it to stand for the clerk's choice. No fixture contains "|", so each line
        // becomes a single column and the mapping shrinks to one entry.
        emit delimiters->activated(delimiters->currentIndex());
        QCOMPARE(dialog.preview()->columnCount(), 1);
        QCOMPARE(dialog.mapping().size(), std::size_t(1));
    }

    void products_are_read_from_a_workbook() {
        TempDb tmp;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("products.xlsx"));
        {
            // The writer lives in its own block, so it is committed and destroyed before the
            // dialog opens the same path. Cells are added in the order of the header, and
            // end_row() closes each row.
            kel::XlsxWriter book(path, QStringLiteral("Artikli"),
                                 {"Šifra", "Naziv", "Cena", "Valuta", "PDV %"});
            book.add_text("A-1");
            book.add_text("Vijak M8");
            book.add_number(1234.5);
            book.add_text("EUR");
            book.add_number(20);
            book.end_row();
            book.add_text("A-2");
            book.add_text("Matica");
            // Text in the price column is what gets this row refused; the empty currency after it
            // shows up later as the empty cell between "nije cena" and 20.
            book.add_text("nije cena");
            book.add_null();
            book.add_number(20);
            book.end_row();
            book.commit();
        }
        ImportDialog dialog(tmp, Kind::Products);
        QVERIFY(dialog.open_file(path));
        // A workbook has no encoding or delimiter to choose.
        QVERIFY(!dialog.findChild<QComboBox*>("import_encoding_combo")->isEnabled());
        QVERIFY(!dialog.findChild<QComboBox*>("import_delimiter_combo")->isEnabled());
        QCOMPARE(dialog.mapping(), (kel::import::Mapping{Field::Code, Field::Name, Field::Price,
                                                         Field::Currency, Field::TaxPercent}));
        QVERIFY(dialog.check());
        // A refused row does not make the import fail: the call returns true, A-1 is stored and
        // A-2 goes to the refused file.
        QVERIFY(dialog.import_rows());
        QCOMPARE(tmp.row("SELECT code, name, price, currency, tax_percent FROM products"),
                 QStringLiteral("A-1|Vijak M8|1234.5|EUR|20"));
        // The plan keeps refused rows in their place, counted from 0 without the header, so
        // rows[1] is A-2.
        QCOMPARE(kel::import::refusal_text(dialog.plan()->rows[1]),
                 QStringLiteral("Price: \"nije cena\" is not a number"));
        // The refused rows of a workbook are written comma-separated beside it.
        QFile refused(dir.filePath(QStringLiteral("products-refused.csv")));
        QVERIFY(refused.open(QIODevice::ReadOnly));
        // The trailing comma belongs to the column added after the file's own, which holds the
        // reason.
        QVERIFY(refused.readAll().contains("A-2,Matica,nije cena,,20,"));
    }

    void the_check_lists_every_row_and_the_refused_alone() {
        TempDb tmp;
        QTemporaryDir dir;
        ImportDialog dialog(tmp, Kind::Customers);
        QVERIFY(dialog.open_file(write_file(dir, QStringLiteral("firms.csv"), kCustomers)));
        QVERIFY(dialog.check());
        QCOMPARE(dialog.findChild<QStackedWidget*>()->currentIndex(), 1);
        // Of the five rows, Acme and Čačak are to be added. Refused are row 3 without a name, row
        // 5 with "thirty" as its days and row 6, which repeats the tax number RS100 of row 2.
        QCOMPARE(dialog.findChild<QLabel*>("import_summary_label")->text(),
                 QStringLiteral("5 rows: 2 to add, 0 to update, 0 unchanged, 0 already in the "
                                "book, 3 refused."));
        const QAbstractItemModel* model =
            dialog.findChild<QTableView*>("import_plan_view")->model();
        // Rows are numbered as in the file, with the header as row 1, so the first customer is row
        // 2.
        QCOMPARE(model_column(model, 0), (QStringList{"2", "3", "4", "5", "6"}));
        QCOMPARE(model_column(model, 1),
                 (QStringList{"Add", "Refused", "Add", "Refused", "Refused"}));
        QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).isValid(), true);
        QCOMPARE(model->index(0, 0).data(Qt::BackgroundRole).isValid(), false);

        // The box filters the model the view already has, so the same pointer now gives three
        // rows, and they keep their file numbers 3, 5 and 6 instead of being counted anew.
        dialog.findChild<QCheckBox*>("import_refused_only_check")->setChecked(true);
        QCOMPARE(model_column(model, 0), (QStringList{"3", "5", "6"}));
        QCOMPARE(model_column(model, 2), (QStringList{"", "Beta", "Acme copy"}));
        QCOMPARE(model_column(model, 3),
                 (QStringList{"Company Name is empty",
                              "Payment terms (days): \"thirty\" is not a number",
                              "The same record as row 2 of the file"}));
        // Nothing was written by the check.
        QCOMPARE(tmp.scalar("SELECT COUNT(*) FROM customers"), 0);
    }

    void a_check_without_the_name_column_asks_for_it() {
        TempDb tmp;
        QTemporaryDir dir;
        ImportDialog dialog(tmp, Kind::Customers);
        QVERIFY(dialog.open_file(write_file(dir, QStringLiteral("firms.csv"), kCustomers)));
        // Column 0 is "Naziv", the only one mapped to the company name; std::nullopt leaves it
        // without a field.
        dialog.set_column_field(0, std::nullopt);
        QVERIFY(!dialog.check());
        QCOMPARE(MessageBox::shown().size(), 1);
        QVERIFY(MessageBox::shown()[0].text.contains(QStringLiteral("\"Company Name\"")));
        // Given to another column, the field leaves the one that had it.
        dialog.set_column_field(2, Field::CompanyName);
        // A field belongs to one column at most, so column 2 ends with no field at all and does
        // not fall back to an earlier guess.
        dialog.set_column_field(4, Field::CompanyName);
        const kel::import::Mapping mapping = dialog.mapping();
        QVERIFY(!mapping[2].has_value());
        QVERIFY(mapping[4].has_value() && *mapping[4] == Field::CompanyName);
    }

    void a_file_that_cannot_be_read_is_named_as_it_is() {
        TempDb tmp;
        QTemporaryDir dir;
        ImportDialog dialog(tmp, Kind::Customers);
        // A name that looks like the message's own placeholders stays as it is.
        const QString path =
            write_file(dir, QStringLiteral("prazno %2 %1.csv"), QByteArray("\n\n"));
        QVERIFY(!dialog.open_file(path));
        QCOMPARE(MessageBox::shown().size(), 1);
        // The whole text is compared because filling placeholders one after another, as chained
        // arg() calls do, would also replace the %1 and %2 inside the file name.
        QCOMPARE(MessageBox::shown()[0].text,
                 QStringLiteral("The file prazno %2 %1.csv holds no rows to import."));
    }

    void the_import_box_tells_what_was_stored_and_where_the_refused_rows_are() {
        TempDb tmp;
        QTemporaryDir dir;
        // This customer shares neither name nor e-mail with the file and has no tax number, so no
        // row matches it; it is the 1 in the 1 + 2 counted after the import.
        tmp.execute("INSERT INTO customers (company_name, email) VALUES (?, ?)", "Stored",
                    "x@y.rs");
        tmp.commit();
        const QString source = write_file(dir, QStringLiteral("firms.csv"), kCustomers);
        ImportDialog dialog(tmp, Kind::Customers);
        QSignalSpy imported(&dialog, &ImportDialog::imported);
        QVERIFY(dialog.open_file(source));
        QVERIFY(dialog.check());
        QVERIFY(dialog.import_rows());
        QCOMPARE(imported.size(), 1);
        QCOMPARE(tmp.scalar("SELECT COUNT(*) FROM customers"), 1 + 2);
        QCOMPARE(MessageBox::shown().size(), 1);
        const QString refused = dir.filePath(QStringLiteral("firms-refused.csv"));
        QCOMPARE(MessageBox::shown()[0].text,
                 QStringLiteral("Import finished: 2 added, 0 updated, 0 unchanged, 0 already in "
                                "the book, 3 refused.\n\nThe refused rows and their reasons were "
                                "saved to ") +
                     QDir::toNativeSeparators(refused) + QStringLiteral("."));
        QCOMPARE(dialog.refused_rows_file(), refused);
        QFile file(refused);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The refused file keeps the source's BOM, semicolons, line ends and original cells, and
        // adds a Reason column. The reason for "thirty" contains quotes, so that cell is quoted
        // and its inner quotes are doubled.
        QCOMPARE(file.readAll(),
                 QByteArray("\xEF\xBB\xBF"
                            "Naziv;PIB;E-mail;Rok plaćanja;Telefon;Reason\r\n"
                            ";;nobody@x.rs;;;Company Name is empty\r\n"
                            "Beta;;office@beta.rs;thirty;;"
                            "\"Payment terms (days): \"\"thirty\"\" is not a number\"\r\n"
                            "Acme copy;RS100;;;;The same record as row 2 of the file\r\n"));

        // The same file again adds nothing.
        MessageBox::clear();
        // Checking again compares the file with the book as it is now: the two rows added before
        // count as already in the book, the other three are refused again, and the total stays at
        // 3.
        QVERIFY(dialog.check());
        QVERIFY(dialog.import_rows());
        QCOMPARE(tmp.scalar("SELECT COUNT(*) FROM customers"), 3);
        QVERIFY(MessageBox::shown()[0].text.startsWith(
            QStringLiteral("Import finished: 0 added, 0 updated, 0 unchanged, 2 already")));
    }

    void refused_rows_a_full_folder_cannot_take_go_where_the_clerk_chooses() {
        SmallDisk disk(256 * 1024);
        if (!disk.mounted) {
            QSKIP("a small disk needs root to mount");
        }
        TempDb tmp;
        QTemporaryDir elsewhere;
        QFile file(disk.path(QStringLiteral("firms.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kCustomers);
        file.close();
        // The disk is filled only after the source is written and closed, since close() flushes
        // the buffered bytes; from then on the folder has no room for the refused rows.
        disk.fill();
        ImportDialog dialog(tmp, Kind::Customers);
        QVERIFY(dialog.open_file(file.fileName()));
        QVERIFY(dialog.check());
        const QString chosen = elsewhere.filePath(QStringLiteral("mine.csv"));
        // The answer must be queued before import_rows(), because the clerk is asked for the file
        // name inside that call.
        MessageBox::queue_file_name(chosen);
        QVERIFY(dialog.import_rows());
        // The import is stored all the same; the clerk is told and asked where to save.
        QCOMPARE(tmp.scalar("SELECT COUNT(*) FROM customers"), 2);
        QCOMPARE(MessageBox::shown().size(), 3);
        QVERIFY(!MessageBox::shown()[0].text.contains(QStringLiteral("were saved")));
        QVERIFY(MessageBox::shown()[1].text.startsWith(
            QStringLiteral("The refused rows could not be saved beside the file (")));
        QCOMPARE(dialog.refused_rows_file(), chosen);
        QFile written(chosen);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Four line ends: the header and the three refused rows.
        QCOMPARE(written.readAll().count('\n'), 4);
        QVERIFY(!QFile::exists(disk.path(QStringLiteral("firms-refused.csv"))));
    }

    void the_customers_list_shows_what_the_window_imported() {
        TempDb tmp;
        QTemporaryDir dir;
        const QString source = write_file(dir, QStringLiteral("firms.csv"), kCustomers);
        MainWindow window(tmp);
        window.show();
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        QVERIFY(customers);
        window.tabs->setCurrentWidget(customers);
        QAbstractItemModel* list = customers->list_view()->model();
        // Runs the event loop for a while, so a load still pending gets its turn before the list
        // is found empty.
        QTest::qWait(300);
        QCOMPARE(list->rowCount(), 0);
        // The tab's "Import…" opens the dialog over the window for customers.
        bool ran = false;
        // The timer is set before the click because click() does not return while the modal dialog
        // is open; the lambda runs in the dialog's own event loop. A failed QVERIFY in it leaves
        // only the lambda, with `ran` still false, which the check after the click reports.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ImportDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            ran = dialog->open_file(source) && dialog->check() && dialog->import_rows();
            // Closes the dialog so that click() returns and the test goes on.
            dialog->reject();
        });
        customers->findChild<QPushButton*>(QStringLiteral("import_btn"))->click();
        QVERIFY(ran);
        // The file book's window reloads; the server's announces the import to the window.
        QTRY_COMPARE(list->rowCount(), 2);
        // The reports tab's "Import…" and the menu's open it as well.
        for (QWidget* tab : {window.reports_tab(), static_cast<QWidget*>(nullptr)}) {
            // The null tab in the list stands for the menu's action. `opened` may be captured by
            // reference because the click or trigger returns only after the lambda has closed the
            // dialog.
            bool opened = false;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<ImportDialog*>(QApplication::activeModalWidget());
                opened = dialog != nullptr;
                if (dialog) {
                    dialog->reject();
                }
            });
            if (tab) {
                tab->findChild<QPushButton*>(QStringLiteral("import_btn"))->click();
            } else {
                window.findChild<QAction*>(QStringLiteral("import_action"))->trigger();
            }
            QVERIFY(opened);
        }
    }

    void a_cancelled_import_writes_nothing() {
        TempDb tmp;
        QTemporaryDir dir;
        ImportDialog dialog(tmp, Kind::Customers);
        QSignalSpy imported(&dialog, &ImportDialog::imported);
        QVERIFY(dialog.open_file(write_file(dir, QStringLiteral("firms.csv"), kCustomers)));
        QVERIFY(dialog.check());
        // Set after check() and just before import_rows(), so the cancel falls into the import,
        // after its first progress report.
        ProgressTask::cancel_next_after_reports(1);
        QVERIFY(!dialog.import_rows());
        // A cancelled import neither announces itself nor leaves a refused file, though the plan
        // held three refused rows.
        QCOMPARE(imported.size(), 0);
        QCOMPARE(tmp.scalar("SELECT COUNT(*) FROM customers"), 0);
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("The import was cancelled. Nothing was written."));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("firms-refused.csv"))));
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestImportDialog)
#include "test_import_dialog.moc"
