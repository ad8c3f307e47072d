#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The rows of a long list that a table shows: the list is known by the keys of its rows, in
// list order, and the rows themselves are read a page at a time as the view reaches them, and
// kept only around what was read last. A page not at hand is asked of the row source once;
// its rows come back through `keep`.
template <typename Page>
class KeyedPages {
  public:
    // Rows read and kept together.
    static constexpr int kPageRows = 100;
    // Pages kept at most; the ones farthest from the page last read go first.
    static constexpr int kMaxPages = 40;

    // Asked for the rows of the keys `ids`, which are listed from `first_row` on.
    using Source = std::function<void(int first_row, std::vector<long long> ids)>;

    void set_source(Source source) { source_ = std::move(source); }

    const std::vector<long long>& ids() const { return ids_; }
    std::size_t size() const { return ids_.size(); }
    // The key on `row`; 0 outside the list.
    long long id_at(int row) const {
        return row < 0 || static_cast<std::size_t>(row) >= ids_.size()
                   ? 0
                   : ids_[static_cast<std::size_t>(row)];
    }

    // A new list: no page is kept or asked for any more.
    void reset(std::vector<long long> ids) {
        pages_.clear();
        requested_.clear();
        ids_ = std::move(ids);
    }
    // The same list, longer: the pages kept stay.
    void extend(std::vector<long long> ids) { ids_ = std::move(ids); }

    // The page holding `row` when it is at hand; otherwise it is asked for (once) and
    // nullptr returned. A source that answers at once has filled it by the time this returns.
    const Page* page_of(int row) const {
        const int page = row / kPageRows;
        if (const auto found = pages_.find(page); found != pages_.end()) {
            return &found->second;
        }
        if (source_ && requested_.insert(page).second) {
            const std::size_t first = static_cast<std::size_t>(page) * kPageRows;
            const std::size_t end = std::min(ids_.size(), first + kPageRows);
            source_(static_cast<int>(first),
                    std::vector<long long>(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                                           ids_.begin() + static_cast<std::ptrdiff_t>(end)));
            if (const auto found = pages_.find(page); found != pages_.end()) {
                return &found->second;
            }
        }
        return nullptr;
    }

    // Keeps `rows` as page `page`; the pages farthest from it go beyond kMaxPages.
    void keep(int page, Page rows) {
        requested_.erase(page);
        pages_[page] = std::move(rows);
        while (pages_.size() > static_cast<std::size_t>(kMaxPages)) {
            const auto first = pages_.begin();
            const auto last = std::prev(pages_.end());
            pages_.erase(page - first->first > last->first - page ? first : last);
        }
    }
    // The page is read again when next shown.
    void drop(int page) { pages_.erase(page); }
    // An answer for the page was not kept: it may be asked for again.
    void forget_request(int page) { requested_.erase(page); }

  private:
    std::vector<long long> ids_;
    std::map<int, Page> pages_;
    mutable std::set<int> requested_;
    Source source_;
};
