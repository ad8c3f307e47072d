#pragma once

#include <QString>
#include <QWidget>

class QGroupBox;
class QPushButton;
class Translator;
namespace kel {
class JobControl;
}
namespace kel::storage {
class Book;
}

// The reports tab: all orders, all customers or the product catalogue written to a CSV file or an
// XLSX workbook, each behind one button. The tab only reads the database.
class ReportsWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ReportsWidget(kel::storage::Book& book, QWidget* parent = nullptr);

    // The tab shows no data; present so that every tab answers the same calls.
    void refresh_data() {}
    void refresh_ui_texts();

    // The exports without the dialog and the boxes: read the table through a connection of
    // their own to `book` (so they may run on a worker thread) and write the
    // file at `path`, replacing it only once the new file is complete. Throw on any failure;
    // throw kel::JobCancelled when `control` is cancelled, leaving the file at `path` as it was.
    // Progress is reported to `control` in rows. Each returns what it had to change in the
    // texts it wrote.
    struct Amendments {
        long cut_cells = 0;     // texts cut to the most a workbook cell holds
        long mended_cells = 0;  // texts that were not UTF-8, written with U+FFFD
        int sheets = 1;         // the workbook's worksheets (more than one past a sheet's rows)
    };
    static Amendments write_orders_csv(kel::storage::Book& book, const QString& path,
                                       kel::JobControl* control = nullptr);
    static Amendments write_orders_excel(kel::storage::Book& book, const QString& path,
                                         kel::JobControl* control = nullptr);
    static Amendments write_customers_csv(kel::storage::Book& book, const QString& path,
                                          kel::JobControl* control = nullptr);
    static Amendments write_customers_excel(kel::storage::Book& book, const QString& path,
                                            kel::JobControl* control = nullptr);
    static Amendments write_products_csv(kel::storage::Book& book, const QString& path,
                                         kel::JobControl* control = nullptr);
    static Amendments write_products_excel(kel::storage::Book& book, const QString& path,
                                           kel::JobControl* control = nullptr);

  public slots:
    void export_orders_csv();
    void export_orders_excel();
    void export_customers_csv();
    void export_customers_excel();
    void export_products_csv();
    void export_products_excel();

  signals:
    // "Import…": customers or products are to be imported from a spreadsheet.
    void import_requested();

  private:
    kel::storage::Book& book_;
    Translator& translator_;
    // Found by tests under their objectNames, e.g. "csv_orders_btn" and "orders_group".
    QGroupBox* orders_group = nullptr;
    QGroupBox* customers_group = nullptr;
    QGroupBox* products_group = nullptr;
    QPushButton* csv_orders_btn = nullptr;
    QPushButton* excel_orders_btn = nullptr;
    QPushButton* csv_customers_btn = nullptr;
    QPushButton* excel_customers_btn = nullptr;
    QPushButton* csv_products_btn = nullptr;
    QPushButton* excel_products_btn = nullptr;
    QGroupBox* import_group = nullptr;
    QPushButton* import_btn = nullptr;

    struct ExportKind;
    void run_export(const ExportKind& kind);
    void init_ui();
};
