#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <cstdlib>
#include <functional>

#include "core/document_text.h"
#include "core/order_confirmation_data.h"
#include "print/order_confirmation_document.h"
#include "storage/order_reads.h"
#include "storage/read_session.h"
#include "storage/settings_store.h"
#include "support/test_support.h"
#include "test_orders_fixture.h"
#include "ui/common/progress_task.h"
#include "ui/orders/order_confirmation_button.h"
#include "ui/settings/business_details_group.h"

using namespace orders_test;

namespace {

// Output of a poppler tool; fails the test when the tool does not run.
QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QStringLiteral("<%1 failed>").arg(program);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdf_text(const QString& path, int page = 0) {
    QStringList arguments = {QStringLiteral("-layout")};
    if (page > 0) {
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    }
    return run_tool(QStringLiteral("pdftotext"), arguments << path << QStringLiteral("-"));
}

// With KEL_KEEP_PDF_DIR set, the generated files are copied there to be looked at
// (pdftoppm renders them to images).
void keep_for_viewing(const QString& path) {
    const QString folder = qEnvironmentVariable("KEL_KEEP_PDF_DIR");
    if (!folder.isEmpty()) {
        const QString target = folder + '/' + QFileInfo(path).fileName();
        QFile::remove(target);
        QFile::copy(path, target);
    }
}

void store_setting(TempBook& db, const char* key, const QString& value) {
    db.execute("DELETE FROM settings WHERE setting_key = ?", std::string(key));
    db.execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?)", std::string(key),
               value);
    db.commit();
}

// Adds a line through the book's own store, which brings the order's total up to its lines.
void add_line(TempBook& db, long long order_id, const QString& name, double quantity, double price,
              double discount, double tax) {
    OrderItem item;
    item.order_id = order_id;
    item.item_name = name;
    item.unit = QStringLiteral("kom");
    item.quantity = quantity;
    item.price = price;
    item.discount_percent = discount;
    item.tax_percent = tax;
    item.calculate_total();
    db.orders().add_item(item);
}

// Days of payment terms in a table of cases: -1 for none given.
std::optional<int> given_days(int days) {
    return days < 0 ? std::nullopt : std::optional<int>(days);
}

}  // namespace

class TestOrderConfirmation : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDb> temp;
    long long order_id = 0;

    TempBook& db() { return *temp; }

    OrderConfirmationDocument document(const QString& language,
                                       OrderConfirmationDocument::Options options = {}) {
        static std::map<QString, std::unique_ptr<Translator>> translators;
        auto& translator = translators[language];
        if (!translator) {
            translator = std::make_unique<Translator>(language);
        }
        std::optional<OrderConfirmationData> data =
            db().book().open_session(false)->order_reads().order_confirmation(order_id);
        if (!data) {
            qFatal("order not stored");
        }
        return OrderConfirmationDocument(std::move(*data), *translator, options);
    }

    void run_sql(const std::string& sql, const QString& value = QString()) {
        if (sql.find('?') != std::string::npos) {
            db().execute(sql, value);
        } else {
            db().execute(sql);
        }
        db().commit();
    }

  private slots:
    void init() {
        reset_texts_and_boxes();
        // The button's documents take their number style from the interface language.
        get_translator().language = QStringLiteral("en");
        temp = std::make_unique<TempDb>();
        store_setting(db(), "business_name", QStringLiteral("Kelwick Trgovina d.o.o."));
        store_setting(db(), "business_address", QStringLiteral("Njegoševa 12, Čačak"));
        store_setting(db(), "business_tax_number", QStringLiteral("RS108765432"));
        store_setting(db(), "business_bank_account", QStringLiteral("160-0000000123456-78"));
        const long long customer = insert_customer(db(), QStringLiteral("Đorđević i sinovi"));
        order_id = insert_order(db(), OrderRow(QStringLiteral("SO-2026-000042"), customer)
                                          .made(QStringLiteral("2026-12-01"))
                                          .due(QStringLiteral("2026-12-20")));
        add_line(db(), order_id, QStringLiteral("Šrafovi M8"), 3, 19.99, 10, 20);
        add_line(db(), order_id, QStringLiteral("Žica 2 mm"), 2, 5.5, 0, 10);
        add_line(db(), order_id, QStringLiteral("Ćilim"), 1, 0.105, 0, 20);
    }

    // The figures printed are the stored ones: the gross is the order's total as SQL reads it,
    // and net + tax per rate add up to it.
    void pdf_holds_texts_and_figures() {
        const QString path = temp->path(QStringLiteral("en.pdf"));
        QCOMPARE(document(QStringLiteral("en")).write_pdf(path), 1);
        keep_for_viewing(path);
        const QString text = pdf_text(path);
        const double stored = scalar_double("SELECT total FROM orders WHERE order_id = 1");
        QCOMPARE(stored, 77.00);  // 64.77 + 12.10 + 0.13 (0.126)
        for (const QString& expected :
             {QStringLiteral("Order Confirmation"), QStringLiteral("SO-2026-000042"),
              QStringLiteral("2026-12-01"), QStringLiteral("2026-12-20"),
              QStringLiteral("Kelwick Trgovina d.o.o."), QStringLiteral("Njegoševa 12, Čačak"),
              QStringLiteral("RS108765432"), QStringLiteral("160-0000000123456-78"),
              QStringLiteral("Đorđević i sinovi"), QStringLiteral("Šrafovi M8"),
              QStringLiteral("Ćilim"), QStringLiteral("19.99"), QStringLiteral("0.105"),
              QStringLiteral("64.77"), QStringLiteral("12.10"),
              // 20 %: net 53.973 + 0.105 -> 54.08, gross 64.90; 10 %: net 11.00, gross 12.10.
              QStringLiteral("Tax 10 % on 11.00"), QStringLiteral("1.10"),
              QStringLiteral("Tax 20 % on 54.08"), QStringLiteral("10.82"), QStringLiteral("65.08"),
              QStringLiteral("Total (EUR)"), QStringLiteral("77.00"),
              QStringLiteral("Thank you for your order.")}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n") + text));
        }
        QVERIFY(!text.contains(QStringLiteral("Rounding")));
        QVERIFY(text.contains(QStringLiteral("incl. tax")));
    }

    // 200 lines flow over several pages; every page repeats the table header and carries
    // "page / pages"; the totals close the last page.
    void long_order_flows_onto_pages() {
        for (int i = 4; i <= 200; ++i) {
            add_line(db(), order_id, QStringLiteral("Line item %1").arg(i), i, 1.25, 0, 20);
        }
        const QString path = temp->path(QStringLiteral("long.pdf"));
        const int pages = document(QStringLiteral("en")).write_pdf(path);
        keep_for_viewing(path);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        const QString info = run_tool(QStringLiteral("pdfinfo"), {path});
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(pages))));
        QVERIFY(info.contains(QStringLiteral("A4")));
        for (int page = 1; page <= pages; ++page) {
            const QString text = pdf_text(path, page);
            // Drawn "2 / 6"; the text extraction drops the spaces around the slash.
            QVERIFY2(text.contains(QRegularExpression(
                         QStringLiteral("\\b%1 ?/ ?%2\\b").arg(page).arg(pages))),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Line total")), qPrintable(text));
            QCOMPARE(text.contains(QStringLiteral("Total (EUR)")), page == pages);
        }
        const QString all = pdf_text(path);
        QVERIFY(all.contains(QStringLiteral("Line item 200")));
        const QString gross = QString::fromStdString(kel::amount_text(
            Decimal::from_double(scalar_double("SELECT total FROM orders WHERE order_id = 1"))));
        QVERIFY2(all.contains(gross), qPrintable(gross));
    }

    // The print path paints the same pages on a printer (here one that prints to a file).
    void prints_on_a_printer() {
        const QString path = temp->path(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QCOMPARE(document(QStringLiteral("en")).paint(printer), 1);
        const QString text = pdf_text(path);
        QVERIFY2(text.contains(QStringLiteral("Tax 20 % on 54.08")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("77.00")));
    }

    // Chinese texts and Serbian letters come out as text, in fonts embedded in the file.
    void chinese_document_embeds_its_fonts() {
        const QString path = temp->path(QStringLiteral("zh.pdf"));
        document(QStringLiteral("zh")).write_pdf(path);
        keep_for_viewing(path);
        const QString text = pdf_text(path);
        for (const QString& expected :
             {QStringLiteral("订单确认书"), QStringLiteral("含税总计"), QStringLiteral("税号"),
              QStringLiteral("Đorđević i sinovi"), QStringLiteral("Žica 2 mm")}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n") + text));
        }
        const QStringList fonts =
            run_tool(QStringLiteral("pdffonts"), {path}).split('\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY(fonts.size() >= 2);
        for (const QString& font : fonts) {
            // Columns: name type encoding emb sub uni object ID.
            const QStringList columns = font.split(' ', Qt::SkipEmptyParts);
            QVERIFY2(columns.size() >= 7 && columns[columns.size() - 5] == QStringLiteral("yes"),
                     qPrintable(font));
        }
    }

    // The settings group stores a field when it is left with a changed value, and only then;
    // the confirmation prints what it stored.
    void business_details_are_stored_on_change() {
        BusinessDetailsGroup group(db());
        QCOMPARE(group.edits[0]->text(), QStringLiteral("Kelwick Trgovina d.o.o."));
        const auto writes = setting_writes();
        const long long before = writes();
        emit group.edits[0]->editingFinished();
        QCOMPARE(writes(), before);
        group.edits[5]->setText(QStringLiteral("  prodaja@kelwick.rs "));
        emit group.edits[5]->editingFinished();
        emit group.edits[5]->editingFinished();
        QCOMPARE(writes(), before + 1);
        QVERIFY(!db().in_transaction());
        QCOMPARE(db().settings().get(QStringLiteral("business_email")),
                 std::optional<QString>(QStringLiteral("prodaja@kelwick.rs")));
        const QString path = temp->path(QStringLiteral("mail.pdf"));
        document(QStringLiteral("en")).write_pdf(path);
        QVERIFY(pdf_text(path).contains(QStringLiteral("Email: prodaja@kelwick.rs")));
    }

    // The button saves through the seam's file chooser and reports where; a failed write
    // leaves no file and says why.
    void button_saves_through_the_chooser() {
        std::optional<long long> chosen;
        OrderConfirmationButton button(db(), [&chosen] { return chosen; });
        button.save_pdf();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);

        chosen = order_id;
        MessageBox::clear();
        const QString path = temp->path(QStringLiteral("saved.pdf"));
        MessageBox::queue_file_name(path);
        button.save_pdf();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("SO-2026-000042.pdf"));
        QCOMPARE(MessageBox::shown()[1].icon, MessageBox::Icon::Information);
        QVERIFY(MessageBox::shown()[1].text.contains(path));
        QVERIFY(pdf_text(path).contains(QStringLiteral("SO-2026-000042")));

        MessageBox::clear();
        MessageBox::queue_file_name(QString());  // cancelled
        button.save_pdf();
        QCOMPARE(MessageBox::shown().size(), 1);

        MessageBox::clear();
        const QString nowhere = temp->path(QStringLiteral("missing/folder/x.pdf"));
        MessageBox::queue_file_name(nowhere);
        button.save_pdf();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown()[1].icon, MessageBox::Icon::Critical);
        QVERIFY(MessageBox::shown()[1].text.startsWith(
            QStringLiteral("Failed to create the order confirmation: ")));
        QVERIFY(!QFile::exists(nowhere));
    }

    // Amounts and figures are written the way the document's language writes them.
    void figures_follow_the_language_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("de")
            << "de"
            << QStringList{
                   "1.311,45", "1.092,875",          "19,99",   "0,105", "Steuer 20 % auf 1.146,95",
                   "229,39",   "Gesamtbetrag (EUR)", "1.388,45"};
        QTest::newRow("sr") << "sr"
                            << QStringList{"1.311,45",
                                           "1.092,875",
                                           "19,99",
                                           "PDV 20 % na 1.146,95",
                                           "229,39",
                                           "1.388,45",
                                           "Iznos stavke sa PDV-om"};
        QTest::newRow("en") << "en"
                            << QStringList{"1,311.45", "1,092.875", "19.99", "Tax 20 % on 1,146.95",
                                           "229.39",   "1,388.45"};
        QTest::newRow("zh") << "zh" << QStringList{"1,311.45", "1,092.875", "1,146.95", "1,388.45"};
    }
    void figures_follow_the_language() {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        add_line(db(), order_id, QStringLiteral("Radni sto"), 1, 1092.875, 0, 20);
        db().commit();
        const QString path = temp->path(QStringLiteral("confirmation-%1.pdf").arg(language));
        document(language).write_pdf(path);
        keep_for_viewing(path);
        const QString text = pdf_text(path);
        for (const QString& figure : expected) {
            QVERIFY2(text.contains(figure), qPrintable(figure + QStringLiteral("\n") + text));
        }
        // Net 1,157.95 and tax 230.49 against the stored 1,388.45: a cent of the lines' own
        // rounding.
        QVERIFY2(text.contains(language == QLatin1String("de") || language == QLatin1String("sr")
                                   ? QStringLiteral("0,01")
                                   : QStringLiteral("0.01")),
                 qPrintable(text));
    }

    // The terms printed are the order's own, else its customer's default, else the business's;
    // terms of 0 days are given terms, and a setting that is not a number of days is none.
    void payment_terms_come_from_the_order_else_the_customer_else_the_business_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("customer");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("printed");
        QTest::newRow("the order's") << 14 << 30 << "60"
                                     << "Payment within 14 days";
        QTest::newRow("the customer's") << -1 << 30 << "60"
                                        << "Payment within 30 days";
        QTest::newRow("the business's") << -1 << -1 << "60"
                                        << "Payment within 60 days";
        QTest::newRow("none") << -1 << -1 << ""
                              << "";
        QTest::newRow("0 days of the order") << 0 << 30 << "60"
                                             << "Payment due on receipt";
        QTest::newRow("one day") << -1 << 1 << ""
                                 << "Payment within 1 day";
        QTest::newRow("a setting that is no number") << -1 << -1 << "soon"
                                                     << "";
        QTest::newRow("a setting past a year") << -1 << -1 << "400"
                                               << "";
    }
    void payment_terms_come_from_the_order_else_the_customer_else_the_business() {
        QFETCH(int, order);
        QFETCH(int, customer);
        QFETCH(QString, business);
        QFETCH(QString, printed);
        db().execute("UPDATE orders SET payment_terms_days = ? WHERE order_id = ?",
                     given_days(order), order_id);
        db().execute("UPDATE customers SET payment_terms_days = ?", given_days(customer));
        db().commit();
        store_setting(db(), "payment_terms_days", business);
        const OrderConfirmationDocument doc = document(QStringLiteral("en"));
        QCOMPARE(doc.payment_terms_text(), printed);
        const QString html = doc.html();
        if (printed.isEmpty()) {
            QVERIFY(!html.contains(QStringLiteral("Payment")));
        } else {
            QVERIFY2(html.contains(printed), qPrintable(html));
        }
    }

    // The buyer's tax number sits in the customer's block, the customer's reference among the
    // order's facts, the terms under the totals; in Chinese as in English. Without them none of
    // their lines is printed.
    void buyer_tax_number_reference_and_terms_are_printed() {
        const QString bare = temp->path(QStringLiteral("bare.pdf"));
        document(QStringLiteral("en")).write_pdf(bare);
        const QString without = pdf_text(bare);
        QCOMPARE(without.count(QStringLiteral("Tax number")), 1);  // the seller's
        QVERIFY(!without.contains(QStringLiteral("Your reference")));
        QVERIFY(!without.contains(QStringLiteral("Payment")));

        db().execute("UPDATE customers SET tax_number = ?, payment_terms_days = ?",
                     QStringLiteral("DE811907980"), 30);
        db().execute("UPDATE orders SET customer_reference = ? WHERE order_id = ?",
                     QStringLiteral("PO 2026/17"), order_id);
        db().commit();
        const struct {
            const char* language;
            QStringList expected;
        } cases[] = {
            {"en",
             {QStringLiteral("Tax number: DE811907980"), QStringLiteral("Your reference:"),
              QStringLiteral("PO 2026/17"), QStringLiteral("Payment within 30 days")}},
            {"zh",
             // (The text extraction reads some CJK glyphs as radicals: "贵⽅", so the check
             // stays clear of them.)
             {QStringLiteral("税号: DE811907980"), QStringLiteral("参考号"),
              QStringLiteral("PO 2026/17"), QStringLiteral("请于 30 天内付款")}},
        };
        for (const auto& c : cases) {
            const QString path = temp->path(QStringLiteral("terms-%1.pdf").arg(c.language));
            QCOMPARE(document(QString::fromLatin1(c.language)).write_pdf(path), 1);
            keep_for_viewing(path);
            const QString text = pdf_text(path);
            for (const QString& expected : c.expected) {
                QVERIFY2(text.contains(expected),
                         qPrintable(expected + QStringLiteral("\n") + text));
            }
            // The customer's tax number after the customer's name, not among the seller's lines.
            QVERIFY2(text.indexOf(QStringLiteral("DE811907980")) >
                         text.indexOf(QStringLiteral("Đorđević i sinovi")),
                     qPrintable(text));
        }
    }

    // A tax number and a reference of a megabyte each (written by another program) are cut
    // short: the confirmation stays one page with its terms and closing line.
    void megabyte_tax_number_and_reference() {
        db().execute("UPDATE customers SET tax_number = ?, payment_terms_days = ?",
                     QString(1000000, QLatin1Char('7')), 10);
        db().execute("UPDATE orders SET customer_reference = ? WHERE order_id = ?",
                     QString(1000000, QLatin1Char('R')), order_id);
        db().commit();
        const QString path = temp->path(QStringLiteral("long-codes.pdf"));
        QCOMPARE(document(QStringLiteral("en")).write_pdf(path), 1);
        keep_for_viewing(path);
        const QString text = pdf_text(path);
        QCOMPARE(text.count(QChar(0x2026)), 2);
        QVERIFY(text.contains(QStringLiteral("Payment within 10 days")));
        QVERIFY(text.contains(QStringLiteral("Thank you for your order.")));
        QVERIFY(text.contains(QStringLiteral("Total (EUR)")));
    }

    // The order's notes are the business's own: off the customer's copy unless the menu's
    // tick asks for them.
    void notes_only_when_asked() {
        run_sql("UPDATE orders SET notes = ? WHERE order_id = 1",
                QStringLiteral("Interno: kupac kasni sa plaćanjem"));
        const QString plain = temp->path(QStringLiteral("plain.pdf"));
        document(QStringLiteral("en")).write_pdf(plain);
        QVERIFY(!pdf_text(plain).contains(QStringLiteral("kasni")));

        OrderConfirmationButton button(db(), [this] { return std::optional<long long>(order_id); });
        QVERIFY(button.include_notes_action->isCheckable());
        QVERIFY(!button.include_notes_action->isChecked());
        QVERIFY(button.actions_menu->actions().contains(button.include_notes_action));
        button.include_notes_action->trigger();
        const QString with_notes = temp->path(QStringLiteral("notes.pdf"));
        MessageBox::queue_file_name(with_notes);
        button.save_pdf();
        const QString text = pdf_text(with_notes);
        QVERIFY2(text.contains(QStringLiteral("Interno: kupac kasni sa plaćanjem")),
                 qPrintable(text));
    }

    // A total that is not stored is not zero: the total is the lines' sum, without a rounding
    // line, and the log says so.
    void unknown_total_prints_the_lines_sum() {
        run_sql("UPDATE orders SET total = NULL WHERE order_id = 1");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "Order SO-2026-000042 has no stored total.* 77(\\.0+)?$")));
        const QString path = temp->path(QStringLiteral("null.pdf"));
        document(QStringLiteral("en")).write_pdf(path);
        const QString text = pdf_text(path);
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Total \\(EUR\\)\\s+77\\.00"))),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Rounding")));
    }

    // Direction overrides in stored texts do not reorder what is printed.
    void direction_controls_are_dropped() {
        run_sql("UPDATE orders SET order_number = ? WHERE order_id = 1",
                QStringLiteral("PDF-HOSTILE\u202eFDP"));
        run_sql("UPDATE customers SET company_name = ?",
                QStringLiteral("\u2067Kupac\u2069 \u202dd.o.o.\u202c"));
        const QString path = temp->path(QStringLiteral("bidi.pdf"));
        OrderConfirmationDocument doc = document(QStringLiteral("en"));
        doc.write_pdf(path);
        const QString text = pdf_text(path);
        QVERIFY2(text.contains(QStringLiteral("PDF-HOSTILEFDP")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Kupac d.o.o.")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("PDF-HOSTILEPDF")));
        QCOMPARE(doc.file_stem(), QStringLiteral("PDF-HOSTILE_FDP"));
    }

    // One line whose item name is a megabyte without a space: the document is cut to a
    // sensible length and written in a few pages.
    void megabyte_item_name() {
        add_line(db(), order_id, QString(1000000, QLatin1Char('x')), 1, 1, 0, 20);
        db().commit();
        const QString path = temp->path(QStringLiteral("megabyte.pdf"));
        const int pages = document(QStringLiteral("en")).write_pdf(path);
        keep_for_viewing(path);
        QVERIFY2(pages <= 2, qPrintable(QString::number(pages)));
        const QString text = pdf_text(path);
        QVERIFY(text.contains(QString(kel::kLongWordChars, QLatin1Char('x'))));
        QVERIFY(text.contains(QChar(0x2026)));
        QVERIFY(text.contains(QStringLiteral("Thank you for your order.")));
    }

    // A cancelled write leaves the earlier file of that name as it was.
    void cancelled_write_keeps_the_earlier_file() {
        for (int i = 4; i <= 200; ++i) {
            add_line(db(), order_id, QStringLiteral("Line item %1").arg(i), i, 1.25, 0, 20);
        }
        const QString path = temp->path(QStringLiteral("kept.pdf"));
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        struct CancelAfterFirstPage : kel::JobControl {
            qint64 pages_done = 0;
            void report(qint64 done, qint64) override { pages_done = done; }
            bool cancelled() const override { return pages_done >= 1; }
        } control;
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled,
                                 document(QStringLiteral("en")).write_pdf(path, &control));
        QCOMPARE(control.pages_done, 1);
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier"));

        // Cancelled from the button while the order is read: nothing written, and the user
        // is told.
        OrderConfirmationButton button(db(), [this] { return std::optional<long long>(order_id); });
        ProgressTask::cancel_next_after_reports(1);
        button.save_pdf();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].text,
                 QStringLiteral("The order confirmation was cancelled. Nothing was written or "
                                "printed."));
    }

    // An empty seller's block is asked about once per book; Enter (Yes) leads to the fields.
    void empty_business_is_asked_about_once() {
        run_sql("DELETE FROM settings WHERE setting_key LIKE 'business_%'");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* tabs = new QTabWidget(&window);
        layout->addWidget(tabs);
        auto* orders_page = new QWidget;
        auto* button = new OrderConfirmationButton(
            db(), [this] { return std::optional<long long>(order_id); }, orders_page);
        auto* group = new BusinessDetailsGroup(db());
        tabs->addTab(orders_page, QStringLiteral("Orders"));
        tabs->addTab(group, QStringLiteral("Settings"));

        button->save_pdf();  // the question answered with Enter
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].icon, MessageBox::Icon::Question);
        QCOMPARE(tabs->currentWidget(), group);
        QCOMPARE(window.focusWidget(), group->edits[0]);

        // Asked once: the next confirmation goes straight to the file.
        MessageBox::clear();
        tabs->setCurrentIndex(0);
        const QString path = temp->path(QStringLiteral("no-seller.pdf"));
        MessageBox::queue_file_name(path);
        button->save_pdf();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown()[1].icon, MessageBox::Icon::Information);
        QCOMPARE(tabs->currentIndex(), 0);

        // In a new book, No goes on to the file.
        run_sql("DELETE FROM settings WHERE setting_key = ?",
                QString::fromLatin1(OrderConfirmationButton::kAskedSetting));
        MessageBox::clear();
        MessageBox::queue_answer(QMessageBox::No);
        MessageBox::queue_file_name(path);
        button->save_pdf();
        QCOMPARE(MessageBox::shown().size(), 3);
        QCOMPARE(MessageBox::shown()[2].icon, MessageBox::Icon::Information);
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // The "Your business" fields keep texts longer than a line edit's usual 32,767 characters
    // through an edit.
    void business_field_keeps_long_texts() {
        const QString address = QString(40000, QLatin1Char('a'));
        store_setting(db(), "business_address", address);
        BusinessDetailsGroup group(db());
        QLineEdit* edit = group.edits[1];
        QCOMPARE(edit->text().size(), 40000);
        edit->end(false);
        edit->insert(QStringLiteral("!"));
        emit edit->editingFinished();
        QCOMPARE(db().settings().get(QStringLiteral("business_address")),
                 std::optional<QString>(address + QLatin1Char('!')));
    }

    // Print hands the pages to the printer the dialog set up (here one that prints to a file).
    void button_prints_through_the_dialog() {
        const QString path = temp->path(QStringLiteral("printer.pdf"));
        const auto platform_dialog = OrderConfirmationButton::choose_printer;
        OrderConfirmationButton::choose_printer = [&path](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        };
        OrderConfirmationButton button(db(), [this] { return std::optional<long long>(order_id); });
        button.print();
        OrderConfirmationButton::choose_printer = platform_dialog;
        QVERIFY(MessageBox::shown().isEmpty());
        const QString text = pdf_text(path);
        QVERIFY2(text.contains(QStringLiteral("Tax 20 % on 54.08")), qPrintable(text));
    }

  private:
    double scalar_double(const std::string& sql) {
        if (db().file() == nullptr) {
            return std::strtod(db().text(sql).toStdString().c_str(), nullptr);
        }
        SQLite::Statement query(db().file()->connect(), sql);
        query.executeStep();
        return query.getColumn(0).getDouble();
    }

    // Counts the rows written from now on: the file book's count of changes on its
    // connection; on the server, a trigger's tally of the settings rows written.
    std::function<long long()> setting_writes() {
        if (db().file() != nullptr) {
            sqlite3* handle = db().file()->connect().getHandle();
            return [handle] { return static_cast<long long>(sqlite3_total_changes(handle)); };
        }
        db().exec("CREATE TABLE settings_writes (n integer)");
        db().exec(
            "CREATE FUNCTION tally_settings_write() RETURNS trigger LANGUAGE plpgsql AS $$ "
            "BEGIN INSERT INTO settings_writes VALUES (1); RETURN NULL; END $$");
        db().exec(
            "CREATE TRIGGER tally_settings_writes AFTER INSERT OR UPDATE OR DELETE ON settings "
            "FOR EACH ROW EXECUTE FUNCTION tally_settings_write()");
        return [this] { return db().scalar("SELECT COUNT(*) FROM settings_writes"); };
    }
};

QTEST_MAIN(TestOrderConfirmation)
#include "test_order_confirmation.moc"
