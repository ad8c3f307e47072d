// Orders and their lines through the tab's handlers: the order dialog with its reserved
// number, validation, storing, deleting, the line dialog, and failures that leave nothing
// half-written.

#include <SQLiteCpp/Database.h>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>

#include "test_orders_fixture.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/orders/order_items_table_model.h"

using namespace orders_test;

namespace {

// Text chosen to break careless storing: both kinds of quote, the LIKE wildcards % and _, a
// character outside the 16-bit range, a line break and a piece of SQL, then 10000 more letters. It
// starts and ends with a letter, so trimming its ends leaves it unchanged, and tests can compare
// the stored text with it directly.
const QString kHostile = QStringLiteral("O'Brien \"x\" 100% a_b 🚀\nsecond line ') ;--") +
                         QString(10000, QLatin1Char('z'));

// The number is the current year and the counter padded with zeros to six digits, so in 2025
// expected_number(1) gives SO-2025-000001.
QString expected_number(int n) {
    return QStringLiteral("SO-%1-%2")
        .arg(QDate::currentDate().year())
        .arg(n, 6, 10, QLatin1Char('0'));
}

// A second connection that holds the write lock, as another program would.
struct WriteLock {
    // BEGIN IMMEDIATE takes the write lock at once, before any row is written, so the other
    // connection is shut out as soon as the constructor returns. It opens the database by path,
    // which is why the test using it needs a book kept in a file.
    explicit WriteLock(const TempDb& tmp)
        : other(tmp.path().toStdString(), SQLite::OPEN_READWRITE) {
        other.exec("BEGIN IMMEDIATE");
    }
    // tryExec reports a failure as a code instead of throwing, which matters in a destructor. The
    // body runs before the member is destroyed, so the rollback still has an open connection.
    ~WriteLock() { other.tryExec("ROLLBACK"); }
    SQLite::Database other;
};

// Types into the dialog's own widgets, found by object name, so the spin boxes apply their range
// and decimals just as they do for a user. Unit, discount and tax keep what the dialog started
// with. It doesn't press a button: the caller or when_dialog_opens decides what happens next.
void fill_item(OrderItemDialog& d, const QString& name, double quantity, double delivered,
               double price) {
    d.findChild<QLineEdit*>("name_edit")->setText(name);
    d.findChild<QDoubleSpinBox*>("quantity_spin")->setValue(quantity);
    d.findChild<QDoubleSpinBox*>("delivered_qty_spin")->setValue(delivered);
    d.findChild<QDoubleSpinBox*>("price_spin")->setValue(price);
}

// The stored total and fulfilment of an order, and what its lines give for them now.
QString stored_and_due(DatabaseManager& db, long long order_id) {
    // The statement lives only inside the lambda, so it is finished before recompute_order()
    // writes and before the rollback. The || operator joins the two columns as text, so real
    // numbers keep their decimal point, as in 41.0|60.0.
    const auto read = [&db, order_id]() {
        SQLite::Statement row(db.connect(),
                              "SELECT total || '|' || fulfillment_percent FROM orders WHERE "
                              "order_id = ?");
        // The cast picks one bind() overload on platforms where long long and int64_t are
        // different types.
        row.bind(1, static_cast<int64_t>(order_id));
        row.executeStep();
        return QString::fromStdString(row.getColumn(0).getString());
    };
    const QString stored = read();
    // recompute_order() writes the fresh figures into the order, the second read sees them on the
    // same connection, and the rollback throws them away. The check therefore leaves the order as
    // it found it. If both halves of the result are equal, the stored figures already matched the
    // lines.
    db.recompute_order(order_id);
    const QString due = read();
    db.rollback();
    return stored + QStringLiteral(" vs ") + due;
}

// The child's part of the kill test: adds one line to order 1 of the database named by
// KEL_CHILD_DB through the tab, killed at step KEL_KILL_AT_STEP of its writes.
int run_line_change_child() {
    // main() returns from this function without running the test object, so init() doesn't run
    // here and the message boxes have to be switched to test mode by hand.
    MessageBox::set_test_mode(true);
    DatabaseManager db(qEnvironmentVariable("KEL_CHILD_DB").toStdString());
    OrdersWidget widget(db);
    widget.refresh_data();
    orders_table_of(widget)->selectRow(orders_model_of(widget)->row_of(1));
    // Set up after the widget has loaded and the order is selected, right before the action whose
    // writes are to be interrupted. A missing or non-numeric variable reads as 0, the value with
    // which the parent asks for a full run.
    kill_at_step(db, qEnvironmentVariableIntValue("KEL_KILL_AT_STEP"));
    when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) { fill_item(d, "Nut", 3, 3, 7); });
    widget.add_item();
    // The parent stored one line and this adds the second. The code 3 differs from both results
    // the parent expects, 0 for a full run and -1 for a killed one, so a run that ends without
    // storing the line fails the test.
    return scalar(db, "SELECT COUNT(*) FROM order_items") == 2 ? 0 : 3;
}

// The child's part of the form kill test: sets order 1 of the database named by KEL_CHILD_DB to
// DELIVERED in the Edit Order form, killed at step KEL_KILL_AT_STEP of its writes.
int run_form_status_child() {
    MessageBox::set_test_mode(true);
    DatabaseManager db(qEnvironmentVariable("KEL_CHILD_DB").toStdString());
    OrdersWidget widget(db);
    widget.refresh_data();
    orders_table_of(widget)->selectRow(orders_model_of(widget)->row_of(1));
    kill_at_step(db, qEnvironmentVariableIntValue("KEL_KILL_AT_STEP"));
    // The handler changes the status and nothing else, so the writes are the order row and the
    // history row, then the commit.
    when_dialog_opens<OrderDialog>([](OrderDialog& d) {
        auto* status = d.findChild<QComboBox*>("status_combo");
        status->setCurrentIndex(status->findText("DELIVERED"));
    });
    widget.edit_order();
    // The parent's order starts with no history, so exactly one row means that the status change
    // was recorded once.
    return scalar(db, "SELECT COUNT(*) FROM order_status_history") == 1 ? 0 : 3;
}

}  // namespace

// Each test slot builds its own TempDb. Those that go through the tab first queue what to do in
// the next dialog with when_dialog_opens, then call the handler, and afterwards compare the rows,
// the boxes shown and the count of order_changed signals. The queueing has to come first, because
// the dialog opens and closes inside the handler call. A QCOMPARE that fails inside a queued
// lambda leaves that lambda and not the test, so the lines after the handler call still run.
class TestOrdersEditing : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls init() before each test slot. The slots depend on a clean start: they index
    // MessageBox::shown() from 0, and one of them replaces a text in the shared translator.
    void init() { reset_texts_and_boxes(); }

    void new_order_takes_the_reserved_number() {
        TempDb tmp;
        TempBook& db = tmp;
        // Zeta is inserted before Acme, so the expected list Acme, Zeta shows that the combo is
        // sorted by name and not by id. The handler leaves the customer alone, and the stored
        // customer_id is Acme's, so the first entry is the preselected one.
        insert_customer(db, "Zeta");
        const long long acme = insert_customer(db, "Acme");
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);

        // The values are copied out of the dialog because they are compared after it has closed.
        QString shown_number;
        QString number_style;
        QStringList customers;
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            auto* label = d.findChild<QLabel*>("number_label");
            shown_number = label->text();
            number_style = label->styleSheet();
            auto* combo = d.findChild<QComboBox*>("customer_combo");
            for (int i = 0; i < combo->count(); ++i) {
                customers << combo->itemText(i);
            }
            QCOMPARE(d.findChild<QComboBox*>("status_combo")->currentText(), QStringLiteral("NEW"));
            QCOMPARE(d.findChild<QComboBox*>("currency_combo")->currentText(),
                     QStringLiteral("EUR"));
            // The padding around the text must be gone from the stored notes, while the line break
            // inside it must stay.
            d.findChild<QPlainTextEdit*>("notes_edit")->setPlainText("  " + kHostile + "\n  ");
        });
        widget.add_order();

        QCOMPARE(shown_number, expected_number(1));
        QVERIFY(number_style.contains("bold") && number_style.contains("#007acc"));
        QCOMPARE(customers, (QStringList{"Acme", "Zeta"}));
        QCOMPARE(MessageBox::shown().size(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(text_of(db, "SELECT order_number FROM orders"), expected_number(1));
        QCOMPARE(db.row("SELECT status, currency, eta_date, customer_id FROM orders"),
                 QStringLiteral("NEW|EUR|%1|%2").arg(iso(QDate::currentDate())).arg(acme));
        QCOMPARE(text_of(db, "SELECT notes FROM orders"), kHostile);
        // Creating an order writes no history row; a row appears when the status of an existing
        // order changes.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);
        QCOMPARE(column_texts(widget, OrdersTableModel::NUMBER), QStringList{expected_number(1)});
    }

    void no_customer_or_cancel_stores_nothing() {
        TempDb tmp;
        TempBook& db = tmp;
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        // The empty handler leaves the form as it opened. With no customer in the book the combo
        // has nothing to offer, so confirming the dialog ends in the validation box.
        when_dialog_opens<OrderDialog>([](OrderDialog&) {});
        widget.add_order();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Validation Error"));
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select a customer"));

        insert_customer(db, "Acme");
        QStringList numbers;
        for (int i = 0; i < 2; ++i) {
            when_dialog_opens<OrderDialog>(
                [&](OrderDialog& d) { numbers << d.findChild<QLabel*>("number_label")->text(); },
                QStringLiteral("cancel_btn"));
            widget.add_order();
        }
        // Both cancelled dialogs show number 1, although a refused one came before them, so a
        // number that is shown but not saved is offered again and leaves no gap.
        QCOMPARE(numbers, (QStringList{expected_number(1), expected_number(1)}));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 0);
        QCOMPARE(changed.count(), 0);
    }

    void a_locked_database_fails_the_action_and_leaves_nothing() {
        FILE_BOOK_ONLY();
        TempDb tmp;
        TempBook& db = tmp;
        insert_customer(db, "Acme");
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);

        // Locked while the user types: the reservation worked, the insert cannot wait longer.
        std::unique_ptr<WriteLock> lock;
        // The lock is taken inside the dialog handler, after the number was reserved and before
        // the save. It is held by pointer because it must outlive the lambda and stay in force for
        // the second half of the test. Being declared after tmp, it is also destroyed before the
        // database it refers to.
        when_dialog_opens<OrderDialog>(
            [&](OrderDialog&) { lock = std::make_unique<WriteLock>(tmp); });
        // The expected log line has to be announced before the action. Qt Test fails the test if
        // the message doesn't arrive, so this also checks that the failure is logged.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Error adding order: database is locked"));
        widget.add_order();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Icon::Warning);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("The Book Is Busy"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("The book is busy — another program is writing to it. Nothing "
                                "was saved; try again in a moment."));
        // The failed save must have rolled back. A transaction left open would mix its writes into
        // the user's next action.
        QVERIFY(!db.in_transaction());

        // Locked before the dialog opens: no number can be reserved, so none can be saved.
        MessageBox::clear();
        // Starts as true so that the check below also fails if the dialog never opens and the
        // lambda doesn't run.
        bool number_row = true;
        when_dialog_opens<OrderDialog>(
            [&](OrderDialog& d) { number_row = d.findChild<QLabel*>("number_label") != nullptr; });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error reserving order number: "));
        widget.add_order();
        QVERIFY(!number_row);
        // One box comes from the failed reservation and the next from confirming a form that has
        // no number. The dialog still opens in between, without its number label.
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Warning"));
        QVERIFY(MessageBox::shown().at(0).text.startsWith("Could not reserve order number: "));
        QCOMPARE(MessageBox::shown().at(1).title, QStringLiteral("Validation Error"));
        QCOMPARE(MessageBox::shown().at(1).text,
                 QStringLiteral("Order number could not be reserved"));

        // Ends the other connection's transaction before the final counts, which must show that
        // neither attempt left an order behind.
        lock.reset();
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 0);
        QCOMPARE(changed.count(), 0);
    }

    // The form writes its status without the workflow's rules, and the history records the
    // change in the same commit.
    void edit_writes_the_form_and_records_its_status_change() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long beta = insert_customer(db, "Beta");
        const long long order = insert_order(db, OrderRow("SO-2025-000007", acme).in("CLOSED"));
        // These values test what the form may alter. The probability has one decimal more than its
        // spin box holds, so 33.333 is shown as 33.33 and saved that way. The notes contain a line
        // break that has to survive, and closed_at isn't set through the form.
        db.execute(
            "UPDATE orders SET probability = 33.333, closed_at = '2025-02-02 10:00:00', "
            "notes = 'one\ntwo' WHERE order_id = ?",
            order);
        db.commit();
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);

        // No dialog handler is queued here: without a selection the method must stop at the
        // warning.
        widget.edit_order();  // nothing chosen
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select an order"));
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Warning"));

        widget.refresh_data();
        select_order(widget, order);
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            QCOMPARE(d.findChild<QLabel*>("number_label")->text(),
                     QStringLiteral("SO-2025-000007"));
            QCOMPARE(d.findChild<QDoubleSpinBox*>("probability_spin")->value(), 33.33);
            QCOMPARE(d.findChild<QPlainTextEdit*>("notes_edit")->toPlainText(),
                     QStringLiteral("one\ntwo"));
            auto* customers = d.findChild<QComboBox*>("customer_combo");
            QCOMPARE(customers->currentData().toLongLong(), acme);
            // The combo carries the customer id as item data, so the entry is found by id and
            // doesn't depend on its position in the list.
            customers->setCurrentIndex(customers->findData(beta));
            auto* status = d.findChild<QComboBox*>("status_combo");
            status->setCurrentIndex(status->findText("OPEN"));
        });
        widget.edit_order();
        QCOMPARE(changed.count(), 1);
        // closed_at keeps its old time although the order is OPEN again, so the form's save leaves
        // that column alone. The expected eta_date is today although the handler touches no date.
        QCOMPARE(db.row("SELECT status, probability, eta_date, closed_at, customer_id, "
                        "order_number FROM orders"),
                 QStringLiteral("OPEN|33.33|%1|2025-02-02 10:00:00|%2|SO-2025-000007")
                     .arg(iso(QDate::currentDate()))
                     .arg(beta));
        QCOMPARE(text_of(db, "SELECT notes FROM orders"), QStringLiteral("one\ntwo"));
        QCOMPARE(db.row("SELECT order_id, old_status, new_status, notes FROM "
                        "order_status_history"),
                 QStringLiteral("%1|CLOSED|OPEN|Changed in the order form").arg(order));
        // The history panel reads the note in the interface language.
        QCOMPARE(widget.findChild<OrderHistoryPanel*>("history_panel")
                     ->history_table->item(0, 2)
                     ->text(),
                 QStringLiteral("Changed in the order form"));

        // A save that leaves the status as it was adds no history row.
        when_dialog_opens<OrderDialog>([](OrderDialog& d) {
            d.findChild<QPlainTextEdit*>("notes_edit")->setPlainText(QStringLiteral("three"));
        });
        // The order isn't selected again, so the selection has to survive the reload after the
        // first save.
        widget.edit_order();
        QCOMPARE(text_of(db, "SELECT notes FROM orders"), QStringLiteral("three"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 1);
    }

    // A status change in the form killed between any two of its writes leaves the order and
    // its history in step: both are one transaction.
    void a_form_status_change_killed_part_way_leaves_no_trace() {
        FILE_BOOK_ONLY();
        // Steps: 1 the order, 2 the history row, 3 the commit; 0 runs to the end.
        for (int step : {1, 2, 3, 0}) {
            // Each step gets a new database, so what one killed child leaves behind can't affect
            // the next.
            TempDb tmp;
            DatabaseManager& db = *tmp.db;
            insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")).in("CONFIRMED"));
            // The parent lets go of the database before the child opens it. The query after the
            // child has ended connects again and reads what is really in the file.
            db.close();
            const int ended =
                run_self_as_child({"KEL_CHILD_DB=" + tmp.path(), "KEL_CHILD_ACTION=form_status",
                                   "KEL_KILL_AT_STEP=" + QString::number(step)});
            QCOMPARE(ended, step == 0 ? 0 : -1);
            // Status and history count are read together, so a half-written change would show up
            // as DELIVERED|0. A kill at step 3 must still give CONFIRMED|0, because the commit
            // hasn't taken effect by then.
            QCOMPARE(text_of(db,
                             "SELECT status || '|' || (SELECT COUNT(*) FROM "
                             "order_status_history) FROM orders"),
                     step == 0 ? QStringLiteral("DELIVERED|1") : QStringLiteral("CONFIRMED|0"));
        }
    }

    void delete_asks_and_cascades() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long order = insert_order(db, OrderRow("SO-1", acme));
        // The order gets one line and one history row, so the zero counts after the delete prove
        // that rows were removed and not that there were none.
        insert_item(db, order, 2, 0, 5);
        db.execute("INSERT INTO order_status_history (order_id, new_status) VALUES (?, 'OPEN')",
                   order);
        db.commit();
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();
        select_order(widget, order);

        // Enter: nothing queued, so the question's default button is pressed.
        widget.delete_order();
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 1);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Confirm Delete"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("Are you sure you want to delete order SO-1?"));

        // The answer has to be queued before the call, as the question is asked and answered
        // inside delete_order().
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.delete_order();
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);
        // One signal for two calls: the delete that was not confirmed must not announce a change.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(orders_model_of(widget)->rowCount(), 0);
    }

    void lines_are_validated_stored_and_recomputed() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        // The old activity date makes the update visible: last_activity > '2020-01-01' turns true
        // once a line change has touched the order.
        const long long order =
            insert_order(db, OrderRow("SO-1", acme).in("CLOSED").active("2020-01-01"));
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();

        // The order is loaded but not selected, and no dialog or answer is queued, so all three
        // handlers must stop at the same warning.
        widget.add_item();  // no order chosen
        widget.edit_item();
        widget.delete_item();
        QCOMPARE(MessageBox::shown().size(), 3);
        for (const MessageBox::Shown& shown : MessageBox::shown()) {
            QCOMPARE(shown.text, QStringLiteral("Please select an order first"));
        }
        MessageBox::clear();

        select_order(widget, order);
        widget.edit_item();  // no line chosen
        widget.delete_item();
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select an item"));
        QCOMPARE(MessageBox::shown().at(1).text, QStringLiteral("Please select an item"));
        MessageBox::clear();
        // A new line starts as "kom", 1.00 and zeros; delivering more than ordered is refused.
        when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
            QCOMPARE(d.findChild<QLineEdit*>("unit_edit")->text(), QStringLiteral("kom"));
            QCOMPARE(d.findChild<QDoubleSpinBox*>("quantity_spin")->text(), QStringLiteral("1.00"));
            QCOMPARE(d.findChild<QDoubleSpinBox*>("tax_spin")->text(), QStringLiteral("0.00"));
            // 5 delivered of 4 ordered breaks the rule by one; all the other values would pass.
            fill_item(d, "Bolt", 4, 5, 10);
        });
        widget.add_item();
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Validation Error"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("Delivered quantity cannot exceed ordered quantity"));
        // A name made of spaces counts as empty. The quantities are valid this time, so the name
        // is the sole reason for the refusal.
        when_dialog_opens<OrderItemDialog>(
            [](OrderItemDialog& d) { fill_item(d, "   ", 4, 0, 10); });
        widget.add_item();
        QCOMPARE(MessageBox::shown().at(1).text, QStringLiteral("Item name is required"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 0);
        QCOMPARE(changed.count(), 0);

        // Lines of a CLOSED order can change; the order stays CLOSED and follows its lines.
        when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
            // The line total is 4 × 19.99 = 79.96, less 10% = 71.964, plus 20% tax = 86.3568,
            // stored as 86.36. The Nut line adds 4 × 1 = 4.00, which gives the order 90.36.
            // Fulfilment is 6 delivered of 8 ordered, so 75.
            fill_item(d, kHostile, 4, 4, 19.99);
            d.findChild<QDoubleSpinBox*>("discount_spin")->setValue(10);
            d.findChild<QDoubleSpinBox*>("tax_spin")->setValue(20);
        });
        widget.add_item();
        when_dialog_opens<OrderItemDialog>(
            [](OrderItemDialog& d) { fill_item(d, "Nut", 4, 2, 1); });
        widget.add_item();
        QCOMPARE(changed.count(), 2);
        // Sorting by item_id puts the line added first in the first row, which is the one text_of
        // is compared on here and in the next check.
        QCOMPARE(text_of(db, "SELECT item_name FROM order_items ORDER BY item_id"), kHostile);
        QCOMPARE(text_of(db, "SELECT total FROM order_items ORDER BY item_id"),
                 QStringLiteral("86.36"));
        QCOMPARE(db.row("SELECT status, total, fulfillment_percent, last_activity > '2020-01-01' "
                        "FROM orders"),
                 QStringLiteral("CLOSED|90.36|75|1"));
        QCOMPARE(items_model_of(widget)->rowCount(), 2);
        QCOMPARE(items_model_of(widget)->index(0, 7).data().toString(), QStringLiteral("86.36"));
        // The colour follows the delivery state: green for the line with 4 of 4 delivered, yellow
        // for the one with 2 of 4.
        QCOMPARE(items_model_of(widget)->index(0, 4).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::darkGreen));
        QCOMPARE(items_model_of(widget)->index(1, 4).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::darkYellow));
        QCOMPARE(orders_model_of(widget)->index(0, OrdersTableModel::TOTAL).data().toString(),
                 QStringLiteral("90.36"));

        // A stored quantity above the form's range comes back as 999999.
        db.execute("UPDATE order_items SET quantity = 5000000 WHERE item_name = 'Nut'");
        db.commit();
        // The table isn't refreshed after the direct update, so the 999999.00 in the form shows
        // that the line is read from the database again when it is edited.
        items_table_of(widget)->selectRow(1);
        when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
            QCOMPARE(d.findChild<QDoubleSpinBox*>("quantity_spin")->text(),
                     QStringLiteral("999999.00"));
        });
        widget.edit_item();
        // The handler changed nothing, yet the limited value is saved: confirming the form writes
        // back what its fields hold, not what was stored before.
        QCOMPARE(text_of(db, "SELECT quantity FROM order_items WHERE item_name = 'Nut'"),
                 QStringLiteral("999999.0"));

        // Enter on the delete question keeps the line.
        items_table_of(widget)->selectRow(0);
        widget.delete_item();
        QCOMPARE(items_model_of(widget)->rowCount(), 2);

        // Deleting every line brings the order back to zero.
        for (int i = 0; i < 2; ++i) {
            // Row 0 is right both times, because the remaining line moves up after the first
            // delete. The selection is made anew for each pass.
            items_table_of(widget)->selectRow(0);
            MessageBox::queue_answer(QMessageBox::Yes);
            widget.delete_item();
        }
        QCOMPARE(db.row("SELECT total, fulfillment_percent FROM orders"), QStringLiteral("0|0"));
        QCOMPARE(items_model_of(widget)->rowCount(), 0);
        // Two adds, one edit and two confirmed deletes make five. The refused forms and the
        // unconfirmed delete don't count.
        QCOMPARE(changed.count(), 5);
    }

    // A line change killed between any two of its writes leaves the order's total and
    // fulfilment matching its lines: the line, total, fulfilment and last activity are one
    // transaction.
    void a_line_change_killed_part_way_leaves_totals_matching_the_lines() {
        FILE_BOOK_ONLY();
        // Steps: 1 the line, 2 the total, 3 the fulfilment, 4 the commit; 0 runs to the end.
        for (int step : {1, 2, 3, 4, 0}) {
            TempDb tmp;
            DatabaseManager& db = *tmp.db;
            const long long acme = insert_customer(db, "Acme");
            // The order starts with the total its single line gives, 2 × 10 = 20. Without that,
            // the stored and recomputed figures would differ before the child had changed
            // anything.
            const long long order = insert_order(db, OrderRow("SO-1", acme).worth(20));
            insert_item(db, order, 2, 0, 10);
            db.close();
            const int ended = run_self_as_child(
                {"KEL_CHILD_DB=" + tmp.path(), "KEL_KILL_AT_STEP=" + QString::number(step)});
            QCOMPARE(ended, step == 0 ? 0 : -1);
            const QString totals = stored_and_due(db, order);
            // A full run adds 3 × 7 = 21, so the total is 41. 3 of 5 pieces are delivered, which
            // is 60; the percentage is taken over quantities, as the average of the two lines
            // would be 50. After a kill both sides must show the old figures, so neither the line
            // nor a total may have been kept alone.
            QCOMPARE(totals, step == 0 ? QStringLiteral("41.0|60.0 vs 41.0|60.0")
                                       : QStringLiteral("20.0|0.0 vs 20.0|0.0"));
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), step == 0 ? 2 : 1);
        }
    }

    void a_language_text_may_name_both_quantities() {
        // Replaces the text in the shared translator, with placeholders for both quantities.
        // validate() must fill them in, and it writes whole numbers with one decimal, so 4 becomes
        // 4.0.
        get_translator().current_translations.insert("delivered_exceeds_ordered",
                                                     "Delivered {delivered} > ordered {ordered}");
        OrderItemDialog dialog;
        fill_item(dialog, "Bolt", 4, 5.5, 1);
        QCOMPARE(dialog.validate(),
                 std::make_pair(false, QStringLiteral("Delivered 5.5 > ordered 4.0")));
    }

    // A stored line text longer than QLineEdit's default limit comes back whole from the form.
    void long_line_texts_are_kept_whole() {
        // QLineEdit cuts text at 32767 characters by default, and both lengths lie above that. The
        // dialog therefore has to raise the limit before it puts the stored text into the fields.
        OrderItem stored;
        stored.item_name = QString(40000, QLatin1Char('n'));
        stored.unit = QString(33000, QLatin1Char('u'));
        OrderItemDialog dialog(stored);
        QCOMPARE(dialog.get_item().item_name.size(), 40000);
        QCOMPARE(dialog.get_item().unit.size(), 33000);
        // Longer than the stored name, so a limit fitted to the text that was loaded would not be
        // enough.
        dialog.name_edit->setText(QString(50000, QLatin1Char('x')));
        QCOMPARE(dialog.get_item().item_name.size(), 50000);
    }

    void a_line_of_a_vanished_order_is_refused() {
        FILE_BOOK_ONLY();  // the engine's own words are part of the box
        TempDb tmp;
        TempBook& db = tmp;
        const long long order = insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")));
        OrdersWidget widget(db);
        widget.refresh_data();
        select_order(widget, order);
        // The order is deleted behind the widget's back and nothing is refreshed, so the tab still
        // has it selected and lets the line dialog open.
        db.execute("DELETE FROM orders");
        db.commit();
        // The values pass validation, so the refusal has to come from the foreign key when the
        // line is inserted.
        when_dialog_opens<OrderItemDialog>(
            [](OrderItemDialog& d) { fill_item(d, "Bolt", 1, 0, 1); });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error adding item: FOREIGN KEY"));
        widget.add_item();
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Error"));
        QVERIFY(MessageBox::shown().at(0).text.startsWith("Failed to add item: FOREIGN KEY"));
        // As with the locked book, the failed insert must not leave its transaction open.
        QVERIFY(!db.in_transaction());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 0);
    }
};

// The same program serves as test runner and as the child that gets killed. KEL_CHILD_DB selects
// the child's part, which returns before any test runs, so its exit code is the one
// run_self_as_child reports. The line test sets no KEL_CHILD_ACTION, and an unset variable reads
// as empty, so the line change is the default. The application object comes first because both
// parts create widgets.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KEL_CHILD_DB")) {
        return qEnvironmentVariable("KEL_CHILD_ACTION") == "form_status" ? run_form_status_child()
                                                                         : run_line_change_child();
    }
    TestOrdersEditing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_orders_editing.moc"
