#pragma once

#include <QObject>
#include <QString>

#include "database/currency_breakdown.h"

class DatabaseManager;
class QWidget;

// The tooltip of a dashboard money card: the card's sum split by currency, since the card adds
// every currency under one code. It is read when the pointer rests on the card, so refreshing
// the cards costs nothing more.
class CurrencyTooltip : public QObject {
    Q_OBJECT
  public:
    using Field = double CurrencyFigures::*;

    // Watches `card` (and becomes its child) and explains its figure `field`.
    CurrencyTooltip(DatabaseManager& db_manager, QWidget* card, Field field);

    // The tooltip as it reads now: "By currency", then one "1,234.00 EUR" line per currency.
    QString text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DatabaseManager& db_manager_;
    QWidget* card_;
    Field field_;
};
