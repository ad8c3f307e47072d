/*
 * Writes the orders, customers or products of a book to a CSV file or an Excel workbook, and
 * builds the tab whose buttons start these exports. A button's slot passes run_export a small
 * description; run_export asks for a path and lets ProgressTask run write_csv or write_xlsx. Both
 * pull their rows from an ExportSource through each_row and commit the file only after the last
 * row. The static write_ functions reach the same two writers without a dialog. Counts of altered
 * cells and of worksheets travel back in Amendments and become extra paragraphs of the success
 * message.
 */
#include "ui/reports/reports_widget.h"

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/translations.h"
#include "platform/csv_writer.h"
#include "platform/logging.h"
#include "platform/xlsx_writer.h"
#include "storage/book.h"
#include "storage/export_cursor.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"

namespace {
Q_LOGGING_CATEGORY(lcReports, "ui.reports_widget")

// Header texts are the same in every language.
const char* const kOrdersHeaders[] = {"Order ID", "Order Number", "Created Date", "Customer",
                                      "Currency", "Status",       "ETA Date",     "Probability",
                                      "Total",    "Notes"};
// The order must follow the cursor's columns for this table: cells are written by position, and
// ExportSource compares only the number of columns, not their meaning.
const char* const kCustomersHeaders[] = {"Customer ID", "Company Name", "Contact Person", "Phone",
                                         "Email",       "Address",      "Tags",           "Notes"};

const char* const kProductsHeaders[] = {"Product ID", "Code",  "Name",     "Unit", "Price",
                                        "Currency",   "Tax %", "Archived", "Notes"};

// Ties the rows to read to the way they are headed. `headers` is a bare pointer without a length,
// so `columns` must equal the number of texts in that array: the loops over the headers and over
// each row's cells both stop at it.
struct Table {
    kel::storage::ExportTable rows;
    const char* const* headers;
    int columns;
    const char* sheet_name;
};

// The array lengths are repeated by hand: 10 header texts for orders, 8 for customers, 9 for
// products. A new column has to be added to the array, to this number and to the cursor's rows;
// when number and cursor disagree, ExportSource throws.
const Table kOrders{kel::storage::ExportTable::Orders, kOrdersHeaders, 10, "Orders"};
const Table kCustomers{kel::storage::ExportTable::Customers, kCustomersHeaders, 8, "Customers"};
const Table kProducts{kel::storage::ExportTable::Products, kProductsHeaders, 9, "Products"};

// Rows written between two progress reports (and checks for a cancel).
constexpr qint64 kRowsPerReport = 256;

// Group titles and buttons read "&" as a shortcut marker; a text's own ampersand must show.
QString shown_as_is(QString text) {
    // The text was taken by value, so the caller's string stays as it is. "R&D" becomes "R&&D",
    // which Qt draws as "R&D".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// One export group of the tab: a titled box with its CSV and Excel buttons side by side,
// appended to `layout`. The buttons are handed back through `csv_btn` and `excel_btn`.
QGroupBox* add_export_group(QVBoxLayout* layout, const QString& group_name, const QString& csv_name,
                            const QString& excel_name, QPushButton*& csv_btn,
                            QPushButton*& excel_btn) {
    // A layout's parentWidget() is the widget it is installed on, so `layout` must already belong
    // to one when this is called. The box becomes that widget's child and is deleted with it.
    auto* group = new QGroupBox(layout->parentWidget());
    group->setObjectName(group_name);
    auto* group_layout = new QVBoxLayout(group);
    // Created without a parent, as addLayout below hands it to group_layout.
    auto* row = new QHBoxLayout();
    csv_btn = new QPushButton(group);
    csv_btn->setObjectName(csv_name);
    excel_btn = new QPushButton(group);
    excel_btn->setObjectName(excel_name);
    row->addWidget(csv_btn);
    row->addWidget(excel_btn);
    group_layout->addLayout(row);
    layout->addWidget(group);
    return group;
}

// The rows of one export, read through a connection of the book's own (so that it may run on
// a worker thread). Failures of the book (a damaged database, a missing table) surface when it
// is opened, before any file is touched.
class ExportSource {
  public:
    ExportSource(kel::storage::Book& book, const Table& table)
        : cursor_(book.open_export(table.rows)) {
        // A mismatch would put values under the wrong headers or ask for cells the row does not
        // have, so it stops the export here, before a writer exists. For orders the cursor must
        // have exactly 10 columns.
        if (cursor_->columns() != table.columns) {
            throw std::logic_error("the export's rows do not have the columns of its headers");
        }
    }

    // The const covers the pointer, not the cursor behind it: each_row can step the cursor through
    // a const ExportSource.
    kel::storage::ExportCursor& cursor() const { return *cursor_; }
    // Reports the rows written so far every kRowsPerReport rows and stops on a cancel.
    void progress(qint64 rows, kel::JobControl* control) const {
        // 0 is a multiple too, so the first call reports 0 rows and checks for a cancel before any
        // row is read. An export of 600 rows reports at 0, 256 and 512.
        if (rows % kRowsPerReport == 0) {
            kel::report_progress(control, rows, cursor_->total_rows());
            kel::stop_if_cancelled(control);
        }
    }

  private:
    std::unique_ptr<kel::storage::ExportCursor> cursor_;
};

// Hands every row of `source` to `write_row`, reporting progress as it goes; a cancel stops it
// between two rows (and after the last one) with the cancel's exception.
template <typename WriteRow>
void each_row(const ExportSource& source, kel::JobControl* control, WriteRow&& write_row) {
    qint64 rows = 0;
    while (true) {
        // Stands before next(), so a table of exactly 256 rows still reports 256 before next()
        // finds the end.
        source.progress(rows, control);
        if (!source.cursor().next()) {
            break;
        }
        // Counted before the row is written; if write_row throws, the count no longer matters, as
        // the exception ends the export.
        ++rows;
        write_row(source.cursor());
    }
    // Catches a cancel that came after the last multiple of 256, e.g. during rows 513 to 600. The
    // writers commit only once this function has returned, so a cancel noticed here still keeps
    // the commit from happening.
    kel::stop_if_cancelled(control);
}

using Amendments = ReportsWidget::Amendments;

// Every value is written as stored: whole numbers as digits, floating-point values in their
// shortest form, texts as they are (mended where they are not UTF-8), nulls empty.
// A cancel leaves the earlier file under the name as it was: the writer's temporary file is
// dropped unrenamed.
Amendments write_csv(kel::storage::Book& book, const Table& table, const QString& path,
                     kel::JobControl* control) {
    // Opened before the writer, so a book that cannot be read fails before the writer is given the
    // path.
    const ExportSource source(book, table);
    kel::CsvWriter writer(path);
    // The headers form the first record. They do not count as progress, since each_row starts from
    // 0 after them.
    for (int i = 0; i < table.columns; ++i) {
        writer.add_text(table.headers[i]);
    }
    writer.end_record();
    each_row(source, control, [&](const kel::storage::ExportCursor& row) {
        for (int i = 0; i < table.columns; ++i) {
            const kel::storage::ExportCell cell = row.cell(i);
            // Each kind adds exactly one field, nulls included: leaving one out would move the
            // rest of the record one column to the left.
            switch (cell.kind) {
                case kel::storage::ExportCell::Kind::Null:
                    writer.add_null();
                    break;
                case kel::storage::ExportCell::Kind::Integer:
                    // Passed on without a conversion to double, which could not hold a number such
                    // as 9007199254740993 (2^53 + 1) exactly.
                    writer.add_integer(cell.integer);
                    break;
                case kel::storage::ExportCell::Kind::Real:
                    writer.add_float(cell.real);
                    break;
                case kel::storage::ExportCell::Kind::Text:
                    writer.add_text(cell.text);
                    break;
            }
        }
        writer.end_record();
    });
    // Reached only when each_row came to the end of the rows. A failed read or a cancel leaves by
    // an exception before this line.
    writer.commit();
    // Nothing is cut in a CSV file, hence the 0. `sheets` keeps its default of 1, which makes
    // run_export leave out the worksheet note.
    return {0, writer.mended_cells()};
}

// Numbers become numeric cells, texts (dates included) text cells, nulls empty cells. Rows
// past what one worksheet holds go on in further worksheets, each under the header row.
Amendments write_xlsx(kel::storage::Book& book, const Table& table, const QString& path,
                      kel::JobControl* control) {
    const ExportSource source(book, table);
    // The headers go to the constructor instead of being added as a first row, since the writer
    // has to repeat them on each further worksheet. The two pointers span exactly `columns` texts,
    // e.g. 8 for customers.
    kel::XlsxWriter writer(path, QString::fromUtf8(table.sheet_name),
                           std::vector<std::string>(table.headers, table.headers + table.columns));
    each_row(source, control, [&](const kel::storage::ExportCursor& row) {
        for (int i = 0; i < table.columns; ++i) {
            const kel::storage::ExportCell cell = row.cell(i);
            switch (cell.kind) {
                case kel::storage::ExportCell::Kind::Null:
                    writer.add_null();
                    break;
                case kel::storage::ExportCell::Kind::Integer:
                    // A double holds whole numbers exactly up to 2^53 (9007199254740992); beyond
                    // that the cell may get the nearest double, while write_csv passes the integer
                    // on as it is.
                    writer.add_number(static_cast<double>(cell.integer));
                    break;
                case kel::storage::ExportCell::Kind::Real:
                    writer.add_number(cell.real);
                    break;
                case kel::storage::ExportCell::Kind::Text:
                    // The cell's text is followed by a zero byte; a text with a zero byte of
                    // its own ends there, as a workbook cannot hold one.
                    writer.add_text(cell.text.data());
                    break;
            }
        }
        writer.end_row();
    });
    writer.commit();
    // Read after the commit, when no more cells can be added, so the counts cover the whole
    // workbook.
    return {writer.cut_cells(), writer.mended_cells(), writer.sheets()};
}

// What an export is of: the table, the start of the proposed file name and the message that
// names the written file.
struct ExportSubject {
    // Refers to one of the table constants above, which live as long as the program, so run_export
    // can hand it on to the worker.
    const Table& table;
    const char* file_stem;
    const char* success_key;
    const char* success_default;
};

// Shared by the CSV and the Excel export of the same table, so both use one file stem and one
// success message. run_export fills in {path}, and a translation needs the same placeholder for
// the path to be shown.
const ExportSubject kOrdersExport{kOrders, "orders_", "orders_exported_to",
                                  "Orders exported to {path}"};
const ExportSubject kCustomersExport{kCustomers, "customers_", "customers_exported_to",
                                     "Customers exported to {path}"};
const ExportSubject kProductsExport{kProducts, "products_", "products_exported_to",
                                    "Products exported to {path}"};

}  // namespace

// One of the six exports: what is exported, in which format, and its own dialog title and
// log line.
struct ReportsWidget::ExportKind {
    // Refers to one of the constants above, so it stays valid although each slot builds its
    // ExportKind as a temporary.
    const ExportSubject& subject;
    // Selects write_xlsx over write_csv, and with it the .xlsx suffix and the dialog's file
    // filter.
    bool excel;
    const char* title_key;
    const char* title_default;
    // Put in front of the exception's text in the log; the message box has a wording of its own.
    const char* log_prefix;
};

// `book` is kept by reference and must outlive the tab. Building the tab reads nothing from it;
// that starts with an export.
ReportsWidget::ReportsWidget(kel::storage::Book& book, QWidget* parent)
    : QWidget(parent), book_(book), translator_(get_translator()) {
    init_ui();
}

// Creates the widgets, wires them and sets their texts last. Meant to run once, from the
// constructor: a second call would create a second set of boxes and buttons.
void ReportsWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    // The two button members are passed by reference and filled in by the helper, so this must
    // come before the connects and the texts below.
    orders_group =
        add_export_group(layout, QStringLiteral("orders_group"), QStringLiteral("csv_orders_btn"),
                         QStringLiteral("excel_orders_btn"), csv_orders_btn, excel_orders_btn);
    customers_group = add_export_group(
        layout, QStringLiteral("customers_group"), QStringLiteral("csv_customers_btn"),
        QStringLiteral("excel_customers_btn"), csv_customers_btn, excel_customers_btn);
    products_group = add_export_group(
        layout, QStringLiteral("products_group"), QStringLiteral("csv_products_btn"),
        QStringLiteral("excel_products_btn"), csv_products_btn, excel_products_btn);

    import_group = new QGroupBox(this);
    import_group->setObjectName(QStringLiteral("import_group"));
    auto* import_row = new QHBoxLayout(import_group);
    import_btn = new QPushButton(import_group);
    import_btn->setObjectName(QStringLiteral("import_btn"));
    import_row->addWidget(import_btn);
    import_row->addStretch();
    layout->addWidget(import_group);
    // Signal to signal: the tab imports nothing itself and only passes the click on. The checked
    // flag of clicked is dropped, as import_requested takes no argument.
    connect(import_btn, &QPushButton::clicked, this, &ReportsWidget::import_requested);

    // Takes up the spare height, so the boxes stay together at the top.
    layout->addStretch();

    connect(csv_orders_btn, &QPushButton::clicked, this, &ReportsWidget::export_orders_csv);
    connect(excel_orders_btn, &QPushButton::clicked, this, &ReportsWidget::export_orders_excel);
    connect(csv_customers_btn, &QPushButton::clicked, this, &ReportsWidget::export_customers_csv);
    connect(excel_customers_btn, &QPushButton::clicked, this,
            &ReportsWidget::export_customers_excel);
    connect(csv_products_btn, &QPushButton::clicked, this, &ReportsWidget::export_products_csv);
    connect(excel_products_btn, &QPushButton::clicked, this, &ReportsWidget::export_products_excel);

    // Comes last because it sets a text on every box and button, and those pointers are null until
    // the code above has created them.
    refresh_ui_texts();
}

// Rewrites every caption from the translator and creates nothing, so it can be called any number
// of times once init_ui has made the widgets.
void ReportsWidget::refresh_ui_texts() {
    orders_group->setTitle(shown_as_is(
        translator_.t(QStringLiteral("orders_export"), QStringLiteral("Orders Export"))));
    customers_group->setTitle(shown_as_is(
        translator_.t(QStringLiteral("customers_export"), QStringLiteral("Customers Export"))));
    // The two buttons of a kind share one key; the group titles tell them apart.
    csv_orders_btn->setText(shown_as_is(
        translator_.t(QStringLiteral("export_csv"), QStringLiteral("Export Orders to CSV"))));
    excel_orders_btn->setText(shown_as_is(
        translator_.t(QStringLiteral("export_excel"), QStringLiteral("Export Orders to Excel"))));
    csv_customers_btn->setText(shown_as_is(
        translator_.t(QStringLiteral("export_csv"), QStringLiteral("Export Customers to CSV"))));
    excel_customers_btn->setText(shown_as_is(translator_.t(
        QStringLiteral("export_excel"), QStringLiteral("Export Customers to Excel"))));
    products_group->setTitle(shown_as_is(
        translator_.t(QStringLiteral("products_export"), QStringLiteral("Products Export"))));
    csv_products_btn->setText(shown_as_is(
        translator_.t(QStringLiteral("export_csv"), QStringLiteral("Export Products to CSV"))));
    excel_products_btn->setText(shown_as_is(
        translator_.t(QStringLiteral("export_excel"), QStringLiteral("Export Products to Excel"))));
    import_group->setTitle(shown_as_is(translator_.t(
        QStringLiteral("import_group"), QStringLiteral("Import Customers or Products"))));
    import_btn->setText(
        shown_as_is(translator_.t(QStringLiteral("import_menu"), QStringLiteral("Import…"))));
}

// These six functions only pick the table and the format. Being static, they use no member of the
// widget and run without a tab.
Amendments ReportsWidget::write_orders_csv(kel::storage::Book& book, const QString& path,
                                           kel::JobControl* control) {
    return write_csv(book, kOrders, path, control);
}
Amendments ReportsWidget::write_orders_excel(kel::storage::Book& book, const QString& path,
                                             kel::JobControl* control) {
    return write_xlsx(book, kOrders, path, control);
}
Amendments ReportsWidget::write_customers_csv(kel::storage::Book& book, const QString& path,
                                              kel::JobControl* control) {
    return write_csv(book, kCustomers, path, control);
}
Amendments ReportsWidget::write_customers_excel(kel::storage::Book& book, const QString& path,
                                                kel::JobControl* control) {
    return write_xlsx(book, kCustomers, path, control);
}

Amendments ReportsWidget::write_products_csv(kel::storage::Book& book, const QString& path,
                                             kel::JobControl* control) {
    return write_csv(book, kProducts, path, control);
}
Amendments ReportsWidget::write_products_excel(kel::storage::Book& book, const QString& path,
                                               kel::JobControl* control) {
    return write_xlsx(book, kProducts, path, control);
}

// The six export slots differ only in the description they pass. It is a temporary that lives
// until run_export returns, and by then the job has ended.
void ReportsWidget::export_orders_csv() {
    run_export({kOrdersExport, false, "save_orders_csv", "Save Orders CSV",
                "Error exporting orders CSV: "});
}

void ReportsWidget::export_orders_excel() {
    run_export({kOrdersExport, true, "save_orders_excel", "Save Orders Excel",
                "Error exporting orders Excel: "});
}

void ReportsWidget::export_customers_csv() {
    run_export({kCustomersExport, false, "save_customers_csv", "Save Customers CSV",
                "Error exporting customers CSV: "});
}

void ReportsWidget::export_customers_excel() {
    run_export({kCustomersExport, true, "save_customers_excel", "Save Customers Excel",
                "Error exporting customers Excel: "});
}

void ReportsWidget::export_products_csv() {
    run_export({kProductsExport, false, "save_products_csv", "Save Products CSV",
                "Error exporting products CSV: "});
}

void ReportsWidget::export_products_excel() {
    run_export({kProductsExport, true, "save_products_excel", "Save Products Excel",
                "Error exporting products Excel: "});
}

// Carries one export from the file dialog to its closing message, which tells that it was
// cancelled, that the file was written (with notes on altered cells or split sheets) or that it
// failed.
void ReportsWidget::run_export(const ExportKind& kind) {
    // A bare file name: the dialog resolves it against the working directory, the
    // application folder.
    const QString proposed = QString::fromLatin1(kind.subject.file_stem) +
                             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                             (kind.excel ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    const QString filter =
        kind.excel ? translator_.t(QStringLiteral("excel_files"),
                                   QStringLiteral("Excel Files (*.xlsx);;All Files (*)"))
                   : QStringLiteral("CSV Files (*.csv);;All Files (*)");
    const QString path = MessageBox::get_save_file_name(
        this,
        translator_.t(QString::fromLatin1(kind.title_key), QString::fromLatin1(kind.title_default)),
        proposed, filter);
    // An empty path means that no file was chosen; the export ends without a message.
    if (path.isEmpty()) {
        return;
    }
    try {
        // The worker reads the book through a connection of its own, opened on the worker.
        kel::storage::Book& book = book_;
        // Locals for the lambda to capture, so that it needs no `this` and the worker touches no
        // member of the widget.
        const Table& table = kind.subject.table;
        const bool excel = kind.excel;
        // run_for hands back the job's result, so the locals captured by reference, `path` among
        // them, are still alive while the worker uses them. An empty optional stands for a
        // cancelled export.
        const std::optional<Amendments> written = ProgressTask::run_for(
            this, translator_.t(QStringLiteral("export_in_progress"), QStringLiteral("Exporting…")),
            [&book, &table, &path, excel](kel::JobControl& control) -> Amendments {
                return excel ? write_xlsx(book, table, path, &control)
                             : write_csv(book, table, path, &control);
            });
        // Has to be settled first, as the code below reads `written` without asking again.
        if (!written) {
            kel::log::info(lcReports, QStringLiteral("Export to %1 cancelled").arg(path));
            MessageBox::information(
                this, translator_.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
                translator_.t(QStringLiteral("export_cancelled"),
                              QStringLiteral("Export cancelled. No file was written.")));
            return;
        }
        const long cut_cells = written->cut_cells;
        const long mended_cells = written->mended_cells;
        QString text = translator_.t(QString::fromLatin1(kind.subject.success_key),
                                     QString::fromLatin1(kind.subject.success_default));
        // Filled in before the notes are added, and each note fills its own placeholder before it
        // is appended. A path that happens to contain "{count}" is therefore shown unchanged.
        text.replace(QStringLiteral("{path}"), path);
        // Can only be true for a workbook, as write_csv returns 0 cut cells.
        if (cut_cells > 0) {
            // The path is filled in last, so a "%1" in a file name is not taken for a placeholder.
            kel::log::warning(lcReports, QStringLiteral("%1 cells cut to %2 characters in %3")
                                             .arg(cut_cells)
                                             .arg(kel::XlsxWriter::kMaxCellChars)
                                             .arg(path));
            text += QStringLiteral("\n\n") +
                    translator_
                        .t(QStringLiteral("export_cells_cut"),
                           QStringLiteral("{count} cells held more than 32,767 characters, the "
                                          "most an Excel cell can hold, and were cut to that "
                                          "length. The CSV export keeps such texts whole."))
                        .replace(QStringLiteral("{count}"), QString::number(cut_cells));
        }
        // Independent of the note above: a workbook can have both cut and mended cells, and the
        // message then carries both. For a CSV file this is the only note that can appear.
        if (mended_cells > 0) {
            kel::log::warning(lcReports,
                              QStringLiteral("%1 cells were not valid UTF-8 and were written with "
                                             "U+FFFD in %2")
                                  .arg(mended_cells)
                                  .arg(path));
            text += QStringLiteral("\n\n") +
                    translator_
                        .t(QStringLiteral("export_cells_mended"),
                           QStringLiteral("{count} cells held characters that are not valid "
                                          "text (stored by another program in another "
                                          "encoding); each such character was written as �."))
                        .replace(QStringLiteral("{count}"), QString::number(mended_cells));
        }
        // A count of 1 is the normal case and needs no note. With 1,048,575 rows to a sheet, an
        // export of 1,048,576 rows already takes 2 sheets.
        if (written->sheets > 1) {
            kel::log::info(lcReports, QStringLiteral("The export to %1 fills %2 worksheets")
                                          .arg(path)
                                          .arg(written->sheets));
            text += QStringLiteral("\n\n") +
                    translator_
                        .t(QStringLiteral("export_sheets_split"),
                           QStringLiteral("An Excel sheet holds at most 1,048,575 rows below "
                                          "its header, so the rows go on over {sheets} sheets, "
                                          "each with the header row."))
                        .replace(QStringLiteral("{sheets}"), QString::number(written->sheets));
        }
        // Still a success when cells were altered or sheets split: the file is complete, and the
        // notes say what differs from the stored data.
        MessageBox::information(
            this, translator_.t(QStringLiteral("success"), QStringLiteral("Success")), text);
    } catch (const std::exception& e) {
        // The same reason goes to the log and to the user: the log line starts with the export's
        // own prefix, the box with a translated text common to all six.
        const QString reason = QString::fromUtf8(e.what());
        kel::log::error(lcReports, QString::fromLatin1(kind.log_prefix) + reason);
        MessageBox::critical(
            this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
            translator_.t(QStringLiteral("failed_to_export"), QStringLiteral("Failed to export")) +
                QStringLiteral(": ") + reason);
    }
}
