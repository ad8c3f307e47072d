/*
 * Builds the dashboard page and fills it with figures read from the orders table. A refresh posts
 * a job to the reader, which runs the statements of dashboard_queries in list order, counts the
 * steps that succeeded and delivers one DashboardFigures to show_figures. That count is the
 * agreement between the two sides: a widget changes when its step was read and keeps its old value
 * otherwise. The sums last shown and the currency split stay in members, so the cards' notes can
 * be rebuilt after a language change without a new read. The quick actions work through the main
 * window's tabs.
 */
#include "ui/dashboard/dashboard_widget.h"

#include <SQLiteCpp/Statement.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book_reader.h"
#include "storage/sqlite/currency_breakdown.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sqlite_session.h"
#include "ui/common/styles.h"
#include "ui/dashboard/chart_area_widget.h"
#include "ui/dashboard/currency_tooltip.h"
#include "ui/dashboard/empty_state_widget.h"
#include "ui/dashboard/kpi_verification_window.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/dashboard/simple_chart_widget.h"
#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"

namespace {
constexpr double kMaxDouble = std::numeric_limits<double>::max();
Q_LOGGING_CATEGORY(lcDashboard, "ui.dashboard_widget")

constexpr int kChartDays = 30;

// Keys are plain ASCII, but a default text may hold characters outside Latin-1, such as the dash
// in the currencies note, so it is decoded as UTF-8.
QString tr_text(const Translator& translator, const char* key, const char* default_text) {
    return translator.t(QString::fromLatin1(key), QString::fromUtf8(default_text));
}

// Runs one statement and hands its single result row to `read`.
template <typename Read>
void run_query(SQLite::Database& db, const DashboardQuery& query, Read&& read) {
    SQLite::Statement stmt(db, query.sql);
    for (qsizetype i = 0; i < query.params.size(); ++i) {
        // SQLite counts parameters from 1, the list from 0. Values are bound as text; ISO dates
        // sort as text in date order, which the date comparisons rely on.
        stmt.bind(static_cast<int>(i + 1), query.params[i].toStdString());
    }
    // The dashboard's statements are aggregates without GROUP BY, which give one row even for an
    // empty table. The exception ends the refresh through the catch in refresh_data.
    if (!stmt.executeStep()) {
        throw std::runtime_error("no result row");
    }
    // The statement ends with this function, so the reader must copy out what it needs.
    read(stmt);
}

// One column per chart day; every day's sum sees the same rows in the same order as a query of
// that day alone, and the whole window is read in one pass over the delivered orders.
std::string chart_sql() {
    // The parameters are numbered because two are used twice: ?1 to ?30 are the days, of which ?1
    // and ?30 also bound the window, and ?31 is the status.
    std::string sql = "SELECT ";
    for (int day = 1; day <= kChartDays; ++day) {
        if (day > 1) {
            sql += ", ";
        }
        // There is no ELSE, so a day without a matching order sums to NULL, which SQLite hands out
        // as 0.0 when read as a double.
        sql += "SUM(CASE WHEN DATE(created_date) = ?" + std::to_string(day) + " THEN total END)";
    }
    // BETWEEN needs the lower bound first, so the day parameters must run from the oldest to the
    // newest.
    sql += " FROM orders WHERE status = ?" + std::to_string(kChartDays + 1) +
           " AND DATE(created_date) BETWEEN ?1 AND ?" + std::to_string(kChartDays);
    return sql;
}

// The three entries fill the three placeholders of each NOT IN list below. A change in their
// number must be made in those statements too: a placeholder left unbound is NULL, and NOT IN with
// a NULL in its list is true for no row.
const QStringList kClosedStatuses = {QStringLiteral("DELIVERED"), QStringLiteral("CLOSED"),
                                     QStringLiteral("CANCELLED")};
}  // namespace

// The order of the returned list is fixed: refresh_data picks the statements by index, and
// show_figures derives from the number of finished steps which figures it may show. A new
// statement in the middle shifts both.
QList<DashboardQuery> dashboard_queries(const QDate& today) {
    const QString today_text = today.toString(Qt::ISODate);
    const QString month_start = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
    QStringList chart_params;
    // The window ends yesterday; today is left out as an unfinished day. For 2024-05-31 the first
    // parameter is 2024-05-01 and the thirtieth 2024-05-30.
    for (int i = kChartDays; i >= 1; --i) {
        chart_params << today.addDays(-i).toString(Qt::ISODate);
    }
    // The status comes after the thirty days, as parameter 31 of chart_sql.
    chart_params << QStringLiteral("DELIVERED");
    // Plain placeholders take their values in the order they stand in the text, so the forecast
    // lists its four weighted statuses before the closed ones. An order of 1000 with probability
    // 25 adds 250 to the forecast; without a probability it adds 600 as CONFIRMED and 0 as DRAFT
    // or OPEN.
    return {
        {"SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?, ?)", kClosedStatuses},
        {"SELECT COALESCE(SUM(total), 0) FROM orders WHERE status IN (?, ?, ?, ?, ?, ?)",
         {QStringLiteral("NEW"), QStringLiteral("CONFIRMED"), QStringLiteral("IN_PROGRESS"),
          QStringLiteral("READY"), QStringLiteral("OPEN"), QStringLiteral("DRAFT")}},
        {"SELECT COALESCE(SUM(total), 0) FROM orders WHERE status = ? AND created_date >= ?",
         {QStringLiteral("DELIVERED"), month_start}},
        // An empty text is no date: such an order is not overdue.
        {"SELECT COUNT(*) FROM orders WHERE eta_date <> '' AND eta_date < ? "
         "AND status NOT IN (?, ?, ?)",
         QStringList{today_text} + kClosedStatuses},
        // A stored probability (per cent) weighs the order; without one, its status does.
        {"SELECT COALESCE(SUM(CASE WHEN probability IS NULL THEN total * CASE status "
         "WHEN ? THEN 0.20 WHEN ? THEN 0.60 WHEN ? THEN 0.80 WHEN ? THEN 0.95 ELSE 0 END "
         "ELSE total * probability / 100.0 END), 0) FROM orders WHERE status NOT IN (?, ?, ?)",
         QStringList{QStringLiteral("NEW"), QStringLiteral("CONFIRMED"),
                     QStringLiteral("IN_PROGRESS"), QStringLiteral("READY")} +
             kClosedStatuses},
        {chart_sql(), chart_params},
        {"SELECT COUNT(*) FROM orders", {}},
    };
}

DashboardWidget::DashboardWidget(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_manager(db), translator(get_translator()), parent_window(parent) {
    reader_ = new BookReader(db_manager, this);
    // The page scrolls where the window is too small for it (a laptop screen, a large font),
    // so its parts never overlap and it never makes the window larger than the screen.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dashboard_scroll"));
    // The page takes the width of the viewport; without this it would stay at its own size and not
    // follow the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("dashboard_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(24);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    title_label = new QLabel(tr_text(translator, "dashboard_overview", "Dashboard Overview"), this);
    title_label->setObjectName(QStringLiteral("title_label"));
    QFont title_font;
    title_font.setPointSize(18);
    title_font.setBold(true);
    title_label->setFont(title_font);
    title_label->setStyleSheet(QStringLiteral("color: #ffffff;"));
    header->addWidget(title_label);
    header->addStretch();
    layout->addLayout(header);

    // The zeros stand until the first refresh delivers. The cards are created with the dashboard
    // as parent, and the page's layouts move them under the page when they are added.
    open_orders_card =
        new PremiumStatCard(tr_text(translator, "open_orders", "Open Orders"), QStringLiteral("0"),
                            tr_text(translator, "active_orders", "Active orders"),
                            QStringLiteral("📋"), QStringLiteral("#007acc"), QString(), this);
    open_value_card = new PremiumStatCard(tr_text(translator, "open_value", "Open Value"),
                                          QStringLiteral("0.00"), QString(), QStringLiteral("💰"),
                                          QStringLiteral("#00a86b"), QString(), this);
    delivered_card =
        new PremiumStatCard(tr_text(translator, "delivered_this_month", "Delivered This Month"),
                            QStringLiteral("0.00"), tr_text(translator, "this_month", "This month"),
                            QStringLiteral("📦"), QStringLiteral("#ff6b35"), QString(), this);
    overdue_card =
        new PremiumStatCard(tr_text(translator, "overdue", "Overdue Orders"), QStringLiteral("0"),
                            tr_text(translator, "requires_attention", "Requires attention"),
                            QStringLiteral("\u26A0\uFE0F"), QStringLiteral("#dc3545"),
                            tr_text(translator, "overdue", "Overdue"), this);
    forecast_card = new PremiumStatCard(
        tr_text(translator, "forecast", "Forecast"), QStringLiteral("0.00"),
        tr_text(translator, "expected_revenue", "Expected revenue"), QStringLiteral("📈"),
        QStringLiteral("#ffc107"), tr_text(translator, "forecast", "Forecast"), this);
    open_orders_card->setObjectName(QStringLiteral("open_orders_card"));
    open_value_card->setObjectName(QStringLiteral("open_value_card"));
    delivered_card->setObjectName(QStringLiteral("delivered_card"));
    overdue_card->setObjectName(QStringLiteral("overdue_card"));
    forecast_card->setObjectName(QStringLiteral("forecast_card"));
    // Each tooltip becomes a child of its card, which owns it, so no pointer is kept; show_figures
    // finds them again by type. The member pointer tells which figure of a currency row the
    // tooltip lists.
    new CurrencyTooltip(open_value_card, &CurrencyFigures::open_value);
    new CurrencyTooltip(delivered_card, &CurrencyFigures::delivered_this_month);
    new CurrencyTooltip(forecast_card, &CurrencyFigures::forecast);

    chart_widget = new SimpleChartWidget(
        tr_text(translator, "sales_trend", "Sales Trend (Last 30 Days)"), {}, this);
    chart_widget->setObjectName(QStringLiteral("chart_widget"));

    auto* top_row = new QHBoxLayout();
    top_row->setSpacing(20);
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->addWidget(open_orders_card);
    top_row->addWidget(open_value_card);
    top_row->addWidget(delivered_card);
    layout->addLayout(top_row);

    auto* bottom_row = new QHBoxLayout();
    bottom_row->setSpacing(20);
    bottom_row->setContentsMargins(0, 0, 0, 0);
    // The chart takes the room the two cards leave, so all thirty days fit at the window's
    // size; its drawing area never gets narrower than thirty of the narrowest bars.
    bottom_row->addWidget(overdue_card, 1);
    bottom_row->addWidget(forecast_card, 1);
    bottom_row->addWidget(chart_widget, 2);
    layout->addLayout(bottom_row);

    // The callback holds a bare pointer to the dashboard, which is sound because the empty state
    // sits in the dashboard's own widget tree and goes with it.
    empty_state = new EmptyStateWidget(
        tr_text(translator, "no_data_yet", "No data yet"),
        QStringLiteral("+ ") + tr_text(translator, "new_order", "New Order"),
        [this]() { on_new_order_clicked(); }, &translator, this);
    empty_state->setObjectName(QStringLiteral("empty_state"));
    connect(empty_state->customers_btn, &QPushButton::clicked, this,
            &DashboardWidget::on_customers_clicked);
    connect(empty_state->reports_btn, &QPushButton::clicked, this,
            &DashboardWidget::on_reports_clicked);
    // Hidden until a refresh has counted the orders, so a book with orders does not flash the
    // invitation at the start.
    empty_state->hide();
    layout->addWidget(empty_state);
    layout->addStretch();
    // The page gets its layout before it is handed over, as the scroll area needs the layout to
    // size and show it.
    scroll->setWidget(page);

    // The default context of a shortcut is the active window, so the focus need not be inside the
    // dashboard.
    auto* summary_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")), this);
    connect(summary_shortcut, &QShortcut::activated, this, &DashboardWidget::open_kpi_verification);
}

DashboardWidget::~DashboardWidget() = default;

QString DashboardWidget::display_currency() const {
    // A stored null is no currency code either; both fall back like a missing row.
    return db_manager.get_setting(QStringLiteral("currency"), QStringLiteral("RSD"))
        .value_or(QStringLiteral("RSD"));
}

QString DashboardWidget::amount_text(double value) const {
    // A sum past what a double holds to the cent (hostile or broken stored totals) shows the
    // overflow mark, and its card says why.
    if (!kel::amount_fits(value)) {
        return QString::fromUtf16(kel::kOverflowMark);
    }
    // With the code RSD, 1234 reads "1,234.00 RSD". The code is merely appended; no amount is
    // converted to it here.
    return kel::format_amount(value) + QLatin1Char(' ') + display_currency();
}

// Works from the stored sums and split, not from arguments, so both a refresh and a language
// change can call it.
void DashboardWidget::update_money_notes() {
    // Ties a card to its shown sum and to the matching figure of a currency row, so one loop
    // serves the three money cards and the pairs cannot drift apart.
    struct MoneyCard {
        PremiumStatCard* card;
        double DashboardWidget::*total;
        double CurrencyFigures::*part;
    };
    for (const MoneyCard& money : {MoneyCard{open_value_card, &DashboardWidget::open_value_shown_,
                                             &CurrencyFigures::open_value},
                                   MoneyCard{delivered_card, &DashboardWidget::delivered_shown_,
                                             &CurrencyFigures::delivered_this_month},
                                   MoneyCard{forecast_card, &DashboardWidget::forecast_shown_,
                                             &CurrencyFigures::forecast}}) {
        // The overflow note wins over the currency note: it explains the mark that amount_text put
        // in place of the number.
        if (!kel::amount_fits(this->*money.total)) {
            money.card->set_note(
                tr_text(translator, "amount_too_large", "The amount is too large to show"));
            continue;
        }
        // The figure adds every currency under one code: say so where more than one is in it;
        // the card's tooltip lists them.
        const auto currencies =
            std::count_if(by_currency_.cbegin(), by_currency_.cend(),
                          [&money](const CurrencyFigures& row) { return row.*money.part != 0.0; });
        // With EUR 100, USD 50 and RSD 0 the count is 2 and the note speaks of two currencies.
        // With one currency or none an empty text replaces an earlier note.
        money.card->set_note(
            currencies > 1
                ? tr_text(translator, "card_currencies_note", "{count} currencies — see details")
                      .replace(QStringLiteral("{count}"), QString::number(currencies))
                : QString());
    }
}

// What one dashboard refresh read, handed from the reader's thread to the window.
struct DashboardFigures {
    // The start values are not results: show_figures looks at a field just when the step count
    // says that it was read.
    long long open_orders = 0;
    double open_value = 0.0;
    double delivered = 0.0;
    long long overdue = 0;
    double forecast = 0.0;
    QList<double> series;
    bool empty = false;
    QList<CurrencyFigures> by_currency;
    // How many of the steps above were read, in their order.
    int steps = 0;
};

void DashboardWidget::refresh_data() {
    // The date is taken once and handed to the job, so the month, the overdue test and the chart
    // agree on one day even if midnight passes before the job runs.
    const QDate today = QDate::currentDate();
    // Read off the window's thread; the figures are shown when they arrive. A step that fails
    // ends the refresh: the figures read before it are shown, the later ones keep their values.
    reader_->post([this, today](kel::storage::ReadSession& session,
                                const BookReader::Ticket& ticket) {
        SQLite::Database& db = kel::storage::sqlite::sqlite_session(session).db();
        // Shared, because the closure given to the ticket holds the figures too and must not
        // depend on this job's stack.
        auto figures = std::make_shared<DashboardFigures>();
        const auto step = [&](const DashboardQuery& query, auto&& read) {
            run_query(db, query, read);
            // Counted after the statement and its reader have returned. If the fourth statement
            // throws, the count stays 3, and the overdue card and what follows it keep their
            // values.
            ++figures->steps;
        };
        try {
            const QList<DashboardQuery> queries = dashboard_queries(today);
            step(queries[0], [&](SQLite::Statement& row) {
                figures->open_orders = row.getColumn(0).getInt64();
            });
            step(queries[1], [&](SQLite::Statement& row) {
                figures->open_value = row.getColumn(0).getDouble();
            });
            step(queries[2], [&](SQLite::Statement& row) {
                figures->delivered = row.getColumn(0).getDouble();
            });
            step(queries[3],
                 [&](SQLite::Statement& row) { figures->overdue = row.getColumn(0).getInt64(); });
            step(queries[4],
                 [&](SQLite::Statement& row) { figures->forecast = row.getColumn(0).getDouble(); });
            step(queries[5], [&](SQLite::Statement& row) {
                figures->series.reserve(kChartDays);
                // Column 0 is the oldest day, as in the parameters, so the series runs from left
                // to right in time.
                for (int day = 0; day < kChartDays; ++day) {
                    // A day without sales is 0.0; a sum past the range of doubles (an infinity)
                    // counts as the largest value.
                    const double sum = row.getColumn(day).getDouble();
                    // NaN has to be caught first: its comparisons are false, so clamp would pass
                    // it through unchanged.
                    figures->series.append(
                        std::isnan(sum) ? 0.0 : std::clamp(sum, -kMaxDouble, kMaxDouble));
                }
            });
            step(queries[6], [&](SQLite::Statement& row) {
                // Counts orders of whatever status, so a book holding nothing but closed orders
                // still shows the figures.
                figures->empty = row.getColumn(0).getInt64() == 0;
            });
            // The month starts on the same day as in the delivered sum, so the split covers the
            // same period as the card. This read is no DashboardQuery and does not go through
            // step, hence the count by hand.
            figures->by_currency = load_currency_breakdown(
                db, QDate(today.year(), today.month(), 1).toString(Qt::ISODate));
            ++figures->steps;
        } catch (const std::exception& e) {
            // A failure in a stale read ends here without a log entry or a delivery.
            if (ticket.stale()) {
                return;
            }
            kel::log::error(lcDashboard, QStringLiteral("Error refreshing dashboard: ") +
                                             QString::fromUtf8(e.what()));
        }
        // Also reached after a logged failure, so the figures read before it are still delivered.
        ticket.deliver([this, figures] { show_figures(*figures); });
    });
}

// A test for more than n steps means that the statement with index n was read. With 5 steps the
// five cards are renewed, while the chart, index 5, and the rest stay as they were.
void DashboardWidget::show_figures(const DashboardFigures& figures) {
    const int steps = figures.steps;
    if (steps > 0) {
        open_orders_card->set_value(QString::number(figures.open_orders));
    }
    if (steps > 1) {
        // The bare number is kept beside the text, since update_money_notes has to test whether it
        // fits.
        open_value_shown_ = figures.open_value;
        open_value_card->set_value(amount_text(figures.open_value));
    }
    if (steps > 2) {
        delivered_shown_ = figures.delivered;
        delivered_card->set_value(amount_text(figures.delivered));
    }
    if (steps > 3) {
        overdue_card->set_value(QString::number(figures.overdue));
    }
    if (steps > 4) {
        forecast_shown_ = figures.forecast;
        forecast_card->set_value(amount_text(figures.forecast));
    }
    if (steps > 5) {
        chart_widget->set_data(figures.series);
    }
    if (steps > 6) {
        // The casts give the list one element type, as the cards and the chart are different
        // classes.
        for (QWidget* figure :
             {static_cast<QWidget*>(open_orders_card), static_cast<QWidget*>(open_value_card),
              static_cast<QWidget*>(delivered_card), static_cast<QWidget*>(overdue_card),
              static_cast<QWidget*>(forecast_card), static_cast<QWidget*>(chart_widget)}) {
            figure->setVisible(!figures.empty);
        }
        // Switched in the same step as the figures and with the opposite value, so the page shows
        // either the figures or the invitation.
        empty_state->setVisible(figures.empty);
    }
    if (steps > 7) {
        // The search goes through the whole widget tree, which it must, as the tooltips hang below
        // their cards. They receive the same rows, and each picks its own figure.
        for (CurrencyTooltip* tip : findChildren<CurrencyTooltip*>()) {
            tip->set_breakdown(figures.by_currency);
        }
        by_currency_ = figures.by_currency;
    }
    // Comes last because it reads the sums and the split stored above. After a partial refresh it
    // works with the older values of the steps that were not reached.
    update_money_notes();
}

// Sets the fixed texts again after a language change; the numbers on the cards stay, and nothing
// is read from the book.
void DashboardWidget::refresh_ui_texts() {
    title_label->setText(tr_text(translator, "dashboard_overview", "Dashboard Overview"));
    open_orders_card->set_title(tr_text(translator, "open_orders", "Open Orders"));
    open_orders_card->set_subtitle(tr_text(translator, "active_orders", "Active orders"));
    open_value_card->set_title(tr_text(translator, "open_value", "Open Value"));
    delivered_card->set_title(tr_text(translator, "delivered_this_month", "Delivered This Month"));
    delivered_card->set_subtitle(tr_text(translator, "this_month", "This month"));
    overdue_card->set_title(tr_text(translator, "overdue", "Overdue"));
    overdue_card->set_subtitle(tr_text(translator, "requires_attention", "Requires attention"));
    overdue_card->set_badge(tr_text(translator, "overdue", "Overdue"));
    forecast_card->set_title(tr_text(translator, "forecast", "Forecast"));
    forecast_card->set_subtitle(tr_text(translator, "expected_revenue", "Expected revenue"));
    forecast_card->set_badge(tr_text(translator, "forecast", "Forecast"));
    chart_widget->title_label->setText(
        tr_text(translator, "sales_trend", "Sales Trend (Last 30 Days)"));
    // The chart area paints its no-data text itself, so it needs the catalogue first and then a
    // repaint; otherwise the old language would stay on screen.
    chart_widget->chart_area->translator = &translator;
    chart_widget->chart_area->update();
    // The empty state follows the language as well.
    empty_state->set_message(tr_text(translator, "no_data_yet", "No data yet"));
    // The message and the button text were handed in by the dashboard, so it renews them here; the
    // empty state looks up its remaining texts itself.
    empty_state->set_action_text(QStringLiteral("+ ") +
                                 tr_text(translator, "new_order", "New Order"));
    empty_state->refresh_ui_texts();
    // The notes are translated texts as well and are rebuilt from the stored sums.
    update_money_notes();
}

// Uses the parent given at construction, as parentWidget() changes when a widget is put into a tab
// widget. The result is null if that parent is gone or is no MainWindow, and the quick actions
// then do nothing.
MainWindow* DashboardWidget::main_window() const {
    return qobject_cast<MainWindow*>(parent_window.data());
}

void DashboardWidget::on_new_order_clicked() {
    MainWindow* window = main_window();
    if (!window) {
        return;
    }
    try {
        if (!window->tabs) {
            throw std::runtime_error("the main window has no tabs");
        }
        // The tab is switched before the orders widget is checked, so on a failure there the user
        // is already on that tab and the log tells why no order was started.
        window->tabs->setCurrentIndex(1);
        auto* orders = qobject_cast<OrdersWidget*>(window->orders);
        if (!orders) {
            throw std::runtime_error("the orders tab is not available");
        }
        orders->add_order();
    } catch (const std::exception& e) {
        // Exceptions must not pass through Qt's signal delivery, so they end in the log here.
        kel::log::error(lcDashboard,
                        QStringLiteral("Error opening new order: ") + QString::fromUtf8(e.what()));
    }
}

// The shared path of the customers and reports actions. The text is put before the reason in the
// log, so it ends with a colon and a space.
void DashboardWidget::select_tab(int index, const char* failure_text) {
    MainWindow* window = main_window();
    if (!window) {
        return;
    }
    try {
        if (!window->tabs) {
            throw std::runtime_error("the main window has no tabs");
        }
        window->tabs->setCurrentIndex(index);
    } catch (const std::exception& e) {
        kel::log::error(lcDashboard,
                        QString::fromLatin1(failure_text) + QString::fromUtf8(e.what()));
    }
}

void DashboardWidget::on_customers_clicked() {
    // The index is the tab's position in the main window; moving tabs there means changing the
    // numbers in these slots and in on_new_order_clicked.
    select_tab(2, "Error opening customers: ");
}

void DashboardWidget::on_reports_clicked() {
    select_tab(3, "Error opening reports: ");
}

void DashboardWidget::open_kpi_verification() {
    KpiVerificationWindow::show_shared(db_manager);
}
