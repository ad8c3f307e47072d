/*
 * Copies an order book table by table from a source to a target, each of which may be a file or a
 * server, and keeps the result only after comparing the two. An untyped source is first read
 * through completely, and each value is tested against its column's kind, so that a bad value
 * stops the copy before the first write. The target then pulls each table's rows through a wrapper
 * that counts them and reports progress. Last come the keys, the comparison of row counts and
 * money sums, and the call that keeps the target. An exception at any earlier point leaves the
 * target unkept.
 */
#include "storage/book_copy.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <thread>

namespace kel::storage::book_copy {
namespace {

// How often the copy says how far it is.
constexpr auto kProgressEvery = std::chrono::seconds(2);

// Milliseconds to sleep at each pause; zero, the default, turns pausing off and leaves the clock
// checks in Counted::next at their sparse rate.
int g_pause_ms = 0;

bool names_server(const std::string& address) {
    return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

// Reads exactly `count` decimal digits starting at `from`; signs and spaces are refused. The
// caller must have checked that the text is long enough, as there is no bounds check here. With
// "2024-07-15", from 5 and count 2, `value` goes 0, 0, 7. After a false return `value` holds only
// the digits read so far.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", a day that exists.
bool is_date(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // The length test has to stay first: the short-circuit keeps the indexing and the digits calls
    // after it inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, year) ||
        !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) {
        return false;
    }
    // The calendar type accepts any numbers and judges them only in ok(): 2024-02-29 passes,
    // 2023-02-29 and month 13 do not. Year 0000 is ok() for the calendar, hence the separate year
    // test; PostgreSQL has no year zero.
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return year >= 1 && date.ok();
}

// "YYYY-MM-DD HH:MM:SS".
bool is_moment(std::string_view text) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    // As in is_date, the length is tested before any indexing. 23:59:59 is the last time accepted;
    // 24:00:00 and a leap second's :60 are refused.
    return text.size() == 19 && is_date(text.substr(0, 10)) && text[10] == ' ' && text[13] == ':' &&
           text[16] == ':' && digits(text, 11, 2, hour) && digits(text, 14, 2, minute) &&
           digits(text, 17, 2, second) && hour < 24 && minute < 60 && second < 60;
}

// Text the server keeps as it is: UTF-8 without a zero byte.
bool is_server_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and
        // fail the range tests below.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned int code = lead;
        if (lead == 0) {
            return false;
        } else if (lead < 0x80) {
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29
            // gives 0xE9, which is "é".
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by that length. It refuses overlong
        // forms: C0 AF decodes to 0x2F in two bytes, below 0x80. Surrogates and codes above
        // 0x10FFFF are refused as well, since they are not valid UTF-8.
        constexpr unsigned int kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Whether a column of `kind` on the server can hold `cell` unchanged.
bool fits(Kind kind, const Cell& cell) {
    // Null passes for every kind, so a null in a column that must have a value is not reported by
    // this check.
    if (cell.type == Cell::Type::Null) {
        return true;
    }
    switch (kind) {
        case Kind::Integer:
            // A real is refused even when it is whole, such as 3.0, because only the cell's stored
            // type is looked at. Number columns take both types.
            return cell.type == Cell::Type::Integer;
        case Kind::Number:
            return cell.type == Cell::Type::Integer || cell.type == Cell::Type::Real;
        case Kind::Text:
            return cell.type == Cell::Type::Text && is_server_text(cell.text);
        case Kind::Date:
            return cell.type == Cell::Type::Text && is_date(cell.text);
        case Kind::Moment:
            return cell.type == Cell::Type::Text && is_moment(cell.text);
    }
    return false;
}

std::string shown(const Cell& cell) {
    switch (cell.type) {
        case Cell::Type::Null:
            return "NULL";
        case Cell::Type::Other:
            return "(binary data)";
        default:
            break;
    }
    constexpr std::size_t kShownChars = 60;
    return cell.text.size() > kShownChars ? "\"" + cell.text.substr(0, kShownChars) + "…\""
                                          : "\"" + cell.text + "\"";
}

// Every value of the file book that the server's typed columns could not hold, read before
// anything is written.
void find_bad_values(Source& source, Refused& refusal) {
    for (const Table& table : tables()) {
        const std::unique_ptr<Rows> rows = source.rows(table);
        // Only orders have a number to show beside the key; it is read as row[1], so order_number
        // must stay the second column of orders in tables().
        const bool orders = std::string_view(table.name) == "orders";
        Row row;
        while (rows->next(row)) {
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                if (fits(table.columns[i].kind, row[i])) {
                    continue;
                }
                // Counting goes on after the list is full: 25 bad values give a bad_count of 25
                // and 20 entries in `bad`. A row with two bad cells counts twice.
                ++refusal.bad_count;
                if (refusal.bad.size() < kBadValuesListed) {
                    refusal.bad.push_back({table.name, row[0].text, orders ? row[1].text : "",
                                           table.columns[i].name, shown(row[i])});
                }
            }
        }
    }
}

// The source's rows on their way to the target, counted and reported.
class Counted : public Rows {
  public:
    // Keeps references only, so the rows, the table and the listener must outlive this object.
    Counted(Rows& rows, const Table& table, Listener& listener)
        : rows_(rows),
          table_(table),
          listener_(listener),
          next_report_(std::chrono::steady_clock::now() + kProgressEvery) {}

    bool next(Row& row) override {
        if (!rows_.next(row)) {
            return false;
        }
        ++count_;
        if (g_pause_ms > 0 && count_ % kRowsPerPause == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(g_pause_ms));
        }
        // The clock is read once per 1024 rows to keep the loop cheap. With a test pause set it is
        // read on every row, so that a small, slowed copy still reports.
        if ((count_ & 1023) == 0 || g_pause_ms > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_report_) {
                listener_.progress(table_.name, count_, false);
                next_report_ = now + kProgressEvery;
            }
        }
        return true;
    }
    long long count() const { return count_; }

  private:
    Rows& rows_;
    const Table& table_;
    Listener& listener_;
    long long count_ = 0;
    std::chrono::steady_clock::time_point next_report_;
};

// For display only, the comparison uses the unrounded sums: 100.001 and 100.002 both show as
// "100.00" yet count as different.
std::string money_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Sums of a million amounts read back from both books: the server's are exact, the file's
// summed with compensation; any difference of a real value is far above this.
bool same_sum(double a, double b) {
    // The allowance grows with the size of the sum: at 1,000,000,000 it is 0.0001 + 0.00001. A NaN
    // on either side compares as different.
    return std::fabs(a - b) <= 1e-4 + 1e-14 * std::fabs(a);
}

}  // namespace

// The order of both tables and columns matters. Customers come before orders, and orders and
// products before order_items, so that referenced rows exist first. Cells are matched to columns
// by position, and Figures::rows follows the table order.
const std::vector<Table>& tables() {
    static const std::vector<Table> list = {
        {"customers",
         {{"customer_id", Kind::Integer},
          {"company_name", Kind::Text},
          {"contact_person", Kind::Text},
          {"phone", Kind::Text},
          {"email", Kind::Text},
          {"address", Kind::Text},
          {"tags", Kind::Text},
          {"notes", Kind::Text},
          {"created_at", Kind::Moment},
          {"updated_at", Kind::Moment},
          {"row_version", Kind::Integer},
          {"changed_by", Kind::Text},
          {"tax_number", Kind::Text},
          {"payment_terms_days", Kind::Integer}}},
        {"products",
         {{"product_id", Kind::Integer},
          {"code", Kind::Text},
          {"name", Kind::Text},
          {"unit", Kind::Text},
          {"price", Kind::Number},
          {"currency", Kind::Text},
          {"tax_percent", Kind::Number},
          {"archived", Kind::Integer},
          {"notes", Kind::Text},
          {"row_version", Kind::Integer},
          {"changed_by", Kind::Text},
          {"created_at", Kind::Moment},
          {"updated_at", Kind::Moment}}},
        {"orders",
         {{"order_id", Kind::Integer},
          {"order_number", Kind::Text},
          {"created_date", Kind::Date},
          {"customer_id", Kind::Integer},
          {"currency", Kind::Text},
          {"status", Kind::Text},
          {"eta_date", Kind::Date},
          {"probability", Kind::Number},
          {"notes", Kind::Text},
          {"total", Kind::Number},
          {"fulfillment_percent", Kind::Number},
          {"last_activity", Kind::Date},
          {"closed_at", Kind::Moment},
          {"created_at", Kind::Moment},
          {"updated_at", Kind::Moment},
          {"row_version", Kind::Integer},
          {"changed_by", Kind::Text},
          {"payment_terms_days", Kind::Integer},
          {"customer_reference", Kind::Text}}},
        {"order_items",
         {{"item_id", Kind::Integer},
          {"order_id", Kind::Integer},
          {"item_name", Kind::Text},
          {"unit", Kind::Text},
          {"quantity", Kind::Number},
          {"delivered_qty", Kind::Number},
          {"price", Kind::Number},
          {"discount_percent", Kind::Number},
          {"tax_percent", Kind::Number},
          {"total", Kind::Number},
          {"created_at", Kind::Moment},
          {"row_version", Kind::Integer},
          {"product_id", Kind::Integer}}},
        {"order_status_history",
         {{"history_id", Kind::Integer},
          {"order_id", Kind::Integer},
          {"old_status", Kind::Text},
          {"new_status", Kind::Text},
          {"changed_at", Kind::Moment},
          {"notes", Kind::Text},
          {"changed_by", Kind::Text}}},
        {"settings",
         {{"setting_key", Kind::Text},
          {"setting_value", Kind::Text},
          {"updated_at", Kind::Moment}}},
    };
    return list;
}

// The base class is initialised first, so the message is built from `book` and `what` before they
// are moved into the members.
Refused::Refused(Reason why, std::string book, std::string what)
    : std::runtime_error("the order book was not copied: " + book + " " + what),
      reason(why),
      where(std::move(book)),
      detail(std::move(what)) {}

void pause_while_writing_for_tests(int ms) {
    g_pause_ms = ms;
}

void copy_book(const std::string& source_address, const std::string& target_address,
               Listener& listener) {
    const std::unique_ptr<Source> source = names_server(source_address)
                                               ? open_server_source(source_address)
                                               : open_file_source(source_address);
    const std::unique_ptr<Target> target = names_server(target_address)
                                               ? open_server_target(target_address)
                                               : open_file_target(target_address);
    // This pass reads the whole source once more than the copy itself needs; a typed source skips
    // it.
    if (!source->typed()) {
        listener.step(Listener::Step::Checking);
        Refused refusal(Refused::Reason::BadValues, source_address);
        find_bad_values(*source, refusal);
        if (refusal.bad_count > 0) {
            throw refusal;
        }
    }
    for (const Table& table : tables()) {
        const std::unique_ptr<Rows> rows = source->rows(table);
        Counted counted(*rows, table, listener);
        // The target drives the reading: it asks `counted` for rows, and counting, pauses and
        // progress reports happen inside those calls.
        target->write(table, counted);
        // Sent for an empty table too, with a count of 0, so the listener hears of each table's
        // end.
        listener.progress(table.name, counted.count(), true);
    }
    listener.step(Listener::Step::Finishing);
    target->finish_keys();

    const Figures from = source->figures();
    const Figures to = target->figures();
    bool same = true;
    for (std::size_t i = 0; i < tables().size(); ++i) {
        // at() throws if either side returned fewer figures than there are tables, which also
        // makes the plain indexing below stay in range.
        const bool equal = from.rows.at(i) == to.rows.at(i);
        listener.compared(tables()[i].name, std::to_string(from.rows[i]),
                          std::to_string(to.rows[i]), equal);
        // The loop does not stop at the first difference, so the listener gets the full comparison
        // before the copy is refused.
        same = same && equal;
    }
    const bool orders_equal = same_sum(from.orders_total, to.orders_total);
    listener.compared("orders.total", money_text(from.orders_total), money_text(to.orders_total),
                      orders_equal);
    const bool items_equal = same_sum(from.items_total, to.items_total);
    listener.compared("order_items.total", money_text(from.items_total), money_text(to.items_total),
                      items_equal);
    if (!same || !orders_equal || !items_equal) {
        throw Refused(Refused::Reason::Mismatch, target_address);
    }
    // Must remain the last step: until this call, leaving the function destroys the target and
    // discards what was written.
    target->keep();
}

}  // namespace kel::storage::book_copy
