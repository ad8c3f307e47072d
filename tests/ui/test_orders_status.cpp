// Status changes through the picker and the force question, and the smart-close pass.

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

#include "test_orders_fixture.h"
#include "ui/smart_close_dialog.h"

using namespace orders_test;

namespace {
QString history(DatabaseManager& db) {
    QStringList rows;
    SQLite::Statement stmt(db.connect(),
                           "SELECT old_status, new_status, notes FROM order_status_history "
                           "ORDER BY history_id");
    while (stmt.executeStep()) {
        rows << kel::sql::text(stmt.getColumn(0)) + "->" + kel::sql::text(stmt.getColumn(1)) + " " +
                    (stmt.getColumn(2).isNull() ? "null" : kel::sql::text(stmt.getColumn(2)));
    }
    return rows.join("; ");
}
}  // namespace

class TestOrdersStatus : public QObject {
    Q_OBJECT
  private slots:
    void init() { reset_texts_and_boxes(); }

    void picked_moves_follow_the_engine() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const long long order = insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")));
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        widget.refresh_data();

        widget.change_status();  // nothing chosen
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Please select an order"));
        MessageBox::clear();

        select_order(widget, order);
        MessageBox::queue_item(std::nullopt);  // cancelled picker
        widget.change_status();
        MessageBox::queue_item(QStringLiteral("OPEN"));  // the stored status
        widget.change_status();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Change Status"));
        QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Select new status:"));
        QCOMPARE(history(db), QString());

        MessageBox::queue_item(QStringLiteral("CONFIRMED"));
        widget.change_status();
        QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("CONFIRMED"));
        QCOMPARE(history(db), QStringLiteral("OPEN->CONFIRMED null"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(widget.orders_model->index(0, OrdersTableModel::STATUS).data().toString(),
                 QStringLiteral("CONFIRMED"));
    }

    void a_refused_move_can_be_forced_or_dropped() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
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
        QCOMPARE(MessageBox::shown().size(), 3);
        QCOMPARE(MessageBox::shown().at(1).title, QStringLiteral("Error"));
        QCOMPARE(
            MessageBox::shown().at(1).text,
            QStringLiteral("Cannot transition from OPEN to CLOSED\n\nDo you want to force this "
                           "transition?"));
        QCOMPARE(MessageBox::shown().at(2).title, QStringLiteral("Status Change Cancelled"));
        QCOMPARE(MessageBox::shown().at(2).text,
                 QStringLiteral("Cannot transition from OPEN to CLOSED"));
        QCOMPARE(history(db), QString());
        QCOMPARE(changed.count(), 0);

        MessageBox::queue_item(QStringLiteral("CLOSED"));
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.change_status();
        QCOMPARE(text_of(db,
                         "SELECT status || '|' || (closed_at IS NOT NULL) FROM orders WHERE "
                         "order_number = 'SO-1'"),
                 QStringLiteral("CLOSED|1"));
        QCOMPARE(history(db), QStringLiteral("OPEN->CLOSED Forced by user"));
        QCOMPARE(changed.count(), 1);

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

    void smart_close_without_candidates_says_so() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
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

    void smart_close_lists_and_closes_only_what_the_engine_allows() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const long long acme = insert_customer(db, "Acme");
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
        const long long partial = insert_order(
            db, OrderRow("working-90", acme).in("IN_PROGRESS").fulfilled(90).active(days_ago(20)));
        insert_order(db, OrderRow("at-85", acme).in("READY").fulfilled(85).active(days_ago(15)));
        delivered("recent", 100, 13);
        insert_order(db, OrderRow("closed", acme).in("CLOSED").fulfilled(100).active(days_ago(40)));
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);

        QStringList rows;
        QString label;
        QColor full_colour;
        when_dialog_opens<SmartCloseDialog>(
            [&](SmartCloseDialog& d) {
                auto* table = d.findChild<QTableWidget*>("smart_close_table");
                for (int r = 0; r < table->rowCount(); ++r) {
                    QStringList cells;
                    for (int c = 1; c < 6; ++c) {
                        cells << table->item(r, c)->text();
                    }
                    QCOMPARE(table->item(r, 0)->checkState(), Qt::Checked);
                    rows << cells.join("|");
                }
                label = d.findChild<QLabel*>("info_label")->text();
                full_colour = table->item(0, 3)->foreground().color();
                table->item(0, 0)->setCheckState(Qt::Unchecked);  // keep the oldest open
            },
            QStringLiteral("close_selected_btn"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Could not close order %1: Cannot "
                                                            "transition from IN_PROGRESS to CLOSED")
                                                 .arg(partial)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not close order \\d+: Cannot "
                                                              "transition from READY to CLOSED"));
        widget.show_smart_close();

        QCOMPARE(rows, (QStringList{
                           "unticked-30d|Acme|100.0%|" + days_ago(30) + "|DELIVERED",
                           "done-14d|Acme|100.0%|" + days_ago(14) + "|DELIVERED",
                           "working-90|Acme|90.0%|" + days_ago(20) + "|IN_PROGRESS",
                           "at-85|Acme|85.0%|" + days_ago(15) + "|READY",
                       }));
        QCOMPARE(label, QStringLiteral("Found 4 order(s) suggested for closing:\n(Fulfillment >= "
                                       "85%, inactive 14+ days)"));
        QCOMPARE(full_colour, QColor(Qt::darkGreen));
        QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Success"));
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Closed 1 order(s) successfully."));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(text_of(db, QStringLiteral("SELECT status FROM orders WHERE order_id = %1")
                                 .arg(done)
                                 .toStdString()),
                 QStringLiteral("CLOSED"));
        QCOMPARE(text_of(db, QStringLiteral("SELECT status FROM orders WHERE order_id = %1")
                                 .arg(kept)
                                 .toStdString()),
                 QStringLiteral("DELIVERED"));
        QCOMPARE(history(db), QStringLiteral("DELIVERED->CLOSED null"));

        // Cancelling the dialog writes nothing.
        when_dialog_opens<SmartCloseDialog>([](SmartCloseDialog&) {}, QStringLiteral("cancel_btn"));
        widget.show_smart_close();
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestOrdersStatus)
#include "test_orders_status.moc"
