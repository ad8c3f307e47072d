#pragma once

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

#include "core/product.h"
#include "ui/products/products_table_model.h"

class BookReader;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class Translator;

namespace kel::storage {
class Book;
}

// The products tab: the catalogue with a search (code or name), a choice of active, archived
// or all products, New/Edit/Archive/Delete and a list sorted by a click on a column header.
// The list is read off the window's thread. Every stored change is announced with
// `product_changed`.
class ProductsWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ProductsWidget(kel::storage::Book& book, QWidget* parent = nullptr);

    // The id of the product in the table's current row; nothing when there is no current row.
    std::optional<long long> selected_product_id() const;

    // The search field and the list, for the window's keyboard shortcuts.
    QLineEdit* search_field() const { return search_edit; }
    QTableView* list_view() const { return products_table; }
    ProductsTableModel* model() const { return table_model; }

  public slots:
    // Reloads the list from the book, keeping to the search, the choice and the sort.
    void refresh_data();
    void refresh_ui_texts();
    void add_product();
    void edit_product();
    // Archives the selected product, or brings an archived one back.
    void toggle_archived();
    // Deletes the selected product; one that order lines name is archived instead, and the
    // user is told so.
    void delete_product();

  signals:
    void product_changed();

  private:
    void init_ui();
    void fit_columns();
    // The archive button says what it does to the selected product.
    void update_archive_button();
    std::optional<long long> selected_product_or_warn();
    // Ends a committed change: reloads the list, selects `product_id` (0: none) and announces
    // the change.
    void finish_change(long long product_id);
    // A failed change (already rolled back by the store): logs it and tells the user over
    // `parent`; a code taken by another product is told by that product's name.
    void report_failure(QWidget* parent, const QString& log_prefix, const QString& failure_key,
                        const QString& failure_default, const std::exception& e);
    // The save step of the form: refuses a product without a name.
    bool name_given(QWidget* parent, const Product& product);

    kel::storage::Book& book_;
    Translator& translator;

    QLineEdit* search_edit = nullptr;
    QComboBox* shown_filter = nullptr;
    QPushButton* new_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QPushButton* archive_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    QTableView* products_table = nullptr;
    ProductsTableModel* table_model = nullptr;

    BookReader* reader_ = nullptr;
    // The rows of the load before the one shown, kept for their memory.
    std::shared_ptr<ProductsTableModel::Rows> spare_rows_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    // The product to select at the next reload (one just saved); 0 for none.
    long long pending_select_id_ = 0;
};
