#pragma once

#include "ui/customers_table_model.h"

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

class CustomerSummaryPanel;
class BookReader;
class DatabaseManager;
class QLineEdit;
class QPushButton;
class QTableView;
class Translator;

// The customers tab: a search field, New/Edit/Delete and the list of all customers. Every
// stored add, edit or delete is announced with `customer_changed`.
class CustomersWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CustomersWidget(DatabaseManager& db_manager, QWidget* parent = nullptr);

    // The id of the customer in the table's current row; nothing when there is no current row.
    std::optional<long long> get_selected_customer_id();

    DatabaseManager& db_manager;
    Translator& translator;

    QLineEdit* search_edit = nullptr;
    QPushButton* new_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    QTableView* customers_table = nullptr;
    CustomersTableModel* table_model = nullptr;
    CustomerSummaryPanel* summary_panel = nullptr;

  public slots:
    // Reloads the list from the database, keeping to the search text.
    void refresh_data();
    void refresh_ui_texts();
    void add_customer();
    void edit_customer();
    void delete_customer();

  signals:
    void customer_changed();

  private:
    void init_ui();
    // Sizes the columns to their contents, none wider than a readable maximum.
    void fit_columns();
    // The selected customer's id; warns and gives nothing when no stored customer is selected.
    std::optional<long long> selected_customer_or_warn();
    // Ends a stored add, edit or delete: commits, reloads the list and announces the change.
    void finish_change();
    // A failed add, edit or delete: rolls back, logs `log_prefix` with the reason and shows
    // the translated failure with the reason.
    void report_failure(const QString& log_prefix, const QString& failure_key,
                        const QString& failure_default, const std::exception& e);

    // Reads the list off the window's thread.
    BookReader* reader_ = nullptr;
    // The rows of the load before the one shown, kept for their memory.
    std::shared_ptr<CustomersTableModel::Rows> spare_rows_;
    // The column a header click sorts by; -1 keeps the order by company name.
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};
