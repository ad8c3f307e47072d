#pragma once

#include "core/customer.h"
#include "ui/customers/customers_table_model.h"

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

class CustomerSummaryPanel;
class BookReader;
class QLineEdit;
class QPushButton;
class QTableView;
class Translator;

namespace kel::storage {
class Book;
}

// The customers tab: a search field, New/Edit/Delete and the list of all customers. Every
// stored add, edit or delete is announced with `customer_changed`.
class CustomersWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CustomersWidget(kel::storage::Book& book, QWidget* parent = nullptr);

    // The id of the customer in the table's current row; nothing when there is no current row.
    std::optional<long long> get_selected_customer_id();

    // The search field and the list, for the window's keyboard shortcuts.
    QLineEdit* search_field() const { return search_edit; }
    QTableView* list_view() const { return customers_table; }

  public slots:
    // Reloads the list from the database, keeping to the search text.
    void refresh_data();
    void refresh_ui_texts();
    void add_customer();
    void edit_customer();
    void delete_customer();

  signals:
    void customer_changed();
    // "Show orders" of the summary: the orders tab is to list this customer's orders alone.
    void show_orders_requested(long long customer_id, const QString& company_name);
    // "Import…": customers are to be imported from a spreadsheet.
    void import_requested();

  private:
    void init_ui();
    // Sizes the columns to their contents, none wider than a readable maximum.
    void fit_columns();
    // The selected customer's id; warns and gives nothing when no stored customer is selected.
    std::optional<long long> selected_customer_or_warn();
    // Ends a committed add, edit or delete: reloads the list, selects `customer_id` (0: none)
    // and announces the change.
    void finish_change(long long customer_id);
    // After a reload: selects the customer waiting to be selected. When the search hides it,
    // the search is cleared and the next reload selects it.
    void select_pending_customer();
    // A failed add, edit or delete (already rolled back by the store): logs `log_prefix` with the
    // reason and shows the translated failure with the reason over `parent`.
    void report_failure(QWidget* parent, const QString& log_prefix, const QString& failure_key,
                        const QString& failure_default, const std::exception& e);
    // Asks over `parent` whether to save `customer` when other stored customers look like the
    // same firm (`customer_id`, the one edited, is not one of them); true to go on.
    bool confirm_duplicates(QWidget* parent, const Customer& customer,
                            std::optional<long long> customer_id);

    kel::storage::Book& book_;
    Translator& translator;

    QLineEdit* search_edit = nullptr;
    QPushButton* new_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    QPushButton* import_btn = nullptr;
    QTableView* customers_table = nullptr;
    CustomersTableModel* table_model = nullptr;
    CustomerSummaryPanel* summary_panel = nullptr;

    // Reads the list off the window's thread.
    BookReader* reader_ = nullptr;
    // The rows of the load before the one shown, kept for their memory.
    std::shared_ptr<CustomersTableModel::Rows> spare_rows_;
    // The column a header click sorts by; -1 keeps the order by company name.
    int sort_column_ = -1;
    // The customer to select once the list shows it (a customer just saved); 0 for none.
    long long pending_select_id_ = 0;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};
