#pragma once

#include <QString>
#include <Qt>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The products list and the catalogue's suggestions for an order line, as a reader thread
// reads them.
namespace kel::storage {

// The list's columns, in the order the tab shows them; a sort names one of these.
enum ProductListColumn {
    ProductCode,
    ProductName,
    ProductUnit,
    ProductPrice,
    ProductCurrency,
    ProductTax,
    ProductArchived,
    ProductNotes,
    ProductColumnCount
};

// The stored column each list column shows and sorts by.
inline constexpr std::array<const char*, ProductColumnCount> kProductColumnNames = {
    "code", "name", "unit", "price", "currency", "tax_percent", "archived", "notes"};

// The rows of the products list. The texts of one read lie in one UTF-8 buffer, so a reload of
// 50,000 products costs a few allocations; the list turns into display text only the cells it
// shows.
struct ProductListRows {
    enum Text { CODE, NAME, UNIT, CURRENCY, NOTES, TEXT_COUNT };
    struct Span {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Row {
        long long product_id = 0;
        double price = 0.0;
        double tax_percent = 0.0;
        bool archived = false;
        Span texts[TEXT_COUNT];
    };
    std::vector<Row> rows;
    std::string text;

    // Adds `value` to the read's text and points `span` at it.
    void keep(Span& span, std::string_view value) {
        span = Span{text.size(), value.size()};
        text.append(value);
    }
    std::string_view text_of(const Row& row, Text which) const {
        return std::string_view(text).substr(row.texts[which].offset, row.texts[which].size);
    }
};

// Which products the list shows and in what order.
struct ProductListQuery {
    enum class Shown { Active, Archived, All };
    // Products whose code or name contains this text, A-Z matching a-z (percent signs and
    // underscores act as LIKE wildcards); every product when empty.
    QString search;
    Shown shown = Shown::Active;
    // A ProductListColumn sorted by first; -1 sorts by name. Name, then id, decide between
    // equal values.
    int sort_column = -1;
    Qt::SortOrder sort_order = Qt::AscendingOrder;
};

// One product offered while the user types an order line's item name.
struct ProductSuggestion {
    long long product_id = 0;
    QString code;
    QString name;
    QString unit;
    double price = 0.0;
    QString currency;
    double tax_percent = 0.0;
};

class ProductListReads {
  public:
    // Typed text this long or longer is looked for anywhere in a code or name; shorter text
    // would match most of a large catalogue, and only starts are looked for.
    static constexpr int kContainsFrom = 3;

    virtual ~ProductListReads() = default;
    // Reads the list into `rows`, replacing what they held but keeping their memory. Throws
    // what the book throws (a stopped read among them).
    virtual void read(const ProductListQuery& query, ProductListRows& rows) = 0;
    // Up to `limit` products that are not archived whose code or name contains `typed` (A-Z
    // matching a-z, `%` and `_` taken literally; under kContainsFrom characters, only codes and
    // names that start with it): first the codes that start with it, by code (so a code equal
    // to it comes first), then the names that start with it, then the codes or names that
    // contain it, both by name; ids decide between equal texts, and letters are ordered as
    // their lower case.
    virtual std::vector<ProductSuggestion> suggest(const QString& typed, int limit) = 0;
    // Called once when a form that offers the catalogue opens, so that its first keystroke is
    // answered as soon as the later ones.
    virtual void prepare_suggestions() {}
};

}  // namespace kel::storage
