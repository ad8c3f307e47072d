#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "platform/text_format.h"
#include "storage/order_list.h"
#include "ui/common/keyed_pages.h"

using kel::storage::OrderListRow;
using kel::storage::OrderListRows;

// The orders list: ten columns (ID, number, created date, customer, status, ETA, currency,
// fulfilment, total, overdue mark). A list of a million orders is never held whole: the model
// knows the keys of all listed orders, in list order, and keeps the rows of the pages around
// what the view shows; a row it does not have yet is asked of `row_source` and drawn blank
// until it arrives. Display texts are made when a cell is drawn.
class OrdersTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The list's columns (kel::storage::OrderListColumn), by their names in the tab.
    enum Column {
        ID = kel::storage::ListId,
        NUMBER = kel::storage::ListNumber,
        CREATED = kel::storage::ListCreated,
        CUSTOMER = kel::storage::ListCustomer,
        STATUS = kel::storage::ListStatus,
        ETA = kel::storage::ListEta,
        CURRENCY = kel::storage::ListCurrency,
        FULFILLMENT = kel::storage::ListFulfillment,
        TOTAL = kel::storage::ListTotal,
        OVERDUE = kel::storage::ListOverdue,
        COLUMN_COUNT = kel::storage::ListColumnCount
    };
    // Rows read and kept together.
    static constexpr int kPageRows = KeyedPages<OrderListRows>::kPageRows;
    // A cell's text is cut to this many characters for display (the tooltip has more).
    static constexpr qsizetype kMaxCellChars = kel::kCellChars;

    // Asked for the rows of orders `ids`, which are listed from `first_row` on; the answer
    // comes back through `put_rows`.
    using RowSource = KeyedPages<OrderListRows>::Source;

    explicit OrdersTableModel(QObject* parent = nullptr);

    void set_headers(const QStringList& headers);
    void set_row_source(RowSource source) { pages_.set_source(std::move(source)); }

    // Starts a new list with its first rows, at most kPageRows of them. `complete` says that
    // they are all the rows there are; otherwise the keys of the whole list follow with
    // `set_order_ids`.
    void show_first_rows(OrderListRows rows, bool complete);
    // The keys of every listed order, in list order.
    void set_order_ids(std::vector<long long> ids);
    // Rows read for the listed positions from `first_row` on.
    void put_rows(int first_row, OrderListRows rows);
    // True once the keys of the whole list are known.
    bool complete() const { return complete_; }

    // The stored key of the order on `row`; 0 outside the list.
    long long order_id_at(int row) const;
    // The row showing `order_id`; -1 when it is not listed.
    int row_of(long long order_id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // The row at `row` when its page is at hand; asks for the page otherwise.
    const OrderListRow* row_at(int row, const OrderListRows** owner) const;
    QString cell_text(const OrderListRows& rows, const OrderListRow& row, int column) const;
    void keep_page(int page, OrderListRows rows);
    void log_odd_orders(const OrderListRows& rows);

    // The keys of the list and the pages of rows read for them.
    KeyedPages<OrderListRows> pages_;
    bool complete_ = true;
    std::set<long long> reported_odd_;
    QStringList headers_;
};
