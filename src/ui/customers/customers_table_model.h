#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "platform/text_format.h"
#include "storage/customer_list.h"

// The rows of the customers list: id, company name, contact person, phone, e-mail, address,
// tags and notes, as one read of the book delivered them. Display text is made only for the
// cells the view asks for.
class CustomersTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = kel::storage::CustomerListRows::kColumnCount;

    explicit CustomersTableModel(QObject* parent = nullptr);

    // A cell's text is cut to this many characters for display (the tooltip has more).
    static constexpr qsizetype kMaxCellChars = kel::kCellChars;

    // The rows of one read of the list (kel::storage::CustomerListReads) and the one buffer
    // their texts lie in.
    using Rows = kel::storage::CustomerListRows;

    // Replaces the rows with `rows` (and hands the old ones back).
    void show_rows(Rows& rows);
    // Header texts of the eight columns.
    void set_headers(const QStringList& headers);

    long long customer_id_at(int row) const;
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
};
