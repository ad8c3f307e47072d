#pragma once

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "core/order_item.h"
#include "storage/product_list.h"
#include "ui/common/dialog_helpers.h"

class BookReader;
class Translator;
class QCompleter;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
namespace kel::storage {
class Book;
}  // namespace kel::storage

// The form for one order line: name, unit, ordered and delivered quantity,
// price, discount and tax. It hands back the line with its total; storing is
// the orders tab's business. With the catalogue offered, typing the name
// suggests products; choosing one fills unit, price and tax (still editable)
// and remembers the product on the line.
class OrderItemDialog : public RecordDialog {
    Q_OBJECT
  public:
    explicit OrderItemDialog(std::optional<OrderItem> item = std::nullopt,
                             QWidget* parent = nullptr);

    // (valid, message); the message is empty when valid.
    std::pair<bool, QString> validate() const;
    // The line with the values of the form and its computed total.
    OrderItem get_item();
    // Fills the form with `stored` (the line as the book holds it now) in place of what was
    // typed; a later save writes over that version.
    void show_item(const OrderItem& stored);

    // Suggests products of `book`'s catalogue while the name is typed, read off the window's
    // thread (the newest keystroke wins; older answers are dropped). `order_currency` is the
    // order's: a product priced in another currency is offered with its currency marked, and
    // its price is taken as it is, not converted.
    void offer_catalogue(kel::storage::Book& book, const QString& order_currency);
    // Takes the suggestion in row `row` of the list shown: the name, unit, price and tax of
    // the product, and the product on the line.
    void choose_suggestion(int row);
    // How many suggestions the list holds now.
    int suggestion_count() const;
    // What the suggestion in row `row` reads.
    QString suggestion_text(int row) const;

    // Suggestions offered at most.
    static constexpr int kSuggestionLimit = 15;

    Translator& translator;
    OrderItem item;

    QLineEdit* name_edit = nullptr;
    QLineEdit* unit_edit = nullptr;
    QDoubleSpinBox* quantity_spin = nullptr;
    QDoubleSpinBox* delivered_qty_spin = nullptr;
    QDoubleSpinBox* price_spin = nullptr;
    QDoubleSpinBox* discount_spin = nullptr;
    QDoubleSpinBox* tax_spin = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    // The list of suggestions under the name; null until the catalogue is offered.
    QCompleter* completer = nullptr;

  private:
    void init_ui();
    // Asks the catalogue for what `typed` matches.
    void ask_catalogue(const QString& typed);
    void show_suggestions(std::vector<kel::storage::ProductSuggestion> found);

    BookReader* reader_ = nullptr;
    // Counts the keystrokes asked of the catalogue: a question that a newer one follows is
    // skipped, and its answer not shown.
    std::atomic<unsigned> asked_{0};
    QStandardItemModel* suggestions_ = nullptr;
    QString order_currency_;
    // The products of the list shown, in its order.
    std::vector<kel::storage::ProductSuggestion> offered_;
};
