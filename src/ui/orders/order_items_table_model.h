#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include "storage/order_store.h"

// One line of the selected order as the item table shows it.
using OrderItemRow = kel::storage::OrderLineRow;

// The lines of one order: eight columns (ID, name, unit, quantity, delivered,
// price, discount, line total). The delivered quantity is dark green once the
// line is fully delivered and dark yellow while it is partly delivered.
class OrderItemsTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ID, NAME, UNIT, QUANTITY, DELIVERED, PRICE, DISCOUNT, TOTAL, COLUMN_COUNT };

    explicit OrderItemsTableModel(QObject* parent = nullptr);

    void set_headers(const QStringList& headers);
    void set_rows(QList<OrderItemRow> rows);

    // The stored key of the line on `row`; 0 outside the table.
    long long item_id_at(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QList<OrderItemRow> rows_;
    QStringList headers_;
};
