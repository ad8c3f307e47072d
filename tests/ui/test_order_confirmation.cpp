#include <sqlite3.h>

#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTableView>
#include <QtTest>

#include "documents/order_confirmation_data.h"
#include "documents/print/order_confirmation_document.h"
#include "support/test_support.h"
#include "test_orders_fixture.h"
#include "ui/business_details_group.h"
#include "ui/order_confirmation_button.h"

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

void store_setting(DatabaseManager& db, const char* key, const QString& value) {
    db.execute("INSERT OR REPLACE INTO settings (setting_key, setting_value) VALUES (?, ?)",
               std::string(key), value);
    db.commit();
}

void add_line(DatabaseManager& db, long long order_id, const QString& name, double quantity,
              double price, double discount, double tax) {
    OrderItem item;
    item.quantity = quantity;
    item.price = price;
    item.discount_percent = discount;
    item.tax_percent = tax;
    db.execute(
        "INSERT INTO order_items (order_id, item_name, unit, quantity, price, discount_percent, "
        "tax_percent, total) VALUES (?, ?, 'kom', ?, ?, ?, ?, ?)",
        order_id, name, quantity, price, discount, tax, item.calculate_total());
    db.commit();
}

}  // namespace

class TestOrderConfirmation : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDb> temp;
    long long order_id = 0;

    DatabaseManager& db() { return *temp->db; }

    OrderConfirmationDocument document(const QString& language) {
        static std::map<QString, std::unique_ptr<Translator>> translators;
        auto& translator = translators[language];
        if (!translator) {
            translator = std::make_unique<Translator>(language);
        }
        std::optional<OrderConfirmationData> data = load_order_confirmation(db(), order_id);
        if (!data) {
            qFatal("order not stored");
        }
        return OrderConfirmationDocument(std::move(*data), *translator);
    }

  private slots:
    void init() {
        reset_texts_and_boxes();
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
        db().update_order_total(order_id);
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
    }

    // 200 lines flow over several pages; every page repeats the table header and carries
    // "page / pages"; the totals close the last page.
    void long_order_flows_onto_pages() {
        for (int i = 4; i <= 200; ++i) {
            add_line(db(), order_id, QStringLiteral("Line item %1").arg(i), i, 1.25, 0, 20);
        }
        db().update_order_total(order_id);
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
            QVERIFY2(text.contains(QStringLiteral("Line Total")), qPrintable(text));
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
        sqlite3* handle = db().connect().getHandle();
        const int before = sqlite3_total_changes(handle);
        emit group.edits[0]->editingFinished();
        QCOMPARE(sqlite3_total_changes(handle), before);
        group.edits[5]->setText(QStringLiteral("  prodaja@kelwick.rs "));
        emit group.edits[5]->editingFinished();
        emit group.edits[5]->editingFinished();
        QCOMPARE(sqlite3_total_changes(handle), before + 1);
        QVERIFY(!db().in_transaction());
        QCOMPARE(db().get_setting(QStringLiteral("business_email")),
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

  private:
    double scalar_double(const std::string& sql) {
        SQLite::Statement query(db().connect(), sql);
        query.executeStep();
        return query.getColumn(0).getDouble();
    }
};

QTEST_MAIN(TestOrderConfirmation)
#include "test_order_confirmation.moc"
