#pragma once

#include <QString>
#include <Qt>
#include <cstddef>
#include <string>
#include <vector>

namespace kel::storage {

// The rows of the customers list: id, company name, contact person, phone, e-mail, address,
// tags and notes. The texts of one read are kept as UTF-8 in one buffer, so a reload of
// thousands of customers costs little more than reading them from the book; the list turns
// into display text only the cells it shows.
struct CustomerListRows {
    static constexpr int kColumnCount = 8;

    // A text of one cell: where it lies in `text` and how many bytes it has.
    struct Span {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Row {
        long long customer_id = 0;
        Span fields[kColumnCount - 1];
    };
    std::vector<Row> rows;
    std::string text;
};

// Which customers the list shows and in what order.
struct CustomerListQuery {
    // Customers whose company name, tags or tax number contain this text (percent signs and
    // underscores act as LIKE wildcards); every customer when empty.
    QString search;
    // The column (0..7, in the list's order) sorted by first; -1 sorts by company name only.
    // Company name always decides between equal values.
    int sort_column = -1;
    Qt::SortOrder sort_order = Qt::AscendingOrder;
};

// The customers list, read on a reader thread (ReadSession::customer_list).
class CustomerListReads {
  public:
    virtual ~CustomerListReads() = default;
    // Reads the list into `rows`, replacing what they held but keeping their memory. Throws
    // what the book throws (a stopped read among them).
    virtual void read(const CustomerListQuery& query, CustomerListRows& rows) = 0;
};

}  // namespace kel::storage
