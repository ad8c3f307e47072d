/*
 * Answers the tooltip request of one money card with that card's figure per currency. The text is
 * built from the stored breakdown at the moment of asking, so a new breakdown needs no further
 * update.
 */
#include "ui/dashboard/currency_tooltip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include "i18n/translations.h"
#include "platform/text_format.h"

CurrencyTooltip::CurrencyTooltip(QWidget* card, Field field)
    : QObject(card), card_(card), field_(field) {
    card->installEventFilter(this);
}

QString CurrencyTooltip::text() const {
    QStringList lines{
        get_translator().t(QStringLiteral("by_currency"), QStringLiteral("By currency"))};
    for (const kel::storage::CurrencyFigures& row : breakdown_) {
        if (row.*field_ != 0.0) {
            lines << kel::format_amount(row.*field_) + QLatin1Char(' ') + row.currency;
        }
    }
    // Just the heading is there: no breakdown came yet, or this figure is zero in its rows.
    if (lines.size() == 1) {
        lines << QStringLiteral("0.00");
    }
    return lines.join(QLatin1Char('\n'));
}

bool CurrencyTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), card_);
        // True ends the event here, before the card's own handling.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
