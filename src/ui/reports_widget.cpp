/*
 * Exports all orders or all customers, as chosen by a button, to a CSV file or an Excel workbook.
 * Each slot hands run_export an ExportKind, whose function pointer leads through a static write_
 * function to write_csv or write_xlsx. These prepare the table's query on the shared connection,
 * write a header row, step through the result one row at a time and commit at the end. The export
 * runs inside the slot's call, so the window waits until it is done. Errors travel as exceptions
 * up to run_export, which logs and shows them.
 */
#include "ui/reports_widget.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "database/db_manager.h"
#include "i18n/translations.h"
#include "platform/csv_writer.h"
#include "platform/logging.h"
#include "platform/xlsx_writer.h"
#include "ui/message_box.h"

// The exported columns, newest order first; the customer's name is empty when the order's
// customer no longer exists.
const char* const ORDERS_EXPORT_QUERY =
    "SELECT o.order_id, o.order_number, o.created_date, c.company_name, o.currency, o.status, "
    "o.eta_date, o.probability, o.total, o.notes "
    "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
    "ORDER BY o.created_date DESC";

// Byte order of the UTF-8 names (SQLite's default collation): capitals before small letters.
const char* const CUSTOMERS_EXPORT_QUERY =
    "SELECT customer_id, company_name, contact_person, phone, email, address, tags, notes "
    "FROM customers ORDER BY company_name";

namespace {
Q_LOGGING_CATEGORY(lcReports, "ui.reports_widget")

// Header texts are the same in every language.
const char* const kOrdersHeaders[] = {"Order ID", "Order Number", "Created Date", "Customer",
                                      "Currency", "Status",       "ETA Date",     "Probability",
                                      "Total",    "Notes"};
// Position is the only link between a header and its value, so this order must match the select
// list of CUSTOMERS_EXPORT_QUERY, as kOrdersHeaders must match that of ORDERS_EXPORT_QUERY.
const char* const kCustomersHeaders[] = {"Customer ID", "Company Name", "Contact Person", "Phone",
                                         "Email",       "Address",      "Tags",           "Notes"};

struct Table {
    const char* query;
    const char* const* headers;
    // Stands for both the length of `headers` and the number of columns `query` selects, so the
    // three have to be changed together.
    int columns;
    const char* sheet_name;
};

// The 10 here and the 8 below count the header texts and the selected columns alike.
const Table kOrders{ORDERS_EXPORT_QUERY, kOrdersHeaders, 10, "Orders"};
const Table kCustomers{CUSTOMERS_EXPORT_QUERY, kCustomersHeaders, 8, "Customers"};

// Group titles and buttons read "&" as a shortcut marker; a text's own ampersand must show.
QString shown_as_is(QString text) {
    // "Q&A" becomes "Q&&A", which Qt draws as "Q&A". The text was taken by value, so the caller's
    // string is not changed.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Lets unique_ptr finalize a statement on every way out, a throw included. A statement left
// unfinalized could hold a read transaction open on the shared connection and keep it from
// closing.
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Prepares the table's query on the shared connection; failures (a damaged database, a
// missing table) surface here, before any file is touched.
StatementPtr prepare(DatabaseManager& db_manager, const Table& table) {
    // The bare handle still belongs to the connection and must not be closed here.
    sqlite3* handle = db_manager.connect().getHandle();
    sqlite3_stmt* raw = nullptr;
    // The -1 makes SQLite read the query up to its ending zero byte. Preparing only compiles the
    // query; rows are read from the first next_row on.
    const int rc = sqlite3_prepare_v2(handle, table.query, -1, &raw, nullptr);
    // Takes ownership before the result code is checked. On an error SQLite leaves `raw` null, and
    // unique_ptr does not call its deleter for null.
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) {
        // Built from the handle straight away, as SQLite keeps only the message of the latest
        // failed call there.
        throw SQLite::Exception(handle, rc);
    }
    return stmt;
}

// Steps to the next row; false at the end, throws on a failing read.
bool next_row(sqlite3_stmt* stmt) {
    // For a statement made by sqlite3_prepare_v2 the step returns the specific error code itself,
    // so `rc` can go straight into the exception.
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // Callers must stop at the first false: stepping once more would start the query over from its
    // first row.
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any other code, such as a busy or damaged database, ends the export. The connection is
    // looked up from the statement, so callers need not pass it.
    throw SQLite::Exception(sqlite3_db_handle(stmt), rc);
}

// Every value is written as stored: whole numbers as digits, floating-point values in their
// shortest form, texts as they are, nulls empty.
void write_csv(DatabaseManager& db_manager, const Table& table, const QString& path) {
    // Prepared before the writer is created, so a failing query throws before the writer is given
    // the path.
    StatementPtr stmt = prepare(db_manager, table);
    kel::CsvWriter writer(path);
    for (int i = 0; i < table.columns; ++i) {
        writer.add_text(table.headers[i]);
    }
    writer.end_record();
    while (next_row(stmt.get())) {
        for (int i = 0; i < table.columns; ++i) {
            // Asked before the value is fetched, as SQLite leaves the type undefined after a
            // conversion. The type belongs to the value, not to the column: one column can hold a
            // number in one row and a text in the next.
            switch (sqlite3_column_type(stmt.get(), i)) {
                case SQLITE_NULL:
                    writer.add_null();
                    break;
                case SQLITE_INTEGER:
                    // Reads the full 64 bits of an SQLite integer without passing through a
                    // double, so large numbers keep all their digits.
                    writer.add_integer(sqlite3_column_int64(stmt.get(), i));
                    break;
                case SQLITE_FLOAT:
                    writer.add_float(sqlite3_column_double(stmt.get(), i));
                    break;
                // Takes texts and also blobs, whose bytes are then read as text.
                default: {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
                    // Asked after sqlite3_column_text, so that it counts the bytes of the UTF-8
                    // form just fetched, without the ending zero: "né" gives 3.
                    const int bytes = sqlite3_column_bytes(stmt.get(), i);
                    // The explicit length keeps a zero byte inside a text from ending it. The
                    // memory belongs to the statement and is valid only until the next step.
                    writer.add_text(
                        std::string_view(text ? text : "", static_cast<std::size_t>(bytes)));
                    break;
                }
            }
        }
        writer.end_record();
    }
    // Reached only after next_row has returned false; a read that fails halfway throws past it.
    writer.commit();
}

// Numbers become numeric cells, texts (dates included) text cells, nulls empty cells.
void write_xlsx(DatabaseManager& db_manager, const Table& table, const QString& path) {
    StatementPtr stmt = prepare(db_manager, table);
    kel::XlsxWriter writer(path, QString::fromUtf8(table.sheet_name));
    for (int i = 0; i < table.columns; ++i) {
        // The headers go in as an ordinary first row, closed by end_row like the data rows.
        writer.add_text(table.headers[i]);
    }
    writer.end_row();
    while (next_row(stmt.get())) {
        for (int i = 0; i < table.columns; ++i) {
            switch (sqlite3_column_type(stmt.get(), i)) {
                case SQLITE_NULL:
                    writer.add_null();
                    break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    // One call serves both types, since SQLite converts an integer to double: 42
                    // arrives as 42.0. Whole numbers are exact up to 2^53.
                    writer.add_number(sqlite3_column_double(stmt.get(), i));
                    break;
                default: {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
                    // Passed without a length, so a text with a zero byte of its own ends at that
                    // byte. A null pointer becomes an empty text.
                    writer.add_text(text ? text : "");
                    break;
                }
            }
        }
        writer.end_row();
    }
    writer.commit();
}

}  // namespace

struct ReportsWidget::ExportKind {
    // A plain function pointer is enough because the write_ functions are static members and need
    // no widget.
    void (*write)(DatabaseManager&, const QString&);
    const char* title_key;
    const char* title_default;
    const char* file_stem;
    const char* file_suffix;
    // Chooses only the dialog's file filter. The format written depends on `write`, so the flag,
    // `write` and `file_suffix` have to agree.
    bool excel;
    const char* success_key;
    const char* success_default;
    const char* log_prefix;
};

// `db` is kept by reference and must outlive the tab; the first query is made by an export, not
// here.
ReportsWidget::ReportsWidget(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_manager(db), translator(get_translator()) {
    init_ui();
}

void ReportsWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    orders_group = new QGroupBox(this);
    orders_group->setObjectName(QStringLiteral("orders_group"));
    auto* orders_layout = new QVBoxLayout(orders_group);
    // Has no parent yet; addLayout below hands it to the box's layout.
    auto* orders_row = new QHBoxLayout();
    csv_orders_btn = new QPushButton(orders_group);
    csv_orders_btn->setObjectName(QStringLiteral("csv_orders_btn"));
    excel_orders_btn = new QPushButton(orders_group);
    excel_orders_btn->setObjectName(QStringLiteral("excel_orders_btn"));
    orders_row->addWidget(csv_orders_btn);
    orders_row->addWidget(excel_orders_btn);
    orders_layout->addLayout(orders_row);
    layout->addWidget(orders_group);

    customers_group = new QGroupBox(this);
    customers_group->setObjectName(QStringLiteral("customers_group"));
    auto* customers_layout = new QVBoxLayout(customers_group);
    auto* customers_row = new QHBoxLayout();
    csv_customers_btn = new QPushButton(customers_group);
    csv_customers_btn->setObjectName(QStringLiteral("csv_customers_btn"));
    excel_customers_btn = new QPushButton(customers_group);
    excel_customers_btn->setObjectName(QStringLiteral("excel_customers_btn"));
    customers_row->addWidget(csv_customers_btn);
    customers_row->addWidget(excel_customers_btn);
    customers_layout->addLayout(customers_row);
    layout->addWidget(customers_group);

    // Takes up the spare height, so the two boxes stay at the top.
    layout->addStretch();

    connect(csv_orders_btn, &QPushButton::clicked, this, &ReportsWidget::export_orders_csv);
    connect(excel_orders_btn, &QPushButton::clicked, this, &ReportsWidget::export_orders_excel);
    connect(csv_customers_btn, &QPushButton::clicked, this, &ReportsWidget::export_customers_csv);
    connect(excel_customers_btn, &QPushButton::clicked, this,
            &ReportsWidget::export_customers_excel);

    // Comes last, as it sets a text on every box and button created above.
    refresh_ui_texts();
}

// Only sets captions and creates nothing, so it can be called again at any time after init_ui.
void ReportsWidget::refresh_ui_texts() {
    orders_group->setTitle(shown_as_is(
        translator.t(QStringLiteral("orders_export"), QStringLiteral("Orders Export"))));
    customers_group->setTitle(shown_as_is(
        translator.t(QStringLiteral("customers_export"), QStringLiteral("Customers Export"))));
    // The two buttons of a kind share one key; the group titles tell them apart.
    csv_orders_btn->setText(shown_as_is(
        translator.t(QStringLiteral("export_csv"), QStringLiteral("Export Orders to CSV"))));
    excel_orders_btn->setText(shown_as_is(
        translator.t(QStringLiteral("export_excel"), QStringLiteral("Export Orders to Excel"))));
    csv_customers_btn->setText(shown_as_is(
        translator.t(QStringLiteral("export_csv"), QStringLiteral("Export Customers to CSV"))));
    excel_customers_btn->setText(shown_as_is(
        translator.t(QStringLiteral("export_excel"), QStringLiteral("Export Customers to Excel"))));
}

// These four functions pick the table and the format. They show no dialog and let exceptions pass
// through to the caller.
void ReportsWidget::write_orders_csv(DatabaseManager& db, const QString& path) {
    write_csv(db, kOrders, path);
}
void ReportsWidget::write_orders_excel(DatabaseManager& db, const QString& path) {
    write_xlsx(db, kOrders, path);
}
void ReportsWidget::write_customers_csv(DatabaseManager& db, const QString& path) {
    write_csv(db, kCustomers, path);
}
void ReportsWidget::write_customers_excel(DatabaseManager& db, const QString& path) {
    write_xlsx(db, kCustomers, path);
}

void ReportsWidget::export_orders_csv() {
    // Static, so the description is built on the first call and reused later; it holds nothing
    // that depends on the widget.
    static const ExportKind kind{&ReportsWidget::write_orders_csv,
                                 "save_orders_csv",
                                 "Save Orders CSV",
                                 "orders_",
                                 ".csv",
                                 false,
                                 "orders_exported_to",
                                 "Orders exported to {path}",
                                 "Error exporting orders CSV: "};
    run_export(kind);
}

void ReportsWidget::export_orders_excel() {
    static const ExportKind kind{&ReportsWidget::write_orders_excel,
                                 "save_orders_excel",
                                 "Save Orders Excel",
                                 "orders_",
                                 ".xlsx",
                                 true,
                                 "orders_exported_to",
                                 "Orders exported to {path}",
                                 "Error exporting orders Excel: "};
    run_export(kind);
}

void ReportsWidget::export_customers_csv() {
    static const ExportKind kind{&ReportsWidget::write_customers_csv,
                                 "save_customers_csv",
                                 "Save Customers CSV",
                                 "customers_",
                                 ".csv",
                                 false,
                                 "customers_exported_to",
                                 "Customers exported to {path}",
                                 "Error exporting customers CSV: "};
    run_export(kind);
}

void ReportsWidget::export_customers_excel() {
    static const ExportKind kind{&ReportsWidget::write_customers_excel,
                                 "save_customers_excel",
                                 "Save Customers Excel",
                                 "customers_",
                                 ".xlsx",
                                 true,
                                 "customers_exported_to",
                                 "Customers exported to {path}",
                                 "Error exporting customers Excel: "};
    run_export(kind);
}

// Carries one export from the file dialog to the success or error box.
void ReportsWidget::run_export(const ExportKind& kind) {
    // A bare file name: the dialog resolves it against the working directory, the
    // application folder.
    const QString proposed = QString::fromLatin1(kind.file_stem) +
                             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                             QString::fromLatin1(kind.file_suffix);
    const QString filter = kind.excel
                               ? translator.t(QStringLiteral("excel_files"),
                                              QStringLiteral("Excel Files (*.xlsx);;All Files (*)"))
                               : QStringLiteral("CSV Files (*.csv);;All Files (*)");
    const QString path = MessageBox::get_save_file_name(
        this,
        translator.t(QString::fromLatin1(kind.title_key), QString::fromLatin1(kind.title_default)),
        proposed, filter);
    // No file was chosen: the export ends without a message and without a query.
    if (path.isEmpty()) {
        return;
    }
    try {
        // Returns only after the writer's commit, so the success message below cannot appear for
        // an export that broke off.
        kind.write(db_manager, path);
        QString text = translator.t(QString::fromLatin1(kind.success_key),
                                    QString::fromLatin1(kind.success_default));
        // The text comes with its placeholder still in it, and the chosen path is put in its
        // place.
        text.replace(QStringLiteral("{path}"), path);
        MessageBox::information(
            this, translator.t(QStringLiteral("success"), QStringLiteral("Success")), text);
    } catch (const std::exception& e) {
        // SQLite::Exception derives from std::exception, so failures of the database arrive here
        // too.
        const QString reason = QString::fromUtf8(e.what());
        kel::log::error(lcReports, QString::fromLatin1(kind.log_prefix) + reason);
        MessageBox::critical(
            this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
            translator.t(QStringLiteral("failed_to_export"), QStringLiteral("Failed to export")) +
                QStringLiteral(": ") + reason);
    }
}
