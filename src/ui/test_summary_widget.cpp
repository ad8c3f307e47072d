/*
 * Shows a set of key figures computed straight from the order tables, with a second table split by
 * currency. A refresh posts a job to the BookReader, where read_figures() runs the queries into
 * plain lists without touching a widget; the finished lists are then delivered to show_figures(),
 * which fills both tables. If a query throws, nothing is delivered and the tables keep their
 * previous contents. One shared window is kept in a QPointer and reused by show_shared() as long
 * as it belongs to the same DatabaseManager.
 */
#include "ui/test_summary_widget.h"

#include <SQLiteCpp/Statement.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "database/book_reader.h"
#include "database/currency_breakdown.h"
#include "database/db_manager.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "ui/styles.h"

namespace {
Q_LOGGING_CATEGORY(lcTestSummary, "ui.test_summary_widget")

const QStringList kClosedStatuses = {QStringLiteral("DELIVERED"), QStringLiteral("CLOSED"),
                                     QStringLiteral("CANCELLED")};
// Unlike the open count, which takes every status outside kClosedStatuses, the open value adds up
// only these six. The query that uses the list has six placeholders, so both must change together.
const QStringList kOpenValueStatuses = {QStringLiteral("NEW"),         QStringLiteral("CONFIRMED"),
                                        QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"),
                                        QStringLiteral("OPEN"),        QStringLiteral("DRAFT")};

// The single result row of `sql` with `params` bound as texts.
template <typename Read>
void query_row(SQLite::Database& db, const std::string& sql, const QStringList& params,
               Read&& read) {
    // The statement lives only for this call, so `read` must turn the columns into its own values
    // before it returns.
    SQLite::Statement stmt(db, sql);
    for (qsizetype i = 0; i < params.size(); ++i) {
        // SQLite numbers its placeholders from 1, hence i + 1: params[0] goes to the first
        // question mark in the text.
        stmt.bind(static_cast<int>(i + 1), params[i].toStdString());
    }
    // An aggregate without GROUP BY gives one row even over an empty table, so the queries in
    // read_figures() do not get here just because there are no orders.
    if (!stmt.executeStep()) {
        throw std::runtime_error("no result row");
    }
    read(stmt);
}

// A null count or sum counts as 0.
QString count_text(const SQLite::Column& column) {
    // COUNT gives 0 over no rows, but SUM gives NULL, so the null case matters mainly for the
    // money figures in value_text().
    return QString::number(column.isNull() ? 0 : column.getInt64());
}
QString value_text(const SQLite::Column& column) {
    return kel::format_amount(column.isNull() ? 0.0 : column.getDouble());
}
}  // namespace

TestSummaryWidget::TestSummaryWidget(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_manager(db) {
    // Created before the refresh_data() call at the end of the constructor, which already posts to
    // it. It gets the path of the database, and the widget is its parent.
    reader_ = new BookReader(db_manager.db_path(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* title = new QLabel(QStringLiteral("Test Summary - KPI Verification"), this);
    QFont title_font;
    title_font.setPointSize(16);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setStyleSheet(QStringLiteral("color: #ffffff;"));
    layout->addWidget(title);

    summary_table = new QTableWidget(0, 3, this);
    summary_table->setObjectName(QStringLiteral("summary_table"));
    summary_table->setHorizontalHeaderLabels(
        {QStringLiteral("Metric"), QStringLiteral("Expected"), QStringLiteral("Actual")});
    summary_table->setAlternatingRowColors(true);
    summary_table->horizontalHeader()->setStretchLastSection(true);
    summary_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(summary_table);

    // The money figures above add all currencies together; this table keeps them apart.
    auto* currency_title = new QLabel(QStringLiteral("By currency"), this);
    currency_title->setStyleSheet(QStringLiteral("color: #ffffff; font-weight: bold;"));
    layout->addWidget(currency_title);
    currency_table = new QTableWidget(0, 4, this);
    currency_table->setObjectName(QStringLiteral("currency_table"));
    currency_table->setHorizontalHeaderLabels(
        {QStringLiteral("Currency"), QStringLiteral("Open Orders"), QStringLiteral("Open Value"),
         QStringLiteral("Weighted Forecast")});
    currency_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    currency_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(currency_table);

    auto* refresh_button = new QPushButton(QStringLiteral("Refresh Data"), this);
    refresh_button->setObjectName(QStringLiteral("refresh_btn"));
    refresh_button->setStyleSheet(
        QStringLiteral("QPushButton {\n"
                       "    background-color: #007acc;\n"
                       "    color: #ffffff;\n"
                       "    border: none;\n"
                       "    padding: 8px 20px;\n"
                       "    border-radius: 4px;\n"
                       "    font-weight: 600;\n"
                       "}\n"
                       "QPushButton:hover {\n"
                       "    background-color: #1177bb;\n"
                       "}"));
    connect(refresh_button, &QPushButton::clicked, this, &TestSummaryWidget::refresh_data);
    layout->addWidget(refresh_button);

    // The first load is only posted here, so the window can appear with empty tables until the
    // figures arrive.
    refresh_data();
}

void TestSummaryWidget::refresh_data() {
    // Twelve counts and sums over every order: read off the window's thread, shown when they
    // arrive.
    reader_->post([this](SQLite::Database& db, const BookReader::Ticket& ticket) {
        // Shared pointers, because the delivery callback holds the results beyond the end of this
        // job.
        auto rows = std::make_shared<std::vector<std::pair<QString, QString>>>();
        auto by_currency = std::make_shared<QList<CurrencyFigures>>();
        try {
            read_figures(db, *rows, *by_currency);
        } catch (const std::exception& e) {
            // A failure is logged only while the ticket is still current; an outdated request ends
            // silently.
            if (!ticket.stale()) {
                kel::log::error(lcTestSummary, QStringLiteral("Error refreshing test summary: ") +
                                                   QString::fromUtf8(e.what()));
            }
            return;
        }
        // Reached only when every query succeeded, so the two tables are filled from the same run
        // and not from a partial one.
        ticket.deliver([this, rows, by_currency] { show_figures(*rows, *by_currency); });
    });
}

// Runs inside the reader's job, so it must not touch widgets. Each query appends its label and
// formatted value to `rows`, and that order becomes the row order on screen. An exception from any
// query passes through to refresh_data().
void TestSummaryWidget::read_figures(SQLite::Database& db,
                                     std::vector<std::pair<QString, QString>>& rows,
                                     QList<CurrencyFigures>& by_currency) {
    const QDate today = QDate::currentDate();
    // ISO texts run year, month, day with fixed widths, so SQL can compare them as plain text in
    // date order. On the 17th of a month, month_start is the same text with the day 01.
    const QString today_text = today.toString(Qt::ISODate);
    const QString month_start = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
    auto label = [](const char* text) { return QString::fromLatin1(text); };

    query_row(db, "SELECT COUNT(*) FROM orders", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("Total Orders"), count_text(r.getColumn(0)));
    });
    // A NULL status is not counted, since NOT IN gives NULL for it and WHERE keeps only true rows.
    query_row(db, "SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?, ?)", kClosedStatuses,
              [&](SQLite::Statement& r) {
                  rows.emplace_back(label("Open Orders Count"), count_text(r.getColumn(0)));
              });
    query_row(db, "SELECT SUM(total) FROM orders WHERE status IN (?, ?, ?, ?, ?, ?)",
              kOpenValueStatuses, [&](SQLite::Statement& r) {
                  rows.emplace_back(label("Open Orders Value"), value_text(r.getColumn(0)));
              });
    query_row(
        db,
        "SELECT COUNT(*), SUM(total) FROM orders "
        "WHERE status = ? AND created_date >= ?",
        {QStringLiteral("DELIVERED"), month_start}, [&](SQLite::Statement& r) {
            rows.emplace_back(label("Delivered This Month (Count)"), count_text(r.getColumn(0)));
            rows.emplace_back(label("Delivered This Month (Value)"), value_text(r.getColumn(1)));
        });
    // An empty text is no date: such an order is not overdue.
    query_row(db,
              "SELECT COUNT(*), SUM(total) FROM orders "
              "WHERE eta_date <> '' AND eta_date < ? AND status NOT IN (?, ?, ?)",
              QStringList{today_text} + kClosedStatuses, [&](SQLite::Statement& r) {
                  // Both figures come from one result row, so count and value cover the same
                  // orders. The parameters follow the placeholders: today's date first, then the
                  // three closed statuses.
                  rows.emplace_back(label("Overdue Orders (Count)"), count_text(r.getColumn(0)));
                  rows.emplace_back(label("Overdue Orders (Value)"), value_text(r.getColumn(1)));
              });
    query_row(db, "SELECT COUNT(*), SUM(total) FROM orders WHERE status = ?",
              {QStringLiteral("CANCELLED")}, [&](SQLite::Statement& r) {
                  rows.emplace_back(label("Cancelled Orders (Count)"), count_text(r.getColumn(0)));
                  rows.emplace_back(label("Cancelled Orders (Value)"), value_text(r.getColumn(1)));
              });
    // Weights each order's total by its probability, or by a default for its status when that is
    // NULL. A total of 1000 at probability 50 adds 500; with no probability it adds 200 as NEW,
    // 600 as CONFIRMED, 800 as IN_PROGRESS, 950 as READY and 0 in another status, such as DRAFT.
    // The four statuses are bound before the closed ones because their placeholders come first in
    // the text.
    query_row(db,
              "SELECT SUM(CASE WHEN probability IS NULL THEN total * CASE status "
              "WHEN ? THEN 0.20 WHEN ? THEN 0.60 WHEN ? THEN 0.80 WHEN ? THEN 0.95 ELSE 0 END "
              "ELSE total * probability / 100.0 END) FROM orders WHERE status NOT IN (?, ?, ?)",
              QStringList{QStringLiteral("NEW"), QStringLiteral("CONFIRMED"),
                          QStringLiteral("IN_PROGRESS"), QStringLiteral("READY")} +
                  kClosedStatuses,
              [&](SQLite::Statement& r) {
                  rows.emplace_back(label("Forecast"), value_text(r.getColumn(0)));
              });
    query_row(db, "SELECT COUNT(*) FROM customers", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("Total Customers"), count_text(r.getColumn(0)));
    });
    query_row(db, "SELECT COUNT(*) FROM order_items", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("Total Order Items"), count_text(r.getColumn(0)));
    });
    // Comes last, and a failure here also discards the rows gathered above, since refresh_data()
    // then delivers neither list.
    by_currency = load_currency_breakdown(db, month_start);
}

void TestSummaryWidget::show_figures(const std::vector<std::pair<QString, QString>>& rows,
                                     const QList<CurrencyFigures>& by_currency) {
    // Resizing first gives setItem() valid rows and drops surplus ones; setItem() deletes the item
    // it replaces, so repeated refreshes do not pile up cells.
    summary_table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        summary_table->setItem(row, 0, new QTableWidgetItem(rows[row].first));
        // The Expected column is left blank on each refresh; nothing here computes a value for it.
        summary_table->setItem(row, 1, new QTableWidgetItem(QString()));
        auto* actual = new QTableWidgetItem(rows[row].second);
        actual->setForeground(QColor(QStringLiteral("#ffffff")));
        summary_table->setItem(row, 2, actual);
    }
    // Measures the widths afresh on each refresh, so the extra room added below does not grow from
    // one refresh to the next.
    summary_table->resizeColumnsToContents();
    currency_table->setRowCount(static_cast<int>(by_currency.size()));
    for (int row = 0; row < by_currency.size(); ++row) {
        const CurrencyFigures& figures = by_currency[row];
        const QStringList cells = {figures.currency, QString::number(figures.open_orders),
                                   kel::format_amount(figures.open_value),
                                   kel::format_amount(figures.forecast)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Column 0 holds the currency and keeps the default alignment; the numbers after it
            // are set to the right so that their digits line up.
            if (column > 0) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            currency_table->setItem(row, column, item);
        }
    }
    currency_table->resizeColumnsToContents();
    // The measured widths leave out the theme's cell and header padding; without this room
    // the longer labels and the "Expected" header come out cut.
    for (int column = 0; column < summary_table->columnCount(); ++column) {
        // A column measured at 100 pixels ends up 124 wide.
        summary_table->setColumnWidth(column, summary_table->columnWidth(column) + 24);
    }
}

namespace {
// A QPointer turns null by itself when the widget is destroyed, so shared() and show_shared() do
// not see a dangling pointer.
QPointer<TestSummaryWidget>& shared_window() {
    static QPointer<TestSummaryWidget> window;
    return window;
}
}  // namespace

// Null until show_shared() has created the window. A window that was merely closed is still
// returned, because closing hides it.
TestSummaryWidget* TestSummaryWidget::shared() {
    return shared_window().data();
}

TestSummaryWidget* TestSummaryWidget::show_shared(DatabaseManager& db_manager) {
    QPointer<TestSummaryWidget>& window = shared_window();
    // Compares the addresses of the managers, not their paths. Deleting the widget clears
    // `window`, so the next test creates a new one for the current manager.
    if (window && &window->db_manager != &db_manager) {
        delete window.data();  // it reads another book than the one now open
    }
    if (!window) {
        window = new TestSummaryWidget(db_manager);
        // Its title and figures are drawn in white: legible only under the dark theme.
        window->setStyleSheet(DARK_STYLE);
        window->resize(640, 560);
        // An open check window must not keep the program alive once the main window closed.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        if (QCoreApplication::instance() != nullptr) {
            // The widget is the receiver, so Qt drops this connection when the window is deleted,
            // and a replacement makes its own.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             window.data(), &QWidget::close);
        }
    } else {
        // Only a reused window needs this; a new one has already posted its first load in the
        // constructor.
        window->refresh_data();
    }
    // show() alone does not bring forward a window that is already open behind others, hence the
    // raise and the activation.
    window->show();
    window->raise();
    window->activateWindow();
    return window.data();
}

// Accepting hides the window without deleting it, as Qt::WA_DeleteOnClose is not set here. The
// next show_shared() call can therefore reuse it.
void TestSummaryWidget::closeEvent(QCloseEvent* event) {
    event->accept();
}
