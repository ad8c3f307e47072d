/*
 * Answers a card's tooltip event with text built at that moment from the database. The object
 * filters the card's events, loads the breakdown from the first day of the current month and picks
 * one figure of each row through a member pointer, so one class serves cards with different
 * figures.
 */
#include "ui/currency_tooltip.h"

#include <QDate>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include "database/db_manager.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"

namespace {
Q_LOGGING_CATEGORY(lcCurrencyTooltip, "ui.currency_tooltip")
}

CurrencyTooltip::CurrencyTooltip(DatabaseManager& db_manager, QWidget* card, Field field)
    : QObject(card), db_manager_(db_manager), card_(card), field_(field) {
    card->installEventFilter(this);
}

QString CurrencyTooltip::text() const {
    QStringList lines{
        get_translator().t(QStringLiteral("by_currency"), QStringLiteral("By currency"))};
    try {
        const QDate today = QDate::currentDate();
        for (const CurrencyFigures& row :
             load_currency_breakdown(db_manager_.connect(),
                                     QDate(today.year(), today.month(), 1).toString(Qt::ISODate))) {
            // Currencies whose figure is zero are left out, as a row may be there for another
            // figure's sake.
            if (row.*field_ != 0.0) {
                lines << kel::format_amount(row.*field_) + QLatin1Char(' ') + row.currency;
            }
        }
    } catch (const std::exception& e) {
        kel::log::error(lcCurrencyTooltip, QStringLiteral("Error reading amounts by currency: ") +
                                               QString::fromUtf8(e.what()));
    }
    // Only the heading is there, so a zero line stands in for the amounts.
    if (lines.size() == 1) {
        lines << QStringLiteral("0.00");
    }
    return lines.join(QLatin1Char('\n'));
}

bool CurrencyTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), card_);
        // Returning true ends the event here, so the card's own tooltip handling does not run.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
