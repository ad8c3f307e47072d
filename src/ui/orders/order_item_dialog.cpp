/*
 * Edits one order line in a form and hands it back as a value: the fields start from item,
 * validate checks them, and get_item writes them back into item and has the total computed. After
 * offer_catalogue, an edit of the name sends a numbered question to the reader. Its answer comes
 * back through show_suggestions, which fills offered_ and the popup's model in the same order, so
 * that choose_suggestion can find the product by its row. The counter asked_ joins the two halves:
 * an answer whose number is no longer the newest is dropped.
 */
#include "ui/orders/order_item_dialog.h"

#include <QAbstractItemView>
#include <QColor>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "i18n/translations.h"
#include "platform/text_format.h"
#include "storage/book_reader.h"
#include "storage/product_list.h"
#include "storage/read_session.h"
#include "ui/common/dialog_helpers.h"

namespace {

// A quantity as a plain decimal number that always shows its fraction: 5 ->
// "5.0", 4.25 -> "4.25".
QString quantity_text(double value) {
    QString text = QString::fromStdString(kel::shortest_text(value));
    // A text with an exponent, such as 1e+20, or one for infinity stays as it is, since ".0"
    // behind it would not read as a number.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

OrderItemDialog::OrderItemDialog(std::optional<OrderItem> existing, QWidget* parent)
    : RecordDialog(parent), translator(get_translator()), item(existing.value_or(OrderItem{})) {
    // The fields are built from item, which the initializer list has already set to the given line
    // or to a default one.
    init_ui();
    remember_fields();
}

void OrderItemDialog::init_ui() {
    setWindowTitle(translator.t(QStringLiteral("order_item"), QStringLiteral("Order Item")));
    setMinimumWidth(400);
    setStyleSheet(parentWidget() != nullptr ? parentWidget()->styleSheet() : QString());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    name_edit = make_line_field(this, QStringLiteral("name_edit"), item.item_name);
    form->addRow(field_label(translator, QStringLiteral("item_name")), name_edit);

    unit_edit = make_line_field(this, QStringLiteral("unit_edit"), item.unit);
    form->addRow(field_label(translator, QStringLiteral("unit")), unit_edit);

    // The ordered quantity starts at 0.01 and the delivered one at 0: a line orders something, but
    // nothing of it need have arrived.
    quantity_spin = make_spin(this, QStringLiteral("quantity_spin"), 0.01, 999999.0, item.quantity);
    form->addRow(field_label(translator, QStringLiteral("quantity")), quantity_spin);
    delivered_qty_spin =
        make_spin(this, QStringLiteral("delivered_qty_spin"), 0.0, 999999.0, item.delivered_qty);
    form->addRow(
        field_label(translator, QStringLiteral("delivered_qty"), QStringLiteral("Delivered Qty")),
        delivered_qty_spin);
    price_spin = make_spin(this, QStringLiteral("price_spin"), 0.0, 999999.0, item.price);
    form->addRow(field_label(translator, QStringLiteral("price")), price_spin);
    discount_spin =
        make_spin(this, QStringLiteral("discount_spin"), 0.0, 100.0, item.discount_percent);
    form->addRow(field_label(translator, QStringLiteral("discount")), discount_spin);
    tax_spin = make_spin(this, QStringLiteral("tax_spin"), 0.0, 100.0, item.tax_percent);
    form->addRow(field_label(translator, QStringLiteral("tax")), tax_spin);

    add_save_cancel_row(this, translator, layout, save_btn, cancel_btn);
}

std::pair<bool, QString> OrderItemDialog::validate() const {
    // The checks run in turn and the first that fails gives the message. A name of blanks counts
    // as empty, in step with get_item, which trims it.
    if (name_edit->text().trimmed().isEmpty()) {
        return {false, translator.t(QStringLiteral("item_name_required"),
                                    QStringLiteral("Item name is required"))};
    }
    if (quantity_spin->value() <= 0) {
        return {false, translator.t(QStringLiteral("quantity_must_be_positive"),
                                    QStringLiteral("Quantity must be greater than 0"))};
    }
    if (price_spin->value() < 0) {
        return {false, translator.t(QStringLiteral("price_cannot_be_negative"),
                                    QStringLiteral("Price cannot be negative"))};
    }
    // Equal quantities pass: 5 delivered of 5 is valid, 5.5 of 5 is not.
    if (delivered_qty_spin->value() > quantity_spin->value()) {
        QString message =
            translator.t(QStringLiteral("delivered_exceeds_ordered"),
                         QStringLiteral("Delivered quantity cannot exceed ordered quantity"));
        // Filled in after translation, so each language can place the numbers where it likes; a
        // text without the placeholders stays unchanged. For 5.5 of 5 they become "5.5" and "5.0".
        message.replace(QStringLiteral("{delivered}"), quantity_text(delivered_qty_spin->value()));
        message.replace(QStringLiteral("{ordered}"), quantity_text(quantity_spin->value()));
        return {false, message};
    }
    return {true, QString()};
}

OrderItem OrderItemDialog::get_item() {
    // Writes over item itself, so what the form does not show, such as product_id, goes back with
    // the line.
    item.item_name = name_edit->text().trimmed();
    item.unit = unit_edit->text().trimmed();
    item.quantity = quantity_spin->value();
    item.delivered_qty = delivered_qty_spin->value();
    item.price = price_spin->value();
    item.discount_percent = discount_spin->value();
    item.tax_percent = tax_spin->value();
    // Has to follow the assignments above, or the total would be that of the former values.
    item.calculate_total();
    return item;
}

void OrderItemDialog::show_item(const OrderItem& stored) {
    // Replaces the whole line, product_id included, not just the values that have a field.
    item = stored;
    name_edit->setText(item.item_name);
    unit_edit->setText(item.unit);
    quantity_spin->setValue(item.quantity);
    delivered_qty_spin->setValue(item.delivered_qty);
    price_spin->setValue(item.price);
    discount_spin->setValue(item.discount_percent);
    tax_spin->setValue(item.tax_percent);
    remember_fields();
}

namespace {
// The roles of a suggestion's row: the product's name (put into the field when chosen) and its
// place in the answer.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;
}  // namespace

void OrderItemDialog::offer_catalogue(kel::storage::Book& book, const QString& order_currency) {
    // A second call changes nothing: the book and the currency of the first one stay.
    if (reader_ != nullptr) {
        return;
    }
    order_currency_ = order_currency;
    reader_ = new BookReader(book, this);
    suggestions_ = new QStandardItemModel(this);
    completer = new QCompleter(suggestions_, this);
    completer->setObjectName(QStringLiteral("product_completer"));
    // The book chose and ordered the rows: the list shows them as they are.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCompletionRole(kNameRole);
    completer->setMaxVisibleItems(kSuggestionLimit);
    name_edit->setCompleter(completer);
    // textEdited is sent for the user's typing but not for setText, so choose_suggestion and
    // show_item can set the name without asking the catalogue or losing product_id.
    connect(name_edit, &QLineEdit::textEdited, this, &OrderItemDialog::ask_catalogue);
    // The reader's connection is opened, and the catalogue made ready, while the form is read,
    // not at the first keystroke.
    reader_->post([](kel::storage::ReadSession& session, const BookReader::Ticket&) {
        session.product_list().prepare_suggestions();
    });
    // The index belongs to the completer's own model. Its row fits offered_ because the popup is
    // unfiltered.
    connect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { choose_suggestion(index.row()); });
}

void OrderItemDialog::ask_catalogue(const QString& typed) {
    // A name typed by hand is no longer the product chosen before.
    item.product_id.reset();
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        // Counting up without asking makes an answer still under way out of date, so it cannot
        // open the list under an emptied field.
        ++asked_;
        suggestions_->clear();
        completer->popup()->hide();
        return;
    }
    // Not superseding: a newer keystroke does not interrupt the reading of the catalogue
    // that the first keystrokes of a form wait for; it makes the older questions be skipped.
    const unsigned asked = ++asked_;
    reader_->post(
        [this, text, asked](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            // Compared when the question's turn comes, off the window's thread, hence the atomic
            // counter. After three quick keystrokes asked_ is 3, so questions 1 and 2, if still
            // waiting, return here without a search.
            if (asked != asked_.load()) {
                return;
            }
            std::vector<kel::storage::ProductSuggestion> found =
                session.product_list().suggest(text, kSuggestionLimit);
            ticket.deliver([this, asked, found = std::move(found)]() mutable {
                // Compared again, because a key may have been struck while the search ran or the
                // answer was on its way.
                if (asked == asked_.load()) {
                    show_suggestions(std::move(found));
                }
            });
        },
        false);
}

void OrderItemDialog::show_suggestions(std::vector<kel::storage::ProductSuggestion> found) {
    offered_ = std::move(found);
    suggestions_->clear();
    for (std::size_t i = 0; i < offered_.size(); ++i) {
        const kel::storage::ProductSuggestion& s = offered_[i];
        // A product without a code starts with its name, with no separator before it.
        QString text = s.code.isEmpty() ? s.name : s.code + QStringLiteral(" · ") + s.name;
        text += QStringLiteral(" — ") + kel::format_amount(s.price) + QLatin1Char(' ') +
                s.currency + QStringLiteral(" / ") + s.unit;
        // Only the text shown is cut; the full name is kept under kNameRole for the field.
        auto* row = new QStandardItem(kel::cut_text(text, kel::kCellChars));
        row->setData(s.name, kNameRole);
        row->setData(static_cast<int>(i), kIndexRole);
        // An order without a currency marks no row.
        if (!order_currency_.isEmpty() && s.currency != order_currency_) {
            // Offered as it is, not converted: the row says so.
            row->setData(QColor(QStringLiteral("#e0a040")), Qt::ForegroundRole);
            row->setToolTip(
                translator
                    .t(QStringLiteral("product_other_currency"),
                       QStringLiteral("Priced in {currency}, the order in {order_currency}: the "
                                      "price is taken as it is, not converted."))
                    .replace(QStringLiteral("{currency}"), s.currency)
                    .replace(QStringLiteral("{order_currency}"), order_currency_));
        }
        suggestions_->appendRow(row);
    }
    // The answer arrives some time after the keystroke. If the user has moved to another field by
    // then, the rows are filled but the list stays shut.
    if (offered_.empty() || !name_edit->hasFocus()) {
        completer->popup()->hide();
        return;
    }
    // The list is as wide as its longest suggestion (within reason), not cut to the field.
    QRect under = name_edit->rect();
    QAbstractItemView* list = completer->popup();
    // Room for the longest text, a scroll bar and the frame on both sides.
    const int wanted = list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                       2 * list->frameWidth();
    // The inner max keeps the upper limit from falling below the lower one when the field is wider
    // than 720. For a field of 300, a wanted width of 200 gives 300, 500 gives 500 and 900 gives
    // 720; a field of 800 gives 800.
    under.setWidth(std::clamp(wanted, under.width(), std::max(under.width(), 720)));
    completer->complete(under);
}

void OrderItemDialog::choose_suggestion(int row) {
    if (row < 0 || row >= static_cast<int>(offered_.size())) {
        return;
    }
    // A late answer to an older keystroke does not open the list again.
    reader_->cancel_all();
    const kel::storage::ProductSuggestion chosen = offered_[static_cast<std::size_t>(row)];
    name_edit->setText(chosen.name);
    unit_edit->setText(chosen.unit);
    price_spin->setValue(chosen.price);
    tax_spin->setValue(chosen.tax_percent);
    // Quantity, delivered quantity and discount stay as they were. The next edit of the name by
    // hand resets the product in ask_catalogue.
    item.product_id = chosen.product_id;
    completer->popup()->hide();
}

int OrderItemDialog::suggestion_count() const {
    return static_cast<int>(offered_.size());
}

QString OrderItemDialog::suggestion_text(int row) const {
    // Empty before the catalogue is offered; after that, row must be one the model holds.
    return suggestions_ != nullptr ? suggestions_->item(row)->text() : QString();
}
