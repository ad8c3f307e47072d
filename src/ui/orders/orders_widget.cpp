/*
 * Shows the orders list beside the lines and status history of the chosen order, and runs the
 * actions on them. Searching, filtering and sorting all go through refresh_data, whose read comes
 * back in two steps: a first page, then the keys of the whole list. The order in the panels is
 * held in current_order_id and a freshly added one waits in pending_choice_; both are matched with
 * the table when a list arrives. Edits, deletions and status changes need an order that
 * chosen_order confirms, and a successful write ends in announce_change, which reloads and emits
 * order_changed.
 */
#include "ui/orders/orders_widget.h"

#include <QComboBox>
#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/order.h"
#include "core/order_item.h"
#include "core/status_engine.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/book_reader.h"
#include "storage/conflict.h"
#include "storage/order_list.h"
#include "storage/order_reads.h"
#include "storage/order_store.h"
#include "storage/read_session.h"
#include "ui/common/book_busy.h"
#include "ui/common/conflict_box.h"
#include "ui/common/dialog_helpers.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/customers/customer_filter_bar.h"
#include "ui/orders/order_confirmation_button.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/orders/order_items_table_model.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/smart_close_dialog.h"

namespace {
Q_LOGGING_CATEGORY(lcOrders, "ui.orders_widget")

constexpr int kResizePrecisionRows = 60;

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

const QString kForcedNote = QStringLiteral("Forced by user");

}  // namespace

OrdersWidget::OrdersWidget(kel::storage::Book& book_of_orders, QWidget* parent)
    : QWidget(parent), book(book_of_orders), translator(get_translator()) {
    init_ui();
}

void OrdersWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout();
    search_edit = new QLineEdit(this);
    search_edit->setObjectName(QStringLiteral("search_edit"));
    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_filter = new QComboBox(this);
    status_filter->setObjectName(QStringLiteral("status_filter"));
    count_label = new QLabel(this);
    count_label->setObjectName(QStringLiteral("count_label"));
    toolbar->addWidget(search_edit);
    toolbar->addWidget(status_label);
    toolbar->addWidget(status_filter);
    toolbar->addWidget(count_label);
    // Buttons start without text; apply_texts labels them in the current language.
    const auto make_button = [this](const char* name) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    new_btn = make_button("new_btn");
    edit_btn = make_button("edit_btn");
    change_status_btn = make_button("change_status_btn");
    smart_close_btn = make_button("smart_close_btn");
    delete_btn = make_button("delete_btn");
    for (QPushButton* button :
         {new_btn, edit_btn, change_status_btn, smart_close_btn, delete_btn}) {
        toolbar->addWidget(button);
    }
    // The button is given a way to ask for the chosen order, not a fixed key, so it learns the
    // choice of the moment it asks.
    print_btn = new OrderConfirmationButton(
        book, [this] { return chosen_order(); }, this);
    toolbar->addWidget(print_btn);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, print_btn,
            &QPushButton::showMenu);
    layout->addLayout(toolbar);
    customer_bar = new CustomerFilterBar(this);
    customer_bar->clear_on_escape_in(search_edit);
    connect(customer_bar, &CustomerFilterBar::cleared, this, &OrdersWidget::refresh_data);
    layout->addWidget(customer_bar);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));

    // There are two readers so that refresh_data can cancel the page reads of an old list without
    // touching the reading of the new one.
    list_reader_ = new BookReader(book, this);
    page_reader_ = new BookReader(book, this);
    orders_model = new OrdersTableModel(this);
    orders_model->setObjectName(QStringLiteral("orders_model"));
    // The model calls this for a page it lacks. The reader fetches the rows for the given keys,
    // and the delivery hands them to put_rows with the same first_row, where the keys are compared
    // again in case the list has changed meanwhile.
    orders_model->set_row_source([this](int first_row, std::vector<long long> ids) {
        const QDate today = QDate::currentDate();
        page_reader_->post(
            [this, first_row, ids = std::move(ids), today](kel::storage::ReadSession& session,
                                                           const BookReader::Ticket& ticket) {
                // The shared pointer carries the rows to the delivery without copying them. The
                // delivery moves them out, so nothing may use them after it.
                auto rows = std::make_shared<OrderListRows>(session.order_list().rows(ids, today));
                ticket.deliver([this, first_row, rows] {
                    orders_model->put_rows(first_row, std::move(*rows));
                });
            },
            false);
    });
    orders_table = new QTableView(splitter);
    orders_table->setObjectName(QStringLiteral("orders_table"));
    orders_table->setModel(orders_model);
    orders_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One selected row at most: chosen_order and on_order_selected take the first selected row as
    // the whole choice.
    orders_table->setSelectionMode(QAbstractItemView::SingleSelection);
    orders_table->setAlternatingRowColors(true);
    orders_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column widths follow the rows around the visible ones; measuring a thousand rows on
    // every keystroke would cost more than reading the orders.
    orders_table->verticalHeader()->setResizeContentsPrecision(kResizePrecisionRows);
    // Rows arrive after the header has counted them.
    connect(orders_model, &QAbstractItemModel::rowsInserted, this,
            &OrdersWidget::hold_row_numbers_width);
    orders_table->horizontalHeader()->setResizeContentsPrecision(kResizePrecisionRows);
    // A click on a column header sorts the list by that column (the database sorts); until
    // then the list keeps its own order, newest first.
    sort_by_header(orders_table, this, [this](int column, Qt::SortOrder order) {
        // The sort is kept in filter_, where refresh_data overwrites just the search, status and
        // customer. A chosen column therefore stays in force through later searches.
        filter_.sort_column = column;
        filter_.sort_order = order;
        refresh_data();
    });
    splitter->addWidget(orders_table);

    auto* item_panel = new QWidget(splitter);
    item_panel->setObjectName(QStringLiteral("item_panel"));
    auto* item_layout = new QVBoxLayout(item_panel);
    item_layout->setContentsMargins(0, 0, 0, 0);
    auto* item_buttons = new QHBoxLayout();
    add_item_btn = make_button("add_item_btn");
    edit_item_btn = make_button("edit_item_btn");
    delete_item_btn = make_button("delete_item_btn");
    for (QPushButton* button : {add_item_btn, edit_item_btn, delete_item_btn}) {
        // make_button parents its buttons to the whole widget; these three belong to the item
        // panel and move there.
        button->setParent(item_panel);
        item_buttons->addWidget(button);
    }
    item_layout->addLayout(item_buttons);
    items_model = new OrderItemsTableModel(this);
    items_model->setObjectName(QStringLiteral("items_model"));
    items_table = new QTableView(item_panel);
    items_table->setObjectName(QStringLiteral("items_table"));
    items_table->setModel(items_model);
    items_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    items_table->setAlternatingRowColors(true);
    items_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The chosen order's status history sits under its lines.
    auto* lines_and_history = new QSplitter(Qt::Vertical, item_panel);
    lines_and_history->addWidget(items_table);
    history_panel = new OrderHistoryPanel(book, lines_and_history);
    lines_and_history->addWidget(history_panel);
    // The numbers act as shares of the space available: two thirds for the lines and one third for
    // the history. Likewise the outer splitter gives 60 percent to the orders and 40 to the item
    // panel.
    lines_and_history->setSizes({320, 160});
    item_layout->addWidget(lines_and_history);
    splitter->addWidget(item_panel);
    splitter->setSizes({600, 400});
    layout->addWidget(splitter);

    // Needs the models, the buttons, the customer bar and the history panel to exist already, as
    // it sets texts on all of them.
    apply_texts();

    connect(search_edit, &QLineEdit::textChanged, this, &OrdersWidget::refresh_data);
    connect(status_filter, &QComboBox::currentIndexChanged, this, &OrdersWidget::refresh_data);
    // The view makes its selection model in setModel. A later setModel would bring a new one, and
    // this connection would have to be made again.
    connect(orders_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OrdersWidget::on_order_selected);
    connect(new_btn, &QPushButton::clicked, this, &OrdersWidget::add_order);
    connect(edit_btn, &QPushButton::clicked, this, &OrdersWidget::edit_order);
    connect(change_status_btn, &QPushButton::clicked, this, &OrdersWidget::change_status);
    connect(smart_close_btn, &QPushButton::clicked, this, &OrdersWidget::show_smart_close);
    connect(delete_btn, &QPushButton::clicked, this, &OrdersWidget::delete_order);
    connect(add_item_btn, &QPushButton::clicked, this, &OrdersWidget::add_item);
    connect(edit_item_btn, &QPushButton::clicked, this, &OrdersWidget::edit_item);
    connect(delete_item_btn, &QPushButton::clicked, this, &OrdersWidget::delete_item);
}

void OrdersWidget::refresh_ui_texts() {
    apply_texts();
    // apply_texts rebuilds the status filter with its signals held back and leaves the count
    // label's text alone. The reload applies the filter and writes the label in the new language.
    refresh_data();
}

void OrdersWidget::apply_texts() {
    search_edit->setPlaceholderText(
        translator.t(QStringLiteral("search"), QStringLiteral("Search...")));
    // The box never gets narrower than its hint, so a narrow window still reads "Suchen...".
    search_edit->setMinimumWidth(
        search_edit->fontMetrics().horizontalAdvance(search_edit->placeholderText()) + 24);
    status_label->setText(translator.t(QStringLiteral("status"), QStringLiteral("Status")) +
                          QStringLiteral(":"));
    new_btn->setText(translator.t(QStringLiteral("new_order")));
    edit_btn->setText(translator.t(QStringLiteral("edit_order")));
    change_status_btn->setText(translator.t(QStringLiteral("change_status")));
    smart_close_btn->setText(translator.t(QStringLiteral("smart_close_suggestions"),
                                          QStringLiteral("Smart Close Suggestions")));
    delete_btn->setText(translator.t(QStringLiteral("delete_order")));
    print_btn->refresh_ui_texts();
    customer_bar->refresh_ui_texts();
    history_panel->refresh_ui_texts();
    add_item_btn->setText(translator.t(QStringLiteral("add_item"), QStringLiteral("Add Item")));
    edit_item_btn->setText(translator.t(QStringLiteral("edit_item"), QStringLiteral("Edit Item")));
    delete_item_btn->setText(
        translator.t(QStringLiteral("delete_item"), QStringLiteral("Delete Item")));

    const auto tr = [this](const char* key) { return translator.t(QString::fromLatin1(key)); };
    // headerData looks a header up by its section number, so both lists must follow their model's
    // column order: ten entries here and eight for the lines. An entry out of place would label
    // the wrong column.
    orders_model->set_headers(
        {QStringLiteral("ID"), tr("order_number"), tr("created_date"), tr("customer"), tr("status"),
         tr("eta_date"), tr("currency"),
         translator.t(QStringLiteral("fulfillment_percent"), QStringLiteral("Fulfillment %")),
         tr("total"), tr("overdue")});
    items_model->set_headers(
        {QStringLiteral("ID"), tr("item_name"), tr("unit"), tr("quantity"),
         translator.t(QStringLiteral("delivered_qty"), QStringLiteral("Delivered")), tr("price"),
         tr("discount"), tr("item_total")});

    // Rebuild the filter in the current language, keeping the chosen status. The
    // rebuild itself triggers no reload: the caller reloads once, with the chosen
    // status applied.
    // The count keeps its width while a list is read and its count arrives, up to ten million
    // orders: the buttons beside it do not move.
    const QFontMetrics count_metrics = count_label->fontMetrics();
    // The label switches between these two texts, so the wider of them sets its width.
    count_label->setMinimumWidth(std::max(count_metrics.horizontalAdvance(count_text(9999999)),
                                          count_metrics.horizontalAdvance(reading_text())));

    // Read before the box is cleared, which would lose it. The status code in the item's data is
    // kept, not the index or the shown text.
    const QString chosen = status_filter->currentData().toString();
    // The blocker lasts to the end of the method and so also covers the restored index at the
    // bottom. Without it, clearing and refilling the box would each call refresh_data.
    const QSignalBlocker blocker(status_filter);
    status_filter->clear();
    status_filter->addItem(translator.t(QStringLiteral("filter"), QStringLiteral("All")),
                           QString());
    // A code serves as both text and data, so statuses look the same in each language, while the
    // first entry, for all orders, carries an empty string as its data.
    for (const QString& code : ORDER_STATUSES) {
        status_filter->addItem(code, code);
    }
    if (!chosen.isEmpty()) {
        const int index = status_filter->findData(chosen);
        // A status that is no longer offered leaves the box on its first entry, which Qt makes
        // current when it is added to an empty box.
        if (index >= 0) {
            status_filter->setCurrentIndex(index);
        }
    }
}

void OrdersWidget::show_customer_orders(long long customer_id, const QString& company_name) {
    {
        // Without the blockers, resetting the filter and the search would each start a read of a
        // list that the final refresh_data replaces at once. The inner block releases them before
        // the customer is set.
        const QSignalBlocker filter_blocker(status_filter);
        const QSignalBlocker search_blocker(search_edit);
        status_filter->setCurrentIndex(0);
        search_edit->clear();
    }
    customer_bar->show_customer(customer_id, company_name);
    refresh_data();
}

void OrdersWidget::refresh_data() {
    // Collects the search, status and customer from the controls, whichever of them changed. The
    // read below then works on a copy of the filter, so typing on does not alter a read under way.
    filter_.search = search_edit->text().trimmed();
    filter_.status = status_filter->currentData().toString();
    filter_.customer_id = customer_bar->customer_id();
    const kel::storage::OrderListFilter filter = filter_;
    // The order to choose again once the list arrives: a new order waiting to be shown, else
    // the one the panels show.
    const long long keep = pending_choice_.value_or(current_order_id.value_or(0));
    // Both the first page and its overdue marks are worked out for one day, taken here and passed
    // along with the task.
    const QDate today = QDate::currentDate();
    // Rows of the list being replaced are not read any more.
    page_reader_->cancel_all();
    // Set before the read is posted. It is taken back by the delivery that ends the list: the
    // first rows when they are all there is, the keys otherwise, or the failure.
    list_reading_ = true;
    show_count();
    // The first screenful comes first; the keys of the whole list, which tell how many orders
    // match, follow.
    list_reader_->post([this, filter, keep, today](kel::storage::ReadSession& session,
                                                   const BookReader::Ticket& ticket) {
        try {
            kel::storage::OrderListReads& reads = session.order_list();
            auto first = std::make_shared<OrderListRows>(
                reads.first_rows(filter, OrdersTableModel::kPageRows, today));
            // A page that is not full must be the whole list. With 100 rows to a page, 37 rows end
            // the read here, while exactly 100 leave open whether more follow, so the keys are
            // read too.
            const bool complete = first->rows.size() < OrdersTableModel::kPageRows;
            // From here on the rows belong to the delivery, which moves them out, so the task
            // works with the flag computed above and does not look at them again.
            ticket.deliver([this, first, complete, keep] {
                show_first_rows(std::move(*first), complete, keep);
            });
            if (complete) {
                return;
            }
            auto ids = std::make_shared<std::vector<long long>>(reads.order_ids(filter));
            int keep_row = -1;
            // A key of 0 means that no order waits or is shown, so no row is looked for. Otherwise
            // the search runs in the task and the window receives a finished row number, or -1
            // when the order is not listed.
            if (keep != 0) {
                const auto found = std::find(ids->begin(), ids->end(), keep);
                keep_row = found == ids->end() ? -1 : static_cast<int>(found - ids->begin());
            }
            ticket.deliver(
                [this, ids, keep_row, keep] { show_order_ids(std::move(*ids), keep_row, keep); });
        } catch (const std::exception& e) {
            // A read that a newer one has replaced may fail without a trace: its list is no longer
            // wanted.
            if (!ticket.stale()) {
                kel::log::error(lcOrders,
                                QStringLiteral("Error refreshing orders: %1").arg(error_text(e)));
                // The rows on screen stay as they are after a failure; the delivery just ends the
                // reading state.
                ticket.deliver([this] {
                    list_reading_ = false;
                    show_count();
                });
            }
        }
    });
}

void OrdersWidget::show_first_rows(OrderListRows rows, bool complete, long long keep_order_id) {
    // The new list starts without a selected row.
    orders_model->show_first_rows(std::move(rows), complete);
    // The model's reset empties the selection without a selectionChanged signal, so
    // on_order_selected has not run and current_order_id still names the order in the panels. The
    // test then drops an order that the user has moved away from since the read began.
    if (wanted(keep_order_id)) {
        const int row = orders_model->row_of(keep_order_id);
        // There are three outcomes: an order on the first page is chosen now, one missing from a
        // complete list is lost, and one missing from an incomplete list waits for show_order_ids.
        if (row >= 0) {
            choose_row(row, keep_order_id);
        } else if (complete) {
            lost_from_list(keep_order_id);
        }
    }
    // While the keys of a longer list are read, an order not among the first rows stays in
    // the panels but is not chosen: no action acts on it until the list shows it again.
    if (complete) {
        // Must follow the attempt to choose the order again; run earlier, it would find no
        // selected row and empty the panels.
        settle_choice();
    }
    orders_table->resizeColumnsToContents();
    list_reading_ = !complete;
    show_count();
}

void OrdersWidget::hold_row_numbers_width() {
    // A new list starts with its first screenful and learns its length later: the row numbers
    // keep the widest width they have had, so the columns do not move sideways each time a
    // list is read and its count arrives.
    QHeaderView* numbers = orders_table->verticalHeader();
    // The minimum can grow but not shrink: if the numbers once needed 48 pixels, a new list that
    // needs 30 still gets 48.
    numbers->setMinimumWidth(std::max(numbers->minimumWidth(), numbers->sizeHint().width()));
}

void OrdersWidget::show_order_ids(std::vector<long long> ids, int keep_row,
                                  long long keep_order_id) {
    // keep_row is a position in exactly these keys, so it is used once the model has them. The
    // model either appends, which keeps the selection, or resets, which empties it; the steps
    // below cope with both.
    orders_model->set_order_ids(std::move(ids));
    // Unless the user chose another order meanwhile, the wanted one is found again further
    // down the list.
    if (wanted(keep_order_id)) {
        if (keep_row < 0) {
            lost_from_list(keep_order_id);
        } else if (chosen_order() != keep_order_id) {
            // Reached when the order is listed but not selected, as after a reset or when it lies
            // beyond the first page. After a plain append the row chosen from the first page is
            // still selected and nothing is done.
            choose_row(keep_row, keep_order_id);
        }
    }
    // The whole list is known now, so an order that is in the panels but has no selected row will
    // not turn up later and is cleared.
    settle_choice();
    list_reading_ = false;
    show_count();
}

bool OrdersWidget::wanted(long long order_id) const {
    // An empty optional compares unequal to a number, so neither needs a test of its own. If a
    // read set out to keep 7 and the user clicked 9 meanwhile, current_order_id is 9, the answer
    // for 7 is false, and 9 is left alone.
    return order_id != 0 && (pending_choice_ == order_id || current_order_id == order_id);
}

void OrdersWidget::choose_row(int row, long long order_id) {
    if (pending_choice_ == order_id) {
        // A new order: chosen as if clicked (the panels show it), and scrolled into view.
        pending_choice_.reset();
        // Selecting the row runs on_order_selected, which sets current_order_id and reads the
        // lines and the history. The waiting choice is already reset by then, as it has been met.
        orders_table->selectRow(row);
        orders_table->scrollTo(orders_model->index(row, OrdersTableModel::NUMBER));
        return;
    }
    // The order the panels show already: selected again without reading its lines anew.
    restore_selection(row);
}

void OrdersWidget::lost_from_list(long long order_id) {
    if (pending_choice_ == order_id) {
        // A search or filter that hides the order just saved gives way to it, once.
        if (clear_filters()) {
            // pending_choice_ is still set, so this reload looks for the new order again, now in
            // the unfiltered list. If it is missing there too, clear_filters finds nothing to
            // clear and returns false, and the wait ends below instead of going round again.
            refresh_data();
            return;
        }
        pending_choice_.reset();
    }
    // The panels' order is gone from the list as well, so they must not go on showing it.
    if (current_order_id == order_id) {
        clear_choice();
    }
}

void OrdersWidget::settle_choice() {
    // With order 7 in the panels and no row selected, chosen_order returns nothing, which differs
    // from 7, and the panels are emptied. Callers must wait until the whole list is known, or an
    // order further down would be cleared too early.
    if (current_order_id && chosen_order() != current_order_id) {
        clear_choice();
    }
}

void OrdersWidget::clear_choice() {
    // The key, the lines and the history are emptied together, so that the panels do not show an
    // order that no action would accept.
    current_order_id.reset();
    items_model->set_rows({});
    history_panel->show_order(std::nullopt);
}

bool OrdersWidget::clear_filters() {
    // Returning false when nothing was set is what stops lost_from_list from reloading without
    // end. An index of 0 is the entry for all orders and -1 is an empty box; neither restricts the
    // list.
    if (search_edit->text().trimmed().isEmpty() && status_filter->currentIndex() <= 0 &&
        customer_bar->customer_id() == 0) {
        return false;
    }
    // All three controls would call refresh_data as they are cleared. Their signals are held back,
    // because the caller reloads once. The sort is not a filter and stays.
    const QSignalBlocker filter_blocker(status_filter);
    const QSignalBlocker search_blocker(search_edit);
    const QSignalBlocker bar_blocker(customer_bar);
    search_edit->clear();
    status_filter->setCurrentIndex(0);
    customer_bar->clear();
    return true;
}

void OrdersWidget::restore_selection(int row) {
    if (row < 0) {
        return;
    }
    // The flag makes on_order_selected return at once, so the lines and the history are not read
    // again. The selection model's signal itself is not blocked, because the view needs it to
    // repaint the row.
    restoring_selection_ = true;
    orders_table->selectRow(row);
    restoring_selection_ = false;
}

QString OrdersWidget::count_text(int count) const {
    // The number is put in after translation, so a language may place {count} where it likes:
    // "Orders: {count}" with 12 gives "Orders: 12".
    return translator.t(QStringLiteral("orders_count"), QStringLiteral("Orders: {count}"))
        .replace(QStringLiteral("{count}"), QString::number(count));
}

QString OrdersWidget::reading_text() const {
    return translator.t(QStringLiteral("orders_list_reading"), QStringLiteral("Reading…"));
}

void OrdersWidget::show_count() {
    // While a list is read the rows on screen may be those of the list before (a new sort
    // shows only its header arrow until its first rows come): the label says that a read is
    // under way.
    count_label->setText(list_reading_ || !orders_model->complete()
                             ? reading_text()
                             : count_text(orders_model->rowCount()));
}

long long OrdersWidget::get_selected_order_id() const {
    // The same answer as chosen_order, with 0 for no order, for actions that test a plain key.
    return chosen_order().value_or(0);
}

std::optional<long long> OrdersWidget::chosen_order() const {
    const QModelIndexList selected = orders_table->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    const long long order_id = orders_model->order_id_at(selected.first().row());
    // A selected row counts as chosen only while the panels show the same order. If row 9 were
    // selected with order 7 still in the panels, the answer would be nothing, so an action cannot
    // hit an order whose lines are not the ones on screen.
    if (order_id == 0 || current_order_id != order_id) {
        return std::nullopt;
    }
    return order_id;
}

long long OrdersWidget::selected_item_id() const {
    // The current row decides, not the selection, since the lines table keeps Qt's default mode,
    // which allows several selected rows. Replacing the lines resets the current row, and the
    // answer is 0 until another becomes current.
    const QModelIndex current = items_table->currentIndex();
    return current.isValid() ? items_model->item_id_at(current.row()) : 0;
}

void OrdersWidget::on_order_selected() {
    // restore_selection picks the row of an order the panels already show, so there is nothing to
    // load.
    if (restoring_selection_) {
        return;
    }
    // The user's own choice replaces a new order still waiting to be shown.
    pending_choice_.reset();
    // The selected row decides: Qt moves the current row only after the selection changed.
    const QModelIndexList selected = orders_table->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row >= 0) {
        // The key is known even for a row whose page has not arrived. It is set before
        // refresh_items, which reads the lines of current_order_id.
        current_order_id = orders_model->order_id_at(row);
        refresh_items();
    } else {
        current_order_id.reset();
        items_model->set_rows({});
    }
    // The history follows in both cases; an empty key leaves it without an order.
    history_panel->show_order(current_order_id);
}

void OrdersWidget::refresh_items() {
    if (!current_order_id) {
        return;
    }
    // Stays empty when the read fails, so the table is emptied and the lines of an order chosen
    // before do not remain under the new one. The failure goes to the log alone.
    QList<OrderItemRow> rows;
    try {
        rows = book.orders().lines(*current_order_id);
    } catch (const std::exception& e) {
        kel::log::error(lcOrders, QStringLiteral("Error refreshing items: %1").arg(error_text(e)));
    }
    items_model->set_rows(std::move(rows));
    items_table->resizeColumnsToContents();
}

void OrdersWidget::refresh_shown_order(bool lines, bool history) {
    // Reads again just the parts the caller names, for the order in the panels. Unlike
    // announce_change, it neither reloads the list nor emits order_changed.
    if (!current_order_id) {
        return;
    }
    if (lines) {
        refresh_items();
    }
    if (history) {
        history_panel->refresh();
    }
}

void OrdersWidget::report_failure(const char* log_text, const QString& key,
                                  const QString& default_text, const std::exception& failure) {
    // log_text must contain %1, which takes the failure's message. The log is written in each
    // case, before the choice of what to tell the user.
    kel::log::error(lcOrders, QString::fromLatin1(log_text).arg(error_text(failure)));
    // A true answer means the user has already been told that the book is busy, so the general
    // message is left out.
    if (kel::ui::tell_if_book_busy(this, failure)) {
        return;
    }
    MessageBox::critical(
        this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
        translator.t(key, default_text) + QStringLiteral(": ") + error_text(failure));
}

void OrdersWidget::warn_no_selection(const QString& key, const QString& default_text) {
    MessageBox::warning(this, translator.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                        translator.t(key, default_text));
}

bool OrdersWidget::confirm_delete(const QString& key, const QString& default_text) {
    const auto answer = MessageBox::question(
        this, translator.t(QStringLiteral("confirm_delete"), QStringLiteral("Confirm Delete")),
        translator.t(key, default_text));
    return answer == QMessageBox::Yes;
}

bool OrdersWidget::confirm_delete_order(long long order_id) {
    const std::optional<QString> number = book.orders().order_number(order_id);
    if (!number) {
        // Deleted elsewhere meanwhile: the generic question, and the deletion finds nothing.
        return confirm_delete(QStringLiteral("confirm_delete_order"),
                              QStringLiteral("Are you sure you want to delete this order?"));
    }
    QString text = translator.t(QStringLiteral("confirm_delete_order_named"),
                                QStringLiteral("Are you sure you want to delete order {number}?"));
    // The number is cut to the length of a list cell, so an overlong one cannot stretch the
    // question.
    text.replace(QStringLiteral("{number}"), kel::cut_text(*number, kel::kCellChars));
    const auto answer = MessageBox::question(
        this, translator.t(QStringLiteral("confirm_delete"), QStringLiteral("Confirm Delete")),
        text);
    return answer == QMessageBox::Yes;
}

// Runs a form and checks it after it has closed. An invalid entry is explained and the action
// ends, as the form is not opened again. The caller may read the form's values when the result is
// true; the dialog object still exists then, though its window is closed.
template <typename Dialog>
bool OrdersWidget::accepted_and_valid(Dialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const auto [valid, message] = dialog.validate();
    if (!valid) {
        MessageBox::warning(
            this,
            translator.t(QStringLiteral("validation_error"), QStringLiteral("Validation Error")),
            message);
        return false;
    }
    return true;
}

void OrdersWidget::announce_change() {
    // Called after a successful write. The reload covers the list but not the lines of the shown
    // order, so a change to a line goes through show_item_change, which reads the lines first.
    refresh_data();
    history_panel->refresh();
    emit order_changed();
}

void OrdersWidget::show_item_change() {
    refresh_items();
    announce_change();
}

// ---- orders ----

void OrdersWidget::add_order() {
    // The try block takes in the form's construction as well as the write, so a failed read while
    // the form is being filled is reported in the same way.
    try {
        OrderDialog dialog(book, std::nullopt, this);
        if (!accepted_and_valid(dialog)) {
            return;
        }
        const Order form = dialog.get_order();
        const long long order_id = book.orders().add_order(form);
        // A server book numbers the order as it is saved: another desk may have taken the
        // number the form showed, and the log keeps the one the order has.
        const QString stored = book.orders().order_number(order_id).value_or(form.order_number);
        // If the form showed 105 and the book stored 106, the log names both. Giving arg both
        // values at once fills the places in a single pass, so a "%2" inside an order number is
        // not mistaken for a place to fill.
        kel::log::info(lcOrders, stored == form.order_number
                                     ? QStringLiteral("Order created: %1").arg(stored)
                                     : QStringLiteral("Order created: %1 (the form showed %2)")
                                           .arg(stored, form.order_number));
        // The new order is chosen once the reloaded list shows it.
        pending_choice_ = order_id;
        // refresh_data prefers pending_choice_ to the order in the panels, so the key has to be
        // set before this call.
        announce_change();
    } catch (const std::exception& e) {
        report_failure("Error adding order: %1", QStringLiteral("failed_to_add_order"),
                       QStringLiteral("Failed to add order"), e);
    }
}

void OrdersWidget::edit_order() {
    const long long order_id = get_selected_order_id();
    if (order_id == 0) {
        warn_no_selection(QStringLiteral("please_select_order"),
                          QStringLiteral("Please select an order"));
        return;
    }
    try {
        // Read from the book and not taken from the list, whose rows may be older and lack the
        // form's other fields. An order that is gone ends the action here.
        const std::optional<Order> stored = book.orders().order(order_id);
        if (!stored) {
            return;
        }
        OrderDialog dialog(book, stored, this);
        // The status the form was filled with: the history row records the change from it.
        QString from_status = stored->status;
        // Set by the save step and read after the form has closed.
        bool saved = false;
        // The step runs while exec below is open, so the locals it captures by reference are still
        // alive. It returns whether the order was written.
        dialog.set_save_step([&]() {
            // Taken from the form at each attempt, so a second save after a conflict carries what
            // the form holds by then.
            Order form = dialog.get_order();
            try {
                // The form's fields and, when its status changed, the history row: one commit,
                // over the version the form shows.
                const auto written = kel::ui::write_or_ask(
                    &dialog, book, form, kel::ui::ConflictAction::Save,
                    [&] { book.orders().save_order_form(order_id, form, from_status); },
                    [&from_status](const kel::storage::Conflict& conflict) {
                        // The history must start from the status now stored, not from the one the
                        // form opened with. The write above holds from_status by reference, so a
                        // further attempt uses the new value.
                        from_status = conflict.stored_order()->status;
                    },
                    [&](const kel::storage::Conflict& conflict) {
                        // With a stored order in the conflict, the form is refilled from it and
                        // from_status moves along, so the next save is compared with what the user
                        // now sees. With none there is nothing left to edit, and the form closes.
                        if (conflict.stored_order()) {
                            dialog.show_order(*conflict.stored_order());
                            from_status = conflict.stored_order()->status;
                        } else {
                            dialog.done(QDialog::Rejected);
                        }
                        // The list and the panels behind the form are read again too, so they
                        // agree with what the form now shows.
                        show_stored_state();
                    });
                saved = written == kel::ui::WriteResult::Written;
                return saved;
            } catch (const std::exception& e) {
                // The form closes and the failure is told, as for every other action.
                dialog.done(QDialog::Rejected);
                // The failure is handled here and not left to the outer catch, because the step is
                // called from within the form's event loop, and Qt does not support exceptions
                // passing through it.
                report_failure("Error editing order: %1", QStringLiteral("failed_to_edit_order"),
                               QStringLiteral("Failed to edit order"), e);
                return false;
            }
        });
        dialog.exec();
        // The change is announced once the form has closed, and not at all when the last save was
        // refused, failed or never made.
        if (saved) {
            announce_change();
        }
    } catch (const std::exception& e) {
        report_failure("Error editing order: %1", QStringLiteral("failed_to_edit_order"),
                       QStringLiteral("Failed to edit order"), e);
    }
}

void OrdersWidget::delete_order() {
    const long long order_id = get_selected_order_id();
    if (order_id == 0) {
        warn_no_selection(QStringLiteral("please_select_order"),
                          QStringLiteral("Please select an order"));
        return;
    }
    // The order as it is when the user chooses to delete it: the deletion takes only that
    // version.
    std::optional<Order> chosen;
    try {
        // Reading may fail, so it has its own try block: without a version to compare, the
        // deletion is not offered.
        chosen = book.orders().order(order_id);
    } catch (const std::exception& e) {
        report_failure("Error deleting order: %1", QStringLiteral("failed_to_delete_order"),
                       QStringLiteral("Failed to delete order"), e);
        return;
    }
    // The version was read before the question. A change made elsewhere while the box is open
    // therefore leaves the stored order with another version than the one the deletion expects.
    if (!confirm_delete_order(order_id)) {
        return;
    }
    delete_over_version(
        chosen, [&](long long expected) { book.orders().delete_order(order_id, expected); },
        [this] { announce_change(); }, "Error deleting order: %1",
        QStringLiteral("failed_to_delete_order"), QStringLiteral("Failed to delete order"));
}

// Deletes an order or a line, provided that it still has the version the user saw. Record must be
// default-constructible and have a row_version, which is passed to remove as the expected version.
// What follows a deletion differs, so done supplies it: a reload of the list for an order, and of
// the lines as well for a line.
template <typename Record>
void OrdersWidget::delete_over_version(const std::optional<Record>& chosen,
                                       const std::function<void(long long)>& remove,
                                       const std::function<void()>& done, const char* log_text,
                                       const QString& key, const QString& default_text) {
    // A record that was already gone when it was read is replaced by a default one, so the
    // deletion is still attempted and its outcome decides what the user is told.
    Record removed = chosen.value_or(Record{});
    try {
        // The first callback reads row_version from the local record when it runs, not beforehand,
        // so an attempt uses whatever version the record holds by then. The last callback shows
        // the stored state in the window when there is a conflict.
        const auto written = kel::ui::write_or_ask(
            this, book, removed, kel::ui::ConflictAction::Delete,
            [&] { remove(removed.row_version); }, {},
            [this](const kel::storage::Conflict&) { show_stored_state(); });
        // A result other than Written means that nothing was deleted, so no change is announced.
        if (written == kel::ui::WriteResult::Written) {
            done();
        }
    } catch (const std::exception& e) {
        report_failure(log_text, key, default_text, e);
    }
}

void OrdersWidget::show_stored_state() {
    // Brings the window up to date after a conflict. No order_changed is emitted, since this
    // window has written nothing.
    refresh_data();
    refresh_items();
    history_panel->refresh();
}

// ---- order lines ----

void OrdersWidget::offer_catalogue(OrderItemDialog& dialog, long long order_id) {
    // The order's currency marks the products priced in another one.
    const std::optional<Order> order = book.orders().order(order_id);
    // If the order has vanished meanwhile, an empty currency is passed in place of its own.
    dialog.offer_catalogue(book, order ? order->currency : QString());
}

void OrdersWidget::add_item() {
    const std::optional<long long> chosen = chosen_order();
    if (!chosen) {
        warn_no_selection(QStringLiteral("please_select_order_first"),
                          QStringLiteral("Please select an order first"));
        return;
    }
    // The key is copied before the form opens. The window still handles events while the form is
    // up, and a list arriving then can change the selection; the line must go to the order it was
    // entered for.
    const long long order_id = *chosen;
    try {
        OrderItemDialog dialog(std::nullopt, this);
        offer_catalogue(dialog, order_id);
        if (!accepted_and_valid(dialog)) {
            return;
        }
        // The form knows nothing of the order it was opened from, so the key is filled in here
        // before the line is stored.
        OrderItem item = dialog.get_item();
        item.order_id = order_id;
        // The line, the order's total, fulfilment and last activity in one commit.
        book.orders().add_item(item);
        show_item_change();
    } catch (const std::exception& e) {
        report_failure("Error adding item: %1", QStringLiteral("failed_to_add_item"),
                       QStringLiteral("Failed to add item"), e);
    }
}

void OrdersWidget::edit_item() {
    // Comes before the test for a line, because the lines of an order can be on screen while the
    // list is being read and no order is chosen.
    if (!chosen_order()) {
        warn_no_selection(QStringLiteral("please_select_order_first"),
                          QStringLiteral("Please select an order first"));
        return;
    }
    const long long item_id = selected_item_id();
    if (item_id == 0) {
        warn_no_selection(QStringLiteral("please_select_item"),
                          QStringLiteral("Please select an item"));
        return;
    }
    try {
        // The stored line carries its version along with its fields, which the table's row is not
        // relied on for. A line that is gone ends the action.
        const std::optional<OrderItem> stored = book.orders().item(item_id);
        if (!stored) {
            return;
        }
        OrderItemDialog dialog(stored, this);
        // The order is taken from the stored line itself, so the currency fits the line even if
        // the selection changes.
        offer_catalogue(dialog, stored->order_id);
        bool saved = false;
        // Works like the save step in edit_order: it runs inside exec, returns whether the line
        // was written, and leaves the result in saved for the code after the form.
        dialog.set_save_step([&]() {
            const auto [valid, message] = dialog.validate();
            if (!valid) {
                // The form closes and says why, as a new line's form does.
                dialog.done(QDialog::Rejected);
                MessageBox::warning(this,
                                    translator.t(QStringLiteral("validation_error"),
                                                 QStringLiteral("Validation Error")),
                                    message);
                return false;
            }
            OrderItem form = dialog.get_item();
            try {
                const auto written = kel::ui::write_or_ask(
                    &dialog, book, form, kel::ui::ConflictAction::Save,
                    [&] { book.orders().edit_item(item_id, form); }, {},
                    [&](const kel::storage::Conflict& conflict) {
                        // The conflict carries the line as stored, which then refills the form.
                        // Without one the line has been deleted and the form closes.
                        if (conflict.stored_line()) {
                            dialog.show_item(*conflict.stored_line());
                        } else {
                            dialog.done(QDialog::Rejected);
                        }
                        show_stored_state();
                    });
                saved = written == kel::ui::WriteResult::Written;
                return saved;
            } catch (const std::exception& e) {
                // The form is closed before the failure is told, so the message does not appear on
                // top of a form that can no longer save.
                dialog.done(QDialog::Rejected);
                report_failure("Error editing item: %1", QStringLiteral("failed_to_edit_item"),
                               QStringLiteral("Failed to edit item"), e);
                return false;
            }
        });
        dialog.exec();
        if (saved) {
            // The lines are read again as well as the list, because a changed line also changes
            // the order's total and fulfilment.
            show_item_change();
        }
    } catch (const std::exception& e) {
        report_failure("Error editing item: %1", QStringLiteral("failed_to_edit_item"),
                       QStringLiteral("Failed to edit item"), e);
    }
}

void OrdersWidget::delete_item() {
    // As in edit_item, a line may be touched only while its order is chosen in the list.
    if (!chosen_order()) {
        warn_no_selection(QStringLiteral("please_select_order_first"),
                          QStringLiteral("Please select an order first"));
        return;
    }
    const long long item_id = selected_item_id();
    if (item_id == 0) {
        warn_no_selection(QStringLiteral("please_select_item"),
                          QStringLiteral("Please select an item"));
        return;
    }
    // The line as it is when the user chooses to delete it: the deletion takes only that
    // version.
    std::optional<OrderItem> chosen;
    try {
        // Read before the question, so that the deletion can compare the version the user decided
        // on with the one stored by then.
        chosen = book.orders().item(item_id);
    } catch (const std::exception& e) {
        report_failure("Error deleting item: %1", QStringLiteral("failed_to_delete_item"),
                       QStringLiteral("Failed to delete item"), e);
        return;
    }
    if (!confirm_delete(QStringLiteral("confirm_delete_item"),
                        QStringLiteral("Are you sure you want to delete this item?"))) {
        return;
    }
    // The same path as for an order, except that afterwards the lines table is read again before
    // the list.
    delete_over_version(
        chosen, [&](long long expected) { book.orders().delete_item(item_id, expected); },
        [this] { show_item_change(); }, "Error deleting item: %1",
        QStringLiteral("failed_to_delete_item"), QStringLiteral("Failed to delete item"));
}

// ---- status ----

void OrdersWidget::change_status() {
    const long long order_id = get_selected_order_id();
    if (order_id == 0) {
        warn_no_selection(QStringLiteral("please_select_order"),
                          QStringLiteral("Please select an order"));
        return;
    }
    try {
        // Taken from the book, as the status in the list may be older than the stored one.
        const std::optional<QString> stored_status = book.orders().stored_status(order_id);
        if (!stored_status) {
            return;
        }
        // indexOf gives -1 for a status outside the list; raised to 0, the box opens on the first
        // entry instead of on none.
        const int current =
            std::max<int>(0, static_cast<int>(ORDER_STATUSES.indexOf(*stored_status)));
        const std::optional<QString> picked = MessageBox::get_item(
            this, translator.t(QStringLiteral("change_status"), QStringLiteral("Change Status")),
            translator.t(QStringLiteral("select_new_status"), QStringLiteral("Select new status:")),
            ORDER_STATUSES, current);
        // Cancelling the box and picking the status the order already has both end here, without a
        // write or a history row.
        if (!picked || *picked == *stored_status) {
            return;
        }

        // Only a refusal of the workflow is offered to force; a failure of the database (a
        // write lock held elsewhere, a full disk) is thrown, told below, and writes nothing.
        StatusEngine engine(book.orders());
        // The first attempt follows the rules of the workflow. Its verdict separates three cases:
        // allowed and done, refused for good, and refused but open to forcing.
        const StatusVerdict verdict = engine.transition(order_id, *picked);
        if (verdict.allowed()) {
            announce_change();
            return;
        }
        const QString refused_title = translator.t(QStringLiteral("status_change_cancelled"),
                                                   QStringLiteral("Status Change Cancelled"));
        if (!verdict.can_force()) {
            MessageBox::warning(this, refused_title, verdict.text());
            // A refusal that cannot be forced may come from a change made elsewhere, so the list
            // is read again.
            refresh_data();
            return;
        }
        const auto answer = MessageBox::question(
            this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
            verdict.text() + QStringLiteral("\n\n") +
                translator.t(QStringLiteral("force_transition_question"),
                             QStringLiteral("Do you want to force this transition?")));
        // Any answer but Yes leaves the order as it was; the refusal is repeated under its own
        // title, so the user knows that nothing was changed.
        if (answer != QMessageBox::Yes) {
            MessageBox::warning(this, refused_title, verdict.text());
            return;
        }
        // The same change again, this time with the force flag and a fixed note that tells a
        // forced step from an ordinary one.
        const StatusVerdict forced = engine.transition(order_id, *picked, true, kForcedNote);
        if (forced.allowed()) {
            announce_change();
        } else {
            // Forcing lifts every rule: only an order deleted meanwhile is left.
            MessageBox::warning(this,
                                translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                                translator.t(QStringLiteral("failed_to_change_status"),
                                             QStringLiteral("Failed to change status")) +
                                    QStringLiteral(": ") + forced.text());
            refresh_data();
        }
    } catch (const std::exception& e) {
        report_failure("Error changing status: %1", QStringLiteral("failed_to_change_status"),
                       QStringLiteral("Failed to change status"), e);
    }
}

void OrdersWidget::show_smart_close() {
    // Declared outside the inner block, so the chosen keys remain when the dialog and all it has
    // read are destroyed.
    std::vector<long long> ticked;
    {
        // The list opens at once; the candidates are found among every order off the window's
        // thread, and read a page at a time as the list scrolls.
        SmartCloseDialog dialog(book, QDate::currentDate().addDays(-14), this);
        // The dialog opens only if it is still reading or has a list to show. The first tests
        // guard exec, so a dialog that is already empty or has failed is never put on screen.
        const bool accepted = (dialog.state() == SmartCloseDialog::State::Reading ||
                               dialog.state() == SmartCloseDialog::State::Listed) &&
                              dialog.exec() == QDialog::Accepted;
        // The state is asked again after exec, because a search still running when the dialog
        // opened may have ended meanwhile with no orders or with a failure. Both outcomes are told
        // before acceptance is looked at.
        if (dialog.state() == SmartCloseDialog::State::Empty) {
            MessageBox::information(
                this,
                translator.t(QStringLiteral("no_suggestions"), QStringLiteral("No Suggestions")),
                translator.t(QStringLiteral("no_orders_for_smart_close"),
                             QStringLiteral("No orders found for smart close.")));
            return;
        }
        if (dialog.state() == SmartCloseDialog::State::Failed) {
            // The dialog keeps its failure as text, which is wrapped in an exception here because
            // report_failure takes one.
            report_failure("Error in smart close: %1",
                           QStringLiteral("failed_to_process_smart_close"),
                           QStringLiteral("Failed to process smart close"),
                           std::runtime_error(dialog.failure().toStdString()));
            return;
        }
        if (!accepted) {
            return;
        }
        // Only the keys outlive the list.
        ticked = dialog.ticked_order_ids();
    }
    // Starts once the dialog is gone, so the progress window does not appear over the list.
    close_ticked_orders(ticked);
}

void OrdersWidget::close_ticked_orders(const std::vector<long long>& ids) {
    const QString title = translator.t(QStringLiteral("smart_close_suggestions"),
                                       QStringLiteral("Smart Close Suggestions"));
    // Signed, to match the progress counts and the number of closed orders it is compared with at
    // the end.
    const auto ticked = static_cast<long long>(ids.size());
    // What the worker found, read by the window once the worker has ended.
    struct Refused {
        long long order_id = 0;
        QString order_number;
        StatusVerdict verdict;
    };
    // Filled in by the worker through references and used for the report below. They need no lock,
    // as the window does not read them until the run has returned.
    long long closed_count = 0;
    // Orders that changed since they were listed and may not be closed any more.
    std::vector<Refused> refused;
    std::optional<std::string> failure;
    // Whether the book was busy has to be found out while the exception is at hand, since only its
    // text is kept.
    bool failure_busy = false;
    // Starts as true, so that a connection that cannot be opened is reported as a failure and not
    // also as a cancellation.
    bool finished = true;
    // Called from the worker for a failed change and from the window for a failed connection;
    // these cannot overlap, because the worker does not start without its connection.
    const auto note_failure = [&](const std::exception& e) {
        kel::log::error(lcOrders, QStringLiteral("Error in smart close: %1").arg(error_text(e)));
        failure = e.what();
        failure_busy = kel::ui::is_book_busy(e);
    };
    // Used for the first text, with 0 done, and again for each report while the worker runs.
    const auto progress_text = [this](qint64 done, qint64 total) {
        return translator
            .t(QStringLiteral("smart_close_closing"),
               QStringLiteral("Closing the ticked orders… {done} of {total}"))
            .replace(QStringLiteral("{done}"), QString::number(done))
            .replace(QStringLiteral("{total}"), QString::number(total));
    };
    try {
        // The worker writes through a connection of its own. Each order is closed in its own
        // transaction with its history row, so a cancel or a failure leaves every order either
        // closed or as it was.
        std::unique_ptr<kel::storage::Book> own = book.open_for_worker();
        finished = ProgressTask::run(
            this, progress_text(0, ticked),
            [&](kel::JobControl& control) {
                // Built on the worker's own book, which is declared outside the run and so
                // outlives it. The window's connection is not used in here.
                StatusEngine engine(own->orders());
                for (std::size_t at = 0; at < ids.size(); ++at) {
                    // Checked between orders, so a change is not cut off halfway: a cancel after 3
                    // of 10 leaves 3 closed and 7 untouched. It stands outside the inner try
                    // block, so a cancel is not noted as a failure.
                    control.stop_if_cancelled();
                    const long long order_id = ids[at];
                    try {
                        // Nothing is forced here. An order that the workflow refuses by now is
                        // listed with the reason, and the pass goes on to the next.
                        const StatusVerdict verdict =
                            engine.transition(order_id, QStringLiteral("CLOSED"));
                        if (verdict.allowed()) {
                            ++closed_count;
                        } else {
                            kel::log::warning(lcOrders,
                                              QStringLiteral("Could not close order %1: %2")
                                                  .arg(order_id)
                                                  .arg(verdict.message()));
                            refused.push_back(Refused{
                                order_id, own->orders().order_number(order_id).value_or(QString()),
                                verdict});
                        }
                    } catch (const std::exception& e) {
                        // A failure of the database ends the pass: the rest are not tried
                        // (the engine has rolled the failed change back).
                        note_failure(e);
                        return;
                    }
                    // Counts orders dealt with, not orders closed: a refused one moves the
                    // progress on as well. The index starts at 0, so the first of 10 reports 1.
                    control.report(static_cast<qint64>(at + 1), ticked);
                }
            },
            ProgressTask::Stoppable::Yes, progress_text);
    } catch (const std::exception& e) {
        // The worker's connection could not be opened: nothing was tried.
        note_failure(e);
    }

    // The report starts with the counts and adds a part for each thing that went wrong: refusals
    // with reasons, a failure, a cancellation. Several can apply to one run, so these are separate
    // tests and not alternatives.
    QString text = translator
                       .t(QStringLiteral("smart_close_result"),
                          QStringLiteral("Closed {closed} of {ticked} ticked order(s)."))
                       .replace(QStringLiteral("{closed}"), QString::number(closed_count))
                       .replace(QStringLiteral("{ticked}"), QString::number(ticked));
    if (!refused.empty()) {
        QStringList not_closed;
        for (const Refused& order : refused) {
            // The number is cut to a cell's length to keep the line short; the key stands in when
            // there is no number.
            const QString number = order.order_number.isEmpty()
                                       ? QString::number(order.order_id)
                                       : kel::cut_text(order.order_number, kel::kCellChars);
            not_closed << number + QStringLiteral(" — ") + order.verdict.text();
        }
        text += QStringLiteral("\n\n") +
                translator.t(QStringLiteral("smart_close_not_closed"),
                             QStringLiteral("Not closed, with the reason")) +
                QStringLiteral(":\n") + not_closed.join(QLatin1Char('\n'));
    }
    if (failure) {
        // A busy book gets its own explanation without the raw message; other failures are shown
        // with their text.
        text += QStringLiteral("\n\n") +
                (failure_busy ? kel::ui::book_busy_text()
                              : translator.t(QStringLiteral("failed_to_process_smart_close"),
                                             QStringLiteral("Failed to process smart close")) +
                                    QStringLiteral(": ") + QString::fromStdString(*failure));
    }
    if (!finished) {
        text += QStringLiteral("\n\n") +
                translator.t(QStringLiteral("smart_close_cancelled"),
                             QStringLiteral("Closing was cancelled: the orders not closed by "
                                            "then were left as they were."));
    }
    // Counts as a success only when all the ticked orders were closed: 10 of 10 gives plain
    // information, 9 of 10 a warning.
    if (closed_count == ticked) {
        MessageBox::information(this, title, text);
    } else {
        MessageBox::warning(this, title, text);
    }
    // Orders closed before a failure or a cancel stay closed, so the window is refreshed for them
    // too. With none closed there is no change to announce.
    if (closed_count > 0) {
        announce_change();
    }
}
