/*
 * Builds the form for one product and moves values between a Product record and the input fields.
 * The record stays a member for the form's whole life: init_ui fills the fields from it,
 * get_product writes the fields back over it, and show_product swaps in another version. Parts the
 * form has no field for, such as the id and the archived mark, therefore pass through an edit
 * unchanged.
 */
#include "ui/products/product_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/order.h"
#include "i18n/translations.h"
#include "ui/common/dialog_helpers.h"

ProductDialog::ProductDialog(std::optional<Product> record, QWidget* parent)
    : RecordDialog(parent), translator(get_translator()), product(record.value_or(Product{})) {
    init_ui();
    // Has to follow init_ui, which creates and fills the fields; show_product repeats the call
    // once it has refilled them.
    remember_fields();
}

void ProductDialog::init_ui() {
    // An id of 0 stands for a product that is not stored yet.
    setWindowTitle(
        product.product_id
            ? translator.t(QStringLiteral("edit_product"), QStringLiteral("Edit Product"))
            : translator.t(QStringLiteral("new_product"), QStringLiteral("New Product")));
    setMinimumWidth(460);

    auto* form = new QFormLayout(this);
    code_edit = make_line_field(this, QStringLiteral("code_edit"), product.code);
    name_edit = make_line_field(this, QStringLiteral("name_edit"), product.name);
    unit_edit = make_line_field(this, QStringLiteral("unit_edit"), product.unit);
    price_spin = make_spin(this, QStringLiteral("price_spin"), 0.0, 999999999.0, product.price);
    // The business's currencies, and one stored that the list does not name stays choosable.
    currency_combo = new QComboBox(this);
    currency_combo->setObjectName(QStringLiteral("currency_combo"));
    currency_combo->addItems(CURRENCIES);
    if (!product.currency.isEmpty() && !CURRENCIES.contains(product.currency)) {
        currency_combo->addItem(product.currency);
    }
    // The combo box is not editable, so setCurrentText only picks an entry that exists and
    // otherwise leaves the selection alone. The stored currency has to be in the list before this
    // call.
    currency_combo->setCurrentText(product.currency);
    tax_spin = make_spin(this, QStringLiteral("tax_spin"), 0.0, 100.0, product.tax_percent);
    notes_edit = make_text_area(this, QStringLiteral("notes_edit"), product.notes, 100);

    form->addRow(field_label(translator, QStringLiteral("product_code"), QStringLiteral("Code")),
                 code_edit);
    form->addRow(field_label(translator, QStringLiteral("product_name"), QStringLiteral("Name")),
                 name_edit);
    form->addRow(field_label(translator, QStringLiteral("unit")), unit_edit);
    form->addRow(field_label(translator, QStringLiteral("price")), price_spin);
    form->addRow(field_label(translator, QStringLiteral("currency")), currency_combo);
    form->addRow(field_label(translator, QStringLiteral("tax")), tax_spin);
    form->addRow(field_label(translator, QStringLiteral("notes")), notes_edit);

    add_save_cancel_row(this, translator, form, save_btn, cancel_btn);
}

// Updates the held record as well as returning a copy, so the id and row version it was loaded
// with travel along to the save.
Product ProductDialog::get_product() {
    product.code = code_edit->text().trimmed();
    product.name = name_edit->text().trimmed();
    product.unit = unit_edit->text().trimmed();
    product.price = price_spin->value();
    product.currency = currency_combo->currentText().trimmed();
    product.tax_percent = tax_spin->value();
    product.notes = notes_edit->toPlainText().trimmed();
    return product;
}

void ProductDialog::show_product(const Product& stored) {
    // The whole record is replaced, row version included, so the next get_product puts the typed
    // values on top of this version.
    product = stored;
    code_edit->setText(product.code);
    name_edit->setText(product.name);
    unit_edit->setText(product.unit);
    price_spin->setValue(product.price);
    if (currency_combo->findText(product.currency) < 0) {
        currency_combo->addItem(product.currency);
    }
    currency_combo->setCurrentText(product.currency);
    tax_spin->setValue(product.tax_percent);
    notes_edit->setPlainText(product.notes);
    remember_fields();
}
