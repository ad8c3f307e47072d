// Status changes through the picker and the force question, and the smart-close pass.

#include <SQLiteCpp/Database.h>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "test_orders_fixture.h"
#include "ui/orders/smart_close_dialog.h"
#include "ui/orders/smart_close_model.h"

using namespace orders_test;

namespace {
// Flattens the status history into one string, ordered by history_id and joined with "; ", so a
// test can compare the whole table at once: a plain move reads "OPEN->CONFIRMED null". A null note
// is spelled out as the word null, which keeps it apart from an empty note. An empty table gives
// an empty string, and that is how the tests assert that no move was recorded.
QString history(TempBook& db) {
    QStringList rows;
    for (const QStringList& row : db.table("SELECT old_status, new_status, notes FROM "
                                           "order_status_history ORDER BY history_id")) {
        rows << row.at(0) + "->" + row.at(1) + " " + (row.at(2).isNull() ? "null" : row.at(2));
    }
    return rows.join("; ");
}
// Gives the same text for a book opened through DatabaseManager, used by the test that needs a
// file of its own. Keep the format in step with the TempBook overload, so that an expected string
// means the same in either test.
QString history(DatabaseManager& db) {
    QStringList rows;
    SQLite::Statement stmt(db.connect(),
                           "SELECT old_status, new_status, notes FROM order_status_history "
                           "ORDER BY history_id");
    // executeStep() returns false once the rows run out, so an empty history skips the loop and
    // joins to an empty string.
    while (stmt.executeStep()) {
        rows << kel::sql::text(stmt.getColumn(0)) + "->" + kel::sql::text(stmt.getColumn(1)) + " " +
                    (stmt.getColumn(2).isNull() ? "null" : kel::sql::text(stmt.getColumn(2)));
    }
    return rows.join("; ");
}
}  // namespace

// Each test builds its own book and widget, so orders do not leak from one to the next. What they
// do share is the static record and queues of MessageBox and the interface language.
class TestOrdersStatus : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test function and every data row. The tests index the shown
    // boxes from 0, so they depend on starting with an empty record.
    void init() { reset_texts_and_boxes(); }

    void picked_moves_follow_the_engine() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long order = insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")));
        OrdersWidget widget(db);
        // The spy counts from here on, so the single signal expected at the end also proves that
        // the earlier attempts, with no selection, a cancelled picker and an unchanged status,
        // emitted nothing.
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();

        widget.change_status();  // nothing chosen
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select an order"));
        // Drops the warning so that the indexes below start at the first picker.
        MessageBox::clear();

        select_order(widget, order);
        MessageBox::queue_item(std::nullopt);  // cancelled picker
        widget.change_status();
        MessageBox::queue_item(QStringLiteral("OPEN"));  // the stored status
        widget.change_status();
        // Two attempts, two pickers and no further box: neither cancelling nor picking the stored
        // status leads to a question, an error or a history row.
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Change Status"));
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Select new status:"));
        QCOMPARE(history(db), QString());

        MessageBox::queue_item(QStringLiteral("CONFIRMED"));
        widget.change_status();
        QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("CONFIRMED"));
        // A move the rules allow is recorded without a note; compare the forced move in the next
        // test, which carries one.
        QCOMPARE(history(db), QStringLiteral("OPEN->CONFIRMED null"));
        QCOMPARE(changed.count(), 1);
        // The test does not refresh the list after the move, so this holds only if change_status()
        // brought the model up to date itself.
        QCOMPARE(orders_model_of(widget)->index(0, OrdersTableModel::STATUS).data().toString(),
                 QStringLiteral("CONFIRMED"));
    }

    // Takes one refused move, OPEN to CLOSED, through both answers to the force question, then
    // checks a second kind of refusal, READY to DELIVERED, which fails on quantities instead of on
    // the pair of statuses.
    void a_refused_move_can_be_forced_or_dropped() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long customer = insert_customer(db, "Acme");
        const long long open = insert_order(db, OrderRow("SO-1", customer));
        const long long ready = insert_order(db, OrderRow("SO-2", customer).in("READY"));
        insert_item(db, ready, 3, 0, 1);
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();
        select_order(widget, open);

        MessageBox::queue_item(QStringLiteral("CLOSED"));
        // Enter: nothing queued, so the question's default button is pressed.
        widget.change_status();
        // Box 0 is the picker, box 1 the force question and box 2 the notice that the change was
        // dropped. The question is the refusal followed by a blank line and the offer to force;
        // the notice repeats the refusal alone.
        QCOMPARE(MessageBox::shown().size(), 3);
        QCOMPARE(MessageBox::shown().at(1).title, QStringLiteral("Error"));
        QCOMPARE(
            MessageBox::shown().at(1).text,
            QStringLiteral("Cannot transition from OPEN to CLOSED\n\nDo you want to force this "
                           "transition?"));
        QCOMPARE(MessageBox::shown().at(2).title, QStringLiteral("Status Change Cancelled"));
        QCOMPARE(MessageBox::shown().at(2).text,
                 QStringLiteral("Cannot transition from OPEN to CLOSED"));
        // Dropping the move leaves no trace: no history row and no signal.
        QCOMPARE(history(db), QString());
        QCOMPARE(changed.count(), 0);

        MessageBox::queue_item(QStringLiteral("CLOSED"));
        // The queued Yes replaces the default button that the first attempt fell back on, so the
        // same refusal now ends in a forced move.
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.change_status();
        // SQLite yields 1 for a true IS NOT NULL, so "CLOSED|1" says that a forced close sets
        // closed_at as well as the status.
        QCOMPARE(db.row("SELECT status, closed_at IS NOT NULL FROM orders WHERE "
                        "order_number = 'SO-1'"),
                 QStringLiteral("CLOSED|1"));
        // The note is what marks a forced move in the history. A single row also confirms that the
        // dropped attempt before it was not recorded.
        QCOMPARE(history(db), QStringLiteral("OPEN->CLOSED Forced by user"));
        QCOMPARE(changed.count(), 1);

        // Without this the boxes of the first order would still be counted, and index 1 below
        // would point at the old question.
        MessageBox::clear();
        select_order(widget, ready);
        MessageBox::queue_item(QStringLiteral("DELIVERED"));
        // Enter: nothing queued, so the question's default button is pressed.
        widget.change_status();
        QCOMPARE(MessageBox::shown().at(1).text,
                 QStringLiteral("Cannot mark as Delivered without delivered quantities\n\nDo you "
                                "want to force this transition?"));
        QCOMPARE(text_of(db, "SELECT status FROM orders WHERE order_number = 'SO-2'"),
                 QStringLiteral("READY"));
    }

    // The order has the status and the fulfillment to qualify, 100 against a limit of 85, and
    // misses by one idle day, 13 against 14. No dialog handler is set up, because a message box is
    // all that should appear.
    void smart_close_without_candidates_says_so() {
        TempDb tmp;
        TempBook& db = tmp;
        // Idle 13 days only.
        insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme"))
                             .in("DELIVERED")
                             .fulfilled(100)
                             .active(days_ago(13)));
        OrdersWidget widget(db);
        widget.show_smart_close();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("No Suggestions"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("No orders found for smart close."));
    }

    // Seven orders go in and five are listed. The limits are inclusive: done-14d sits exactly on
    // 14 idle days and at-85 exactly on 85 percent. Left out are recent, idle for 13 days, and
    // closed, which is finished already. Of the five, two have a status that cannot move to
    // CLOSED.
    void smart_close_offers_only_what_can_close_and_names_what_was_skipped() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        // Builds a DELIVERED order with one line. The line matters: an order without items is
        // refused when closing, which the test later provokes by deleting it. The returned id
        // serves the status checks at the end.
        const auto delivered = [&](const char* number, double fulfillment, int idle_days) {
            const long long id = insert_order(db, OrderRow(number, acme)
                                                      .in("DELIVERED")
                                                      .fulfilled(fulfillment)
                                                      .active(days_ago(idle_days)));
            insert_item(db, id, 1, 1, 1);
            return id;
        };
        const long long done = delivered("done-14d", 100, 14);
        const long long kept = delivered("unticked-30d", 100, 30);
        const long long changed = delivered("changed-20d", 100, 20);
        insert_order(
            db, OrderRow("working-90", acme).in("IN_PROGRESS").fulfilled(90).active(days_ago(20)));
        insert_order(db, OrderRow("at-85", acme).in("READY").fulfilled(85).active(days_ago(15)));
        delivered("recent", 100, 13);
        insert_order(db, OrderRow("closed", acme).in("CLOSED").fulfilled(100).active(days_ago(40)));
        OrdersWidget widget(db);
        QSignalSpy changed_spy(&widget, &OrdersWidget::order_changed);

        // These are filled inside the dialog callback and compared after show_smart_close()
        // returns. A failing QCOMPARE in the callback would leave just the lambda, not the test.
        QStringList rows;
        QStringList headers;
        QString label;
        QColor full_colour;
        bool close_enabled = false;
        // Has to be set up before show_smart_close(), which does not return until the dialog is
        // finished. The callback inspects and changes the open dialog, then the button named in
        // the last argument ends it.
        when_dialog_opens<SmartCloseDialog>(
            [&](SmartCloseDialog& d) {
                // The model, label and buttons are looked up by object name. Renaming one in the
                // dialog makes findChild() return null, and the test would then crash rather than
                // report a mismatch.
                auto* model = d.findChild<SmartCloseModel*>("smart_close_model");
                for (int c = 0; c < model->columnCount(); ++c) {
                    headers << model->headerData(c, Qt::Horizontal).toString();
                }
                for (int r = 0; r < model->rowCount(); ++r) {
                    QStringList cells;
                    // Starts at 1 because column 0 holds the tick box, which is read through its
                    // check state and flags below and appended as words.
                    for (int c = 1; c < model->columnCount(); ++c) {
                        cells << model->index(r, c).data().toString();
                    }
                    const QModelIndex tick = model->index(r, SmartCloseModel::TICK);
                    cells << (tick.data(Qt::CheckStateRole).toInt() == Qt::Checked ? "ticked"
                                                                                   : "unticked");
                    // Checked apart from the tick itself, since an unticked row may still be
                    // tickable. Blocked rows must be neither.
                    cells << ((model->flags(tick) & Qt::ItemIsUserCheckable) ? "tickable"
                                                                             : "not tickable");
                    rows << cells.join("|");
                }
                label = d.findChild<QLabel*>("info_label")->text();
                full_colour = model->index(0, SmartCloseModel::FULFILLMENT)
                                  .data(Qt::ForegroundRole)
                                  .value<QColor>();
                // Keep the oldest open; a blocked row cannot be ticked into the closing.
                model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
                // Row 3 is working-90, the first blocked row. setData() is called directly, so the
                // item flags do not stand in the way and the model itself must refuse the tick.
                // The "of 2 ticked" in the closing message shows that it did.
                model->setData(model->index(3, 0), Qt::Checked, Qt::CheckStateRole);
                // Read while changed-20d and done-14d are still ticked, so the button is expected
                // to be enabled.
                close_enabled = d.findChild<QPushButton*>("close_selected_btn")->isEnabled();
                // Another clerk removes a line of a listed order while the list is open.
                db.execute("DELETE FROM order_items WHERE order_id = ?", changed);
                // Committed before the button is pressed, so the closing meets an order that was
                // closable when listed and has no items now.
                db.commit();
            },
            QStringLiteral("close_selected_btn"));
        // Must be registered before the warning is logged. Qt Test also fails the test if the
        // message does not arrive, so this doubles as a check that the refusal is logged. The log
        // names the order by its id, while the box shown to the user gives its number.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Could not close order %1: Cannot close "
                                                       "order without items")
                                            .arg(changed)));
        widget.show_smart_close();

        QCOMPARE(headers, (QStringList{"Select", "Order #", "Customer", "Fulfillment %",
                                       "Last Activity", "Status", "Why it cannot be closed"}));
        // Closable orders come first, then the blocked ones, each group with the longest idle on
        // top: 30, 20, 14 and then 20, 15. The empty cell between two bars is the refusal column
        // of a row that can be closed.
        QCOMPARE(rows,
                 (QStringList{
                     "unticked-30d|Acme|100.0%|" + days_ago(30) + "|DELIVERED||ticked|tickable",
                     "changed-20d|Acme|100.0%|" + days_ago(20) + "|DELIVERED||ticked|tickable",
                     "done-14d|Acme|100.0%|" + days_ago(14) + "|DELIVERED||ticked|tickable",
                     "working-90|Acme|90.0%|" + days_ago(20) +
                         "|IN_PROGRESS|Cannot transition from IN_PROGRESS to "
                         "CLOSED|unticked|not tickable",
                     "at-85|Acme|85.0%|" + days_ago(15) +
                         "|READY|Cannot transition from READY to CLOSED|unticked|not tickable",
                 }));
        QCOMPARE(label, QStringLiteral("Found 5 order(s) suggested for closing\n(fulfillment 85% "
                                       "or more, no activity for 14 days or more)\n2 of them "
                                       "cannot be closed as they stand: they are listed with the "
                                       "reason and not ticked."));
        QCOMPARE(full_colour, QColor(Qt::darkGreen));
        QVERIFY(close_enabled);
        // Three rows started ticked and one was unticked, leaving two; one of those had lost its
        // items, hence "1 of 2". A partly refused pass ends in one warning box that covers both
        // the count and the reasons.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Warning);
        QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Smart Close Suggestions"));
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Closed 1 of 2 ticked order(s).\n\nNot closed, with the "
                                "reason:\nchanged-20d — Cannot close order without items"));
        QCOMPARE(changed_spy.count(), 1);
        const auto status_of = [&](long long id) {
            return text_of(db, QStringLiteral("SELECT status FROM orders WHERE order_id = %1")
                                   .arg(id)
                                   .toStdString());
        };
        // The refusal of one order does not hold back the others: done-14d is closed although
        // changed-20d failed in the same pass. The unticked order keeps its status.
        QCOMPARE(status_of(done), QStringLiteral("CLOSED"));
        QCOMPARE(status_of(kept), QStringLiteral("DELIVERED"));
        QCOMPARE(status_of(changed), QStringLiteral("DELIVERED"));
        QCOMPARE(history(db), QStringLiteral("DELIVERED->CLOSED null"));

        // Everything closes: an information box. Unticking all disables the button.
        MessageBox::clear();
        // Starts as true so that the check below fails if the callback never ran.
        bool enabled_without_ticks = true;
        when_dialog_opens<SmartCloseDialog>(
            [&](SmartCloseDialog& d) {
                auto* model = d.findChild<SmartCloseModel*>("smart_close_model");
                // Row 0 is again unticked-30d, the order left open in the first pass. It is
                // unticked to read the button's state, then ticked again so that the pass has
                // something to close.
                model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
                enabled_without_ticks =
                    d.findChild<QPushButton*>("close_selected_btn")->isEnabled();
                model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            },
            QStringLiteral("close_selected_btn"));
        widget.show_smart_close();
        QVERIFY(!enabled_without_ticks);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        // One ticked order in total, so changed-20d, still DELIVERED but without items, did not
        // come up ticked in this list.
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Closed 1 of 1 ticked order(s)."));
        QCOMPARE(status_of(kept), QStringLiteral("CLOSED"));
        // One signal from each of the two passes so far; the cancelled dialog below must leave the
        // count at two.
        QCOMPARE(changed_spy.count(), 2);

        // Cancelling the dialog writes nothing.
        when_dialog_opens<SmartCloseDialog>([](SmartCloseDialog&) {}, QStringLiteral("cancel_btn"));
        widget.show_smart_close();
        QCOMPARE(changed_spy.count(), 2);
    }

    // A database failure (another program's write lock, a full disk) is never offered as a
    // rule to force: it is told in its own box, and nothing is written, neither by the move nor
    // by a forced move after a refusal.
    void database_failures_are_told_not_offered_to_force_data() {
        // Qt Test pairs this function with the test of the same name without _data and runs that
        // test once for each row added here.
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("boxes");  // title of each box shown after the picker
        const QString busy = QStringLiteral("The Book Is Busy");
        QTest::newRow("locked, allowed move") << false << "CONFIRMED" << QStringList{busy};
        // The rules are judged under the book's write lock, on the status stored then: a
        // book another program holds is told as busy before any refusal could be offered.
        QTest::newRow("locked, refused move") << false << "CLOSED" << QStringList{busy};
        QTest::newRow("full disk, allowed move")
            << true << "CONFIRMED" << QStringList{QStringLiteral("Error")};
        // Two boxes with the same title: first the force question for the refused move, then,
        // after Yes, the failure of the forced write. The icon checks in the test tell them apart.
        QTest::newRow("full disk, forced move")
            << true << "CLOSED" << QStringList{QStringLiteral("Error"), QStringLiteral("Error")};
    }
    void database_failures_are_told_not_offered_to_force() {
        FILE_BOOK_ONLY();
        QFETCH(bool, full_disk);
        QFETCH(QString, target);
        QFETCH(QStringList, boxes);
        SmallDisk disk(1024 * 1024);
        // The locked rows do without the small disk, so a machine that cannot mount one skips just
        // the full-disk rows.
        if (full_disk && !disk.mounted) {
            QSKIP("a small disk needs root to mount");
        }
        QTemporaryDir dir;
        // The path is kept because a second connection has to open the same file later. The disk
        // and the directory are declared before the book, so they outlive its connection when the
        // test ends.
        const QString path = (full_disk ? disk.path() : dir.path()) + QStringLiteral("/kel.db");
        DatabaseManager db(path.toStdString());
        db.create_database();
        const long long order = insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")));
        // The write-ahead log starts empty, so the move needs new room on the disk.
        db.close();
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();
        select_order(widget, order);

        // Declared outside the branch so that the second connection, and with it the write lock,
        // lasts until it is reset further down. It stays null in the full-disk rows.
        std::unique_ptr<SQLite::Database> other;
        if (full_disk) {
            // Filled only now, after the book is set up and the order selected, so that the status
            // change is the step that runs out of room.
            disk.fill();
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression("^Error transitioning status: "));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error changing status: "));
        } else {
            other = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. Other
            // connections may still read, but their attempt to write is answered with "database is
            // locked".
            other->exec("BEGIN IMMEDIATE");
            QTest::ignoreMessage(QtCriticalMsg, "Error transitioning status: database is locked");
            QTest::ignoreMessage(QtCriticalMsg, "Error changing status: database is locked");
        }
        MessageBox::queue_item(target);
        MessageBox::queue_answer(QMessageBox::Yes);  // to the force question, when asked
        widget.change_status();

        QStringList titles;
        // mid(1) leaves out the picker, which comes first in every row.
        for (const MessageBox::Shown& shown : MessageBox::shown().mid(1)) {
            titles << shown.title;
        }
        QCOMPARE(titles, boxes);
        const MessageBox::Shown& told = MessageBox::shown().last();
        // A full disk is told as critical, and only the start of its text is compared. A lock
        // passes by itself, so it is told as a warning with a fixed text that asks for another
        // try.
        if (full_disk) {
            QCOMPARE(told.icon, MessageBox::Icon::Critical);
            QVERIFY2(told.text.startsWith("Failed to change status: "), qPrintable(told.text));
        } else {
            QCOMPARE(told.icon, MessageBox::Icon::Warning);
            QCOMPARE(told.text, QStringLiteral("The book is busy — another program is writing to "
                                               "it. Nothing was saved; try again in a moment."));
        }
        // Only the forced move on a full disk expects two boxes. Its first must be a question, its
        // last the critical box checked above.
        if (boxes.size() == 2) {
            QCOMPARE(MessageBox::shown().at(1).icon, MessageBox::Icon::Question);
        }
        // The failed move must have ended its transaction. One left open would carry over into the
        // retry below.
        QVERIFY(!db.in_transaction());
        QCOMPARE(changed.count(), 0);

        // Nothing was written; once the other program lets go, the same move goes through.
        if (full_disk) {
            QFile::remove(disk.path("filler"));
        }
        // Closing the second connection rolls back its transaction and frees the lock. In the
        // full-disk rows the pointer is null and reset() does nothing.
        other.reset();
        QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("OPEN"));
        QCOMPARE(history(db), QString());
        // SQLite answers with the single row "ok" when it finds no damage, so the failed write
        // left the file intact.
        QCOMPARE(text_of(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        MessageBox::queue_item(target);
        // Needed for CLOSED, where the retry from OPEN is refused by the rules and has to be
        // forced. CONFIRMED is allowed and asks nothing.
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.change_status();
        QCOMPARE(text_of(db, "SELECT status FROM orders"), target);
        // Counts both attempts: none from the failed one, one from the retry.
        QCOMPARE(changed.count(), 1);
    }

    // The force question, the refusal and the smart-close list read in the interface language.
    void status_texts_read_in_the_interface_language() {
        // Set before the widget is built, so texts made in its constructor are German too.
        set_language(QStringLiteral("de"));
        const Translator& de = get_translator();
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long open = insert_order(db, OrderRow("SO-1", acme));
        // READY with 90 percent and 20 idle days is suggested but cannot be closed, which gives
        // the list a refusal text to read.
        const long long idle =
            insert_order(db, OrderRow("SO-2", acme).in("READY").fulfilled(90).active(days_ago(20)));
        Q_UNUSED(idle);
        OrdersWidget widget(db);
        widget.refresh_data();
        select_order(widget, open);
        MessageBox::queue_item(QStringLiteral("CLOSED"));
        widget.change_status();
        // The expected text is the German pattern with its placeholders filled in. The status
        // codes themselves stay as stored, OPEN and CLOSED.
        const QString refusal =
            de.t("status_cannot_transition").replace("{from}", "OPEN").replace("{to}", "CLOSED");
        QCOMPARE(MessageBox::shown().at(1).text,
                 refusal + QStringLiteral("\n\n") + de.t("force_transition_question"));
        QCOMPARE(MessageBox::shown().at(2).text, refusal);
        // The comparisons above take both sides from the same translation and would also pass if
        // the German entry held the English sentence. This check rules that out.
        QVERIFY(!refusal.contains(QStringLiteral("Cannot")));

        QStringList headers;
        QStringList cells;
        when_dialog_opens<SmartCloseDialog>(
            [&](SmartCloseDialog& d) {
                auto* model = d.findChild<SmartCloseModel*>("smart_close_model");
                for (int c = 0; c < model->columnCount(); ++c) {
                    headers << model->headerData(c, Qt::Horizontal).toString();
                }
                cells << model->index(0, SmartCloseModel::REFUSAL).data().toString()
                      << d.findChild<QPushButton*>("cancel_btn")->text();
            },
            QStringLiteral("cancel_btn"));
        widget.show_smart_close();
        QCOMPARE(headers,
                 (QStringList{de.t("smart_close_select"), de.t("order_number"), de.t("customer"),
                              de.t("fulfillment_percent"), de.t("last_activity"), de.t("status"),
                              de.t("smart_close_refusal")}));
        // Fixed words, for the same reason: the headers were compared with the translator's own
        // output.
        QCOMPARE(headers.at(0), QStringLiteral("Auswahl"));
        QCOMPARE(cells.at(1), QStringLiteral("Abbrechen"));
        QVERIFY2(cells.at(0).contains(QStringLiteral("READY")) &&
                     !cells.at(0).contains(QStringLiteral("Cannot")),
                 qPrintable(cells.at(0)));
        // The language is not tied to the objects of this test, so it is put back by hand.
        set_language(QStringLiteral("en"));
    }
};

QTEST_MAIN(TestOrdersStatus)
#include "test_orders_status.moc"
