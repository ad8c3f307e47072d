#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "storage/order_list.h"
#include "ui/orders/orders_table_model.h"

class BookReader;
class CustomerFilterBar;
namespace kel::storage {
class Book;
}
class Translator;
class OrderConfirmationButton;
class OrderHistoryPanel;
class OrderItemDialog;
class OrderItemsTableModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;

// The orders tab: the list of orders, filtered by status and searched by number
// or customer, beside the lines of the chosen order, with the operations on
// orders, their lines and their status. Every change it stores is announced
// with `order_changed`.
class OrdersWidget : public QWidget {
    Q_OBJECT
  public:
    explicit OrdersWidget(kel::storage::Book& book, QWidget* parent = nullptr);

    // The stored key of the chosen order; 0 when there is none. The chosen order is the one
    // selected in the list, and only while the list shows it: the actions on an order
    // (Edit, Change Status, Delete, Print, Add Item) act on it and ask for a choice without it.
    long long get_selected_order_id() const;
    std::optional<long long> chosen_order() const;

    // The order whose lines and history the panels show (see `current_order_id`).
    std::optional<long long> shown_order() const { return current_order_id; }

    // The tab's parts are its own: tests and the window's keyboard find them by objectName
    // (search_edit, status_filter, orders_table, items_table, orders_model, items_model,
    // history_panel, print_btn, splitter, customer_filter_bar, the buttons by their names).

  public slots:
    void refresh_data();
    void refresh_ui_texts();
    void on_order_selected();
    void refresh_items();
    // Reads the shown order's lines and/or its history anew (another desk changed them).
    void refresh_shown_order(bool lines, bool history);
    // Lists the orders of one customer, by its key: every status, no search, and the bar
    // naming the customer above the list until the user drops it.
    void show_customer_orders(long long customer_id, const QString& company_name);

    void add_order();
    void edit_order();
    void delete_order();
    void change_status();
    void show_smart_close();
    void add_item();
    void edit_item();
    void delete_item();

  signals:
    void order_changed();

  private:
    kel::storage::Book& book;
    Translator& translator;
    // The order whose lines and history the panels show: the chosen order, or the one chosen
    // before a reload while the reload looks for it again (no action acts on it then).
    std::optional<long long> current_order_id;

    QLineEdit* search_edit = nullptr;
    QLabel* status_label = nullptr;
    // How many orders the list holds, once that is known.
    QLabel* count_label = nullptr;
    QComboBox* status_filter = nullptr;
    // Shown while the list holds one customer's orders alone.
    CustomerFilterBar* customer_bar = nullptr;
    QPushButton* new_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QPushButton* change_status_btn = nullptr;
    QPushButton* smart_close_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    OrderConfirmationButton* print_btn = nullptr;
    QSplitter* splitter = nullptr;
    QTableView* orders_table = nullptr;
    QPushButton* add_item_btn = nullptr;
    QPushButton* edit_item_btn = nullptr;
    QPushButton* delete_item_btn = nullptr;
    QTableView* items_table = nullptr;
    OrderHistoryPanel* history_panel = nullptr;
    OrdersTableModel* orders_model = nullptr;
    OrderItemsTableModel* items_model = nullptr;

    void init_ui();
    // Sets every text of the tab from the catalogue and rebuilds the status
    // filter.
    void apply_texts();
    // Ends a failed action (the store has undone what it did): logs and tells the user.
    void report_failure(const char* log_text, const QString& key, const QString& default_text,
                        const std::exception& failure);
    long long selected_item_id() const;
    // Tells the user that the action needs a chosen order or line first.
    void warn_no_selection(const QString& key, const QString& default_text);
    // Asks the user to confirm a deletion; true when the answer is Yes.
    bool confirm_delete(const QString& key, const QString& default_text);
    // Runs the dialog; true when the user accepted it and its input is valid.
    // Invalid input is shown to the user before returning false.
    template <typename Dialog>
    bool accepted_and_valid(Dialog& dialog);
    // Deletes `chosen` (the record as it was when the user chose to delete it) through
    // `remove`, which takes the version to delete over; another desk's change meanwhile is put
    // to the user (reload, delete anyway, cancel). `done` follows a deletion; a failure is
    // reported with the three texts.
    template <typename Record>
    void delete_over_version(const std::optional<Record>& chosen,
                             const std::function<void(long long)>& remove,
                             const std::function<void()>& done, const char* log_text,
                             const QString& key, const QString& default_text);
    // Reloads the list and announces the stored change.
    void announce_change();
    // Reloads both panels after a stored change to the lines of an order.
    void show_item_change();
    // Lets the line form suggest catalogue products, marked by the currency of `order_id`.
    void offer_catalogue(OrderItemDialog& dialog, long long order_id);
    // Reloads the list, the lines and the history as the book holds them now (after another
    // desk's change was found), without announcing a change of this desk.
    void show_stored_state();

    // The list's arrivals from the reader.
    void show_first_rows(OrderListRows rows, bool complete, long long keep_order_id);
    void show_order_ids(std::vector<long long> ids, int keep_row, long long keep_order_id);
    QString count_text(int count) const;
    void hold_row_numbers_width();
    QString reading_text() const;
    void show_count();
    // Chooses `row` again after a reload without treating it as the user's choice.
    void restore_selection(int row);
    // True while a reload should choose `order_id` once it is listed: the current order, or a
    // new order waiting to be shown.
    bool wanted(long long order_id) const;
    // Chooses the wanted order `order_id`, listed on `row`.
    void choose_row(int row, long long order_id);
    // The wanted order `order_id` is not in the reloaded list. A new order hidden by the search
    // or the status filter is revealed by clearing them; otherwise the choice is dropped.
    void lost_from_list(long long order_id);
    // Once the whole list is known: an order the panels show but the list does not select is
    // no longer chosen.
    void settle_choice();
    // Empties the lines and history panels: no order is chosen.
    void clear_choice();
    // Clears the search, the status filter and the customer bar (without reloading); false when
    // none was set.
    bool clear_filters();
    // Asks the user to confirm deleting order `order_id`, named by its number.
    bool confirm_delete_order(long long order_id);

    // Closes the ticked smart-close candidates `ids` on a worker, each in its own transaction,
    // and tells what became of them.
    void close_ticked_orders(const std::vector<long long>& ids);

    bool restoring_selection_ = false;
    // A read of the list is under way (the count label says so until the count is known).
    bool list_reading_ = false;
    // A newly saved order to choose once the reloaded list holds it.
    std::optional<long long> pending_choice_;
    // Reads the list off the window's thread; each reload supersedes the one before.
    BookReader* list_reader_ = nullptr;
    // Reads the pages of rows the view scrolls to.
    BookReader* page_reader_ = nullptr;
    kel::storage::OrderListFilter filter_;
};
