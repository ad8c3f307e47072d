#pragma once

#include <QFrame>
#include <optional>

#include "core/customer.h"

class QLabel;
class QPushButton;
class Translator;

namespace kel::storage {
class CustomerStore;
}

// The short summary under the customers list for the chosen customer: number of orders, open
// orders, open value per currency and the last order's date, with "Show orders", which asks
// for the orders tab listing only this customer's orders.
class CustomerSummaryPanel : public QFrame {
    Q_OBJECT
  public:
    explicit CustomerSummaryPanel(kel::storage::CustomerStore& customers,
                                  QWidget* parent = nullptr);

    // The figures shown, as read at the last refresh.
    const CustomerSummary& summary() const { return summary_; }

  public slots:
    // Shows the summary of `customer_id`; hides the panel for nothing.
    void show_customer(std::optional<long long> customer_id);
    void refresh();
    void refresh_ui_texts();

  signals:
    void show_orders_requested(long long customer_id, const QString& company_name);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void apply_figures();

    kel::storage::CustomerStore& customers_;
    QLabel* name_label = nullptr;
    QLabel* orders_label = nullptr;
    QLabel* open_orders_label = nullptr;
    QLabel* open_value_label = nullptr;
    QLabel* last_order_label = nullptr;
    QPushButton* show_orders_btn = nullptr;
    Translator& translator_;
    std::optional<long long> customer_id_;
    CustomerSummary summary_;
};
