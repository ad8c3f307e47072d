/*
 * Serves the products list to a table view from one block of rows that is swapped in whole by
 * show_rows. A row keeps its numbers and flags as values and its texts as slices of a buffer
 * shared by the block; text_at turns them into a QString when a cell is asked for. data adds
 * alignment, colour and shortening by role on top of text_at. Header and state texts are set
 * separately from the rows, so they can change without another read.
 */
#include "ui/products/products_table_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "platform/text_format.h"

using kel::storage::ProductListRows;

namespace {

QString text_of(const ProductListRows& rows, const ProductListRows::Row& row,
                ProductListRows::Text which) {
    // The view is a slice of a larger buffer, so its length is passed along rather than relying on
    // a terminator. fromUtf8 copies, and the result outlives a swap of the rows.
    const std::string_view text = rows.text_of(row, which);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ProductsTableModel::ProductsTableModel(QObject* parent) : QAbstractTableModel(parent) {
    // Fills one empty entry per column, so headerData can index headers_ before set_headers has
    // run.
    for (int column = 0; column < kColumnCount; ++column) {
        headers_.append(QString());
    }
}

// The swap sits between the reset calls because the view must drop its indexes into the old rows.
// The reset also clears the view's current row and selection, which the caller has to restore.
void ProductsTableModel::show_rows(Rows& rows) {
    beginResetModel();
    std::swap(data_, rows);
    endResetModel();
}

void ProductsTableModel::set_headers(const QStringList& headers) {
    // A list shorter than kColumnCount leaves the remaining headers as they were, and extra
    // entries are ignored.
    for (int column = 0; column < kColumnCount && column < headers.size(); ++column) {
        headers_[column] = headers.at(column);
    }
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void ProductsTableModel::set_state_texts(const QString& active, const QString& archived) {
    active_text_ = active;
    archived_text_ = archived;
    // With no rows the last index would be for row -1, which is not valid, so nothing is
    // announced.
    if (!data_.rows.empty()) {
        emit dataChanged(index(0, kel::storage::ProductArchived),
                         index(rowCount() - 1, kel::storage::ProductArchived));
    }
}

long long ProductsTableModel::product_id_at(int row) const {
    // at() throws std::out_of_range for a row outside the list; a row of -1 becomes a huge
    // unsigned value and throws too.
    return data_.rows.at(static_cast<std::size_t>(row)).product_id;
}

bool ProductsTableModel::archived_at(int row) const {
    return data_.rows.at(static_cast<std::size_t>(row)).archived;
}

QString ProductsTableModel::text_at(int row, int column) const {
    const Rows::Row& r = data_.rows.at(static_cast<std::size_t>(row));
    switch (column) {
        case kel::storage::ProductCode:
            return text_of(data_, r, Rows::CODE);
        case kel::storage::ProductName:
            return text_of(data_, r, Rows::NAME);
        case kel::storage::ProductUnit:
            return text_of(data_, r, Rows::UNIT);
        case kel::storage::ProductPrice:
            return kel::format_amount(r.price);
        case kel::storage::ProductCurrency:
            return text_of(data_, r, Rows::CURRENCY);
        case kel::storage::ProductTax:
            return QString::fromStdString(kel::shortest_text(r.tax_percent));
        case kel::storage::ProductArchived:
            return r.archived ? archived_text_ : active_text_;
        case kel::storage::ProductNotes:
            return text_of(data_, r, Rows::NOTES);
        default:
            return QString();
    }
}

int ProductsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(data_.rows.size());
}

int ProductsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProductsTableModel::data(const QModelIndex& index, int role) const {
    // An index kept from before a swap can point past a now shorter list, where at() would throw.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        const int column = index.column();
        if (column == kel::storage::ProductPrice || column == kel::storage::ProductTax) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }
    if (role == Qt::ForegroundRole) {
        // An archived product reads as set aside.
        if (archived_at(index.row())) {
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    // Both roles start from the full text; the role is handed on so that cell_text can tell them
    // apart.
    return kel::cell_text(text_at(index.row(), index.column()), role);
}

QVariant ProductsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < kColumnCount ? QVariant(headers_.at(section)) : QVariant();
    }
    // Rows are numbered from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags ProductsTableModel::flags(const QModelIndex& index) const {
    // Display and selection only: no cell is edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
