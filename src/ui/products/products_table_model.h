#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "storage/product_list.h"

// The rows of the products list as one read of the book delivered them: code, name, unit,
// price, currency, tax %, active or archived, notes. Display text is made only for the cells
// the view asks for, so a list of 50,000 products costs the window no more than a short one.
class ProductsTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = kel::storage::ProductColumnCount;
    using Rows = kel::storage::ProductListRows;

    explicit ProductsTableModel(QObject* parent = nullptr);

    // Replaces the rows with `rows` (and hands the old ones back).
    void show_rows(Rows& rows);
    // Header texts of the eight columns.
    void set_headers(const QStringList& headers);
    // What the last column shows for an active and for an archived product.
    void set_state_texts(const QString& active, const QString& archived);

    long long product_id_at(int row) const;
    bool archived_at(int row) const;
    // The cell's text as the list shows it (before a long text is cut).
    QString text_at(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    Rows data_;
    QStringList headers_;
    QString active_text_;
    QString archived_text_;
};
