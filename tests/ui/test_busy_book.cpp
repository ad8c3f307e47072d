// Every save of the orders and customers tabs meets another program's write lock the way it
// happens: a second connection to the book holds BEGIN IMMEDIATE. The window waits its short
// busy time, says the book is busy, and leaves the book as it was; once the lock is gone the
// same save goes through.

#include <SQLiteCpp/Database.h>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <functional>
#include <memory>

#include "test_orders_fixture.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/orders/order_items_table_model.h"

using namespace orders_test;

namespace {

const QString kBusyTitle = QStringLiteral("The Book Is Busy");

// Everything a save could change, as one text.
QString book_state(DatabaseManager& db) {
    return text_of(db,
                   "SELECT (SELECT group_concat(order_id || ':' || order_number || ':' || status "
                   "|| ':' || IFNULL(notes, '') || ':' || total, ';') FROM orders) || ' / ' || "
                   "(SELECT group_concat(item_id || ':' || item_name || ':' || quantity, ';') "
                   "FROM order_items) || ' / ' || (SELECT group_concat(customer_id || ':' || "
                   "company_name, ';') FROM customers) || ' / ' || (SELECT COUNT(*) FROM "
                   "order_status_history)");
}

void select_customer(CustomersWidget& widget, long long customer_id) {
    const auto* model = qobject_cast<const CustomersTableModel*>(widget.list_view()->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->customer_id_at(row) == customer_id) {
            widget.list_view()->selectRow(row);
            return;
        }
    }
    QFAIL("customer is not listed");
}

// Renames the customer in the form and saves. A save that fails leaves the form open with what
// was typed; it is then closed, discarding the change.
void rename_customer(CustomerDialog& dialog) {
    dialog.findChild<QLineEdit*>("company_name_edit")->setText(QStringLiteral("Gamma"));
    dialog.findChild<QPushButton*>("save_btn")->click();
    if (dialog.isVisible()) {
        MessageBox::queue_answer(QMessageBox::Yes);
        dialog.reject();
    }
}

}  // namespace

class TestBusyBook : public QObject {
    Q_OBJECT
  private slots:
    void init() { reset_texts_and_boxes(); }

    void every_save_tells_a_busy_book_and_changes_nothing_data() {
        QTest::addColumn<QString>("action");
        for (const char* action :
             {"new order", "edit order", "delete order", "change status", "new line", "edit line",
              "delete line", "new customer", "edit customer", "delete customer"}) {
            QTest::newRow(action) << QString::fromLatin1(action);
        }
    }
    void every_save_tells_a_busy_book_and_changes_nothing() {
        QFETCH(QString, action);
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const long long acme = insert_customer(db, "Acme");
        const long long idle = insert_customer(db, "Idle Ltd");
        const long long order = insert_order(db, OrderRow("SO-1", acme).worth(10));
        insert_item(db, order, 2, 0, 5);
        OrdersWidget orders(db);
        CustomersWidget customers(db);
        QSignalSpy order_changes(&orders, &OrdersWidget::order_changed);
        QSignalSpy customer_changes(&customers, &CustomersWidget::customer_changed);
        orders.refresh_data();
        customers.refresh_data();
        select_order(orders, order);
        items_table_of(orders)->selectRow(0);

        std::unique_ptr<SQLite::Database> other;
        const auto lock = [&] {
            other = std::make_unique<SQLite::Database>(tmp.path().toStdString(),
                                                       SQLite::OPEN_READWRITE);
            other->exec("BEGIN IMMEDIATE");
        };
        // Runs the action once; `answer` says Yes to its question, if it asks one.
        const std::map<QString, std::function<void()>> actions = {
            {"new order",
             [&] {
                 // The number is reserved as the form opens; the lock comes while it is open.
                 when_dialog_opens<OrderDialog>([&](OrderDialog&) { lock(); });
                 orders.add_order();
             }},
            {"edit order",
             [&] {
                 when_dialog_opens<OrderDialog>([](OrderDialog& d) {
                     auto* status = d.findChild<QComboBox*>("status_combo");
                     status->setCurrentIndex(status->findText("CONFIRMED"));
                 });
                 orders.edit_order();
             }},
            {"delete order",
             [&] {
                 MessageBox::queue_answer(QMessageBox::Yes);
                 orders.delete_order();
             }},
            {"change status",
             [&] {
                 MessageBox::queue_item(QStringLiteral("CONFIRMED"));
                 orders.change_status();
             }},
            {"new line",
             [&] {
                 when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
                     d.findChild<QLineEdit*>("name_edit")->setText(QStringLiteral("Nut"));
                 });
                 orders.add_item();
             }},
            {"edit line",
             [&] {
                 when_dialog_opens<OrderItemDialog>([](OrderItemDialog& d) {
                     d.findChild<QLineEdit*>("name_edit")->setText(QStringLiteral("Bolt"));
                 });
                 orders.edit_item();
             }},
            {"delete line",
             [&] {
                 MessageBox::queue_answer(QMessageBox::Yes);
                 orders.delete_item();
             }},
            {"new customer",
             [&] {
                 when_dialog_opens<CustomerDialog>(rename_customer);
                 customers.add_customer();
             }},
            {"edit customer",
             [&] {
                 select_customer(customers, idle);
                 when_dialog_opens<CustomerDialog>(rename_customer);
                 customers.edit_customer();
             }},
            {"delete customer",
             [&] {
                 select_customer(customers, idle);
                 MessageBox::queue_answer(QMessageBox::Yes);
                 customers.delete_customer();
             }},
        };

        const QString before = book_state(db);
        if (action != "new order") {
            lock();
        }
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("database is locked"));
        if (action == "change status") {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("database is locked"));
        }
        actions.at(action)();
        QVERIFY(other != nullptr);
        // The busy box, then (in a customer form left open) the question to discard the form.
        QVERIFY(!MessageBox::shown().isEmpty());
        const MessageBox::Shown& told = MessageBox::shown().at(
            MessageBox::shown().size() -
            (action.endsWith("customer") && action != "delete customer" ? 2 : 1));
        QCOMPARE(told.icon, MessageBox::Icon::Warning);
        QCOMPARE(told.title, kBusyTitle);
        QVERIFY(!db.in_transaction());
        QCOMPARE(order_changes.count() + customer_changes.count(), 0);
        other.reset();
        QCOMPARE(book_state(db), before);

        // Once the other program lets go, the same save goes through.
        MessageBox::clear();
        if (action == "new order") {
            when_dialog_opens<OrderDialog>([](OrderDialog&) {});
            orders.add_order();
        } else {
            actions.at(action)();
        }
        QVERIFY2(MessageBox::shown().isEmpty() ||
                     MessageBox::shown().last().icon == MessageBox::Icon::Question,
                 qPrintable(MessageBox::shown().isEmpty() ? QString()
                                                          : MessageBox::shown().last().text));
        QVERIFY(book_state(db) != before);
    }
};

QTEST_MAIN(TestBusyBook)
#include "test_busy_book.moc"
