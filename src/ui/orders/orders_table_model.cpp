/*
 * Presents a long order list to a view from two parts: the ordered keys, which fix the row count,
 * and pages of rows, which may still be on their way. A list starts with show_first_rows, reaches
 * its full length with set_order_ids, and receives further pages through put_rows, which takes
 * rows only when their keys still match their positions. Drawing a cell finds the page of its row
 * and cuts the text out of that page's shared buffer.
 */
#include "ui/orders/orders_table_model.h"

#include <QColor>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/logging.h"
#include "platform/text_format.h"

namespace {

Q_LOGGING_CATEGORY(lcOrdersModel, "ui.orders_table_model")

const QString kOverdueMark = QStringLiteral("\u26A0");

}  // namespace

OrdersTableModel::OrdersTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void OrdersTableModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void OrdersTableModel::log_odd_orders(const OrderListRows& rows) {
    for (const auto& [order_id, what] : rows.odd_orders) {
        // Insertion reports false for a key already in the set, so an order is warned about once
        // per model, however often its page is read again.
        if (reported_odd_.insert(order_id).second) {
            kel::log::warning(
                lcOrdersModel,
                QStringLiteral("Order %1 is listed with defaults: %2").arg(order_id).arg(what));
        }
    }
}

void OrdersTableModel::keep_page(int page, OrderListRows rows) {
    // Logging comes first because the next step moves the rows away.
    log_odd_orders(rows);
    pages_.keep(page, std::move(rows));
}

void OrdersTableModel::show_first_rows(OrderListRows rows, bool complete) {
    beginResetModel();
    std::vector<long long> ids;
    ids.reserve(rows.rows.size());
    // The keys are copied out before keep_page takes the rows. For an incomplete list they stand
    // for its beginning until set_order_ids brings the rest.
    for (const OrderListRow& row : rows.rows) {
        ids.push_back(row.order_id);
    }
    pages_.reset(std::move(ids));
    complete_ = complete;
    // The first rows are the list's first page.
    keep_page(0, std::move(rows));
    endResetModel();
}

void OrdersTableModel::set_order_ids(std::vector<long long> ids) {
    const std::vector<long long>& shown = pages_.ids();
    // The keys extend the list when the shown ones are its exact beginning: 5, 9 followed by 5, 9,
    // 40 appends one row and leaves the selection alone, while 9, 40 starts over. The size test
    // must come first, as std::equal would read past the end of a shorter list.
    const bool extends =
        ids.size() >= shown.size() && std::equal(shown.begin(), shown.end(), ids.begin());
    complete_ = true;
    if (!extends) {
        // The book changed between the first rows and the keys: the list starts again.
        beginResetModel();
        pages_.reset(std::move(ids));
        endResetModel();
        return;
    }
    if (ids.size() == shown.size()) {
        return;
    }
    // Both bounds are inclusive row numbers: growing from 200 to 1000 rows announces 200 to 999.
    // They are worked out before extend changes the keys.
    beginInsertRows(QModelIndex(), static_cast<int>(shown.size()),
                    static_cast<int>(ids.size()) - 1);
    // The last page of the first rows may be short: it is read again whole.
    if (shown.size() % kPageRows != 0) {
        // Integer division gives the index of the part-filled page: with 100 rows to a page, 250
        // shown rows would drop page 2.
        pages_.drop(static_cast<int>(shown.size() / kPageRows));
    }
    pages_.extend(std::move(ids));
    endInsertRows();
}

void OrdersTableModel::put_rows(int first_row, OrderListRows rows) {
    // An answer must start on a page boundary and fit the present list; one read for a longer list
    // that has since been replaced can reach past the end.
    if (first_row < 0 || first_row % kPageRows != 0 ||
        static_cast<std::size_t>(first_row) + rows.rows.size() > pages_.size()) {
        return;
    }
    // Rows read for keys that are no longer at these positions are dropped.
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        if (rows.rows[i].order_id != pages_.id_at(first_row + static_cast<int>(i))) {
            pages_.forget_request(first_row / kPageRows);
            return;
        }
    }
    // The count is taken before the rows are moved into the page.
    const int count = static_cast<int>(rows.rows.size());
    keep_page(first_row / kPageRows, std::move(rows));
    // An empty answer changes no cell, and its range would end before it starts.
    if (count > 0) {
        emit dataChanged(index(first_row, 0), index(first_row + count - 1, COLUMN_COUNT - 1));
    }
}

long long OrdersTableModel::order_id_at(int row) const {
    return pages_.id_at(row);
}

int OrdersTableModel::row_of(long long order_id) const {
    const std::vector<long long>& ids = pages_.ids();
    // The keys are in list order, not sorted by value, so the search goes through them one by one.
    const auto found = std::find(ids.begin(), ids.end(), order_id);
    return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

int OrdersTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(pages_.size());
}

int OrdersTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

const OrderListRow* OrdersTableModel::row_at(int row, const OrderListRows** owner) const {
    const OrderListRows* page = pages_.page_of(row);
    const auto offset = static_cast<std::size_t>(row % kPageRows);
    // A page can hold fewer rows than its full share, so the offset is checked against what it
    // holds. The caller also gets the page, because the row's texts live there.
    if (page == nullptr || offset >= page->rows.size()) {
        return nullptr;
    }
    *owner = page;
    return &page->rows[offset];
}

QString OrdersTableModel::cell_text(const OrderListRows& rows, const OrderListRow& row,
                                    int column) const {
    const auto slice = [&](OrderListRow::Text which) {
        // A slice is an offset and a length in UTF-8 bytes, not characters: in "A-1Acme", offset 3
        // and length 4 give "Acme".
        const OrderListRow::Slice& s = row.texts[which];
        return QString::fromUtf8(rows.texts.data() + s.offset, static_cast<qsizetype>(s.length));
    };
    switch (column) {
        case ID:
            return QString::number(row.order_id);
        case NUMBER:
            return slice(OrderListRow::NUMBER);
        case CREATED:
            return slice(OrderListRow::CREATED);
        case CUSTOMER:
            return slice(OrderListRow::CUSTOMER);
        case STATUS:
            return slice(OrderListRow::STATUS);
        case ETA:
            return slice(OrderListRow::ETA);
        case CURRENCY: {
            const QString currency = slice(OrderListRow::CURRENCY);
            // An order without a currency is shown as RSD; the row itself stays unchanged.
            return currency.isEmpty() ? QStringLiteral("RSD") : currency;
        }
        case FULFILLMENT:
            return kel::format_percent(row.fulfillment_percent);
        case TOTAL:
            return kel::format_amount(row.total);
        case OVERDUE:
            return row.overdue ? kOverdueMark : QString();
        default:
            return {};
    }
}

QVariant OrdersTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Other roles are turned away before row_at, since looking up a row can ask for its page.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole) {
        return {};
    }
    const OrderListRows* owner = nullptr;
    const OrderListRow* row = row_at(index.row(), &owner);
    if (row == nullptr) {
        // The keys are known before the rows, so the ID cell is filled while the rest of the row
        // is blank.
        if (role == Qt::DisplayRole && index.column() == ID) {
            return QString::number(order_id_at(index.row()));
        }
        return {};
    }
    if (role == Qt::ForegroundRole) {
        if (index.column() == OVERDUE && row->overdue) {
            return QColor(Qt::red);
        }
        return {};
    }
    return kel::cell_text(cell_text(*owner, *row, index.column()), role);
}

QVariant OrdersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    return section < headers_.size() ? headers_.at(section) : QVariant();
}

Qt::ItemFlags OrdersTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
