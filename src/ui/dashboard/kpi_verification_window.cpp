/*
 * Runs a fixed set of counts and sums directly on the order tables and lists them in one table,
 * with a second table split by currency. refresh_data posts the queries to the reader,
 * read_figures fills plain containers there, and show_figures turns them into table items once the
 * result is delivered. Rows travel as catalogue keys with ready-made value texts, and each key
 * stays in its item so that refresh_ui_texts can translate the labels again without a query.
 * show_shared keeps one window and replaces it when a different database manager is passed.
 */
#include "ui/dashboard/kpi_verification_window.h"

#include <SQLiteCpp/Statement.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book_reader.h"
#include "storage/sqlite/currency_breakdown.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sqlite_session.h"
#include "ui/common/styles.h"

namespace {
Q_LOGGING_CATEGORY(lcTestSummary, "ui.test_summary_widget")

const QStringList kClosedStatuses = {QStringLiteral("DELIVERED"), QStringLiteral("CLOSED"),
                                     QStringLiteral("CANCELLED")};
// Statuses whose totals make up the open value. This list says what to include, while the open
// count leaves out kClosedStatuses, so an order with a status in neither list adds to the count
// but not to the value.
const QStringList kOpenValueStatuses = {QStringLiteral("NEW"),         QStringLiteral("CONFIRMED"),
                                        QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"),
                                        QStringLiteral("OPEN"),        QStringLiteral("DRAFT")};

// The single result row of `sql` with `params` bound as texts.
template <typename Read>
void query_row(SQLite::Database& db, const std::string& sql, const QStringList& params,
               Read&& read) {
    SQLite::Statement stmt(db, sql);
    // SQLite numbers its parameters from 1, so params[0] goes to the first question mark. The list
    // must follow the order of the marks in the text.
    for (qsizetype i = 0; i < params.size(); ++i) {
        stmt.bind(static_cast<int>(i + 1), params[i].toStdString());
    }
    // An aggregate without GROUP BY yields one row even for an empty table, so a missing row is
    // treated as a failure and ends the whole refresh.
    if (!stmt.executeStep()) {
        throw std::runtime_error("no result row");
    }
    read(stmt);
}

QString amount_cell(double value);

// A null count or sum counts as 0.
QString count_text(const SQLite::Column& column) {
    return QString::number(column.isNull() ? 0 : column.getInt64());
}
QString value_text(const SQLite::Column& column) {
    // SQL gives null, not 0, for a SUM over no rows, so a month without deliveries takes this
    // path.
    return amount_cell(column.isNull() ? 0.0 : column.getDouble());
}

QString text(const char* key, const char* default_text) {
    return get_translator().t(QString::fromLatin1(key), QString::fromUtf8(default_text));
}

// The catalogue key of each row label, with its English text.
struct RowLabel {
    const char* key;
    const char* english;
};
// The keys must match those that read_figures emits; a key absent here reaches the screen
// untranslated. The order here has no effect on the table, whose rows follow the order of the
// queries.
const RowLabel kRowLabels[] = {
    {"kpi_total_orders", "Total Orders"},
    {"kpi_open_orders_count", "Open Orders Count"},
    {"kpi_open_orders_value", "Open Orders Value"},
    {"kpi_delivered_month_count", "Delivered This Month (Count)"},
    {"kpi_delivered_month_value", "Delivered This Month (Value)"},
    {"kpi_overdue_count", "Overdue Orders (Count)"},
    {"kpi_overdue_value", "Overdue Orders (Value)"},
    {"kpi_cancelled_count", "Cancelled Orders (Count)"},
    {"kpi_cancelled_value", "Cancelled Orders (Value)"},
    {"forecast", "Forecast"},
    {"kpi_total_customers", "Total Customers"},
    {"kpi_total_items", "Total Order Items"},
};

QString row_label(const QString& key) {
    for (const RowLabel& label : kRowLabels) {
        if (key == QLatin1String(label.key)) {
            return text(label.key, label.english);
        }
    }
    return key;
}

// A money cell: the overflow mark, with the reason in its tooltip, for a sum too large to show.
QTableWidgetItem* amount_item(const QString& shown) {
    auto* item = new QTableWidgetItem(shown);
    // By now only the text is left of the number, so an overflow is recognised by comparing with
    // the mark. Counts and currency names pass through here as well and simply get no tooltip.
    if (shown == QString::fromUtf16(kel::kOverflowMark)) {
        item->setToolTip(text("amount_too_large", "The amount is too large to show"));
    }
    return item;
}

// Works on the number while it is still a double: the range is checked before formatting, and a
// sum outside it becomes the mark that amount_item looks for.
QString amount_cell(double value) {
    return kel::amount_fits(value) ? kel::format_amount(value)
                                   : QString::fromUtf16(kel::kOverflowMark);
}
}  // namespace

// The order matters: refresh_ui_texts writes to the labels, tables and button, so they must exist
// before it, and refresh_data comes last to request the first figures. Until these arrive, the
// tables show only their headers.
KpiVerificationWindow::KpiVerificationWindow(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_manager(db) {
    reader_ = new BookReader(db_manager, this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);

    title_label = new QLabel(this);
    auto* title = title_label;
    QFont title_font;
    title_font.setPointSize(16);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setStyleSheet(QStringLiteral("color: #ffffff;"));
    layout->addWidget(title);

    summary_table = new QTableWidget(0, 3, this);
    summary_table->setObjectName(QStringLiteral("summary_table"));
    summary_table->setAlternatingRowColors(true);
    summary_table->horizontalHeader()->setStretchLastSection(true);
    summary_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    summary_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(summary_table);

    // The money figures above add all currencies together; this table keeps them apart.
    currency_title_label = new QLabel(this);
    auto* currency_title = currency_title_label;
    currency_title->setStyleSheet(QStringLiteral("color: #ffffff; font-weight: bold;"));
    layout->addWidget(currency_title);
    currency_table = new QTableWidget(0, 4, this);
    currency_table->setObjectName(QStringLiteral("currency_table"));
    currency_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    currency_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(currency_table);

    refresh_button = new QPushButton(this);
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
                       "}\n"
                       "QPushButton:focus {\n"
                       "    border: 2px solid #9cdcfe;\n"
                       "    padding: 6px 18px;\n"
                       "}"));
    connect(refresh_button, &QPushButton::clicked, this, &KpiVerificationWindow::refresh_data);
    layout->addWidget(refresh_button);

    auto* close_shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close_shortcut, &QShortcut::activated, this, &QWidget::close);

    refresh_ui_texts();
    refresh_data();
}

void KpiVerificationWindow::refresh_ui_texts() {
    setWindowTitle(text("kpi_window_title", "Test Summary - KPI Verification"));
    title_label->setText(windowTitle());
    summary_table->setHorizontalHeaderLabels({text("kpi_metric", "Metric"),
                                              text("kpi_expected", "Expected"),
                                              text("kpi_actual", "Actual")});
    currency_title_label->setText(text("by_currency", "By currency"));
    currency_table->setHorizontalHeaderLabels(
        {text("currency", "Currency"), text("open_orders", "Open Orders"),
         text("open_value", "Open Value"), text("kpi_weighted_forecast", "Weighted Forecast")});
    refresh_button->setText(text("kpi_refresh", "Refresh Data"));
    // On the call from the constructor the table has no rows yet and the loop does nothing. Later
    // it translates each label from the key stored by show_figures, since the shown text cannot be
    // looked up.
    for (int row = 0; row < summary_table->rowCount(); ++row) {
        if (QTableWidgetItem* item = summary_table->item(row, 0)) {
            item->setText(row_label(item->data(Qt::UserRole).toString()));
        }
    }
}

void KpiVerificationWindow::refresh_data() {
    // Twelve counts and sums over every order: read off the window's thread, shown when they
    // arrive.
    reader_->post([this](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
        SQLite::Database& db = kel::storage::sqlite::sqlite_session(session).db();
        // Shared ownership lets the closure given to deliver outlive this function: it holds the
        // two containers until show_figures has read them.
        auto rows = std::make_shared<std::vector<std::pair<QString, QString>>>();
        auto by_currency = std::make_shared<QList<CurrencyFigures>>();
        try {
            read_figures(db, *rows, *by_currency);
        } catch (const std::exception& e) {
            if (!ticket.stale()) {
                kel::log::error(lcTestSummary, QStringLiteral("Error refreshing test summary: ") +
                                                   QString::fromUtf8(e.what()));
            }
            // Nothing is delivered after a failure, so the tables keep the figures of the previous
            // refresh rather than a mixture.
            return;
        }
        ticket.deliver([this, rows, by_currency] { show_figures(*rows, *by_currency); });
    });
}

// Fills the rows in the order in which they are displayed, with counts and amounts already
// formatted. It runs in the posted work, so it must not touch a widget. An exception from a query
// leaves `rows` partly filled, and refresh_data then discards it.
void KpiVerificationWindow::read_figures(SQLite::Database& db,
                                         std::vector<std::pair<QString, QString>>& rows,
                                         QList<CurrencyFigures>& by_currency) {
    const QDate today = QDate::currentDate();
    // ISO texts sort in date order, which lets the queries compare them with < and >=, given
    // columns in the same form. With the strict < an order due today is not yet overdue.
    const QString today_text = today.toString(Qt::ISODate);
    const QString month_start = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
    // The rows carry catalogue keys; the window puts them into words on its own thread.
    auto label = [](const char* key) { return QString::fromLatin1(key); };

    query_row(db, "SELECT COUNT(*) FROM orders", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("kpi_total_orders"), count_text(r.getColumn(0)));
    });
    // In SQL a null status makes NOT IN null rather than true, so an order without a status is not
    // counted as open.
    query_row(db, "SELECT COUNT(*) FROM orders WHERE status NOT IN (?, ?, ?)", kClosedStatuses,
              [&](SQLite::Statement& r) {
                  rows.emplace_back(label("kpi_open_orders_count"), count_text(r.getColumn(0)));
              });
    query_row(db, "SELECT SUM(total) FROM orders WHERE status IN (?, ?, ?, ?, ?, ?)",
              kOpenValueStatuses, [&](SQLite::Statement& r) {
                  rows.emplace_back(label("kpi_open_orders_value"), value_text(r.getColumn(0)));
              });
    query_row(db,
              "SELECT COUNT(*), SUM(total) FROM orders "
              "WHERE status = ? AND created_date >= ?",
              {QStringLiteral("DELIVERED"), month_start}, [&](SQLite::Statement& r) {
                  rows.emplace_back(label("kpi_delivered_month_count"), count_text(r.getColumn(0)));
                  rows.emplace_back(label("kpi_delivered_month_value"), value_text(r.getColumn(1)));
              });
    // An empty text is no date: such an order is not overdue.
    query_row(db,
              "SELECT COUNT(*), SUM(total) FROM orders "
              "WHERE eta_date <> '' AND eta_date < ? AND status NOT IN (?, ?, ?)",
              QStringList{today_text} + kClosedStatuses, [&](SQLite::Statement& r) {
                  // A null eta_date fails both comparisons as well, so orders without a date are
                  // left out.
                  rows.emplace_back(label("kpi_overdue_count"), count_text(r.getColumn(0)));
                  rows.emplace_back(label("kpi_overdue_value"), value_text(r.getColumn(1)));
              });
    query_row(db, "SELECT COUNT(*), SUM(total) FROM orders WHERE status = ?",
              {QStringLiteral("CANCELLED")}, [&](SQLite::Statement& r) {
                  rows.emplace_back(label("kpi_cancelled_count"), count_text(r.getColumn(0)));
                  rows.emplace_back(label("kpi_cancelled_value"), value_text(r.getColumn(1)));
              });
    // An order's own probability wins, read as a percentage: a total of 1000 with probability 25
    // adds 250. Only a null one falls back to the status weight, so the same total as CONFIRMED
    // adds 600, while a stored 0 adds nothing. Statuses without a weight, such as DRAFT, add 0.
    // The marks are filled in text order: first the four weighted statuses, then the closed ones.
    query_row(db,
              "SELECT SUM(CASE WHEN probability IS NULL THEN total * CASE status "
              "WHEN ? THEN 0.20 WHEN ? THEN 0.60 WHEN ? THEN 0.80 WHEN ? THEN 0.95 ELSE 0 END "
              "ELSE total * probability / 100.0 END) FROM orders WHERE status NOT IN (?, ?, ?)",
              QStringList{QStringLiteral("NEW"), QStringLiteral("CONFIRMED"),
                          QStringLiteral("IN_PROGRESS"), QStringLiteral("READY")} +
                  kClosedStatuses,
              [&](SQLite::Statement& r) {
                  rows.emplace_back(label("forecast"), value_text(r.getColumn(0)));
              });
    query_row(db, "SELECT COUNT(*) FROM customers", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("kpi_total_customers"), count_text(r.getColumn(0)));
    });
    query_row(db, "SELECT COUNT(*) FROM order_items", {}, [&](SQLite::Statement& r) {
        rows.emplace_back(label("kpi_total_items"), count_text(r.getColumn(0)));
    });
    by_currency = load_currency_breakdown(db, month_start);
}

// Rebuilds both tables from the delivered data. setItem takes ownership of each new item and
// deletes the one it replaces, so repeated refreshes need no clearing.
void KpiVerificationWindow::show_figures(const std::vector<std::pair<QString, QString>>& rows,
                                         const QList<CurrencyFigures>& by_currency) {
    summary_table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        auto* label = new QTableWidgetItem(row_label(rows[row].first));
        label->setData(Qt::UserRole, rows[row].first);
        summary_table->setItem(row, 0, label);
        summary_table->setItem(row, 1, new QTableWidgetItem(QString()));
        auto* actual = amount_item(rows[row].second);
        actual->setForeground(QColor(QStringLiteral("#ffffff")));
        summary_table->setItem(row, 2, actual);
    }
    summary_table->resizeColumnsToContents();
    currency_table->setRowCount(static_cast<int>(by_currency.size()));
    for (int row = 0; row < by_currency.size(); ++row) {
        const CurrencyFigures& figures = by_currency[row];
        const QStringList cells = {figures.currency, QString::number(figures.open_orders),
                                   amount_cell(figures.open_value), amount_cell(figures.forecast)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = amount_item(cells[column]);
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
        // The widening cannot build up over refreshes, because resizeColumnsToContents has
        // measured afresh: a column measured at 100 becomes 124 each time, not 148 the second
        // time.
        summary_table->setColumnWidth(column, summary_table->columnWidth(column) + 24);
    }
}

namespace {
// QPointer turns null by itself when the window is destroyed, so the next call sees that there is
// none instead of using a dangling pointer.
QPointer<KpiVerificationWindow>& shared_window() {
    static QPointer<KpiVerificationWindow> window;
    return window;
}
}  // namespace

KpiVerificationWindow* KpiVerificationWindow::shared() {
    return shared_window().data();
}

KpiVerificationWindow* KpiVerificationWindow::show_shared(DatabaseManager& db_manager) {
    QPointer<KpiVerificationWindow>& window = shared_window();
    if (window && &window->db_manager != &db_manager) {
        delete window.data();  // it reads another book than the one now open
    }
    // Deleting the window above has cleared the pointer, so a change of manager arrives here just
    // like the first call.
    if (!window) {
        // Made without a parent, so it is a top-level window. Its constructor already sets the
        // texts and requests the figures, which is why only the other branch refreshes.
        window = new KpiVerificationWindow(db_manager);
        // Its title and figures are drawn in white: legible only under the dark theme.
        window->setStyleSheet(DARK_STYLE);
        window->resize(640, 560);
        // An open check window must not keep the program alive once the main window closed.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        if (QCoreApplication::instance() != nullptr) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             window.data(), &QWidget::close);
        }
    } else {
        window->refresh_ui_texts();
        window->refresh_data();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window.data();
}

// Accepting the close hides the window but keeps the object, as WA_DeleteOnClose is not set here.
// shared() therefore still returns it, and show_shared can open it again with its earlier figures
// until new ones arrive.
void KpiVerificationWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}
