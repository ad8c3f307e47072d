/*
 * Answers typed text with product ids from codes and names held in memory. `add` collects folded
 * entries, `finish` sorts two lists of positions in `entries_`, and `choose` searches those lists
 * without looking at `ready_`. An entry added after `finish` is therefore not found until `finish`
 * runs again.
 */
#include "storage/product_suggestions.h"

#include <algorithm>
#include <tuple>

#include "storage/product_list.h"

namespace kel::storage {
namespace {

// `text` with A-Z turned to a-z and every other byte as it is: how the suggestions compare
// codes and names.
std::string ascii_lower(std::string text) {
    // Bytes of a multi-byte UTF-8 character lie outside A-Z, so folding byte by byte leaves them
    // intact.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

void SuggestionCatalogue::clear() {
    entries_.clear();
    by_code_.clear();
    by_name_.clear();
    ready_ = false;
}

void SuggestionCatalogue::add(long long product_id, std::optional<std::string_view> code,
                              std::string_view name) {
    Entry entry;
    entry.product_id = product_id;
    entry.has_code = code.has_value();
    if (code) {
        entry.code = ascii_lower(std::string(*code));
    }
    entry.name = ascii_lower(std::string(name));
    entries_.push_back(std::move(entry));
}

void SuggestionCatalogue::finish() {
    // Emptied first so that a second `finish` does not list entries twice.
    by_code_.clear();
    by_name_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        by_name_.push_back(static_cast<int>(i));
        if (entries_[i].has_code) {
            by_code_.push_back(static_cast<int>(i));
        }
    }
    const auto at = [this](int i) -> const Entry& { return entries_[static_cast<std::size_t>(i)]; };
    std::sort(by_code_.begin(), by_code_.end(), [&at](int a, int b) {
        return std::tie(at(a).code, at(a).product_id) < std::tie(at(b).code, at(b).product_id);
    });
    std::sort(by_name_.begin(), by_name_.end(), [&at](int a, int b) {
        return std::tie(at(a).name, at(a).product_id) < std::tie(at(b).name, at(b).product_id);
    });
    ready_ = true;
}

std::vector<long long> SuggestionCatalogue::choose(const QString& typed, int limit) const {
    std::vector<long long> chosen;
    const QString text = typed.trimmed();
    // An empty text would match every entry, and a negative limit would turn into a huge count in
    // the cast below.
    if (text.isEmpty() || limit <= 0) {
        return chosen;
    }
    const std::string wanted = ascii_lower(text.toStdString());
    const auto wanted_count = static_cast<std::size_t>(limit);
    const auto at = [this](int i) -> const Entry& { return entries_[static_cast<std::size_t>(i)]; };
    const auto take = [&](const Entry& entry) {
        // A product can match by code, by name and again in the contains pass; it keeps its first,
        // best place.
        if (chosen.size() < wanted_count &&
            std::find(chosen.begin(), chosen.end(), entry.product_id) == chosen.end()) {
            chosen.push_back(entry.product_id);
        }
    };
    // The texts that start with what is typed lie together in an order by that text.
    const auto take_starting = [&](const std::vector<int>& order, std::string Entry::*field) {
        // With "ab" typed and the names "aa", "ab", "abc", "b", the search lands on "ab" and the
        // walk ends at "b".
        auto it =
            std::lower_bound(order.begin(), order.end(), wanted,
                             [&](int i, const std::string& start) { return at(i).*field < start; });
        for (; it != order.end() && chosen.size() < wanted_count &&
               (at(*it).*field).starts_with(wanted);
             ++it) {
            take(at(*it));
        }
    };
    take_starting(by_code_, &Entry::code);
    take_starting(by_name_, &Entry::name);
    // Counts UTF-16 units of the typed text, not bytes of `wanted`: "äö" is 2 here though it takes
    // 4 bytes.
    if (text.size() >= ProductListReads::kContainsFrom) {
        // `by_name_` also holds the products without a code, so one pass sees every entry and code
        // matches come out in name order too.
        for (auto it = by_name_.begin(); it != by_name_.end() && chosen.size() < wanted_count;
             ++it) {
            const Entry& entry = at(*it);
            if (entry.name.find(wanted) != std::string::npos ||
                (entry.has_code && entry.code.find(wanted) != std::string::npos)) {
                take(entry);
            }
        }
    }
    return chosen;
}

}  // namespace kel::storage
