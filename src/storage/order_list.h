#pragma once

#include <QDate>
#include <QString>
#include <Qt>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The orders list as the book reads it for the orders tab: which orders it lists (the filter),
// the rows it shows, and the reads a reader thread makes of it.
namespace kel::storage {

// The list's columns, in the order the tab shows them; a sort names one of these.
enum OrderListColumn {
    ListId,
    ListNumber,
    ListCreated,
    ListCustomer,
    ListStatus,
    ListEta,
    ListCurrency,
    ListFulfillment,
    ListTotal,
    ListOverdue,
    ListColumnCount
};

// What the orders list shows: the search (order number or company name, LIKE with `%` and `_`
// as typed), the status chosen in the filter, one customer's orders alone, and the column it
// is sorted by.
struct OrderListFilter {
    QString search;
    QString status;
    // The customer's key; 0 lists every customer's orders.
    long long customer_id = 0;
    // An `OrderListColumn`; -1 keeps the list's own order, newest creation date first.
    int sort_column = -1;
    Qt::SortOrder sort_order = Qt::AscendingOrder;
};

// One order of the orders list. Its texts are slices of the rows' one text buffer, so a reload
// of 100,000 orders costs a handful of allocations instead of one per cell.
struct OrderListRow {
    enum Text { NUMBER, CREATED, CUSTOMER, STATUS, ETA, CURRENCY, TEXT_COUNT };
    struct Slice {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    long long order_id = 0;
    double fulfillment_percent = 0.0;
    double total = 0.0;
    // An expected delivery date before the day of the read and a status that is not a closed
    // one (core/order_rules.h).
    bool overdue = false;
    std::array<Slice, TEXT_COUNT> texts{};
};

// Rows of the orders list and the text buffer their slices point into.
struct OrderListRows {
    std::vector<OrderListRow> rows;
    std::string texts;
    // Orders with stored values the list cannot read (a missing total, an expected delivery
    // date that is no date), each with what was odd; they are listed with a total of 0.00 and
    // an empty, never overdue date.
    std::vector<std::pair<long long, QString>> odd_orders;

    // Empties the rows and keeps the memory for the next load.
    void clear() {
        rows.clear();
        texts.clear();
        odd_orders.clear();
    }
};

// The reads of the orders list, made on a reader thread through its session. Each stops with
// an exception once the session's job is stale.
class OrderListReads {
  public:
    virtual ~OrderListReads() = default;

    // The list's first `limit` rows; overdue is judged against `today`.
    virtual OrderListRows first_rows(const OrderListFilter& filter, int limit,
                                     const QDate& today) = 0;
    // The keys of every listed order, in list order.
    virtual std::vector<long long> order_ids(const OrderListFilter& filter) = 0;
    // The rows of the orders `ids`, in that order; a key without a stored order is left out.
    virtual OrderListRows rows(const std::vector<long long>& ids, const QDate& today) = 0;
};

}  // namespace kel::storage
