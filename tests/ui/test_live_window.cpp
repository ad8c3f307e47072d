// Two desks on one server book: what one commits appears in the other's window without a
// click — the orders list, the chosen order's lines and history, the customers list — and a
// window whose listening connection the server ended hears again and reloads. A window on the
// file book listens to nothing.
#include <QAbstractItemModel>
#include <QDir>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "i18n/translations.h"
#include "storage/book_changes.h"
#include "storage/book_maintenance.h"
#include "storage/book_reader.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_change_listener.h"
#include "storage/postgres/pg_connection.h"
#include "support/test_books.h"
#include "ui/common/message_box.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/orders_widget.h"
#include "ui/products/products_widget.h"
#include "ui/shell/main_window.h"

using kel::storage::postgres::PgChangeListener;

namespace {

// A customer with order 1, which has one line and one history row.
void add_fixture(TempBook& temp) {
    temp.exec("INSERT INTO customers (company_name) VALUES ('Ana d.o.o.')");
    temp.exec(
        "INSERT INTO orders (order_number, created_date, customer_id, total) "
        "VALUES ('SO-2026-000001', '2026-03-02', 1, 10)");
    temp.exec(
        "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
        "VALUES (1, 'Vijak', 2, 5, 10)");
    temp.exec("INSERT INTO order_status_history (order_id, new_status) VALUES (1, 'DRAFT')");
}

// What another desk commits: a second line of order 1 with the order's new total, a status
// change of order 1, and a new order.
void other_desk_works(kel::pg::Connection& other) {
    kel::pg::in_transaction(other, [&] {
        other.exec_script(
            "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
            "VALUES (1, 'Matica', 4, 1, 4)");
        other.exec_script(
            "UPDATE orders SET total = 14, status = 'SENT', changed_by = session_user "
            "WHERE order_id = 1");
        other.exec_script(
            "INSERT INTO order_status_history (order_id, old_status, new_status, changed_by) "
            "VALUES (1, 'DRAFT', 'SENT', session_user)");
    });
    other.exec_script(
        "INSERT INTO orders (order_number, created_date, customer_id) "
        "VALUES ('SO-2026-000002', '2026-03-03', 1)");
}

struct OrdersTab {
    explicit OrdersTab(MainWindow& window)
        : widget(qobject_cast<OrdersWidget*>(window.orders_tab())),
          list(widget->findChild<QAbstractItemModel*>(QStringLiteral("orders_model"))),
          table(widget->findChild<QTableView*>(QStringLiteral("orders_table"))),
          lines(widget->findChild<QAbstractItemModel*>(QStringLiteral("items_model"))),
          history(widget->findChild<OrderHistoryPanel*>(QStringLiteral("history_panel"))
                      ->history_table) {
        window.tabs->setCurrentWidget(widget);
    }
    OrdersWidget* widget;
    QAbstractItemModel* list;
    QTableView* table;
    QAbstractItemModel* lines;
    QTableWidget* history;
};

PgChangeListener* listener_of(MainWindow& window) {
    return qobject_cast<PgChangeListener*>(window.book_changes());
}

}  // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { MessageBox::set_test_mode(true); }
    void init() { MessageBox::clear(); }

    void other_desks_changes_appear() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook mine(Backend::Server);
        add_fixture(mine);
        MainWindow window(mine.book());
        PgChangeListener* listener = listener_of(window);
        QVERIFY(listener != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(listener->listening(), 10000);
        OrdersTab orders(window);
        QTRY_COMPARE(orders.list->rowCount(), 1);
        orders.table->selectRow(0);
        QCOMPARE(orders.widget->get_selected_order_id(), 1LL);
        QCOMPARE(orders.lines->rowCount(), 1);
        QCOMPARE(orders.history->rowCount(), 1);
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        QTRY_COMPARE(customers->list_view()->model()->rowCount(), 1);

        kel::pg::Connection other(mine.server()->address());
        other_desk_works(other);
        other.exec_script("INSERT INTO customers (company_name) VALUES ('Bora')");

        QTRY_COMPARE_WITH_TIMEOUT(orders.list->rowCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(orders.lines->rowCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(orders.history->rowCount(), 2, 5000);
        // The order chosen before stays chosen, now in the second row of the newest-first list.
        QTRY_COMPARE(orders.widget->get_selected_order_id(), 1LL);
        // The customers tab, not shown, reads the new customer when it is shown.
        window.tabs->setCurrentWidget(customers);
        QTRY_COMPARE_WITH_TIMEOUT(customers->list_view()->model()->rowCount(), 2, 5000);
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Another desk's new and archived products reach the products tab shown.
    void other_desks_products_appear() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook mine(Backend::Server);
        MainWindow window(mine.book());
        PgChangeListener* listener = listener_of(window);
        QVERIFY(listener != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(listener->listening(), 10000);
        auto* products = qobject_cast<ProductsWidget*>(window.products_tab());
        QVERIFY(products != nullptr);
        window.tabs->setCurrentWidget(products);
        QCOMPARE(products->model()->rowCount(), 0);

        kel::pg::Connection other(mine.server()->address());
        other.exec_script(
            "INSERT INTO products (code, name) VALUES ('P-1', 'Vijak'), "
            "('P-2', 'Matica')");
        QTRY_COMPARE_WITH_TIMEOUT(products->model()->rowCount(), 2, 5000);
        other.exec_script("UPDATE products SET archived = 1 WHERE code = 'P-1'");
        QTRY_COMPARE_WITH_TIMEOUT(products->model()->rowCount(), 1, 5000);
        QCOMPARE(products->model()->text_at(0, kel::storage::ProductName),
                 QStringLiteral("Matica"));
    }

    // The server ends the listening connection: it is made again at once, and the window reads
    // everything anew (what was committed while nobody listened is shown too); later changes
    // are heard on the new connection.
    void listener_comes_back_after_the_server_ends_it() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook mine(Backend::Server);
        add_fixture(mine);
        MainWindow window(mine.book());
        PgChangeListener* listener = listener_of(window);
        QTRY_VERIFY_WITH_TIMEOUT(listener->listening(), 10000);
        OrdersTab orders(window);
        QTRY_COMPARE(orders.list->rowCount(), 1);
        orders.table->selectRow(0);
        QSignalSpy missed(listener, &kel::storage::BookChanges::missed);

        kel::pg::Connection other(mine.server()->address());
        // Committed without announcing (triggers off for this session): only a reload shows it.
        other.exec_script("SET session_replication_role = replica");
        other.exec_script(
            "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
            "VALUES (1, 'Tiho', 1, 1, 1)");
        other.exec_script("SET session_replication_role = origin");
        QTest::qWait(500);
        QCOMPARE(orders.lines->rowCount(), 1);

        const int ended = listener->listener_pid();
        other.query("SELECT pg_terminate_backend($1::int)", ended);
        QTRY_VERIFY_WITH_TIMEOUT(listener->listening() && listener->listener_pid() != ended, 10000);
        QCOMPARE(missed.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(orders.lines->rowCount(), 2, 5000);

        other.exec_script(
            "INSERT INTO orders (order_number, created_date, customer_id) "
            "VALUES ('SO-2026-000002', '2026-03-03', 1)");
        QTRY_COMPARE_WITH_TIMEOUT(orders.list->rowCount(), 2, 5000);
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // The window's own listening connection is no other desk: a restore and Delete All are
    // not refused for it.
    void own_listener_is_no_other_desk() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook mine(Backend::Server);
        add_fixture(mine);
        const QString before = QDir::currentPath();
        QDir::setCurrent(mine.path(QString()));
        kel::storage::BookMaintenance& maintenance = mine.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        MainWindow window(mine.book());
        QTRY_VERIFY_WITH_TIMEOUT(listener_of(window)->listening(), 10000);
        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        // As the settings tab does: the window's readers close first.
        BookReader::close_all(mine.book().book_key());
        maintenance.release();
        const kel::storage::RestoreResult restored = maintenance.restore(*made, nullptr);
        QVERIFY2(restored.restored, qPrintable(restored.detail));
        BookReader::close_all(mine.book().book_key());
        const kel::storage::DeleteAllResult emptied = maintenance.delete_all_data({});
        QCOMPARE(emptied.other_desks, 0LL);
        QCOMPARE(mine.scalar("SELECT COUNT(*) FROM orders"), 0LL);
        // Another desk's window is still counted.
        kel::storage::postgres::PgBook theirs(mine.server()->address());
        BookReader::close_all(mine.book().book_key());
        QCOMPARE(maintenance.delete_all_data({}).other_desks, 1LL);
        QDir::setCurrent(before);
    }

    void file_book_window_listens_to_nothing() {
        TempBook mine(Backend::File);
        add_fixture(mine);
        MainWindow window(mine.book());
        QCOMPARE(window.book_changes(), nullptr);
        OrdersTab orders(window);
        QTRY_COMPARE(orders.list->rowCount(), 1);
        orders.table->selectRow(0);
        QCOMPARE(orders.lines->rowCount(), 1);
    }

    // Pictures of two desks side by side after the other desk's work, in English and Chinese,
    // when KEL_LIVE_SHOTS names a folder for them.
    void two_desks_pictured() {
        const QString folder = qEnvironmentVariable("KEL_LIVE_SHOTS");
        if (folder.isEmpty()) {
            QSKIP("KEL_LIVE_SHOTS names no folder for the pictures");
        }
        SKIP_WITHOUT_SERVER(Backend::Server);
        for (const char* language : {"en", "zh"}) {
            TempBook mine(Backend::Server);
            add_fixture(mine);
            mine.exec("UPDATE settings SET setting_value = ? WHERE setting_key = 'language'",
                      {QString::fromLatin1(language)});
            kel::storage::postgres::PgBook theirs(mine.server()->address());
            MainWindow left(mine.book());
            MainWindow right(theirs);
            for (MainWindow* window : {&left, &right}) {
                window->resize(1000, 640);
                QTRY_VERIFY_WITH_TIMEOUT(listener_of(*window)->listening(), 10000);
            }
            OrdersTab mine_tab(left);
            OrdersTab their_tab(right);
            QTRY_COMPARE(mine_tab.list->rowCount(), 1);
            QTRY_COMPARE(their_tab.list->rowCount(), 1);
            mine_tab.table->selectRow(0);
            their_tab.table->selectRow(0);
            other_desk_works(theirs.connection());
            their_tab.widget->refresh_data();
            their_tab.widget->refresh_shown_order(true, true);
            QTRY_COMPARE_WITH_TIMEOUT(mine_tab.lines->rowCount(), 2, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(mine_tab.list->rowCount(), 2, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(mine_tab.history->rowCount(), 2, 5000);
            QTest::qWait(300);
            for (auto [window, name] : {std::pair{&left, "mine"}, std::pair{&right, "theirs"}}) {
                const QString file =
                    QDir(folder).filePath(QStringLiteral("live_%1_%2.png")
                                              .arg(QLatin1String(language), QLatin1String(name)));
                QVERIFY(window->grab().save(file));
            }
        }
        get_translator().set_language(QStringLiteral("en"));
    }
};

QTEST_MAIN(TestLiveWindow)
#include "test_live_window.moc"
