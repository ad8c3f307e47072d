// The orders list: search, status filter, the columns as drawn, relabelling,
// selection and the handling of odd stored data.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>

#include "test_orders_fixture.h"
#include "ui/orders/order_confirmation_button.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/order_items_table_model.h"

using namespace orders_test;

// Drives the orders tab from outside: each test fills its own temporary database through the
// fixture, builds an OrdersWidget on it and compares the models, filters, selection and recorded
// message boxes with the rows written. Rows must be stored before refresh_data() reads them, while
// search text, filter and selection take effect through the widgets' own signals. Qt Test pairs a
// function ending in _data with the test of the same name and runs that test once per data row.
// The translator's texts and the MessageBox record outlive a single test, so they are reset before
// each one.
class TestOrdersList : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test function and every data row. A failed check returns
    // early from its test, which could leave German texts or recorded boxes behind for the next
    // one.
    void init() { reset_texts_and_boxes(); }

    // Rows for search_and_filter(), which stores the four orders named here. An empty status
    // stands for the first entry of the filter, which lists every status.
    void search_and_filter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("expected");
        // Newest created date first: 2025-02-01, 2025-01-01, 2024-06-01, 2024-01-01. Here the ids
        // would give the same order; columns_show_the_stored_order() inserts the newest first and
        // so tells the two apart.
        const QStringList all{"SO-2025-000015", "SO-2025-000002", "SO-2024-000005",
                              "SO-2024-000001"};
        QTest::newRow("empty") << ""
                               << "" << all;
        QTest::newRow("number, any case") << "so-2024"
                                          << "" << QStringList{"SO-2024-000005", "SO-2024-000001"};
        // The blanks at both ends have to be dropped before matching, since no stored number
        // contains them.
        QTest::newRow("blanks ignored") << "  so-2024-000001 "
                                        << "" << QStringList{"SO-2024-000001"};
        // No order number contains "ACME", so the hit can only come from the customer's name,
        // "Acme d.o.o.".
        QTest::newRow("customer name") << "ACME"
                                       << "" << QStringList{"SO-2024-000001"};
        // "_" is LIKE's any-one-character: a 5 followed by something, never a 5 at
        // the end.
        QTest::newRow("underscore wildcard")
            << "5_"
            << "" << QStringList{"SO-2025-000015", "SO-2025-000002"};
        // No number or name holds a percent sign, so a literal match would list nothing; as a
        // wildcard it lists all four.
        QTest::newRow("percent wildcard") << "%"
                                          << "" << all;
        // OrderRow starts as OPEN, so the two orders stored without in() are the ones expected;
        // the DRAFT and the NEW one drop out.
        QTest::newRow("OPEN is not NEW")
            << ""
            << "OPEN" << QStringList{"SO-2025-000002", "SO-2024-000001"};
        QTest::newRow("NEW only") << ""
                                  << "NEW" << QStringList{"SO-2025-000015"};
        // Both conditions must hold: the search alone finds 000002 and 000015, and the filter then
        // drops 000015, which is NEW.
        QTest::newRow("search and filter") << "so-2025"
                                           << "OPEN" << QStringList{"SO-2025-000002"};
        // The text is matched as a plain value and finds nothing. The count of four orders at the
        // end of the test shows that the table is still there.
        QTest::newRow("quotes change no SQL") << "'; DROP TABLE orders; --"
                                              << "" << QStringList{};
    }

    void search_and_filter() {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QStringList, expected);
        // Declared before the widget and therefore destroyed after it, as the widget works on this
        // database.
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme d.o.o.");
        const long long delta = insert_customer(db, "Delta");
        insert_order(db, OrderRow("SO-2024-000001", acme).made("2024-01-01"));
        insert_order(db, OrderRow("SO-2024-000005", delta).in("DRAFT").made("2024-06-01"));
        insert_order(db, OrderRow("SO-2025-000002", delta).made("2025-01-01"));
        insert_order(db, OrderRow("SO-2025-000015", delta).in("NEW").made("2025-02-01"));

        OrdersWidget widget(db);
        widget.refresh_data();
        // No refresh follows the two changes below, so the list must reload itself when the search
        // text or the filter changes.
        search_edit_of(widget)->setText(search);
        // The entry is looked up by its status code, not by its label, which depends on the
        // language.
        status_filter_of(widget)->setCurrentIndex(
            status.isEmpty() ? 0 : status_filter_of(widget)->findData(status));
        QCOMPARE(column_texts(widget, OrdersTableModel::NUMBER), expected);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 4);
    }

    // The created dates fall by one day per order, which fixes the row numbers used below: "late"
    // is row 0 and "eta with time" is row 4.
    void columns_show_the_stored_order() {
        FILE_BOOK_ONLY();  // an order without its customer, an expected date with a time
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const long long customer = insert_customer(db, "Acme");
        // Expected dates are counted from today, so the orders stay overdue, or not, whenever the
        // test runs.
        const QDate today = QDate::currentDate();
        // Due yesterday and still NEW, so overdue. The empty currency replaces OrderRow's EUR, and
        // the amount has one decimal more than the list shows.
        const long long late = insert_order(db, OrderRow("late", customer)
                                                    .in("NEW")
                                                    .made("2025-05-05")
                                                    .due(iso(today.addDays(-1)))
                                                    .worth(1234567.891)
                                                    .fulfilled(100.0)
                                                    .priced_in(""));
        // The boundary case: an order due today is not overdue yet. std::nullopt stores NULL as
        // the fulfilment.
        insert_order(db, OrderRow("due today", customer)
                             .made("2025-05-04")
                             .due(iso(today))
                             .fulfilled(std::nullopt));
        // Thirty days past its date, but a delivered order gets no overdue sign.
        insert_order(db, OrderRow("delivered", customer)
                             .in("DELIVERED")
                             .made("2025-05-03")
                             .due(iso(today.addDays(-30))));
        insert_order(db, OrderRow("no eta", customer).in("DRAFT").made("2025-05-02"));
        // An order whose customer is gone (stored while keys were not enforced).
        db.connect().exec("PRAGMA foreign_keys=OFF");
        // No customer has the id 999, yet the order must still be listed, with an empty customer
        // cell. Its date carries a time and must still count as two days ago.
        insert_order(db, OrderRow("eta with time", 999)
                             .in("IN_PROGRESS")
                             .made("2025-05-01")
                             .due(iso(today.addDays(-2)) + " 10:00:00")
                             .worth(-90834.024)
                             .fulfilled(87.46));
        db.connect().exec("PRAGMA foreign_keys=ON");

        OrdersWidget widget(db);
        widget.refresh_data();
        const OrdersTableModel& model = *orders_model_of(widget);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 10);
        const auto cell = [&](int row, int column) {
            return model.index(row, column).data().toString();
        };
        QCOMPARE(cell(0, 0), QString::number(late));
        QCOMPARE(cell(0, 2), QStringLiteral("2025-05-05"));
        QCOMPARE(cell(0, 3), QStringLiteral("Acme"));
        QCOMPARE(cell(0, 4), QStringLiteral("NEW"));
        // An order stored with an empty currency is listed as RSD.
        QCOMPARE(cell(0, 6), QStringLiteral("RSD"));
        QCOMPARE(cell(0, 7), QStringLiteral("100.0%"));
        // 1234567.891 is rounded to two decimals and its thousands are grouped with commas.
        QCOMPARE(cell(0, 8), QStringLiteral("1,234,567.89"));
        QCOMPARE(cell(1, 7), QStringLiteral("0.0%"));  // null fulfilment
        QCOMPARE(cell(1, 5), iso(today));
        QCOMPARE(cell(3, 5), QString());
        QCOMPARE(cell(4, 3), QString());  // no such customer
        // 87.46 is rounded to one decimal, giving 87.5.
        QCOMPARE(cell(4, 7), QStringLiteral("87.5%"));
        QCOMPARE(cell(4, 8), QStringLiteral("-90,834.02"));

        // Only rows 0 and 4 carry the sign: row 1 is due today, row 2 is delivered and row 3 has
        // no expected date.
        QCOMPARE(column_texts(widget, OrdersTableModel::OVERDUE),
                 (QStringList{"\u26A0", "", "", "", "\u26A0"}));
        // The red belongs to the sign; a row without one returns no colour at all, which leaves
        // the view's default in place.
        QCOMPARE(model.index(0, 9).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!model.index(1, 9).data(Qt::ForegroundRole).isValid());
        // Display only: nothing can be edited in place.
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    }

    // The customer name mixes quotes, LIKE wildcards, an emoji, a line break and SQL, followed by
    // 10000 letters. It must be stored, found and shown without being altered, apart from the cut
    // at the end.
    void hostile_text_is_shown_as_typed() {
        TempDb tmp;
        TempBook& db = tmp;
        const QString hostile =
            QStringLiteral("O'Brien \"&\" 50% _x_ 🚀\nline two; DROP TABLE orders;--") +
            QString(10000, QLatin1Char('w'));
        const long long customer = insert_customer(db, hostile);
        insert_order(db, OrderRow("SO-1", customer));
        // The second order is there to be filtered out; without it a search that matched
        // everything would pass too.
        insert_order(db, OrderRow("SO-2", insert_customer(db, "Plain")));

        OrdersWidget widget(db);
        widget.refresh_data();
        // The search text spans the line break, so the break has to reach the query as part of the
        // value.
        search_edit_of(widget)->setText(QStringLiteral("🚀\nline"));
        // The cell shows the start of a long text; the tooltip shows more of it.
        const QString cut = hostile.left(OrdersTableModel::kMaxCellChars) + QChar(0x2026);
        QCOMPARE(column_texts(widget, OrdersTableModel::CUSTOMER), QStringList{cut});
        const QString tip = orders_model_of(widget)
                                ->index(0, OrdersTableModel::CUSTOMER)
                                .data(Qt::ToolTipRole)
                                .toString();
        // The tooltip holds at least the first 1000 characters but stays below 2100, although the
        // name has more than 10000. The exact limit is left open here.
        QVERIFY(tip.startsWith(hostile.left(1000)));
        QVERIFY(tip.size() < 2100);
        // A short text such as "SO-1" is shown whole and gets no tooltip.
        QVERIFY(!orders_model_of(widget)
                     ->index(0, OrdersTableModel::NUMBER)
                     .data(Qt::ToolTipRole)
                     .isValid());
        search_edit_of(widget)->setText(QStringLiteral("O'Brien \"&\""));
        QCOMPARE(column_texts(widget, OrdersTableModel::NUMBER), QStringList{"SO-1"});
    }

    // The odd orders sit between two ordinary ones, "first" and "after". If reading stopped at an
    // odd value, "after" would be missing from the list.
    void odd_stored_values_hide_no_order() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long customer = insert_customer(db, "Acme");
        const QString past = days_ago(3);
        insert_order(db, OrderRow("first", customer).made("2025-03-06").due(past));
        const long long no_total =
            insert_order(db, OrderRow("no total", customer).made("2025-03-05"));
        // OrderRow::total is a plain double and cannot hold NULL, so the value is removed after
        // the insert.
        db.execute("UPDATE orders SET total = NULL WHERE order_id = ?", no_total);
        db.commit();
        // Has the shape of a date, but there is no month 13 and no day 45.
        const long long bad_month =
            insert_order(db, OrderRow("bad month", customer).made("2025-03-04").due("2025-13-45"));
        // A date written without dashes counts as unreadable too: its cell stays empty below.
        const long long no_dashes =
            insert_order(db, OrderRow("no dashes", customer).made("2025-03-03").due("20261105"));
        insert_order(
            db,
            OrderRow("closed, odd", customer).in("CLOSED").made("2025-03-02").due("07.03.2025"));
        insert_order(db, OrderRow("after", customer).made("2025-03-01").due(past));

        OrdersWidget widget(db);
        // One warning per odd order, naming it, however often the list is read.
        for (long long id : {no_total, bad_month, no_dashes}) {
            // ignoreMessage() also fails the test if the message never comes, so each of these
            // orders must produce its own warning. It is registered before the refresh that emits
            // it.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Order %1 is listed").arg(id)));
        }
        // The closed order is recognised by its stored date; the dots are escaped so that they
        // match only dots.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("07\\.03\\.2025")));
        widget.refresh_data();
        widget.refresh_data();
        QCOMPARE(
            column_texts(widget, OrdersTableModel::NUMBER),
            (QStringList{"first", "no total", "bad month", "no dashes", "closed, odd", "after"}));
        // A NULL total is shown as zero.
        QCOMPARE(column_texts(widget, OrdersTableModel::TOTAL).at(1), QStringLiteral("0.00"));
        // Unreadable dates leave the cell empty instead of showing the stored text.
        QCOMPARE(column_texts(widget, OrdersTableModel::ETA),
                 (QStringList{past, "", "", "", "", past}));
        // Without a readable date an order cannot be overdue, so only the two ordinary ones carry
        // the sign.
        QCOMPARE(column_texts(widget, OrdersTableModel::OVERDUE),
                 (QStringList{"\u26A0", "", "", "", "", "\u26A0"}));
    }

    // The filter's labels change with the language, so the choice has to be kept by status code.
    // The test covers a chosen status on the way to German and the "All" entry on the way back.
    void relabelling_keeps_the_chosen_filter() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long customer = insert_customer(db, "Acme");
        insert_order(db, OrderRow("open", customer));
        insert_order(db, OrderRow("closed", customer).in("CLOSED"));
        OrdersWidget widget(db);
        widget.refresh_data();
        // "All" plus nine statuses, CANCELLED being the last.
        QCOMPARE(status_filter_of(widget)->count(), 10);
        QCOMPARE(status_filter_of(widget)->itemText(0), QStringLiteral("All"));
        QCOMPARE(status_filter_of(widget)->itemText(9), QStringLiteral("CANCELLED"));

        status_filter_of(widget)->setCurrentIndex(status_filter_of(widget)->findData("CLOSED"));
        // Changes what t() returns; the labels are compared only after refresh_ui_texts() has put
        // the new texts into the widget.
        set_language(QStringLiteral("de"));
        widget.refresh_ui_texts();
        QCOMPARE(status_filter_of(widget)->currentData().toString(), QStringLiteral("CLOSED"));
        // The filter still acts and is not merely displayed: the open order stays hidden.
        QCOMPARE(column_texts(widget, OrdersTableModel::NUMBER), QStringList{"closed"});
        QCOMPARE(status_filter_of(widget)->itemText(0), t(QStringLiteral("filter")));
        // Shows that the label really changed. The comparison with t() alone could also hold if
        // the language had stayed English.
        QVERIFY(status_filter_of(widget)->itemText(0) != QStringLiteral("All"));
        QCOMPARE(orders_model_of(widget)->headerData(1, Qt::Horizontal).toString(),
                 t(QStringLiteral("order_number")));

        status_filter_of(widget)->setCurrentIndex(0);
        set_language(QStringLiteral("en"));
        widget.refresh_ui_texts();
        QCOMPARE(status_filter_of(widget)->currentIndex(), 0);
        QCOMPARE(orders_model_of(widget)->rowCount(), 2);
    }

    void selection_shows_the_lines_and_survives_a_reload() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long customer = insert_customer(db, "Acme");
        // A is newer and takes row 0, B takes row 1. C, added later with the date 2025-01-03, goes
        // on top and moves B to row 2.
        const long long first = insert_order(db, OrderRow("A", customer).made("2025-01-02"));
        const long long second = insert_order(db, OrderRow("B", customer).made("2025-01-01"));
        // The three lines are delivered in full (4 of 4), in part (2 of 4) and not at all (0 of
        // 4), which gives green, dark yellow and no colour below.
        insert_item(db, second, 4, 4, 2.5);
        insert_item(db, second, 4, 2, 1);
        insert_item(db, second, 4, 0, 1);

        OrdersWidget widget(db);
        widget.refresh_data();
        // Loading the list selects nothing, so there are no lines to show yet.
        QCOMPARE(items_model_of(widget)->rowCount(), 0);
        select_order(widget, second);
        QCOMPARE(widget.shown_order(), std::optional<long long>(second));
        QCOMPARE(items_model_of(widget)->rowCount(), 3);
        const auto delivered = [&](int row) { return items_model_of(widget)->index(row, 4); };
        QCOMPARE(delivered(0).data().toString(), QStringLiteral("4.00"));
        QCOMPARE(delivered(0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen));
        QCOMPARE(delivered(1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkYellow));
        QVERIFY(!delivered(2).data(Qt::ForegroundRole).isValid());
        // 4 pieces at 2.5 each make 10.00, the total that insert_item() stored.
        QCOMPARE(items_model_of(widget)->index(0, 7).data().toString(), QStringLiteral("10.00"));

        // A reload keeps the chosen order chosen, wherever it is listed now.
        insert_order(db, OrderRow("C", customer).made("2025-01-03"));
        widget.refresh_data();
        QCOMPARE(widget.get_selected_order_id(), second);
        QCOMPARE(widget.shown_order(), std::optional<long long>(second));

        // Order A has no lines, so B's three must disappear.
        select_order(widget, first);
        QCOMPARE(items_model_of(widget)->rowCount(), 0);
        // With nothing selected, shown_order() is empty while get_selected_order_id() returns 0.
        orders_table_of(widget)->selectionModel()->clear();
        QCOMPARE(widget.shown_order(), std::optional<long long>());
        QCOMPARE(widget.get_selected_order_id(), 0);

        // Ctrl+click on the chosen order unchooses it: the panel empties, and every action on
        // an order asks for one, Edit as much as Add Item.
        widget.show();
        select_order(widget, second);
        // visualRect() gives viewport coordinates, which is why the click below goes to the
        // viewport and not to the table.
        const QRect cell = orders_table_of(widget)->visualRect(
            orders_model_of(widget)->index(orders_model_of(widget)->row_of(second), 1));
        QTest::mouseClick(orders_table_of(widget)->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cell.center());
        QCOMPARE(widget.shown_order(), std::optional<long long>());
        QCOMPARE(items_model_of(widget)->rowCount(), 0);
        MessageBox::clear();
        widget.edit_order();
        widget.add_item();
        // One box per call. Only the first text is compared, as add_item() words its request
        // differently: "Please select an order first".
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select an order"));
    }

    // The chosen order is the one the list shows selected: a search that hides it empties the
    // panels, and every action on an order asks for one instead of acting on the hidden one.
    void an_order_hidden_by_a_search_is_no_longer_chosen() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long hidden = insert_order(db, OrderRow("SO-A", acme));
        insert_item(db, hidden, 2, 1, 5);
        // insert_order() writes only the order itself, so the history entry is added by hand to
        // give the history panel something to lose.
        db.execute("INSERT INTO order_status_history (order_id, new_status) VALUES (?, 'OPEN')",
                   hidden);
        db.commit();
        insert_order(db, OrderRow("SO-B", acme));
        OrdersWidget widget(db);
        widget.refresh_data();
        select_order(widget, hidden);
        // Lines and history are checked as filled first; otherwise their being empty after the
        // search would prove nothing.
        QCOMPARE(items_model_of(widget)->rowCount(), 1);
        QCOMPARE(widget.findChild<OrderHistoryPanel*>("history_panel")->history_table->rowCount(),
                 1);

        search_edit_of(widget)->setText(QStringLiteral("SO-B"));
        QCOMPARE(column_texts(widget, OrdersTableModel::NUMBER), QStringList{"SO-B"});
        QCOMPARE(widget.shown_order(), std::optional<long long>());
        QCOMPARE(widget.get_selected_order_id(), 0);
        QCOMPARE(items_model_of(widget)->rowCount(), 0);
        QCOMPARE(widget.findChild<OrderHistoryPanel*>("history_panel")->history_table->rowCount(),
                 0);

        widget.edit_order();
        widget.change_status();
        widget.delete_order();
        widget.add_item();
        // The PDF action belongs to the print button and is found by its object name; triggering
        // it stands for the user's choice in the menu.
        widget.findChild<OrderConfirmationButton*>("print_btn")
            ->findChild<QAction*>("save_pdf_action")
            ->trigger();
        QStringList asked;
        for (const MessageBox::Shown& shown : MessageBox::shown()) {
            asked << shown.text;
        }
        // One request per action, in the order of the calls: edit, change status, delete, add
        // item, save as PDF.
        QCOMPARE(asked, (QStringList{"Please select an order", "Please select an order",
                                     "Please select an order", "Please select an order first",
                                     "Please select an order"}));
        // The hidden order was the first one stored in this new database, so its id is 1. It has
        // been neither deleted nor given another status.
        QCOMPARE(db.row("SELECT COUNT(*), status FROM orders WHERE order_id = 1 GROUP BY status"),
                 QStringLiteral("1|OPEN"));
        // Its single line is still the only one: add_item() added nothing.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 1);

        // Shown again, it is not chosen again by itself: the user chooses.
        search_edit_of(widget)->clear();
        QCOMPARE(orders_model_of(widget)->rowCount(), 2);
        QCOMPARE(widget.get_selected_order_id(), 0);
    }

    // A saved new order is chosen and shown; a search or status filter that would hide it
    // gives way, one that lists it stays.
    void a_new_order_is_chosen_and_shown_data() {
        // The first two columns are set before the order is added, the last two are what must
        // remain afterwards. The new order belongs to Acme, the only customer, and has the status
        // NEW.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search_after");
        QTest::addColumn<QString>("status_after");
        QTest::newRow("no filter") << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("search lists it by customer") << "acme"
                                                     << ""
                                                     << "acme"
                                                     << "";
        // The new order gets a number of its own, which "SO-OLD" does not match, so the search is
        // cleared.
        QTest::newRow("search hides it") << "SO-OLD"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("filter hides it") << ""
                                         << "OPEN"
                                         << ""
                                         << "";
        QTest::newRow("both list it") << "Acme"
                                      << "NEW"
                                      << "Acme"
                                      << "NEW";
        // Only the filter hides the order, yet both are cleared: the search is not kept just
        // because it would have matched.
        QTest::newRow("search lists it, filter hides it") << "Acme"
                                                          << "DRAFT"
                                                          << ""
                                                          << "";
    }
    void a_new_order_is_chosen_and_shown() {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QString, search_after);
        QFETCH(QString, status_after);
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long old = insert_order(db, OrderRow("SO-OLD", acme).in("OPEN"));
        OrdersWidget widget(db);
        widget.refresh_data();
        search_edit_of(widget)->setText(search);
        status_filter_of(widget)->setCurrentIndex(
            status.isEmpty() ? 0 : status_filter_of(widget)->findData(status));
        // A NEW or DRAFT filter hides the old order, and select_order() fails on an order that is
        // not listed. Where it is listed, choosing it first shows that the new order takes the
        // selection over.
        if (orders_model_of(widget)->row_of(old) >= 0) {
            select_order(widget, old);
        }

        // Must be set up before add_order(), which does not return while the modal dialog is open;
        // the timer fires inside the dialog's event loop. Nothing is filled in, so the helper just
        // presses save_btn.
        when_dialog_opens<OrderDialog>([](OrderDialog&) {});  // saved as it opens: NEW
        widget.add_order();
        QCOMPARE(MessageBox::shown().size(), 0);
        const long long created = scalar(db, "SELECT MAX(order_id) FROM orders");
        // Had nothing been saved, the highest id would still be that of the old order.
        QVERIFY(created != old);
        QCOMPARE(search_edit_of(widget)->text(), search_after);
        QCOMPARE(status_filter_of(widget)->currentData().toString(), status_after);
        QCOMPARE(widget.get_selected_order_id(), created);
        QCOMPARE(widget.shown_order(), std::optional<long long>(created));
        // The table's own selection is checked as well as the tab's answer: exactly one row, and
        // it is the new order's.
        const QModelIndexList selected = orders_table_of(widget)->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(orders_model_of(widget)->order_id_at(selected.first().row()), created);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOrdersList)
#include "test_orders_list.moc"
