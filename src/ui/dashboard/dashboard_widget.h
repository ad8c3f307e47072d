#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "storage/dashboard_figures.h"

class BookReader;
class EmptyStateWidget;
class PremiumStatCard;
class QLabel;
class SimpleChartWidget;
class Translator;
namespace kel::storage {
class Book;
}

// The first tab: five key figures of the order book and the deliveries of the last 30 days, or,
// while there is no order at all, an invitation to create the first one.
class DashboardWidget : public QWidget {
    Q_OBJECT
  public:
    // The tabs the dashboard's quick actions lead to.
    enum class Tab { Orders, Customers, Reports };
    Q_ENUM(Tab)

    explicit DashboardWidget(kel::storage::Book& book, QWidget* parent = nullptr);
    ~DashboardWidget() override;

  signals:
    // A quick action asks the window to show another tab.
    void open_tab_requested(DashboardWidget::Tab tab);
    // "New Order" asks the window to open the orders tab on a new order.
    void new_order_requested();

  public slots:
    void refresh_data();
    void refresh_ui_texts();
    void on_new_order_clicked();
    void on_customers_clicked();
    void on_reports_clicked();
    // The KPI verification window (Ctrl+Shift+K on the dashboard), refreshed on every opening.
    void open_kpi_verification();

  private:
    QString amount_text(double value) const;
    // Shows what a refresh read.
    void show_figures(const kel::storage::DashboardCards& figures);
    // The notes beside the money figures: too large to show, or made of several currencies.
    void update_money_notes();

    kel::storage::Book& book_;
    Translator& translator;

    // Found by tests under their objectNames: "title_label", "open_orders_card",
    // "open_value_card", "delivered_card", "overdue_card", "forecast_card", "chart_widget",
    // "empty_state".
    QLabel* title_label = nullptr;
    PremiumStatCard* open_orders_card = nullptr;
    PremiumStatCard* open_value_card = nullptr;
    PremiumStatCard* delivered_card = nullptr;
    PremiumStatCard* overdue_card = nullptr;
    PremiumStatCard* forecast_card = nullptr;
    SimpleChartWidget* chart_widget = nullptr;
    EmptyStateWidget* empty_state = nullptr;

    // The display currency and the money figures last shown, and their split by currency,
    // for the notes.
    QString currency_shown_ = QStringLiteral("RSD");
    double open_value_shown_ = 0.0;
    double delivered_shown_ = 0.0;
    double forecast_shown_ = 0.0;
    QList<kel::storage::CurrencyFigures> by_currency_;

    // Reads the figures off the window's thread.
    BookReader* reader_ = nullptr;
};
