#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "core/health_check.h"

namespace kel::storage {

// The dashboard's money figures split by order currency. The cards add amounts of every
// currency under the display currency's code; these are the honest parts of those sums, with
// the same status rules as the cards.
struct CurrencyFigures {
    QString currency;
    long long open_orders = 0;  // an order not closed (core/order_rules.h)
    double open_value = 0.0;    // the open value card's statuses
    double delivered_this_month = 0.0;
    double forecast = 0.0;  // weighted as the forecast card weighs
};

// What one dashboard refresh reads, in the order it is read. A read that fails ends the
// refresh: `steps` says how many of the parts below were read before it.
struct DashboardCards {
    // The display currency: the stored setting, RSD when there is none (or it is null).
    QString display_currency;
    // 1: orders not closed. 2: the open value statuses' totals. 3: delivered since the first of
    // the month. 4: open orders past their expected delivery. 5: the weighted forecast.
    long long open_orders = 0;
    double open_value = 0.0;
    double delivered = 0.0;
    long long overdue = 0;
    double forecast = 0.0;
    // 6: the delivered totals of the 30 days before today, oldest first; a day without sales
    // is 0, a sum past the range of doubles the largest double.
    QList<double> series;
    // 7: the book holds no order at all.
    bool empty = false;
    // 8: the money figures by currency.
    QList<CurrencyFigures> by_currency;
    int steps = 0;
};

// The key-figure window's counts and sums over the whole book; a sum over no order is 0.
struct KeyFigures {
    long long total_orders = 0;
    long long open_orders = 0;
    double open_value = 0.0;
    long long delivered_month_count = 0;
    double delivered_month_value = 0.0;
    long long overdue_count = 0;
    double overdue_value = 0.0;
    long long cancelled_count = 0;
    double cancelled_value = 0.0;
    double forecast = 0.0;
    long long total_customers = 0;
    long long total_items = 0;
    QList<CurrencyFigures> by_currency;
};

// The figures of the order book: the dashboard's cards and chart, the key-figure window, the
// split by currency and the start-up insights. Read on a reader thread through its session;
// each rule (closed, open value, overdue, forecast) is the one of core/order_rules.h. `today`
// is the local date the figures are for. Failures reach the caller as std::exception.
class DashboardFigures {
  public:
    static constexpr int kChartDays = 30;

    virtual ~DashboardFigures() = default;

    // Fills `into` part by part (see DashboardCards); throws when a read fails, leaving the
    // parts read before it in place and counted in `into.steps`.
    virtual void read_dashboard(const QDate& today, DashboardCards& into) = 0;
    // Every key figure of the window, or an exception: the window shows all of them or none.
    virtual KeyFigures key_figures(const QDate& today) = 0;
    // One grouped read of the money figures per currency, ordered by currency code; only
    // currencies with a figure other than zero.
    virtual QList<CurrencyFigures> currency_breakdown(const QDate& today) = 0;
    // The six counts of the start-up insights, in their order (messages left alone); throws
    // when a read fails, leaving the counts read before it.
    virtual void count_insights(const QDate& today, Insights& into) = 0;
};

}  // namespace kel::storage
