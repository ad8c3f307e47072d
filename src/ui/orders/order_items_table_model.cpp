/*
 * Presents the lines of one order to a table view as read-only cells. The rows are replaced as a
 * whole inside a model reset, so views drop their selection and indexes each time, and a cell's
 * text is formatted from the stored row when the view asks for it. Headers are held apart from the
 * rows, so new header texts do not disturb the lines on screen.
 */
#include "ui/orders/order_items_table_model.h"

#include <QColor>

#include "platform/text_format.h"

OrderItemsTableModel::OrderItemsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void OrderItemsTableModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    // The range covers all eight sections, 0 to 7, whatever the length of the list given.
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void OrderItemsTableModel::set_rows(QList<OrderItemRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

long long OrderItemsTableModel::item_id_at(int row) const {
    return row >= 0 && row < rows_.size() ? rows_.at(row).item_id : 0;
}

int OrderItemsTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table has no child rows, so a valid parent gets 0, as Qt expects of table models.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OrderItemsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant OrderItemsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const OrderItemRow& row = rows_.at(index.row());
    if (role == Qt::ForegroundRole) {
        if (index.column() != DELIVERED) {
            return {};
        }
        // The quantity test keeps a line of quantity 0 from counting as delivered: 10 of 10 is
        // green, 4 of 10 yellow, and 0 of 0 gets no colour.
        if (row.delivered_qty >= row.quantity && row.quantity > 0) {
            return QColor(Qt::darkGreen);
        }
        if (row.delivered_qty > 0) {
            return QColor(Qt::darkYellow);
        }
        return {};
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case ID:
            return QString::number(row.item_id);
        case NAME:
            return row.item_name;
        case UNIT:
            return row.unit;
        case QUANTITY:
            return kel::format_amount(row.quantity);
        case DELIVERED:
            return kel::format_amount(row.delivered_qty);
        case PRICE:
            return kel::format_amount(row.price);
        case DISCOUNT:
            return kel::format_percent(row.discount_percent);
        case TOTAL:
            return kel::format_amount(row.total);
        default:
            return {};
    }
}

QVariant OrderItemsTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    // A section past the headers given so far, as before the first set_headers, gets an empty
    // value.
    return section < headers_.size() ? headers_.at(section) : QVariant();
}

Qt::ItemFlags OrderItemsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
