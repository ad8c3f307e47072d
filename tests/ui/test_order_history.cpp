/*
 * Checks how an order's status history is stored, read back and shown. One test writes history
 * rows by SQL, reads them through the order store, then compares a stand-alone panel with them.
 * The other drives the whole orders widget, where status changes and a smart close add the rows
 * and the embedded panel must follow. Both compare panel text that depends on the time zone fixed
 * before the first test runs.
 */
#include <QTableWidget>
#include <QtTest>

#include "storage/order_store.h"
#include "test_orders_fixture.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/smart_close_dialog.h"

using namespace orders_test;

namespace {

// Call order matters as well as `at`: rows with equal times are told apart by when they were
// inserted. `at` is UTC text such as "2026-03-01 08:00:00". A null `old_status` or `notes` is
// stored as SQL NULL, not as an empty string.
void add_change(TempBook& db, long long order_id, const char* old_status, const char* new_status,
                const char* at, const char* notes = nullptr) {
    db.execute(
        "INSERT INTO order_status_history (order_id, old_status, new_status, changed_at, notes) "
        "VALUES (?, ?, ?, ?, ?)",
        order_id, old_status ? std::optional<QString>(old_status) : std::nullopt,
        QString::fromLatin1(new_status), QString::fromLatin1(at),
        notes ? std::optional<QString>(notes) : std::nullopt);
    db.commit();
}

// The history table as "time|change|notes" rows, top to bottom.
QStringList rows_of(const OrderHistoryPanel& panel) {
    QStringList rows;
    const QTableWidget* table = panel.history_table;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Each cell is dereferenced unchecked, so the panel must put an item in all three columns,
        // even when a note is empty.
        rows << table->item(row, 0)->text() + "|" + table->item(row, 1)->text() + "|" +
                    table->item(row, 2)->text();
    }
    return rows;
}

}  // namespace

class TestOrderHistory : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Seven hours east of UTC all year: the panel's local times are checkable.
        qputenv("TZ", "UTC-7");
        // POSIX counts offsets westward, so "UTC-7" means UTC+7. The C library may keep the old
        // zone until tzset() rereads TZ.
        tzset();
    }
    // Qt Test runs this before each test. The first test adds a Chinese text for the forced note,
    // while the second expects the English one.
    void init() { reset_texts_and_boxes(); }

    // Newest first by time, rows of one moment in the order they were written, only the
    // chosen order's rows; times shown in local time.
    void newest_first_in_local_time() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long customer = insert_customer(db, "Acme");
        const long long order = insert_order(db, OrderRow("SO-1", customer));
        const long long other = insert_order(db, OrderRow("SO-2", customer));
        add_change(db, order, "OPEN", "CONFIRMED", "2026-03-01 08:00:00");
        add_change(db, order, "CONFIRMED", "IN_PROGRESS", "2026-03-02 23:30:05");
        add_change(db, other, "OPEN", "CANCELLED", "2026-03-05 10:00:00");
        // Written late but dated earliest, so it must sort last; its missing old status reads as
        // empty from the store and as a dash in the panel.
        add_change(db, order, nullptr, "OPEN", "2026-02-28 12:00:00");
        // Shares 23:30:05 with the CONFIRMED row above; being inserted later, it is expected
        // first.
        add_change(db, order, "IN_PROGRESS", "READY", "2026-03-02 23:30:05", "Forced by user");

        const QList<kel::storage::StatusChange> changes = db.orders().history(order);
        QStringList read;
        for (const kel::storage::StatusChange& c : changes) {
            read << c.changed_at->toString(Qt::ISODate) + " " + c.old_status + ">" + c.new_status;
        }
        QCOMPARE(read, (QStringList{"2026-03-02T23:30:05Z IN_PROGRESS>READY",
                                    "2026-03-02T23:30:05Z CONFIRMED>IN_PROGRESS",
                                    "2026-03-01T08:00:00Z OPEN>CONFIRMED",
                                    "2026-02-28T12:00:00Z >OPEN"}));

        OrderHistoryPanel panel(db);
        panel.show_order(order);
        // Seven hours are added, which can change the date: 23:30:05 on 2 March becomes 06:30:05
        // on 3 March.
        QCOMPARE(rows_of(panel),
                 (QStringList{"2026-03-03 06:30:05|IN_PROGRESS → READY|Forced by user",
                              "2026-03-03 06:30:05|CONFIRMED → IN_PROGRESS|",
                              "2026-03-01 15:00:00|OPEN → CONFIRMED|",
                              "2026-02-28 19:00:00|— → OPEN|"}));

        // The note the program writes reads in the interface language.
        get_translator().current_translations.insert("forced_by_user", "由用户强制执行");
        // The order is not chosen again, so the refresh itself must redraw the rows already
        // listed.
        panel.refresh_ui_texts();
        QCOMPARE(panel.history_table->item(0, 2)->text(), QStringLiteral("由用户强制执行"));

        panel.show_order(std::nullopt);
        QCOMPARE(panel.history_table->rowCount(), 0);
    }

    // The orders tab's panel follows the chosen order and shows every status change and
    // smart close at once.
    void orders_tab_refreshes_after_changes() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        const long long first = insert_order(db, OrderRow("SO-1", acme));
        const long long second =
            insert_order(db, OrderRow("SO-2", acme).in("DELIVERED").active(days_ago(30)));
        insert_item(db, second, 1, 1, 1);
        db.execute("UPDATE orders SET fulfillment_percent = 100 WHERE order_id = ?", second);
        db.commit();
        add_change(db, second, "READY", "DELIVERED", "2026-01-10 09:00:00");
        OrdersWidget widget(db);
        widget.resize(1366, 700);
        widget.show();
        widget.refresh_data();
        OrderHistoryPanel& panel = *widget.findChild<OrderHistoryPanel*>("history_panel");

        select_order(widget, first);
        QCOMPARE(panel.history_table->rowCount(), 0);
        // Queued beforehand, because change_status() asks for the new status while it runs.
        MessageBox::queue_item(QStringLiteral("CONFIRMED"));
        widget.change_status();
        QCOMPARE(rows_of(panel).size(), 1);
        // The change is stamped with the current time, so only the text after it is compared.
        QVERIFY(rows_of(panel)[0].endsWith("|OPEN → CONFIRMED|"));

        MessageBox::queue_item(QStringLiteral("CLOSED"));
        MessageBox::queue_answer(QMessageBox::Yes);  // force it
        widget.change_status();
        QCOMPARE(rows_of(panel).size(), 2);
        QVERIFY(rows_of(panel)[0].endsWith("|CONFIRMED → CLOSED|Forced by user"));

        select_order(widget, second);
        QCOMPARE(rows_of(panel).size(), 1);
        // Registered before show_smart_close() opens the dialog; the callback changes nothing and
        // the named button does the closing.
        when_dialog_opens<SmartCloseDialog>([](SmartCloseDialog&) {},
                                            QStringLiteral("close_selected_btn"));
        widget.show_smart_close();
        QCOMPARE(text_of(db, "SELECT status FROM orders WHERE order_number = 'SO-2'"),
                 QStringLiteral("CLOSED"));
        QCOMPARE(rows_of(panel).size(), 2);
        QVERIFY(rows_of(panel)[0].contains("|DELIVERED → CLOSED|"));
        if (const QString folder = qEnvironmentVariable("KEL_SHOT_DIR"); !folder.isEmpty()) {
            widget.grab().save(folder + "/order_history.png");
        }
        // The newest row's local time is seven hours ahead of its stored UTC time.
        const QString stored =
            text_of(db, "SELECT changed_at FROM order_status_history ORDER BY history_id DESC");
        // The smart close wrote the last history row, so the highest history_id matches the
        // panel's top row. The stored text is parsed as if local and moved by 25200 seconds; with
        // no daylight saving, 20:00:00 becomes 03:00:00 the next day.
        QCOMPARE(rows_of(panel)[0].section('|', 0, 0),
                 QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss")
                     .addSecs(7 * 3600)
                     .toString("yyyy-MM-dd HH:mm:ss"));
    }
};

QTEST_MAIN(TestOrderHistory)
#include "test_order_history.moc"
