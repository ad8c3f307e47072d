/*
 * Feeds a table view from the single text buffer of one list read. show_rows swaps a new read in
 * under a model reset, after which data finds a cell through its row's spans and decodes just that
 * piece. Headers are kept apart from the rows, so new header texts leave the rows alone.
 */
#include "ui/customers/customers_table_model.h"

#include "platform/text_format.h"

CustomersTableModel::CustomersTableModel(QObject* parent) : QAbstractTableModel(parent) {
    for (int column = 0; column < kColumnCount; ++column) {
        // Empty entries fill every column first, because set_headers and headerData both reach the
        // list by index.
        headers_.append(QString());
    }
}

void CustomersTableModel::show_rows(Rows& rows) {
    beginResetModel();
    // A swap copies no text and leaves the previous rows in `rows`, whose memory the caller can
    // reuse.
    std::swap(data_, rows);
    endResetModel();
}

void CustomersTableModel::set_headers(const QStringList& headers) {
    for (int column = 0; column < kColumnCount && column < headers.size(); ++column) {
        headers_[column] = headers.at(column);
    }
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

long long CustomersTableModel::customer_id_at(int row) const {
    return data_.rows.at(static_cast<std::size_t>(row)).customer_id;
}

QString CustomersTableModel::text_at(int row, int column) const {
    const Rows::Row& r = data_.rows.at(static_cast<std::size_t>(row));
    if (column == 0) {
        return QString::number(r.customer_id);
    }
    // The id has no span, so the spans start at column 1: column 3 reads fields[2].
    const Rows::Span& span = r.fields[column - 1];
    return QString::fromUtf8(data_.text.data() + span.offset, static_cast<qsizetype>(span.size));
}

int CustomersTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a cell, as a valid parent, has no rows of its own.
    return parent.isValid() ? 0 : static_cast<int>(data_.rows.size());
}

int CustomersTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CustomersTableModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() ||
        index.row() >= rowCount() || index.column() >= kColumnCount) {
        return {};
    }
    return kel::cell_text(text_at(index.row(), index.column()), role);
}

QVariant CustomersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < kColumnCount ? QVariant(headers_.at(section)) : QVariant();
    }
    return section + 1;
}

Qt::ItemFlags CustomersTableModel::flags(const QModelIndex& index) const {
    // Display and selection only: no cell is edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
