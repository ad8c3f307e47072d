#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QStringList>
#include <array>
#include <string>
#include <vector>

struct sqlite3_stmt;

// One order of the orders list. Its texts are slices of the model's one text
// buffer, so a reload of 100,000 orders costs a handful of allocations instead
// of one per cell.
struct OrderListRow {
    enum Text { NUMBER, CREATED, CUSTOMER, STATUS, ETA, CURRENCY, TEXT_COUNT };
    struct Slice {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    long long order_id = 0;
    double fulfillment_percent = 0.0;
    double total = 0.0;
    bool overdue = false;
    std::array<Slice, TEXT_COUNT> texts{};
};

// The rows of one load of the orders list and the text buffer their slices
// point into.
struct OrderListRows {
    std::vector<OrderListRow> rows;
    std::string texts;

    // Appends the rows of a prepared `SELECT o.*, c.company_name ...` statement, stepping it
    // to the end. An order is overdue when it has an expected delivery date before `today`
    // and its status is not a closed one. Throws on a database error, on a date that does
    // not parse and on a missing total; the rows read before the failure stay appended.
    void read(sqlite3_stmt* stmt, const QDate& today);
    // Empties the rows and keeps the memory for the next load.
    void clear();
};

// The orders list: ten columns (ID, number, created date, customer, status,
// ETA, currency, fulfilment, total, overdue mark). Display texts are made when
// a cell is drawn.
class OrdersTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        ID,
        NUMBER,
        CREATED,
        CUSTOMER,
        STATUS,
        ETA,
        CURRENCY,
        FULFILLMENT,
        TOTAL,
        OVERDUE,
        COLUMN_COUNT
    };

    explicit OrdersTableModel(QObject* parent = nullptr);

    void set_headers(const QStringList& headers);
    // Shows `rows` and hands the rows shown so far back in `rows`, so that their memory can
    // serve the next load.
    void swap_rows(OrderListRows& rows);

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
    QString slice_text(const OrderListRow& row, OrderListRow::Text which) const;

    OrderListRows data_;
    QStringList headers_;
};
