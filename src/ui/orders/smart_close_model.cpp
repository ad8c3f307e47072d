/*
 * Holds the list of closing candidates for a table view, with keys and closable flags for the
 * whole list but full rows only by page. set_candidates starts a list; after that the view's calls
 * to data look up rows through row_at, and put_rows stores the pages that come back. A fresh
 * verdict in a page can change a flag, so the flags, their cached count and the changed ticks are
 * kept in step in set_closable. Tick and refusal totals are worked out from those counts without
 * going through the rows.
 */
#include "ui/orders/smart_close_model.h"

#include <QColor>
#include <algorithm>
#include <unordered_map>

#include "platform/text_format.h"

SmartCloseModel::SmartCloseModel(QObject* parent) : QAbstractTableModel(parent) {}

void SmartCloseModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
}

void SmartCloseModel::set_candidates(std::vector<long long> ids, std::vector<bool> closable) {
    beginResetModel();
    // Keys changed in an earlier list must not affect the ticks of this one.
    changed_.clear();
    ticked_by_default_ = true;
    // Gives each key exactly one flag before the ids are moved away. A key without a flag counts
    // as refused, and surplus flags are dropped.
    closable.resize(ids.size(), false);
    pages_.reset(std::move(ids));
    closable_ = std::move(closable);
    closable_count_ = std::count(closable_.begin(), closable_.end(), true);
    // Set before ticks_changed is emitted, since the dialog's handler asks listed() first.
    listed_ = true;
    endResetModel();
    emit ticks_changed();
}

void SmartCloseModel::keep_page(int page, QList<Row> rows) {
    const std::size_t first = static_cast<std::size_t>(page) * kPageRows;
    // The last page may be short. If pages held 100 rows, page 2 of 250 keys would run from 200 to
    // 250 and get 50 slots.
    const std::size_t end = std::min(pages_.size(), first + kPageRows);
    // Rows are matched by key and not by position, so the read may return them in another order or
    // leave some out. A key without a row keeps an empty slot, and the rows after it stay in
    // place.
    std::unordered_map<long long, Row*> by_key;
    for (Row& row : rows) {
        by_key.emplace(row.candidate.order_id, &row);
    }
    Page kept(end - first);
    for (std::size_t at = first; at < end; ++at) {
        const auto found = by_key.find(pages_.ids()[at]);
        if (found != by_key.end()) {
            // Uses the verdict before the next statement moves the row away.
            set_closable(at, found->second->verdict.allowed());
            kept[at - first] = std::move(*found->second);
        }
    }
    pages_.keep(page, std::move(kept));
}

void SmartCloseModel::put_rows(int first_row, QList<Row> rows) {
    // Only an answer that begins a page inside the present list is taken. One for a position
    // beyond the end, as after a longer list was replaced, is ignored.
    if (first_row < 0 || first_row % kPageRows != 0 ||
        static_cast<std::size_t>(first_row) >= pages_.size()) {
        return;
    }
    const int page = first_row / kPageRows;
    // Taken before the page is stored, because its verdicts may change both totals.
    const long long refused_before = refused_count();
    const long long ticked_before = ticked_count();
    keep_page(page, std::move(rows));
    // Stops at the last listed row when the page is short.
    const int last = std::min(rowCount(), first_row + kPageRows) - 1;
    emit dataChanged(index(first_row, 0), index(last, COLUMNS - 1));
    if (refused_count() != refused_before || ticked_count() != ticked_before) {
        emit ticks_changed();
    }
    if (page == 0) {
        emit first_rows_shown();
    }
}

// Keeps closable_count_ equal to the number of true flags. A candidate that becomes closable has
// no changed key, so it takes the current default: ticked, unless the last tick_all unticked
// everything.
void SmartCloseModel::set_closable(std::size_t row, bool closable) {
    if (closable_[row] == closable) {
        return;
    }
    closable_[row] = closable;
    closable_count_ += closable ? 1 : -1;
    if (!closable) {
        // A refused candidate keeps no tick of the user's.
        changed_.erase(pages_.ids()[row]);
    }
}

long long SmartCloseModel::order_id_at(int row) const {
    return pages_.id_at(row);
}

bool SmartCloseModel::closable_at(int row) const {
    // The key is tested first, so that a row without a candidate, whose key is 0, never indexes
    // the flags.
    return order_id_at(row) != 0 && closable_[static_cast<std::size_t>(row)];
}

bool SmartCloseModel::ticked_at(int row) const {
    // A key in changed_ means the opposite of the default. With the default on, a changed key is
    // unticked; with it off, a changed key is ticked.
    return closable_at(row) && ticked_by_default_ != (changed_.count(order_id_at(row)) > 0);
}

bool SmartCloseModel::set_ticked(int row, bool ticked) {
    if (!closable_at(row)) {
        return false;
    }
    if (ticked_at(row) == ticked) {
        return true;
    }
    // The wanted state differs from the present one here, so flipping the key's membership is
    // enough. With the default on, unticking order 42 inserts 42, and ticking it again erases it.
    const long long id = order_id_at(row);
    if (changed_.count(id) > 0) {
        changed_.erase(id);
    } else {
        changed_.insert(id);
    }
    const QModelIndex tick = index(row, TICK);
    emit dataChanged(tick, tick, {Qt::CheckStateRole});
    emit ticks_changed();
    return true;
}

// Changes the default and forgets the exceptions, so the cost does not grow with the list. Refused
// candidates stay unticked because ticked_at checks the flag first.
void SmartCloseModel::tick_all(bool ticked) {
    ticked_by_default_ = ticked;
    changed_.clear();
    if (pages_.size() > 0) {
        emit dataChanged(index(0, TICK), index(rowCount() - 1, TICK), {Qt::CheckStateRole});
    }
    emit ticks_changed();
}

long long SmartCloseModel::ticked_count() const {
    const auto changed = static_cast<long long>(changed_.size());
    // Holds because changed_ contains only closable keys. With 10 closable candidates and 2
    // changed, 8 are ticked when the default is on and 2 when it is off.
    return ticked_by_default_ ? closable_count_ - changed : changed;
}

long long SmartCloseModel::refused_count() const {
    return static_cast<long long>(pages_.size()) - closable_count_;
}

std::vector<long long> SmartCloseModel::ticked_ids() const {
    std::vector<long long> ticked;
    ticked.reserve(static_cast<std::size_t>(ticked_count()));
    // Needs only keys and flags, so candidates whose rows were never read are included too.
    for (int row = 0; row < rowCount(); ++row) {
        if (ticked_at(row)) {
            ticked.push_back(order_id_at(row));
        }
    }
    return ticked;
}

int SmartCloseModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(pages_.size());
}

int SmartCloseModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

const SmartCloseModel::Row* SmartCloseModel::row_at(int row) const {
    // There are two ways to get null: the page is not at hand, or it is but the read returned no
    // row for this key. Both are drawn blank.
    const Page* page = pages_.page_of(row);
    if (page == nullptr) {
        return nullptr;
    }
    const std::optional<Row>& kept = (*page)[static_cast<std::size_t>(row % kPageRows)];
    return kept ? &*kept : nullptr;
}

QVariant SmartCloseModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Answered before any row is looked up, so the boxes show while their page is still being
    // read.
    if (index.column() == TICK) {
        if (role == Qt::CheckStateRole) {
            return ticked_at(index.row()) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }
    // Other roles leave before row_at, so they do not cause a page to be asked for.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole) {
        return {};
    }
    const Row* row = row_at(index.row());
    if (row == nullptr) {
        return {};
    }
    const kel::storage::SmartCloseCandidate& candidate = row->candidate;
    if (role == Qt::ForegroundRole) {
        if (index.column() == FULFILLMENT && candidate.fulfillment_percent >= 100.0) {
            return QColor(Qt::darkGreen);
        }
        return {};
    }
    QString text;
    switch (index.column()) {
        case NUMBER:
            text = candidate.order_number;
            break;
        case CUSTOMER:
            text = candidate.company_name;
            break;
        case FULFILLMENT:
            text = kel::format_percent(candidate.fulfillment_percent);
            break;
        case LAST_ACTIVITY:
            text = candidate.last_activity;
            break;
        case STATUS:
            text = candidate.status;
            break;
        case REFUSAL:
            // In the language shown now, whenever the refusal was judged.
            text = row->verdict.text();
            break;
        default:
            break;
    }
    return kel::cell_text(text, role);
}

bool SmartCloseModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != TICK || role != Qt::CheckStateRole) {
        return false;
    }
    // Anything but a full check, a partial one included, unticks. A refused row gives false, and
    // set_ticked emits the change itself.
    return set_ticked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
}

QVariant SmartCloseModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    // A column beyond the headers given so far has an empty title.
    return section < headers_.size() ? headers_.at(section) : QVariant();
}

Qt::ItemFlags SmartCloseModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (index.column() == TICK) {
        // A refused candidate's box is shown empty and greyed: the row is there to be read.
        return closable_at(index.row())
                   ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                   : Qt::ItemIsSelectable;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
