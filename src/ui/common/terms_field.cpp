/*
 * Builds the payment terms field that forms share, sizes it to its hint and reads it back through
 * the parser in core. Text the parser refuses leads to a message box built from the same rule text
 * that other callers can show.
 */
#include "ui/common/terms_field.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>

#include "core/payment_terms.h"
#include "i18n/translations.h"
#include "ui/common/message_box.h"

QLineEdit* make_terms_field(QWidget* parent, const QString& name, const std::optional<int>& days,
                            const QString& placeholder) {
    auto* edit = new QLineEdit(kel::terms::field_text(days), parent);
    edit->setObjectName(name);
    set_terms_placeholder(edit, placeholder);
    return edit;
}

void set_terms_placeholder(QLineEdit* field, const QString& placeholder) {
    field->setPlaceholderText(placeholder);
    // A number of days needs only a few digits: the field is as wide as its hint needs.
    const QFontMetrics metrics(field->font());
    // Four digits are the least width, so a very short hint still leaves room to type. The width
    // is fixed, so a new hint has to come through here to fit.
    field->setFixedWidth(std::max(metrics.horizontalAdvance(placeholder),
                                  metrics.horizontalAdvance(QStringLiteral("0000"))) +
                         metrics.averageCharWidth() * 3);
}

QString terms_rule_text() {
    return get_translator()
        .t(QStringLiteral("invalid_payment_terms"),
           QStringLiteral("Payment terms are a whole number of days from 0 to {max}, or empty "
                          "for none."))
        .replace(QStringLiteral("{max}"), QString::number(kel::terms::kMaxDays));
}

std::optional<std::optional<int>> terms_of(QWidget* form, QLineEdit* field) {
    const kel::terms::FieldValue value = kel::terms::parse_field(field->text());
    if (value.valid) {
        // There are two levels of optional: an empty field gives an outer value that holds
        // nothing, while refused text gives no outer value at all.
        return value.days;
    }
    const Translator& translator = get_translator();
    MessageBox::warning(
        form, translator.t(QStringLiteral("validation_error"), QStringLiteral("Validation Error")),
        terms_rule_text());
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return std::nullopt;
}
