// The schema versions of the book: the steps from each version to the next, the shape a file
// of each version is checked against, and a book of a newer program.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>
#include <QtTest>
#include <csignal>

#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "support/test_support.h"

namespace {

namespace migrations = kel::migrations;

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first release's tables and a few rows of each (tests/data/book_version_0.sql) put into
// the file at `path`; tables already there are kept.
void load_version_0(const QString& path) {
    const QByteArray sql = read_all(test_data_path(QStringLiteral("book_version_0.sql")));
    QVERIFY(!sql.isEmpty());
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql.toStdString());
}

QStringList strings(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement query(db, sql);
    QStringList out;
    while (query.executeStep()) {
        out << QString::fromStdString(query.getColumn(0).getString());
    }
    return out;
}

QStringList strings(const QString& path, const std::string& sql) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return strings(db, sql);
}

int version_in(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return migrations::version_of(db);
}

void set_version(const QString& path, int version) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA user_version = " + std::to_string(version));
    // The file alone, without a log beside it, so its bytes are the whole book.
    db.exec("PRAGMA journal_mode=DELETE");
}

// The program's tables of the book at `path` with their columns, as migrations::Shape.
migrations::Shape shape_of(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    migrations::Shape shape;
    for (const QString& table :
         strings(db,
                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                 "'sqlite_%' AND name NOT LIKE 'order_search%' ORDER BY rowid")) {
        shape.push_back({table.toStdString(), {}});
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, table.toStdString());
        while (info.executeStep()) {
            shape.back().second.push_back(info.getColumn(0).getString());
        }
    }
    return shape;
}

// The same with each table's columns sorted: a column added later comes last.
migrations::Shape sorted(migrations::Shape shape) {
    for (auto& [table, columns] : shape) {
        std::sort(columns.begin(), columns.end());
    }
    return shape;
}

const std::string kIndexes =
    "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name";

// A step of a later version: a column of the customers, filled for the rows there.
migrations::Step rating_step(std::function<void()> after = {}) {
    return {"customer rating", [after](SQLite::Database& db) {
                db.exec("ALTER TABLE customers ADD COLUMN rating INTEGER NOT NULL DEFAULT 0");
                db.exec("UPDATE customers SET rating = 3");
                if (after) {
                    after();
                }
            }};
}

// Child process: brings the book named by KEL_CHILD_UPGRADE to a version whose last step
// writes more than the page cache holds and is killed before it ends.
int run_upgrade_child() {
    migrations::append_step_for_tests(rating_step());
    migrations::append_step_for_tests({"bulk rows, then killed", [](SQLite::Database& db) {
                                           for (int i = 0; i < 2000; ++i) {
                                               db.exec(
                                                   "INSERT INTO customers (company_name) "
                                                   "VALUES (hex(randomblob(200)))");
                                           }
                                           ::raise(SIGKILL);
                                       }});
    SQLite::Database db(qEnvironmentVariable("KEL_CHILD_UPGRADE").toStdString(),
                        SQLite::OPEN_READWRITE);
    db.exec("PRAGMA cache_size = 10");
    migrations::upgrade(db);
    return 0;
}

}  // namespace

class TestMigrations : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { migrations::drop_steps_for_tests(); }

    // A book without a version, as each earlier program left it, passes the check and is
    // brought to the current version: the columns added to the first release and the indexes
    // are there, every row kept. Today's books (the full tables, no version) keep their tables
    // as they are.
    void pre_version_book_comes_to_version_1_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("first release") << "first release";
        QTest::newRow("first release with the columns that could be added") << "added";
        QTest::newRow("full tables, no version") << "full";
    }
    void pre_version_book_comes_to_version_1() {
        QFETCH(QString, kind);
        const int current = migrations::current_version();
        TempDb fresh;
        fresh.db->close();
        QTemporaryDir dir;
        const QString path = dir.filePath("kel.db");
        if (kind == "full") {
            QVERIFY(QFile::copy(fresh.path(), path));
        }
        load_version_0(path);
        if (kind == "added") {
            // What the earlier program's additions left: every column but the last activity,
            // whose default SQLite refuses to add.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("ALTER TABLE order_items ADD COLUMN delivered_qty REAL DEFAULT 0.0");
            db.exec("ALTER TABLE orders ADD COLUMN fulfillment_percent REAL DEFAULT 0.0");
            db.exec("ALTER TABLE orders ADD COLUMN closed_at TIMESTAMP");
            QVERIFY_THROWS_EXCEPTION(
                SQLite::Exception,
                db.exec("ALTER TABLE orders ADD COLUMN last_activity DATE DEFAULT CURRENT_DATE"));
        }
        set_version(path, 0);
        const char* const kTables =
            "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name";
        const QString tables_before = strings(path, kTables).join(';');

        for (const auto depth : {BackupManager::Depth::Whole, BackupManager::Depth::Shape}) {
            QString detail;
            QCOMPARE(BackupManager::check_database_file(path, &detail, nullptr, depth),
                     BackupManager::Refusal::None);
        }
        QCOMPARE(migrations::upgrade_file(path.toStdString()), 0);
        QCOMPARE(version_in(path), current);
        QCOMPARE(sorted(shape_of(path)), sorted(shape_of(fresh.path())));
        QCOMPARE(strings(path, kIndexes), strings(fresh.path(), kIndexes));
        if (kind == "full") {
            QCOMPARE(strings(path, kTables).join(';'), tables_before);
        }

        // Every row as it was; the new columns hold their defaults, the last activity the
        // order's last change (or its date when it has none).
        QCOMPARE(strings(path, "SELECT company_name FROM customers ORDER BY customer_id"),
                 QStringList({"Adriatic Timber d.o.o.", "Nordhafen GmbH"}));
        QCOMPARE(
            strings(path,
                    "SELECT order_number || ' ' || status || ' ' || total || ' ' || "
                    "fulfillment_percent || ' ' || (closed_at IS NULL) FROM orders ORDER "
                    "BY order_id"),
            QStringList({"SO-2023-000001 OPEN 1250.5 0.0 1", "SO-2023-000002 DRAFT 0.0 0.0 1"}));
        if (kind != "full") {
            QCOMPARE(strings(path, "SELECT last_activity FROM orders ORDER BY order_id"),
                     QStringList({"2023-03-15", "2023-04-11"}));
        }
        QCOMPARE(strings(path,
                         "SELECT item_name || ' ' || total || ' ' || delivered_qty FROM "
                         "order_items ORDER BY item_id"),
                 QStringList({"Oak planks 1000.0 0.0", "Delivery 250.5 0.0"}));
        QCOMPARE(strings(path, "SELECT new_status FROM order_status_history"), QStringList{"OPEN"});
        QCOMPARE(strings(path,
                         "SELECT setting_value FROM settings WHERE setting_key = "
                         "'language'"),
                 QStringList{"de"});
        QCOMPARE(strings(path, "PRAGMA integrity_check"), QStringList{"ok"});

        // A book at the current version is only read.
        const QByteArray bytes = read_all(path);
        QCOMPARE(migrations::upgrade_file(path.toStdString()), current);
        QCOMPARE(read_all(path), bytes);
    }

    // A book of version 3 (tests/data/book_version_3.sql) passes the check and is brought to
    // the current version with its rows and their saved versions: its customers have no tax
    // number or terms, its orders no terms or customer's reference, and the stores read them so.
    void version_3_book_comes_to_the_current_version() {
        const int current = migrations::current_version();
        TempDb fresh;
        fresh.db->close();
        QTemporaryDir dir;
        const QString path = dir.filePath("kel.db");
        {
            const QByteArray sql = read_all(test_data_path(QStringLiteral("book_version_3.sql")));
            QVERIFY(!sql.isEmpty());
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(sql.toStdString());
        }
        QCOMPARE(version_in(path), 3);
        for (const auto depth : {BackupManager::Depth::Whole, BackupManager::Depth::Shape}) {
            QString detail;
            QCOMPARE(BackupManager::check_database_file(path, &detail, nullptr, depth),
                     BackupManager::Refusal::None);
        }
        QCOMPARE(migrations::upgrade_file(path.toStdString()), 3);
        QCOMPARE(version_in(path), current);
        QCOMPARE(sorted(shape_of(path)), sorted(shape_of(fresh.path())));
        QCOMPARE(strings(path, kIndexes), strings(fresh.path(), kIndexes));
        QCOMPARE(strings(path,
                         "SELECT company_name || ' ' || row_version FROM customers ORDER BY "
                         "customer_id"),
                 QStringList({"Adriatic Timber d.o.o. 3", "Nordhafen GmbH 1"}));
        QCOMPARE(strings(path,
                         "SELECT count(*) FROM customers WHERE tax_number IS NOT NULL OR "
                         "payment_terms_days IS NOT NULL"),
                 QStringList{"0"});
        QCOMPARE(strings(path,
                         "SELECT count(*) FROM orders WHERE payment_terms_days IS NOT NULL OR "
                         "customer_reference IS NOT NULL"),
                 QStringList{"0"});
        QCOMPARE(strings(path, "PRAGMA integrity_check"), QStringList{"ok"});

        DatabaseManager book(path.toStdString());
        const std::optional<Customer> customer = book.customers().find(1);
        QVERIFY(customer);
        QVERIFY(customer->tax_number.isEmpty());
        QVERIFY(!customer->payment_terms_days.has_value());
        QCOMPARE(customer->row_version, 3LL);
        const std::optional<Order> order = book.orders().order(1);
        QVERIFY(order);
        QVERIFY(!order->payment_terms_days.has_value());
        QVERIFY(order->customer_reference.isEmpty());
        QCOMPARE(order->row_version, 2LL);
        // And the new fields take values.
        Customer edited = *customer;
        edited.tax_number = QStringLiteral("HR12345678901");
        edited.payment_terms_days = 15;
        book.customers().update(1, edited);
        QCOMPARE(book.customers().find(1)->payment_terms_days, std::optional<int>(15));
        QCOMPARE(book.customers().find(1)->row_version, 4LL);
    }

    // The shape of each version is what the steps make; a version-0 book may lack the
    // columns step 1 adds. A further step changes the current version, the new book and the
    // shape a file of that version must have, while a file of the version before is still
    // checked against its own.
    void shape_follows_the_steps() {
        const int own = migrations::current_version();
        TempDb v1;
        v1.db->close();
        QCOMPARE(version_in(v1.path()), own);
        QCOMPARE(migrations::shape(own), shape_of(v1.path()));
        QCOMPARE(migrations::shape(own).size(), std::size_t(6));
        // Version 2 adds indexes only; version 3 a version on each order, line and customer,
        // and the last changer of orders, customers and status changes.
        QCOMPARE(migrations::shape(2), migrations::shape(1));
        migrations::Shape third = migrations::shape(2);
        for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
                 {"orders", "row_version"},
                 {"orders", "changed_by"},
                 {"order_items", "row_version"},
                 {"customers", "row_version"},
                 {"customers", "changed_by"},
                 {"order_status_history", "changed_by"}}) {
            const auto found = std::find_if(third.begin(), third.end(), [&](const auto& entry) {
                return entry.first == table;
            });
            QVERIFY(found != third.end());
            found->second.push_back(column);
        }
        QCOMPARE(migrations::shape(3), third);
        // Version 4: the customers' tax numbers and terms, the orders' terms and the customer's
        // reference, the product a line came from, and the catalogue of products.
        migrations::Shape fourth = third;
        for (const auto& [table, column] :
             std::vector<std::pair<std::string, std::string>>{{"customers", "tax_number"},
                                                              {"customers", "payment_terms_days"},
                                                              {"orders", "payment_terms_days"},
                                                              {"orders", "customer_reference"},
                                                              {"order_items", "product_id"}}) {
            const auto found = std::find_if(fourth.begin(), fourth.end(), [&](const auto& entry) {
                return entry.first == table;
            });
            QVERIFY(found != fourth.end());
            found->second.push_back(column);
        }
        fourth.push_back(
            {"products",
             {"product_id", "code", "name", "unit", "price", "currency", "tax_percent", "archived",
              "notes", "row_version", "changed_by", "created_at", "updated_at"}});
        QCOMPARE(migrations::shape(4), fourth);
        migrations::Shape first_release = migrations::shape(1);
        for (auto& [table, columns] : first_release) {
            std::erase_if(columns, [&table](const std::string& column) {
                return (table == "orders" &&
                        (column == "fulfillment_percent" || column == "last_activity" ||
                         column == "closed_at")) ||
                       (table == "order_items" && column == "delivered_qty");
            });
        }
        QCOMPARE(migrations::shape(0), first_release);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, migrations::shape(own + 1));

        migrations::append_step_for_tests(rating_step());
        migrations::append_step_for_tests({"delivery notes", [](SQLite::Database& db) {
                                               db.exec(
                                                   "CREATE TABLE delivery_notes (note_id "
                                                   "INTEGER PRIMARY KEY, order_id INTEGER)");
                                           }});
        QCOMPARE(migrations::current_version(), own + 2);
        TempDb v3;
        v3.db->close();
        QCOMPARE(version_in(v3.path()), own + 2);
        const migrations::Shape three = migrations::shape(own + 2);
        QCOMPARE(three, shape_of(v3.path()));
        QCOMPARE(three.back().first, std::string("delivery_notes"));
        QCOMPARE(three.front().second.back(), std::string("rating"));
        QCOMPARE(migrations::shape(own), shape_of(v1.path()));
        QCOMPARE(migrations::shape(own + 1).size(), std::size_t(6));

        QString detail;
        QCOMPARE(BackupManager::check_database_file(v1.path(), &detail),
                 BackupManager::Refusal::None);
        QCOMPARE(BackupManager::check_database_file(v3.path(), &detail),
                 BackupManager::Refusal::None);
        // A file that says the newest version must have what its step makes.
        {
            SQLite::Database db(v1.path().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("ALTER TABLE customers ADD COLUMN rating INTEGER");
        }
        set_version(v1.path(), own + 2);
        QCOMPARE(BackupManager::check_database_file(v1.path(), &detail),
                 BackupManager::Refusal::WrongShape);
        QCOMPARE(detail, QStringLiteral("delivery_notes"));
    }

    // A step that fails part-way, by an error or by the process being killed in it, leaves the
    // book at its version with its rows: the steps and the new number are one transaction.
    void failing_step_leaves_the_book_as_it_was_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the step throws") << false;
        QTest::newRow("the process is killed in the step") << true;
    }
    void failing_step_leaves_the_book_as_it_was() {
        QFETCH(bool, killed);
        const int own = migrations::current_version();
        TempDb temp;
        temp.db->execute("INSERT INTO customers (company_name) VALUES (?)", "Kept");
        temp.db->commit();
        temp.db->close();
        if (killed) {
            QCOMPARE(run_self_as_child({"KEL_CHILD_UPGRADE=" + temp.path()}), -1);
            // The killed step had written pages beyond the cache: the log holds them, without
            // a commit.
            QVERIFY(QFileInfo(temp.path("kel.db-wal")).size() > 0);
        } else {
            migrations::append_step_for_tests(
                rating_step([] { throw std::runtime_error("the step breaks off"); }));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     migrations::upgrade_file(temp.path().toStdString()));
        }
        QCOMPARE(version_in(temp.path()), own);
        QCOMPARE(strings(temp.path(),
                         "SELECT name FROM pragma_table_info('customers') WHERE "
                         "name = 'rating'"),
                 QStringList());
        QCOMPARE(strings(temp.path(), "SELECT company_name FROM customers"), QStringList{"Kept"});
        QCOMPARE(strings(temp.path(), "PRAGMA integrity_check"), QStringList{"ok"});
    }

    // A book of a newer program is refused by the check and by the upgrade, and neither
    // writes it; a file of another program that happens to carry a high version number is
    // not taken for one.
    void newer_book_is_refused_and_left_alone() {
        TempDb temp;
        temp.db->close();
        const int newer = migrations::current_version() + 1;
        set_version(temp.path(), newer);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(temp.path()).constData(), &before), 0);
        const QByteArray bytes = read_all(temp.path());
        for (const auto depth : {BackupManager::Depth::Whole, BackupManager::Depth::Shape}) {
            QString detail;
            QCOMPARE(BackupManager::check_database_file(temp.path(), &detail, nullptr, depth),
                     BackupManager::Refusal::Newer);
            QCOMPARE(detail, QString::number(newer));
        }
        try {
            migrations::upgrade_file(temp.path().toStdString());
            QFAIL("a newer book was upgraded");
        } catch (const migrations::NewerBook& e) {
            QCOMPARE(e.version, newer);
        }
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(temp.path()).constData(), &after), 0);
        QCOMPARE(read_all(temp.path()), bytes);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QVERIFY(!QFile::exists(temp.path("kel.db-wal")));
        QVERIFY(!QFile::exists(temp.path("kel.db-journal")));

        const QString other = temp.path("other.db");
        {
            SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY, amount REAL)");
            db.exec("PRAGMA user_version = " + std::to_string(newer + 5));
        }
        QString detail;
        QCOMPARE(BackupManager::check_database_file(other, &detail),
                 BackupManager::Refusal::WrongShape);
        QCOMPARE(detail, QStringLiteral("customers"));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KEL_CHILD_UPGRADE")) {
        return run_upgrade_child();
    }
    TestMigrations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_migrations.moc"
