// What a server book announces to the desks listening to it: each committed change names its
// table and the keys it touched (an order's key for its lines and history), a bulk change or an
// emptied table names none, a rollback announces nothing; a restored book announces with the
// program's own definitions; the file book has nothing to listen to.
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <functional>

#include "storage/book_changes.h"
#include "storage/book_maintenance.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "support/test_books.h"

namespace {

// A desk that listens to the book's announcements on a connection of its own.
struct Listener {
    explicit Listener(const std::string& address) : connection(address) {
        // Named as a desk's listening connection, which Delete All does not count as a desk.
        connection.query("SELECT set_config('application_name', $1, false)",
                         kel::pg_schema::kListenerName);
        connection.exec_script("LISTEN kel_book_changes");
    }
    // What was announced from the changes committed before `marker` was sent by `temp`'s
    // connection (one connection's announcements arrive in the order of its commits), sorted.
    QStringList heard_until_marker(TempBook& temp) {
        temp.exec("NOTIFY kel_book_changes, 'marker'");
        QStringList heard;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            for (const auto& notification : connection.take_notifications()) {
                const QString payload = QString::fromStdString(notification.payload);
                if (payload == QLatin1String("marker")) {
                    heard.sort();
                    return heard;
                }
                heard << payload;
            }
            QThread::msleep(5);
        }
        heard << QStringLiteral("<no marker>");
        return heard;
    }
    kel::pg::Connection connection;
};

// One customer with two orders; order 1 has a line and a history row.
void add_fixture(TempBook& temp) {
    temp.exec("INSERT INTO customers (company_name) VALUES ('Ana d.o.o.')");
    temp.exec(
        "INSERT INTO orders (order_number, created_date, customer_id) VALUES "
        "('SO-2026-000001', '2026-03-02', 1), ('SO-2026-000002', '2026-03-02', 1)");
    temp.exec(
        "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
        "VALUES (1, 'Vijak', 2, 5, 10)");
    temp.exec("INSERT INTO order_status_history (order_id, new_status) VALUES (1, 'DRAFT')");
}

}  // namespace

class TestServerChanges : public QObject {
    Q_OBJECT

  private slots:
    void changes_are_announced_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("heard");
        const auto list = [](std::initializer_list<const char*> texts) {
            QStringList out;
            for (const char* text : texts) {
                out << QString::fromUtf8(text);
            }
            return out;
        };
        QTest::addRow("new customer")
            << list({"INSERT INTO customers (company_name) VALUES ('Bora')"})
            << list({"customers:2"});
        QTest::addRow("a line names its order")
            << list({"INSERT INTO order_items (order_id, item_name, price, total) "
                     "VALUES (2, 'Matica', 1, 1)"})
            << list({"order_items:2"});
        QTest::addRow("two orders in one statement")
            << list({"UPDATE orders SET status = 'SENT'"}) << list({"orders:1,2"});
        QTest::addRow("history names its order")
            << list({"INSERT INTO order_status_history (order_id, new_status) VALUES (2, 'SENT')"})
            << list({"order_status_history:2"});
        // The order's lines and history go with it, each table announcing the order.
        QTest::addRow("deleted order")
            << list({"DELETE FROM orders WHERE order_id = 1"})
            << list({"order_items:1", "order_status_history:1", "orders:1"});
        QTest::addRow("a setting by its name")
            << list({"UPDATE settings SET setting_value = 'de' WHERE setting_key = 'language'"})
            << list({"settings:language"});
        QTest::addRow("nothing touched")
            << list({"UPDATE orders SET status = 'SENT' WHERE false"}) << QStringList();
        QTest::addRow("one transaction, same order twice")
            << list({"BEGIN", "UPDATE orders SET notes = 'a' WHERE order_id = 2",
                     "UPDATE orders SET notes = 'b' WHERE order_id = 2", "COMMIT"})
            << list({"orders:2"});
        QTest::addRow("rolled back")
            << list({"BEGIN", "INSERT INTO customers (company_name) VALUES ('Bora')", "ROLLBACK"})
            << QStringList();
        // One statement, one announcement that names no rows, whatever their number.
        QTest::addRow("20,000 customers at once")
            << list({"INSERT INTO customers (company_name) "
                     "SELECT 'c' || i FROM generate_series(1, 20000) AS i"})
            << list({"customers:*"});
        QTest::addRow("many lines of one order")
            << list({"INSERT INTO order_items (order_id, item_name, price, total) "
                     "SELECT 2, 'l' || i, 1, 1 FROM generate_series(1, 20000) AS i"})
            << list({"order_items:*"});
        QTest::addRow("200 orders in a copy-like insert")
            << list({"INSERT INTO orders (order_number, created_date, customer_id) "
                     "SELECT 'X-' || i, '2026-01-01', 1 FROM generate_series(1, 200) AS i"})
            << list({"orders:*"});
    }
    void changes_are_announced() {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, heard);
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        add_fixture(temp);
        Listener listener(temp.server()->address());
        for (const QString& statement : statements) {
            temp.exec(statement.toStdString());
        }
        QCOMPARE(listener.heard_until_marker(temp), heard);
    }

    // Delete All empties each table at once: one announcement per table, naming no rows.
    void deleting_all_data_announces_each_table_once() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        add_fixture(temp);
        Listener listener(temp.server()->address());
        QCOMPARE(temp.book().maintenance().delete_all_data({}).other_desks, 0LL);
        QCOMPARE(listener.heard_until_marker(temp),
                 QStringList({QStringLiteral("customers:*"), QStringLiteral("order_items:*"),
                              QStringLiteral("order_status_history:*"), QStringLiteral("orders:*"),
                              QStringLiteral("products:*")}));
    }

    // The book's own function and triggers travel in its backups and are accepted on restore;
    // the restored book announces with this program's definitions even when the archive's
    // function of the same name was changed.
    void restored_book_announces_its_own_way() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        QVERIFY(temp.book().maintenance().prepare_backups(nullptr));
        add_fixture(temp);
        temp.exec(
            "CREATE OR REPLACE FUNCTION kel_customer_changed() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN PERFORM pg_notify('kel_book_changes', 'changed elsewhere'); RETURN NULL; "
            "END $$");
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        QString detail;
        const kel::storage::FileRefusal refusal = maintenance.check_file(*made, &detail, nullptr);
        QVERIFY2(refusal == kel::storage::FileRefusal::None, qPrintable(detail));
        maintenance.release();
        const kel::storage::RestoreResult restored = maintenance.restore(*made, nullptr);
        QVERIFY2(restored.restored, qPrintable(restored.detail));

        Listener listener(temp.server()->address());
        temp.exec("INSERT INTO customers (company_name) VALUES ('Bora')");
        temp.exec("DELETE FROM order_items");
        QCOMPARE(listener.heard_until_marker(temp),
                 QStringList({QStringLiteral("customers:2"), QStringLiteral("order_items:1")}));
    }

    // One desk alone on its file has no other desks to hear.
    void file_book_has_nothing_to_hear() {
        TempBook temp(Backend::File);
        QObject owner;
        QCOMPARE(kel::storage::listen_for_changes(temp.book(), &owner), nullptr);
        QVERIFY(owner.children().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerChanges)
#include "test_server_changes.moc"
