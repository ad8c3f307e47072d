#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "storage/order_reads.h"

using kel::storage::SmartCloseCandidate;

class QLabel;
class QPushButton;
class QTableWidget;

// Lists the smart-close candidates. Those the workflow lets close are ticked, and the user
// unticks those that must stay open; those it would refuse are listed with the reason, unticked
// and not tickable, so that nothing is offered that cannot be closed.
class SmartCloseDialog : public QDialog {
    Q_OBJECT
  public:
    enum Column { TICK, NUMBER, CUSTOMER, FULFILLMENT, LAST_ACTIVITY, STATUS, REFUSAL, COLUMNS };

    explicit SmartCloseDialog(const QList<SmartCloseCandidate>& candidates,
                              QWidget* parent = nullptr);

    // The ticked candidates, in the order of the list; only ones that can be closed.
    QList<SmartCloseCandidate> selected() const;
    QList<long long> selected_order_ids() const;

    QLabel* info_label = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* close_selected_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    void update_close_button();

    QList<SmartCloseCandidate> candidates_;
};
