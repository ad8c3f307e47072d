#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <utility>

#include "storage/dashboard_figures.h"

class QWidget;

// The tooltip of a dashboard money card: the card's sum split by currency, since the card adds
// every currency under one code. The split is read with the cards' figures, off the window's
// thread, and handed over with `set_breakdown`.
class CurrencyTooltip : public QObject {
    Q_OBJECT
  public:
    using Field = double kel::storage::CurrencyFigures::*;

    // Watches `card` (and becomes its child) and explains its figure `field`.
    CurrencyTooltip(QWidget* card, Field field);
    void set_breakdown(QList<kel::storage::CurrencyFigures> breakdown) {
        breakdown_ = std::move(breakdown);
    }

    // The tooltip as it reads now: "By currency", then one "1,234.00 EUR" line per currency.
    QString text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QList<kel::storage::CurrencyFigures> breakdown_;
    QWidget* card_;
    Field field_;
};
