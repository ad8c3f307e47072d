#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The active products' codes and names as the order line form looks them up while the user
// types: held in memory by the reader that answers the form, so that a keystroke costs a pass
// over the codes and names rather than a read of the whole catalogue (a text found inside
// names can use no index). Each book fills it and tells when it is out of date.
namespace kel::storage {

class SuggestionCatalogue {
  public:
    // Empties it; it holds no catalogue until `finish`.
    void clear();
    // One active product; no `code` for a product without one.
    void add(long long product_id, std::optional<std::string_view> code, std::string_view name);
    // Puts the products added since `clear` in the orders the look-ups walk.
    void finish();
    bool ready() const { return ready_; }

    // The ids of up to `limit` products whose code or name contains `typed` (trimmed), in the
    // order ProductListReads::suggest promises.
    std::vector<long long> choose(const QString& typed, int limit) const;

  private:
    struct Entry {
        long long product_id = 0;
        bool has_code = false;
        std::string code;  // A-Z folded
        std::string name;  // A-Z folded
    };
    std::vector<Entry> entries_;
    std::vector<int> by_code_;  // entries with a code, by folded code, then id
    std::vector<int> by_name_;  // every entry, by folded name, then id
    bool ready_ = false;
};

}  // namespace kel::storage
