// A disk that fails while the book is written: a line saved through the orders tab, a status
// change and a backup, with the K-th write (or sync) failing, for every K the action makes.
// Each run either saves and says so, or refuses and says so with the book as it was; the book
// always passes its integrity check and every order's total is the sum of its lines.

#include <SQLiteCpp/Database.h>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableView>

#include "support/failing_vfs.h"
#include "test_orders_fixture.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/settings/settings_widget.h"

using namespace orders_test;

namespace {

// What the book holds that the actions may change, as one comparable text.
QString book_state(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QStringList rows;
    for (const char* sql :
         {"SELECT order_id || '|' || status || '|' || total || '|' || fulfillment_percent "
          "FROM orders ORDER BY order_id",
          "SELECT item_id || '|' || order_id || '|' || item_name || '|' || total FROM "
          "order_items ORDER BY item_id",
          "SELECT order_id || '|' || old_status || '|' || new_status || '|' || "
          "COALESCE(notes, '') FROM order_status_history ORDER BY history_id"}) {
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            rows << QString::fromStdString(query.getColumn(0).getString());
        }
        rows << QStringLiteral("--");
    }
    return rows.join(QLatin1Char('\n'));
}

// The book is whole: its integrity check passes and every total is the sum of its lines.
void check_book_whole(const QString& path, const QString& run) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
    const long long off = db.execAndGet(
                                "SELECT COUNT(*) FROM orders o WHERE abs(o.total - (SELECT "
                                "COALESCE(SUM(total), 0) FROM order_items i WHERE i.order_id = "
                                "o.order_id)) > 0.005")
                              .getInt64();
    QVERIFY2(off == 0, qPrintable(run));
}

// Whether a box told of a failure, and the boxes as text for a failing check's message.
bool failure_shown() {
    for (const MessageBox::Shown& box : MessageBox::shown()) {
        if (box.icon == MessageBox::Icon::Critical || box.icon == MessageBox::Icon::Warning) {
            return true;
        }
    }
    return false;
}
QString boxes() {
    QStringList texts;
    for (const MessageBox::Shown& box : MessageBox::shown()) {
        texts << box.title + QStringLiteral(": ") + box.text;
    }
    return texts.join(QStringLiteral(" / "));
}

// The program's log lines of the failed writes are expected by the hundred; they are dropped
// while the sweep runs.
void drop_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

enum class Action { SaveLine, ChangeStatus, Backup };

// The book of every run: one customer, one open order with two lines.
struct Book {
    Book() {
        const long long customer = insert_customer(*temp.db, "Acme");
        order = insert_order(*temp.db, OrderRow("SO-1", customer).worth(50));
        insert_item(*temp.db, order, 2, 0, 10);
        insert_item(*temp.db, order, 3, 1, 10);
    }
    TempDb temp;
    long long order = 0;
};

// One run of `action` with the K-th write failing (k = 0: none); `operations` receives how
// many write operations the action made. Checks that what was shown matches what the book
// holds.
void run_once(Action action, int k, bool from_then_on, int& operations) {
    const QString run = QStringLiteral("action %1, write %2%3")
                            .arg(static_cast<int>(action))
                            .arg(k)
                            .arg(from_then_on ? QStringLiteral(" and later") : QString());
    Book book;
    const QString path = book.temp.path();
    const QString before = book_state(path);
    const QString previous_dir = QDir::currentPath();
    QDir::setCurrent(book.temp.dir.path());  // the backups folder is made here
    operations = 0;
    bool saved = false;
    {
        OrdersWidget orders(*book.temp.db);
        SettingsWidget settings(*book.temp.db);
        orders.refresh_data();
        select_order(orders, book.order);
        MessageBox::clear();
        failing_vfs::arm(k, from_then_on);
        switch (action) {
            case Action::SaveLine:
                when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
                    d.findChild<QLineEdit*>("name_edit")->setText("Nut");
                    d.findChild<QDoubleSpinBox*>("quantity_spin")->setValue(4);
                    d.findChild<QDoubleSpinBox*>("price_spin")->setValue(2.5);
                });
                orders.add_item();
                break;
            case Action::ChangeStatus:
                // A question, should one come, is answered with Enter.
                MessageBox::queue_item(QStringLiteral("CONFIRMED"));
                orders.change_status();
                break;
            case Action::Backup:
                settings.backup_now();
                break;
        }
        failing_vfs::disarm();
        operations = failing_vfs::operations();
        const QString after = book_state(path);
        const QStringList backups =
            QDir(book.temp.path(QStringLiteral("backups"))).entryList(QDir::Files | QDir::Hidden);
        switch (action) {
            case Action::SaveLine:
                saved = after != before;
                if (saved) {
                    QVERIFY2(after.contains(QStringLiteral("|Nut|10.0")), qPrintable(run));
                }
                break;
            case Action::ChangeStatus:
                saved = after != before;
                if (saved) {
                    QVERIFY2(after.contains(QStringLiteral("|CONFIRMED|")), qPrintable(run));
                }
                QVERIFY2(!after.contains(QStringLiteral("Forced by user")), qPrintable(run));
                break;
            case Action::Backup:
                QCOMPARE(after, before);
                saved = !backups.isEmpty();
                if (saved) {
                    QCOMPARE(backups.size(), 1);
                    const QString copy = book.temp.path(QStringLiteral("backups/") + backups[0]);
                    check_book_whole(copy, run);
                    QCOMPARE(book_state(copy), before);
                }
                break;
        }
        if (k == 0) {
            QVERIFY2(saved, qPrintable(run + QStringLiteral(": ") + boxes()));
        }
        // Saved and silent, or refused and said so, with the book as it was.
        QVERIFY2(saved != failure_shown(), qPrintable(run + QStringLiteral(": ") + boxes()));
        if (!saved) {
            QVERIFY2(after == before, qPrintable(run));
        }
        QVERIFY2(!book.temp.db->in_transaction(), qPrintable(run));
    }
    QDir::setCurrent(previous_dir);
    book.temp.db->close();
    check_book_whole(path, run);
}

}  // namespace

class TestWriteFaults : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        failing_vfs::install();
        reset_texts_and_boxes();
    }
    void init() { reset_texts_and_boxes(); }

    void every_failed_write_is_told_truthfully_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("from_then_on");
        QTest::newRow("save a line, one write fails") << int(Action::SaveLine) << false;
        QTest::newRow("save a line, the disk goes bad") << int(Action::SaveLine) << true;
        QTest::newRow("status change, one write fails") << int(Action::ChangeStatus) << false;
        QTest::newRow("status change, the disk goes bad") << int(Action::ChangeStatus) << true;
        QTest::newRow("backup, one write fails") << int(Action::Backup) << false;
        QTest::newRow("backup, the disk goes bad") << int(Action::Backup) << true;
    }
    void every_failed_write_is_told_truthfully() {
        QFETCH(int, action);
        QFETCH(bool, from_then_on);
        const auto kind = static_cast<Action>(action);
        // Without a fault: saved, and how many writes the action makes.
        int writes = 0;
        run_once(kind, 0, false, writes);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(writes > 0);
        const QtMessageHandler previous = qInstallMessageHandler(drop_messages);
        int refused = 0;
        for (int k = 1; k <= writes && !QTest::currentTestFailed(); ++k) {
            int operations = 0;
            run_once(kind, k, from_then_on, operations);
            refused += failure_shown() ? 1 : 0;
            QVERIFY(failing_vfs::failures() > 0);
        }
        qInstallMessageHandler(previous);
        qInfo("%d writes swept, %d refused", writes, refused);
        QVERIFY(refused > 0);
    }
};

QTEST_MAIN(TestWriteFaults)
#include "test_write_faults.moc"
