/*
 * Checks that what the program says about a customer's orders agrees with the order rows
 * themselves. One test class builds a small book of mixed statuses and currencies and follows its
 * figures from the storage queries to the dashboard cards, the verification window and the
 * customer panel. The other builds customers with equal or overlapping names and checks that the
 * orders list is filtered by the customer's key, first in the query and then through the main
 * window. Expected values come from plain SQL over the same book or from amounts worked out by
 * hand. Each test builds its own book, so none depends on what another stored.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <map>

#include "storage/customer_store.h"
#include "storage/dashboard_figures.h"
#include "storage/order_list.h"
#include "storage/read_session.h"
#include "storage/settings_store.h"
#include "test_orders_fixture.h"
#include "ui/customers/customer_filter_bar.h"
#include "ui/customers/customer_summary_panel.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/currency_tooltip.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/kpi_verification_window.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/orders/order_history_panel.h"
#include "ui/shell/main_window.h"

using namespace orders_test;

namespace {

// Orders in these statuses are left out of the open figures; any other status counts as open,
// DRAFT and NEW included.
const QStringList kClosed = {"DELIVERED", "CLOSED", "CANCELLED"};

// A small book: two customers with orders in several statuses and currencies, one without.
struct Book {
    // Declared first, so the book exists before the rows are added.
    TempDb tmp;
    long long acme = 0;
    long long borba = 0;
    long long empty = 0;
    Book() {
        TempBook& db = tmp;
        acme = insert_customer(db, "Acme");
        borba = insert_customer(db, "Borba Čačak");
        empty = insert_customer(db, "Nobody Yet");
        // The first of the running month, so that SO-9 counts as delivered this month whenever the
        // test runs. The string has to outlive the array below, which keeps only its c_str()
        // pointer.
        const std::string month = QDate::currentDate().toString("yyyy-MM-01").toStdString();
        const struct {
            const char* number;
            long long customer;
            const char* status;
            const char* currency;
            double total;
            const char* created;
        } orders[] = {
            {"SO-1", acme, "OPEN", "EUR", 100.10, "2026-01-05"},
            {"SO-2", acme, "CONFIRMED", "EUR", 0.20, "2026-03-09"},
            {"SO-3", acme, "IN_PROGRESS", "RSD", 12000.00, "2025-12-31"},
            {"SO-4", acme, "DELIVERED", "EUR", 555.55, "2026-02-01"},
            {"SO-5", acme, "CANCELLED", "USD", 70.00, "2026-03-10"},
            {"SO-6", borba, "READY", "USD", 42.42, "2026-02-02"},
            {"SO-7", borba, "DRAFT", "RSD", 3.33, "2026-02-03"},
            {"SO-8", borba, "NEW", "EUR", 10.00, "2026-02-04"},
            {"SO-9", borba, "DELIVERED", "USD", 99.99, month.c_str()},
        };
        // Acme gets five orders and Borba four; the third customer stays without, for the empty
        // case.
        for (const auto& o : orders) {
            insert_order(db, OrderRow(o.number, o.customer)
                                 .in(o.status)
                                 .priced_in(o.currency)
                                 .worth(o.total)
                                 .made(QString::fromLatin1(o.created)));
        }
        // Set by SQL after the inserts: SO-8 is the order whose stored probability weighs the
        // forecast, 10.00 x 50 % = 5.00.
        db.execute("UPDATE orders SET probability = 50 WHERE order_number = 'SO-8'");
        // Without a stored probability the status weighs the forecast.
        db.execute("UPDATE orders SET probability = NULL WHERE order_number IN ('SO-2', 'SO-6')");
        // Until a commit, changes in an open transaction cannot be seen from another connection.
        db.commit();
    }
};

// The customer's figures counted from the raw order rows, the slow obvious way.
CustomerSummary counted(TempBook& db, long long customer_id) {
    // For Acme this gives 5 orders, 3 of them open, with 100.30 EUR and 12,000.00 RSD. The
    // cancelled SO-5 adds no value, yet its date, 2026-03-10, is the last order date.
    CustomerSummary expected;
    // A map keeps the currencies sorted by code, which matters because the test compares the two
    // lists position by position.
    std::map<QString, double> open_values;
    const QList<QStringList> rows =
        db.table("SELECT status, currency, total, created_date FROM orders WHERE customer_id = ?",
                 {customer_id});
    for (const QStringList& row : rows) {
        ++expected.order_count;
        const QDate created = QDate::fromString(row.at(3), Qt::ISODate);
        // The date stays unset until the first row, so a customer without orders ends with none.
        if (!expected.last_order_date || created > *expected.last_order_date) {
            expected.last_order_date = created;
        }
        if (!kClosed.contains(row.at(0))) {
            ++expected.open_count;
            // A currency met for the first time starts from 0.
            open_values[row.at(1)] += row.at(2).toDouble();
        }
    }
    for (const auto& [currency, value] : open_values) {
        expected.open_values.append({currency, value});
    }
    return expected;
}

// The row of the customers list that shows `customer`; -1 when none does.
int customer_row(const CustomersWidget& widget, long long customer) {
    // The result is a position in the list as it stands now; look it up again after a refresh.
    const auto* model = qobject_cast<const CustomersTableModel*>(widget.list_view()->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->customer_id_at(row) == customer) {
            return row;
        }
    }
    return -1;
}
// With KEL_SHOT_DIR set, the window is saved there as a PNG to be looked at.
void keep_shot(QWidget& window, const QString& name) {
    // Unset and empty read the same, so an ordinary run writes nothing. The folder has to exist
    // already, and a picture that cannot be saved does not fail the test.
    const QString folder = qEnvironmentVariable("KEL_SHOT_DIR");
    if (!folder.isEmpty()) {
        window.grab().save(folder + '/' + name + ".png");
    }
}

}  // namespace

// Follows one small book through the stored summary, the dashboard and the main window, so a wrong
// figure can be traced to the layer where it first differs.
class TestCustomerSummary : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this before each test function, so texts and message boxes left by one test do
    // not reach the next.
    void init() { reset_texts_and_boxes(); }

    // Compares the stored summary with counted() for each customer, then with fixed numbers, so
    // that a mistake shared by both ways of counting would still show.
    void figures_match_the_orders() {
        Book book;
        TempBook& db = book.tmp;
        for (const long long customer : {book.acme, book.borba, book.empty}) {
            const CustomerSummary summary = db.customers().summary(customer);
            const CustomerSummary expected = counted(db, customer);
            QCOMPARE(summary.order_count, expected.order_count);
            QCOMPARE(summary.open_count, expected.open_count);
            QCOMPARE(summary.last_order_date, expected.last_order_date);
            // Checked before the loop, which indexes both lists by the same position.
            QCOMPARE(summary.open_values.size(), expected.open_values.size());
            for (qsizetype i = 0; i < summary.open_values.size(); ++i) {
                QCOMPARE(summary.open_values[i].currency, expected.open_values[i].currency);
                // QCOMPARE allows for rounding in doubles, so sums added up in a different order
                // still match.
                QCOMPARE(summary.open_values[i].value, expected.open_values[i].value);
            }
        }
        const CustomerSummary acme = db.customers().summary(book.acme);
        QCOMPARE(acme.company_name, QStringLiteral("Acme"));
        QCOMPARE(acme.order_count, 5);
        // SO-4 is delivered and SO-5 cancelled, which leaves three of the five open.
        QCOMPARE(acme.open_count, 3);
        QCOMPARE(acme.last_order_date, QDate(2026, 3, 10));
        const CustomerSummary nobody = db.customers().summary(book.empty);
        QCOMPARE(nobody.order_count, 0);
        // No orders means no date at all, not an invalid or zero one.
        QVERIFY(!nobody.last_order_date);
        QVERIFY(nobody.open_values.isEmpty());
    }

    // The parts per currency add up to the dashboard's cards, each by the card's own rule.
    void currency_breakdown_adds_up_to_the_cards() {
        Book book;
        TempBook& db = book.tmp;
        // Taken once, so the breakdown and the cards are asked about the same day.
        const QDate today = QDate::currentDate();
        using kel::storage::CurrencyFigures;
        // The session is a temporary that ends with this statement; the parts are kept in a list
        // of their own.
        const QList<CurrencyFigures> parts =
            db.book().open_session(false)->figures().currency_breakdown(today);
        QStringList currencies;
        CurrencyFigures sum;
        // Amounts are added across currencies without conversion, because that is how the cards
        // total them: 110.30 + 12,003.33 + 42.42 = 12,156.05 of open value.
        for (const CurrencyFigures& part : parts) {
            currencies << part.currency;
            sum.open_orders += part.open_orders;
            sum.open_value += part.open_value;
            sum.delivered_this_month += part.delivered_this_month;
            sum.forecast += part.forecast;
        }
        // The order matters below, where parts[0] is taken as EUR and parts[2] as USD.
        QCOMPARE(currencies, (QStringList{"EUR", "RSD", "USD"}));
        kel::storage::DashboardCards cards;
        db.book().open_session(false)->figures().read_dashboard(today, cards);
        QCOMPARE(sum.open_orders, cards.open_orders);
        QCOMPARE(sum.open_value, cards.open_value);
        QCOMPARE(sum.delivered_this_month, cards.delivered);
        QCOMPARE(sum.forecast, cards.forecast);
        // EUR: open 100.10 + 0.20 + 10.00; forecast 0.20 x 0.60 + 10.00 x 50 %.
        QCOMPARE(parts[0].open_orders, 3);
        QCOMPARE(parts[0].open_value, 110.30);
        QCOMPARE(parts[0].forecast, 0.20 * 0.60 + 10.00 * 50 / 100.0);
        // SO-9 alone, dated in the running month by the book.
        QCOMPARE(parts[2].delivered_this_month, 99.99);

        DashboardWidget dashboard(db);
        dashboard.refresh_data();
        // A card without a tooltip gives a marker text, so the comparison fails with a readable
        // message instead of following a null pointer.
        const auto tooltip = [](QWidget* card) {
            auto* tip = card->findChild<CurrencyTooltip*>();
            return tip ? tip->text() : QStringLiteral("<no tooltip>");
        };
        const auto card = [&dashboard](const char* name) {
            return dashboard.findChild<PremiumStatCard*>(QString::fromLatin1(name));
        };
        // The RSD line joins two orders, 12,000.00 + 3.33. Each currency keeps its own line, in
        // the order of the codes.
        QCOMPARE(tooltip(card("open_value_card")),
                 QStringLiteral("By currency\n110.30 EUR\n12,003.33 RSD\n42.42 USD"));
        // Currencies with nothing delivered this month get no line.
        QCOMPARE(tooltip(card("delivered_card")), QStringLiteral("By currency\n99.99 USD"));
        // EUR is 0.12 + 5.00. USD is 42.42 x 0.95 = 40.299, shown as 40.30. RSD has no forecast
        // and is left out.
        QCOMPARE(tooltip(card("forecast_card")),
                 QStringLiteral("By currency\n5.12 EUR\n40.30 USD"));
        // Resting the pointer on the card shows it.
        dashboard.show();
        // Sending the event directly avoids moving a real pointer and waiting for the tooltip
        // delay. sendEvent() returns after the card has handled it, so the text can be read on the
        // next line.
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5),
                         card("open_value_card")->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(card("open_value_card"), &hover);
        QCOMPARE(QToolTip::text(), tooltip(card("open_value_card")));

        // No refresh is called: the table has to be filled once the window is constructed.
        KpiVerificationWindow kpi(db);
        const auto* currency_table = kpi.findChild<QTableWidget*>(QStringLiteral("currency_table"));
        QVERIFY(currency_table);
        QCOMPARE(currency_table->rowCount(), 3);
        QStringList usd;
        for (int column = 0; column < 4; ++column) {
            // Row 2 is USD, the last of the three codes.
            usd << currency_table->item(2, column)->text();
        }
        // One open order, SO-6; the delivered SO-9 is in USD too but does not count.
        QCOMPARE(usd, (QStringList{"USD", "1", "42.42", "40.30"}));  // READY weighs 0.95
    }

    // Choosing a customer shows the summary; "Show orders" opens the orders tab on that
    // customer's orders alone, whatever status filter was set.
    void panel_and_show_orders() {
        // Walks the path of a user: choose a customer, read the panel, press the button, then
        // switch the language with everything still open. The order of the steps matters, since
        // each part starts from the state the one before it left.
        Book book;
        TempBook& db = book.tmp;
        // The window opens in the book's language.
        db.settings().set(QStringLiteral("language"), QStringLiteral("en"));
        MainWindow window(db);
        window.resize(1366, 768);
        window.show();
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        QVERIFY(customers && orders);
        customers->refresh_data();
        auto* panel =
            customers->findChild<CustomerSummaryPanel*>(QStringLiteral("customer_summary"));
        // Nothing is chosen yet, so there is no summary to show.
        QVERIFY(panel && panel->isHidden());
        const auto label = [panel](const char* name) {
            return panel->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };

        const int row = customer_row(*customers, book.borba);
        QVERIFY(row >= 0);
        customers->list_view()->selectRow(row);
        // isHidden() looks at the panel's own state. isVisible() would also need the customers tab
        // to be in front, which is only arranged further down.
        QVERIFY(!panel->isHidden());
        QCOMPARE(label("summary_name_label"), QStringLiteral("Borba Čačak"));
        // SO-6 to SO-9 are Borba's; SO-9 is delivered, so three stay open.
        QCOMPARE(label("orders_count_label"), QStringLiteral("Orders: <b>4</b>"));
        QCOMPARE(label("open_orders_label"), QStringLiteral("Open Orders: <b>3</b>"));
        // The amounts stand side by side per currency and are not added together.
        QCOMPARE(label("open_value_label"),
                 QStringLiteral("Open Value: <b>10.00 EUR · 3.33 RSD · 42.42 USD</b>"));
        // The newest is SO-9, dated the first of the running month.
        QCOMPARE(label("last_order_label"),
                 "Last order: <b>" + QDate::currentDate().toString("yyyy-MM-01") + "</b>");

        window.tabs->setCurrentWidget(customers);
        keep_shot(window, "customer_summary");

        // Both filters are set to exclude Borba: none of the four orders is OPEN, and SO-1 is
        // Acme's. If the button left either in place, the list would come up empty instead of with
        // four rows.
        status_filter_of(*orders)->setCurrentIndex(status_filter_of(*orders)->findData("OPEN"));
        search_edit_of(*orders)->setText(QStringLiteral("SO-1"));
        auto* show_orders = panel->findChild<QPushButton*>(QStringLiteral("show_orders_btn"));
        show_orders->click();
        QCOMPARE(window.tabs->currentWidget(), orders);
        QCOMPARE(search_edit_of(*orders)->text(), QString());
        // Index 0 is the entry that filters by no status.
        QCOMPARE(status_filter_of(*orders)->currentIndex(), 0);
        QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->isVisible());
        QCOMPARE(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->label->text(),
                 QStringLiteral("Customer: Borba Čačak"));
        // QTRY_COMPARE keeps the event loop running until the value matches or time runs out, so
        // the list may fill after the click.
        QTRY_COMPARE(orders_model_of(*orders)->rowCount(), 4);
        const QStringList names = column_texts(*orders, 3);
        // As a set the four equal names become one entry; a row of another customer would add a
        // second.
        QCOMPARE(QSet<QString>(names.begin(), names.end()),
                 QSet<QString>{QStringLiteral("Borba Čačak")});
        keep_shot(window, "customer_orders");

        // The same in Chinese, with the chosen order's lines and history on the orders tab.
        get_translator().set_language(QStringLiteral("zh"));
        // The translator has only changed its language so far; this call makes the open window
        // take over the new texts.
        window.on_language_changed(false);
        // The history panel belongs to a chosen order, so a row is selected before its title is
        // checked.
        orders_table_of(*orders)->selectRow(0);
        QVERIFY(orders->shown_order().has_value());
        QCOMPARE(orders->findChild<OrderHistoryPanel*>("history_panel")->title_label->text(),
                 QStringLiteral("历史记录"));
        // The label is translated, the company name is data and stays as stored.
        QCOMPARE(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->label->text(),
                 QStringLiteral("客户：Borba Čačak"));
        keep_shot(window, "customer_orders_zh");
        window.tabs->setCurrentWidget(customers);
        QCOMPARE(show_orders->text(), QStringLiteral("查看订单"));
        keep_shot(window, "customer_summary_zh");
        window.tabs->setCurrentWidget(window.settings_tab());
        keep_shot(window, "settings_zh");
        // The translator is shared and outlives this window, so English is put back for whatever
        // runs next.
        get_translator().set_language(QStringLiteral("en"));
    }
};

namespace {

// Namesakes and longer names containing another: "Show orders" must tell them apart by key.
struct Namesakes {
    // The first three names start alike and the last three are equal, so neither a search for part
    // of the name nor an exact match on it could pick out one customer.
    TempDb tmp;
    QList<long long> customers;
    Namesakes() {
        TempBook& db = tmp;
        for (const char* name : {"Acme Corp", "Acme Corp DOO", "Acme Corp GmbH", "Alpha Services",
                                 "Alpha Services", "Alpha Services"}) {
            customers << insert_customer(db, QString::fromUtf8(name));
        }
        // Customer i has 3 + i orders (enough for the last to pass a small page), statuses
        // alternating so a status filter narrows each list.
        int number = 0;
        // Six customers with 3 to 8 orders make 33 in all. The number runs on across customers, so
        // the first has 000001 to 000003 and the second 000004 to 000007. Dates start again at 1
        // January for each customer, so different customers share dates while one customer's
        // orders never do.
        for (int i = 0; i < customers.size(); ++i) {
            for (int k = 0; k < 3 + i; ++k) {
                insert_order(
                    db,
                    OrderRow(QStringLiteral("SO-2026-%1").arg(++number, 6, 10, QLatin1Char('0')),
                             customers[i])
                        .in(k % 2 == 0 ? "OPEN" : "DELIVERED")
                        .made(QStringLiteral("2026-01-%1").arg(k + 1, 2, 10, QLatin1Char('0'))));
            }
        }
    }
    // `extra` is pasted in before ORDER BY, so it has to begin with a space and AND. The newest
    // order comes first, and callers compare whole vectors, so they check the order of the list as
    // well as its content.
    std::vector<long long> ids_of(long long customer, const char* extra = "") {
        std::vector<long long> ids;
        for (const QStringList& row :
             tmp.table(std::string("SELECT order_id FROM orders WHERE customer_id = ?") + extra +
                           " ORDER BY created_date DESC, order_id DESC",
                       {customer})) {
            ids.push_back(row.first().toLongLong());
        }
        return ids;
    }
};

// Reads the ids from the top row down, ready to be compared with ids_of().
std::vector<long long> listed_ids(const OrdersWidget& widget) {
    std::vector<long long> ids;
    for (int row = 0; row < orders_model_of(widget)->rowCount(); ++row) {
        ids.push_back(
            orders_model_of(widget)->index(row, OrdersTableModel::ID).data().toLongLong());
    }
    return ids;
}

}  // namespace

// Uses the namesakes to show that a customer's list holds that customer's orders and no others,
// first in the storage query and then through the window's controls.
class TestCustomerOrdersFilter : public QObject {
    Q_OBJECT
  private slots:
    void init() { reset_texts_and_boxes(); }

    // The list query by the customer's key: alone, with a status, with a search, with the
    // search index, and in the keys read for the whole list.
    void query_takes_the_customer_key() {
        Namesakes book;
        // `list` is a reference into the session, so the session has to stay alive for the whole
        // test.
        const std::unique_ptr<kel::storage::ReadSession> session =
            book.tmp.book().open_session(false);
        kel::storage::OrderListReads& list = session->order_list();
        for (long long customer : book.customers) {
            kel::storage::OrderListFilter filter;
            filter.customer_id = customer;
            // The whole list by key alone: any order of a namesake would make the vectors differ.
            QCOMPARE(list.order_ids(filter), book.ids_of(customer));
            // A limit of 4 is above the first customer's three orders and at or below the number
            // each other customer has, so both a short page and a full one are tried.
            const kel::storage::OrderListRows first =
                list.first_rows(filter, 4, QDate::currentDate());
            std::vector<long long> first_ids;
            for (const auto& row : first.rows) {
                first_ids.push_back(row.order_id);
            }
            std::vector<long long> expected = book.ids_of(customer);
            // The minimum makes this a cut only; growing the vector to 4 would add zero ids for
            // the customer with three orders.
            expected.resize(std::min<std::size_t>(expected.size(), 4));
            QCOMPARE(first_ids, expected);
            // Ties the panel's count to the number of rows the list is built from.
            QCOMPARE(book.tmp.customers().summary(customer).order_count,
                     static_cast<long long>(book.ids_of(customer).size()));

            filter.status = QStringLiteral("OPEN");
            QCOMPARE(list.order_ids(filter), book.ids_of(customer, " AND status = 'OPEN'"));
            // Cleared so that the searches below are tried with the customer alone.
            filter.status.clear();
            // The company name as a search adds nothing, the number of another's order
            // finds nothing.
            filter.search = QStringLiteral("Acme Corp");
            const std::vector<long long> by_name = list.order_ids(filter);
            // Relies on ids rising in the order of insertion: up to the third customer the names
            // contain "Acme Corp" and the full own list is expected. For the Alpha customers the
            // search matches none of their orders.
            QCOMPARE(by_name, customer <= book.customers[2] ? book.ids_of(customer)
                                                            : std::vector<long long>{});
            // This number belongs to the first customer's first order, so the key and the search
            // together give one row there and none for the others.
            filter.search = QStringLiteral("SO-2026-000001");
            QCOMPARE(list.order_ids(filter).size(), customer == book.customers[0] ? 1u : 0u);
        }
    }

    // "Show orders" lists exactly the summary's orders; the bar's ✕, Escape in the search and
    // a new "Show orders" change it; a status or search narrows the one customer's list.
    void show_orders_lists_the_customers_own() {
        // Presses the real controls, so the panel, the tab change, the filter bar and the list are
        // checked together. The later steps build on the customer left selected by the loop.
        Namesakes book;
        book.tmp.settings().set(QStringLiteral("language"), QStringLiteral("en"));
        MainWindow window(book.tmp);
        window.resize(1366, 768);
        window.show();
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        QVERIFY(customers && orders);
        customers->refresh_data();
        // All 33 orders; this count shows later that the customer filter is really gone.
        const int total = static_cast<int>(scalar(book.tmp, "SELECT COUNT(*) FROM orders"));
        // From the second round on the orders tab still carries the previous customer, so the
        // button has to replace that filter, not add to it.
        for (long long customer : book.customers) {
            window.tabs->setCurrentWidget(customers);
            customers->list_view()->selectRow(customer_row(*customers, customer));
            auto* panel = customers->findChild<CustomerSummaryPanel*>();
            // A reference to the panel's own summary, so no other customer may be selected before
            // the last use in this round.
            const CustomerSummary& summary = panel->summary();
            panel->findChild<QPushButton*>(QStringLiteral("show_orders_btn"))->click();
            QCOMPARE(window.tabs->currentWidget(), orders);
            QTRY_COMPARE(listed_ids(*orders), book.ids_of(customer));
            QCOMPARE(orders_model_of(*orders)->rowCount(), static_cast<int>(summary.order_count));
            QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->isVisible());
            // Three customers share one name, so the label alone proves little; the ids compared
            // above tell them apart.
            QCOMPARE(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->label->text(),
                     QStringLiteral("Customer: ") + summary.company_name);
            // One line high: the list keeps the room.
            QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->height() <
                    2 * search_edit_of(*orders)->height());
        }
        // Narrowed by status, still the one customer's.
        const long long last = book.customers.last();
        // The last customer has eight orders, every other one OPEN, so four remain.
        status_filter_of(*orders)->setCurrentIndex(status_filter_of(*orders)->findData("OPEN"));
        QTRY_COMPARE(listed_ids(*orders), book.ids_of(last, " AND status = 'OPEN'"));
        QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->isVisible());
        keep_shot(window, "customer_filter_bar");
        // Back to all statuses, so that the step with ✕ removes the only filter left.
        status_filter_of(*orders)->setCurrentIndex(0);

        // The ✕ lists every customer's orders again.
        orders->findChild<CustomerFilterBar*>("customer_filter_bar")->clear_btn->click();
        QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->isHidden());
        QTRY_COMPARE(orders_model_of(*orders)->rowCount(), total);

        // Escape in the search drops the customer; another Escape leaves the list alone.
        orders->show_customer_orders(book.customers[0], QStringLiteral("Acme Corp"));
        // Waits for the short list first; otherwise the full count below could be met by a list
        // that had never been narrowed.
        QTRY_COMPARE(listed_ids(*orders), book.ids_of(book.customers[0]));
        search_edit_of(*orders)->setFocus();
        QTest::keyClick(search_edit_of(*orders), Qt::Key_Escape);
        QVERIFY(orders->findChild<CustomerFilterBar*>("customer_filter_bar")->isHidden());
        QTRY_COMPARE(orders_model_of(*orders)->rowCount(), total);
        // No customer is set and the search is empty, so this key press has nothing to clear.
        QTest::keyClick(search_edit_of(*orders), Qt::Key_Escape);
        // Compared at once, without waiting, since the list should not have changed.
        QCOMPARE(orders_model_of(*orders)->rowCount(), total);
    }
};

// Written out because QTEST_MAIN runs a single test class and there are two here. The QApplication
// has to exist before any widget is made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestCustomerSummary summary;
    TestCustomerOrdersFilter filter;
    // The bitwise | evaluates both sides, so both classes run even if one fails; || would stop
    // after a failure. The exit code is zero only when both pass.
    return QTest::qExec(&summary, argc, argv) | QTest::qExec(&filter, argc, argv);
}
#include "test_customer_summary.moc"
