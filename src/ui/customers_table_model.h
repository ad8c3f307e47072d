#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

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

    // Replaces the rows with those of `query` (all columns of `customers`, positioned before
    // its first row). When reading fails the model keeps its previous rows and the failure
    // goes to the caller.
    void load(SQLite::Statement& query);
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
    // A text of one cell: where it lies in `text_` and how many bytes it has.
    struct Span {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Row {
        long long customer_id = 0;
        Span fields[kColumnCount - 1];
    };

    std::vector<Row> rows_;
    std::string text_;
    // The buffers of the previous load, reused by the next one.
    std::vector<Row> spare_rows_;
    std::string spare_text_;
    QStringList headers_;
};
