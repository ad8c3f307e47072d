// A restore and a close as the running window meets them: every reader of the tabs and of the
// key-figure window lets go of the replaced book, the window shows the restored one at once,
// and a closed program leaves the book as one file that can be copied alone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "i18n/translations.h"
#include "storage/book_reader.h"
#include "storage/sqlite/backup.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/kpi_value_label.h"
#include "ui/dashboard/kpi_verification_window.h"
#include "ui/dashboard/premium_stat_card.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"
#include "ui/settings/settings_widget.h"
#include "ui/shell/main_window.h"

namespace {

void add_order(DatabaseManager& db, const QString& customer, const QString& number) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", customer);
    const long long id = db.connect().getLastInsertRowid();
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, status, total) "
        "VALUES (?, ?, ?, 'OPEN', 10.0)",
        number, QDate::currentDate().toString(Qt::ISODate), id);
    db.commit();
}

// Descriptors of this process that lead to a deleted file named like the book.
QStringList deleted_book_descriptors(const QString& book) {
    QStringList found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(book) && target.endsWith(QStringLiteral(" (deleted)"))) {
            found << target;
        }
    }
    return found;
}

// Descriptors of this process open on the book or its side files.
int book_descriptors(const QString& book) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(book)) {
            ++count;
        }
    }
    return count;
}

QString kpi_value(const KpiVerificationWindow& kpi, const QString& metric) {
    const auto* table = kpi.findChild<QTableWidget*>(QStringLiteral("summary_table"));
    for (int row = 0; table != nullptr && row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, 0);
        // Rows are found by their catalogue key: the restored book may speak another language.
        if (name != nullptr && name->data(Qt::UserRole).toString() == metric) {
            const QTableWidgetItem* actual = table->item(row, 2);
            return actual != nullptr ? actual->text() : QString();
        }
    }
    return QString();
}

QStringList order_numbers(const OrdersWidget& orders) {
    QStringList numbers;
    for (int row = 0; row < orders.findChild<OrdersTableModel*>("orders_model")->rowCount();
         ++row) {
        numbers << orders.findChild<OrdersTableModel*>("orders_model")
                       ->index(row, OrdersTableModel::NUMBER)
                       .data()
                       .toString();
    }
    return numbers;
}

}  // namespace

class TestRestoreInWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        MessageBox::set_test_mode(true);
        get_translator().set_language(QStringLiteral("en"));
    }
    void init() { MessageBox::clear(); }

    // Restore while every reader holds the book open, then a backup, a save and a search in
    // the same process; the tabs and the key-figure window show the restored book at once.
    void backup_save_and_search_after_a_restore() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(tmp.dir.path());
        add_order(db, QStringLiteral("Kept Co"), QStringLiteral("SO-2025-000001"));
        BackupManager manager(tmp.dir.path());
        const std::optional<QString> backup = manager.create_backup();
        QVERIFY(backup.has_value());
        // Its search index damaged, as a copy from elsewhere may be.
        {
            SQLite::Database copy(backup->toStdString(), SQLite::OPEN_READWRITE);
            copy.exec("DELETE FROM order_search_data WHERE id > 10");
        }
        add_order(db, QStringLiteral("Later Co"), QStringLiteral("SO-2025-000002"));
        add_order(db, QStringLiteral("Third Co"), QStringLiteral("SO-2025-000003"));

        MainWindow window(db);
        window.show();
        auto* dashboard = qobject_cast<DashboardWidget*>(window.dashboard_tab());
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        auto* settings = qobject_cast<SettingsWidget*>(window.settings_tab());
        QVERIFY(dashboard && orders && customers && settings);
        settings->findChild<QPushButton*>(QStringLiteral("kpi_btn"))->click();
        KpiVerificationWindow* kpi = KpiVerificationWindow::shared();
        QVERIFY(kpi != nullptr);
        QTRY_COMPARE(dashboard->findChild<PremiumStatCard*>(QStringLiteral("open_orders_card"))
                         ->value_label->text(),
                     QStringLiteral("3"));
        QTRY_COMPARE(customers->list_view()->model()->rowCount(), 3);
        QTRY_COMPARE(orders->findChild<OrdersTableModel*>("orders_model")->rowCount(), 3);
        QTRY_COMPARE(kpi_value(*kpi, QStringLiteral("kpi_total_customers")), QStringLiteral("3"));
        QVERIFY(BookReader::open_connections() > 0);

        MessageBox::queue_file_name(*backup);
        MessageBox::queue_answer(QMessageBox::Yes);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^The search index of the restored book fails"));
        settings->restore_backup();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QVERIFY2(MessageBox::shown().last().text.contains(QFileInfo(*backup).fileName()),
                 qPrintable(MessageBox::shown().last().text));
        QVERIFY(MessageBox::shown().last().text.contains(
            get_translator().t(QStringLiteral("restore_search_index_rebuilt"))));

        // Shown at once, without F5.
        QTRY_COMPARE(dashboard->findChild<PremiumStatCard*>(QStringLiteral("open_orders_card"))
                         ->value_label->text(),
                     QStringLiteral("1"));
        QTRY_COMPARE(customers->list_view()->model()->rowCount(), 1);
        QTRY_COMPARE(order_numbers(*orders), QStringList{QStringLiteral("SO-2025-000001")});
        QTRY_COMPARE(kpi_value(*kpi, QStringLiteral("kpi_total_customers")), QStringLiteral("1"));
        QCOMPARE(deleted_book_descriptors(tmp.path()), QStringList());

        // A backup of the restored book.
        const std::optional<QString> after = manager.create_backup();
        QVERIFY2(after.has_value(), qPrintable(manager.last_error));
        // A save through the window's connection lands in the restored book.
        add_order(db, QStringLiteral("New Co"), QStringLiteral("SO-2025-000777"));
        {
            SQLite::Database book(tmp.path().toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(book.execAndGet("SELECT COUNT(*) FROM orders").getInt(), 2);
        }
        // A search of three characters and more, through the mended index once it is filled.
        orders->findChild<QLineEdit*>("search_edit")->setText(QStringLiteral("0777"));
        QTRY_COMPARE(order_numbers(*orders), QStringList{QStringLiteral("SO-2025-000777")});
        orders->findChild<QLineEdit*>("search_edit")->setText(QStringLiteral("2025-0000"));
        QTRY_COMPARE(order_numbers(*orders), (QStringList{QStringLiteral("SO-2025-000001")}));
        QCOMPARE(deleted_book_descriptors(tmp.path()), QStringList());
        delete kpi;  // it reads this test's book
        QDir::setCurrent(previous);
    }

    // Every reader of the book lets go of it at once, the key-figure window's included; while
    // the book is closed no reload opens it again, and once it is open again the next reload
    // does.
    void readers_let_go_of_the_book_until_it_is_open_again() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        add_order(db, QStringLiteral("Kept Co"), QStringLiteral("SO-2025-000001"));
        MainWindow window(db);
        window.show();
        auto* settings = qobject_cast<SettingsWidget*>(window.settings_tab());
        settings->findChild<QPushButton*>(QStringLiteral("kpi_btn"))->click();
        KpiVerificationWindow* kpi = KpiVerificationWindow::shared();
        auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
        QTRY_COMPARE(orders->findChild<OrdersTableModel*>("orders_model")->rowCount(), 1);
        QTRY_COMPARE(kpi_value(*kpi, QStringLiteral("kpi_total_customers")), QStringLiteral("1"));
        window.show_health_check();
        QTest::qWait(400);  // the whole start sequence
        QVERIFY(BookReader::open_connections() > 0);

        BookReader::close_all(db.db_path());
        QCOMPARE(BookReader::open_connections(), 0);
        db.close();
        QCOMPARE(book_descriptors(tmp.path()), 0);
        window.deferred_refresh();
        kpi->refresh_data();
        QTest::qWait(300);
        QCOMPARE(book_descriptors(tmp.path()), 0);

        BookReader::open_all(db.db_path());
        kpi->refresh_data();
        QTRY_VERIFY(BookReader::open_connections() > 0);
        delete kpi;
    }

    // Ctrl+Q: the close sequence closes every connection, the readers' first, and writes the
    // log back into the book; kel.db copied alone holds the last row, and nothing is left
    // beside it. The program's own loop ends with it.
    void closed_window_leaves_the_book_whole_and_alone() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(tmp.dir.path());
        db.execute("INSERT OR REPLACE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                   "auto_backup", "0");
        db.commit();
        MainWindow window(db);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
        QTRY_COMPARE(customers->list_view()->model()->rowCount(), 0);
        add_order(db, QStringLiteral("Last Row Co"), QStringLiteral("SO-2025-000009"));
        QVERIFY(QFileInfo(tmp.path("kel.db-wal")).size() > 0);

        QTimer::singleShot(0, &window,
                           [&window] { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); });  // safety net
        QCOMPARE(QApplication::exec(), 0);
        QGuiApplication::setQuitOnLastWindowClosed(true);

        QCOMPARE(QDir(tmp.dir.path()).entryList({QStringLiteral("kel.db*")}, QDir::Files),
                 QStringList{QStringLiteral("kel.db")});
        QCOMPARE(book_descriptors(tmp.path()), 0);
        QCOMPARE(BookReader::open_connections(), 0);
        QTemporaryDir elsewhere;
        QVERIFY(QFile::copy(tmp.path(), elsewhere.filePath(QStringLiteral("kel.db"))));
        SQLite::Database copy(elsewhere.filePath(QStringLiteral("kel.db")).toStdString(),
                              SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(
                     copy.execAndGet("SELECT company_name FROM customers").getString()),
                 QStringLiteral("Last Row Co"));
        QDir::setCurrent(previous);
    }

    // An automatic backup that fails at closing says so in a box; the book is still closed
    // whole.
    void failed_backup_at_closing_says_so() {
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(tmp.dir.path());
        db.execute("INSERT OR REPLACE INTO settings (setting_key, setting_value) VALUES (?, ?)",
                   "auto_backup", "1");
        db.commit();
        {
            MainWindow window(db);
            window.show();
            // The backups folder cannot hold a new file: a file stands where it belongs.
            QVERIFY(QDir(tmp.path(QStringLiteral("backups"))).removeRecursively());
            QFile blocker(tmp.path(QStringLiteral("backups")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error during auto-backup: "));
            QTimer::singleShot(0, &window, [&window] { window.close(); });
            QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); });
            QCOMPARE(QApplication::exec(), 0);
            QGuiApplication::setQuitOnLastWindowClosed(true);
        }
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.icon, MessageBox::Icon::Critical);
        QCOMPARE(box.title, get_translator().t(QStringLiteral("auto_backup_failed")));
        QVERIFY2(box.text.contains(QStringLiteral("backups")), qPrintable(box.text));
        QCOMPARE(QDir(tmp.dir.path()).entryList({QStringLiteral("kel.db*")}, QDir::Files),
                 QStringList{QStringLiteral("kel.db")});
        QDir::setCurrent(previous);
    }
};

QTEST_MAIN(TestRestoreInWindow)
#include "test_restore_in_window.moc"
