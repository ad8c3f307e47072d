#include "ui/orders/smart_close_model.h"

#include <QColor>
#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "platform/text_format.h"

SmartCloseModel::SmartCloseModel(QObject* parent) : QAbstractTableModel(parent) {}

void SmartCloseModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
}

void SmartCloseModel::set_candidates(std::vector<long long> ids, std::vector<bool> closable) {
    beginResetModel();
    pages_.clear();
    requested_.clear();
    changed_.clear();
    ticked_by_default_ = true;
    closable.resize(ids.size(), false);
    ids_ = std::move(ids);
    closable_ = std::move(closable);
    closable_count_ = std::count(closable_.begin(), closable_.end(), true);
    listed_ = true;
    endResetModel();
    emit ticks_changed();
}

void SmartCloseModel::keep_page(int page, QList<Row> rows) {
    requested_.erase(page);
    const std::size_t first = static_cast<std::size_t>(page) * kPageRows;
    const std::size_t end = std::min(ids_.size(), first + kPageRows);
    std::unordered_map<long long, Row*> by_key;
    for (Row& row : rows) {
        by_key.emplace(row.candidate.order_id, &row);
    }
    std::vector<std::optional<Row>> kept(end - first);
    for (std::size_t at = first; at < end; ++at) {
        const auto found = by_key.find(ids_[at]);
        if (found != by_key.end()) {
            set_closable(at, found->second->verdict.allowed());
            kept[at - first] = std::move(*found->second);
        }
    }
    pages_[page] = std::move(kept);
    while (pages_.size() > static_cast<std::size_t>(kMaxPages)) {
        const auto first_page = pages_.begin();
        const auto last_page = std::prev(pages_.end());
        pages_.erase(page - first_page->first > last_page->first - page ? first_page : last_page);
    }
}

void SmartCloseModel::put_rows(int first_row, QList<Row> rows) {
    if (first_row < 0 || first_row % kPageRows != 0 ||
        static_cast<std::size_t>(first_row) >= ids_.size()) {
        return;
    }
    const int page = first_row / kPageRows;
    const long long refused_before = refused_count();
    const long long ticked_before = ticked_count();
    keep_page(page, std::move(rows));
    const int last = std::min(rowCount(), first_row + kPageRows) - 1;
    emit dataChanged(index(first_row, 0), index(last, COLUMNS - 1));
    if (refused_count() != refused_before || ticked_count() != ticked_before) {
        emit ticks_changed();
    }
    if (page == 0) {
        emit first_rows_shown();
    }
}

void SmartCloseModel::set_closable(std::size_t row, bool closable) {
    if (closable_[row] == closable) {
        return;
    }
    closable_[row] = closable;
    closable_count_ += closable ? 1 : -1;
    if (!closable) {
        // A refused candidate keeps no tick of the user's.
        changed_.erase(ids_[row]);
    }
}

long long SmartCloseModel::order_id_at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) {
        return 0;
    }
    return ids_[static_cast<std::size_t>(row)];
}

bool SmartCloseModel::closable_at(int row) const {
    return order_id_at(row) != 0 && closable_[static_cast<std::size_t>(row)];
}

bool SmartCloseModel::ticked_at(int row) const {
    return closable_at(row) && ticked_by_default_ != (changed_.count(order_id_at(row)) > 0);
}

bool SmartCloseModel::set_ticked(int row, bool ticked) {
    if (!closable_at(row)) {
        return false;
    }
    if (ticked_at(row) == ticked) {
        return true;
    }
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

void SmartCloseModel::tick_all(bool ticked) {
    ticked_by_default_ = ticked;
    changed_.clear();
    if (!ids_.empty()) {
        emit dataChanged(index(0, TICK), index(rowCount() - 1, TICK), {Qt::CheckStateRole});
    }
    emit ticks_changed();
}

long long SmartCloseModel::ticked_count() const {
    const auto changed = static_cast<long long>(changed_.size());
    return ticked_by_default_ ? closable_count_ - changed : changed;
}

long long SmartCloseModel::refused_count() const {
    return static_cast<long long>(ids_.size()) - closable_count_;
}

std::vector<long long> SmartCloseModel::ticked_ids() const {
    std::vector<long long> ticked;
    ticked.reserve(static_cast<std::size_t>(ticked_count()));
    for (std::size_t row = 0; row < ids_.size(); ++row) {
        if (closable_[row] && ticked_by_default_ != (changed_.count(ids_[row]) > 0)) {
            ticked.push_back(ids_[row]);
        }
    }
    return ticked;
}

int SmartCloseModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int SmartCloseModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

const SmartCloseModel::Row* SmartCloseModel::cached_row(int row) const {
    const auto found = pages_.find(row / kPageRows);
    if (found == pages_.end()) {
        return nullptr;
    }
    const std::optional<Row>& kept = found->second[static_cast<std::size_t>(row % kPageRows)];
    return kept ? &*kept : nullptr;
}

const SmartCloseModel::Row* SmartCloseModel::row_at(int row) const {
    const int page = row / kPageRows;
    if (pages_.count(page) == 0 && row_source_ && requested_.insert(page).second) {
        const std::size_t first = static_cast<std::size_t>(page) * kPageRows;
        const std::size_t end = std::min(ids_.size(), first + kPageRows);
        row_source_(static_cast<int>(first),
                    std::vector<long long>(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                                           ids_.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // A source that answers at once has filled the page by now.
    return cached_row(row);
}

QVariant SmartCloseModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (index.column() == TICK) {
        if (role == Qt::CheckStateRole) {
            return ticked_at(index.row()) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }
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
    return set_ticked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
}

QVariant SmartCloseModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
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
