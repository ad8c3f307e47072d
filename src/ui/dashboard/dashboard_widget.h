#pragma once

#include <QDate>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "storage/sqlite/currency_breakdown.h"

class BookReader;
class DatabaseManager;
struct DashboardFigures;
class EmptyStateWidget;
class MainWindow;
class PremiumStatCard;
class QLabel;
class SimpleChartWidget;
class KpiVerificationWindow;
class Translator;

// One read of the dashboard: the statement and its text parameters, bound in order.
struct DashboardQuery {
    std::string sql;
    QStringList params;
};

// The statements of one dashboard refresh for the local date `today`, in the order they run:
// open orders, open value, delivered this month, overdue, forecast, the 30 chart days (one
// statement, one column per day, oldest first), and the count of all orders.
QList<DashboardQuery> dashboard_queries(const QDate& today);

// The first tab: five key figures of the order book and the deliveries of the last 30 days, or,
// while there is no order at all, an invitation to create the first one.
class DashboardWidget : public QWidget {
    Q_OBJECT
  public:
    // `parent` is normally the main window, whose tabs the quick actions switch.
    explicit DashboardWidget(DatabaseManager& db_manager, QWidget* parent = nullptr);
    ~DashboardWidget() override;

    DatabaseManager& db_manager;
    Translator& translator;
    QPointer<QWidget> parent_window;

    QLabel* title_label = nullptr;
    PremiumStatCard* open_orders_card = nullptr;
    PremiumStatCard* open_value_card = nullptr;
    PremiumStatCard* delivered_card = nullptr;
    PremiumStatCard* overdue_card = nullptr;
    PremiumStatCard* forecast_card = nullptr;
    SimpleChartWidget* chart_widget = nullptr;
    EmptyStateWidget* empty_state = nullptr;

  public slots:
    void refresh_data();
    void refresh_ui_texts();
    void on_new_order_clicked();
    void on_customers_clicked();
    void on_reports_clicked();
    // The KPI verification window (Ctrl+Shift+K on the dashboard), refreshed on every opening.
    void open_kpi_verification();

  private:
    MainWindow* main_window() const;
    QString display_currency() const;
    QString amount_text(double value) const;
    // Shows what a refresh read.
    void show_figures(const DashboardFigures& figures);
    // The notes beside the money figures: too large to show, or made of several currencies.
    void update_money_notes();

    // The money figures last shown and their split by currency, for the notes.
    double open_value_shown_ = 0.0;
    double delivered_shown_ = 0.0;
    double forecast_shown_ = 0.0;
    QList<CurrencyFigures> by_currency_;

    // Reads the figures off the window's thread.
    BookReader* reader_ = nullptr;
    void select_tab(int index, const char* failure_text);
};
