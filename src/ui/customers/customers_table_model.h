#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <string>
#include <vector>
#include "platform/text_format.h"

namespace SQLite {
class Statement;
}

// The rows of the customers list: id, company name, contact person, phone, e-mail, address,
// tags and notes. The texts of one load are kept as UTF-8 in one buffer and turned into
// display text only for the cells the view asks for, so a reload of thousands of customers
// costs little more than reading them from the database.
class CustomersTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 8;

    explicit CustomersTableModel(QObject* parent = nullptr);

    // A cell's text is cut to this many characters for display (the tooltip has more).
    static constexpr qsizetype kMaxCellChars = kel::kCellChars;

    // A text of one cell: where it lies in the rows' buffer and how many bytes it has.
    struct Span {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Row {
        long long customer_id = 0;
        Span fields[kColumnCount - 1];
    };
    // The rows of one read and the one buffer their texts lie in.
    struct Rows {
        std::vector<Row> rows;
        std::string text;
    };
    // Reads the rows of `query` (all columns of `customers`, positioned before its first row)
    // into `rows`, replacing what they held but keeping their memory; runs on any thread. A
    // failure goes to the caller.
    static void read(SQLite::Statement& query, Rows& rows);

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
