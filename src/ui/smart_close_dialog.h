#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

// An order that is nearly delivered and has been idle for two weeks or more.
struct SmartCloseCandidate {
    long long order_id = 0;
    QString order_number;
    double fulfillment_percent = 0.0;
    QString company_name;
    QString last_activity;
    QString status;  // the order's current status, empty when it is no longer stored
};

// Lists the smart-close candidates, each ticked, and lets the user untick those
// that must stay open before closing the rest.
class SmartCloseDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SmartCloseDialog(const QList<SmartCloseCandidate>& candidates,
                              QWidget* parent = nullptr);

    // The keys of the ticked candidates, in the order of the list.
    QList<long long> selected_order_ids() const;

    QLabel* info_label = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* close_selected_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

  private:
    QList<long long> order_ids_;
};
