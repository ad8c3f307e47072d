/*
 * Reads the order list from a prepared SQLite statement into compact rows and presents them to a
 * table view. OrderListRows::read puts the text of all cells into one shared buffer, and each row
 * keeps only offsets and lengths into it, together with its numbers and overdue flag. The rows are
 * filled apart from the model and handed over by swap_rows, and data turns a cell into a string
 * only when the view asks for it. Rows and buffer belong together and must be cleared or swapped
 * as one.
 */
#include "ui/orders_table_model.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <QColor>
#include <stdexcept>
#include <string_view>

#include "platform/iso_date.h"
#include "platform/text_format.h"

namespace {

const QString kOverdueMark = QStringLiteral("\u26A0");

// Orders in these states are never marked overdue. The comparison is exact, including case.
bool is_closed(std::string_view status) {
    return status == "DELIVERED" || status == "CLOSED" || status == "CANCELLED";
}

// Empty text passes, so callers check the length first.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Expects digits only and does not check for overflow; the callers pass at most four. "2024"
// builds up as 2, 20, 202, 2024.
int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// True when the stored expected delivery date lies before `today_iso`. The
// common form "YYYY-MM-DD" is compared as text (ISO dates sort like the days
// they name); every other form goes through the ISO reader, and text that is no
// date is an error.
bool eta_before(std::string_view eta, const std::string& today_iso) {
    // The length is tested first, so the fixed positions after it exist. "2024-03-09" passes and
    // lies before "2024-03-10" as text, while "2024-02-30" has the right shape but names no day
    // and goes on to the ISO reader. An order due today is not before today.
    if (eta.size() == 10 && eta[4] == '-' && eta[7] == '-' && all_digits(eta.substr(0, 4)) &&
        all_digits(eta.substr(5, 2)) && all_digits(eta.substr(8, 2)) &&
        QDate::isValid(to_int(eta.substr(0, 4)), to_int(eta.substr(5, 2)),
                       to_int(eta.substr(8, 2)))) {
        return eta < std::string_view(today_iso);
    }
    const QString text = QString::fromUtf8(eta.data(), static_cast<qsizetype>(eta.size()));
    const std::optional<QDate> date = kel::parse_iso_date(text);
    if (!date) {
        // Not caught in read, so a single unreadable date on an open order ends the whole read.
        throw std::runtime_error(
            QStringLiteral("Invalid isoformat string: '%1'").arg(text).toStdString());
    }
    // Compared as dates, because text in another form need not sort by day.
    return *date < QDate::fromString(QString::fromStdString(today_iso), Qt::ISODate);
}

}  // namespace

void OrderListRows::clear() {
    // The offsets in the rows mean nothing without the buffer, so both are emptied together.
    rows.clear();
    texts.clear();
}

// The rows are read through SQLite's own column calls: the list is reloaded on every
// keystroke, and this keeps the reload close to the cost of the query itself.
void OrderListRows::read(sqlite3_stmt* stmt, const QDate& today) {
    // Converted once for the whole read, not for every row.
    const std::string today_iso = today.toString(Qt::ISODate).toStdString();
    // Columns are found by name, so the query may list them in any order. The lookup runs once
    // before the first step, and a missing name throws before any row is read.
    const auto column = [stmt](std::string_view name) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (name == sqlite3_column_name(stmt, i)) {
                return i;
            }
        }
        throw std::runtime_error("no column " + std::string(name));
    };
    const int id_col = column("order_id");
    // The names must stand in the order of the OrderListRow::Text values, because texts[i] is
    // filled from text_cols[i] and later read by those values.
    const int text_cols[OrderListRow::TEXT_COUNT] = {column("order_number"), column("created_date"),
                                                     column("company_name"), column("status"),
                                                     column("eta_date"),     column("currency")};
    const int fulfillment_col = column("fulfillment_percent");
    const int total_col = column("total");

    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        // Any result other than a row or the end is an error, such as a busy or interrupted
        // database. Rows read before it stay in `rows`.
        if (rc != SQLITE_ROW) {
            throw SQLite::Exception(sqlite3_db_handle(stmt), rc);
        }
        OrderListRow row;
        row.order_id = sqlite3_column_int64(stmt, id_col);
        for (int i = 0; i < OrderListRow::TEXT_COUNT; ++i) {
            // The text is fetched before its length, so that sqlite3_column_bytes counts the bytes
            // of the UTF-8 form. A NULL gives a null pointer and length 0, and the append below is
            // skipped.
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, text_cols[i]));
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(stmt, text_cols[i]));
            // The offset is the buffer's size before the append. With 120 bytes stored, "SO-7"
            // becomes offset 120 and length 4, and the next text starts at 124. Offsets stay right
            // when the growing buffer moves, which pointers would not.
            row.texts[i] = OrderListRow::Slice{texts.size(), length};
            if (length > 0) {
                texts.append(text, length);
            }
        }
        row.fulfillment_percent = sqlite3_column_double(stmt, fulfillment_col);
        // SQLite reads a NULL as 0.0, which would look like a real total, so it is refused by type
        // first. A NULL fulfillment is not checked and does read as 0.
        if (sqlite3_column_type(stmt, total_col) == SQLITE_NULL) {
            throw std::runtime_error(
                QStringLiteral("order %1 has no total").arg(row.order_id).toStdString());
        }
        row.total = sqlite3_column_double(stmt, total_col);

        // These views point into the shared buffer and hold only until the next append, so they
        // are used within this pass of the loop.
        const auto slice = [&](OrderListRow::Text which) {
            return std::string_view(texts).substr(row.texts[which].offset, row.texts[which].length);
        };
        const std::string_view eta = slice(OrderListRow::ETA);
        // Without a date, or once the order is closed, the date is not parsed at all. A malformed
        // date on a closed order therefore does no harm to the read.
        if (!eta.empty() && !is_closed(slice(OrderListRow::STATUS))) {
            row.overdue = eta_before(eta, today_iso);
        }
        rows.push_back(row);
    }
}

OrdersTableModel::OrdersTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void OrdersTableModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

// The caller gets the previous rows back in its own object, so no row is copied. The reset makes
// the view drop its current row and selection.
void OrdersTableModel::swap_rows(OrderListRows& rows) {
    beginResetModel();
    std::swap(data_, rows);
    endResetModel();
}

// Returns 0 for a row outside the list, -1 included, so the result of a failed row_of can be
// passed in.
long long OrdersTableModel::order_id_at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= data_.rows.size()) {
        return 0;
    }
    return data_.rows[static_cast<std::size_t>(row)].order_id;
}

// Searches from the top, so the time grows with the list. Returns -1 when the order is not listed.
int OrdersTableModel::row_of(long long order_id) const {
    for (std::size_t i = 0; i < data_.rows.size(); ++i) {
        if (data_.rows[i].order_id == order_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int OrdersTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(data_.rows.size());
}

int OrdersTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

// The row must come from data_, since its offsets count into that buffer. An empty slice gives an
// empty string.
QString OrdersTableModel::slice_text(const OrderListRow& row, OrderListRow::Text which) const {
    const OrderListRow::Slice& s = row.texts[which];
    return QString::fromUtf8(data_.texts.data() + s.offset, static_cast<qsizetype>(s.length));
}

QVariant OrdersTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= data_.rows.size()) {
        return {};
    }
    const OrderListRow& row = data_.rows[static_cast<std::size_t>(index.row())];
    // Only the overdue mark is coloured; the rest of the row keeps the view's own colour.
    if (role == Qt::ForegroundRole) {
        if (index.column() == OVERDUE && row.overdue) {
            return QColor(Qt::red);
        }
        return {};
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case ID:
            return QString::number(row.order_id);
        case NUMBER:
            return slice_text(row, OrderListRow::NUMBER);
        case CREATED:
            return slice_text(row, OrderListRow::CREATED);
        case CUSTOMER:
            return slice_text(row, OrderListRow::CUSTOMER);
        case STATUS:
            return slice_text(row, OrderListRow::STATUS);
        case ETA:
            return slice_text(row, OrderListRow::ETA);
        case CURRENCY: {
            const QString currency = slice_text(row, OrderListRow::CURRENCY);
            // A currency stored as NULL or as empty text arrives here as an empty slice, and both
            // are shown as RSD.
            return currency.isEmpty() ? QStringLiteral("RSD") : currency;
        }
        case FULFILLMENT:
            return kel::format_percent(row.fulfillment_percent);
        case TOTAL:
            return kel::format_amount(row.total);
        case OVERDUE:
            return row.overdue ? kOverdueMark : QString();
        default:
            return {};
    }
}

QVariant OrdersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        // Sections count from 0, while the row numbers shown start at 1.
        return section + 1;
    }
    return section < headers_.size() ? headers_.at(section) : QVariant();
}

Qt::ItemFlags OrdersTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // No cell is editable; the list changes only through swap_rows.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
