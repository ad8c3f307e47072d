#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <QtTest>

#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "support/test_support.h"

namespace {

// "name type notnull default pk" of every column, in table order.
QStringList columns_of(DatabaseManager& db, const QString& table) {
    SQLite::Statement stmt(db.connect(), "PRAGMA table_info(" + table.toStdString() + ")");
    QStringList out;
    while (stmt.executeStep()) {
        // Column 0, the position, is skipped since list order already shows it. A column declared
        // currency TEXT NOT NULL DEFAULT 'EUR' becomes "currency TEXT 1 'EUR' 0": SQLite returns
        // the default as SQL text, so its quotes stay. A dash stands for no default, and the last
        // number is the column's place in the primary key, counted from 1, or 0 outside it.
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(kel::sql::text(stmt.getColumn(1)), kel::sql::text(stmt.getColumn(2)))
                   .arg(stmt.getColumn(3).getInt())
                   .arg(stmt.getColumn(4).isNull() ? QStringLiteral("-")
                                                   : kel::sql::text(stmt.getColumn(4)))
                   .arg(stmt.getColumn(5).getInt());
    }
    return out;
}

QString pragma_text(DatabaseManager& db, const char* pragma) {
    SQLite::Statement stmt(db.connect(), pragma);
    stmt.executeStep();
    return kel::sql::text(stmt.getColumn(0));
}

// Needs an empty database: the order refers to customer 1, which is the id SQLite gives the first
// row inserted into customers.
void insert_customer_and_order(DatabaseManager& db) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
    db.execute("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, 1)",
               "SO-2025-000001", "2025-03-07");
    // Committing here means a later rollback in the calling test undoes only what came after these
    // two rows.
    db.commit();
}

}  // namespace

// Qt Test runs each private slot as a separate test. A failed QCOMPARE or QVERIFY returns from the
// slot at once, and the local TempDb is then destroyed with the rest of its scope.
class TestDatabase : public QObject {
    Q_OBJECT
  private slots:
    // The lists are exact, including column order, so a schema change that adds, moves or retypes
    // a column or adds an idx_ index has to be matched here.
    void new_file_holds_the_full_schema() {
        TempDb t;
        DatabaseManager& db = *t.db;
        // The key shows 0 for not-null because table_info reports only a declared NOT NULL, not
        // what the primary key implies.
        QCOMPARE(columns_of(db, "customers"),
                 QStringList({"customer_id INTEGER 0 - 1", "company_name TEXT 1 - 0",
                              "contact_person TEXT 0 - 0", "phone TEXT 0 - 0", "email TEXT 0 - 0",
                              "address TEXT 0 - 0", "tags TEXT 0 - 0", "notes TEXT 0 - 0",
                              "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                              "updated_at TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                              "row_version INTEGER 1 1 0", "changed_by TEXT 0 - 0",
                              "tax_number TEXT 0 - 0", "payment_terms_days INTEGER 0 - 0"}));
        QCOMPARE(columns_of(db, "orders"),
                 QStringList(
                     {"order_id INTEGER 0 - 1", "order_number TEXT 1 - 0",
                      "created_date DATE 1 - 0", "customer_id INTEGER 1 - 0",
                      "currency TEXT 1 'EUR' 0", "status TEXT 1 'DRAFT' 0", "eta_date DATE 0 - 0",
                      "probability REAL 0 0.0 0", "notes TEXT 0 - 0", "total REAL 0 0.0 0",
                      "fulfillment_percent REAL 0 0.0 0", "last_activity DATE 0 CURRENT_DATE 0",
                      "closed_at TIMESTAMP 0 - 0", "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                      "updated_at TIMESTAMP 0 CURRENT_TIMESTAMP 0", "row_version INTEGER 1 1 0",
                      "changed_by TEXT 0 - 0", "payment_terms_days INTEGER 0 - 0",
                      "customer_reference TEXT 0 - 0"}));
        QCOMPARE(
            columns_of(db, "order_items"),
            QStringList({"item_id INTEGER 0 - 1", "order_id INTEGER 1 - 0", "item_name TEXT 1 - 0",
                         "unit TEXT 1 'kom' 0", "quantity REAL 1 1.0 0",
                         "delivered_qty REAL 0 0.0 0", "price REAL 1 0.0 0",
                         "discount_percent REAL 0 0.0 0", "tax_percent REAL 0 0.0 0",
                         "total REAL 1 - 0", "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                         "row_version INTEGER 1 1 0", "product_id INTEGER 0 - 0"}));
        QCOMPARE(columns_of(db, "order_status_history"),
                 QStringList({"history_id INTEGER 0 - 1", "order_id INTEGER 1 - 0",
                              "old_status TEXT 0 - 0", "new_status TEXT 1 - 0",
                              "changed_at TIMESTAMP 0 CURRENT_TIMESTAMP 0", "notes TEXT 0 - 0",
                              "changed_by TEXT 0 - 0"}));
        QCOMPARE(
            columns_of(db, "products"),
            QStringList({"product_id INTEGER 0 - 1", "code TEXT 0 - 0", "name TEXT 1 - 0",
                         "unit TEXT 1 'kom' 0", "price REAL 1 0.0 0", "currency TEXT 1 'EUR' 0",
                         "tax_percent REAL 1 0.0 0", "archived INTEGER 1 0 0", "notes TEXT 0 - 0",
                         "row_version INTEGER 1 1 0", "changed_by TEXT 0 - 0",
                         "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                         "updated_at TIMESTAMP 0 CURRENT_TIMESTAMP 0"}));
        QCOMPARE(columns_of(db, "settings"),
                 QStringList({"setting_key TEXT 0 - 1", "setting_value TEXT 0 - 0",
                              "updated_at TIMESTAMP 0 CURRENT_TIMESTAMP 0"}));

        // The prefix filter leaves out the indexes SQLite creates itself for keys and unique
        // columns, which are named sqlite_autoindex_. Sorting by name makes the result independent
        // of creation order.
        SQLite::Statement idx(db.connect(),
                              "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = "
                              "'index' AND name LIKE 'idx_%' ORDER BY name");
        QStringList indexes;
        while (idx.executeStep()) {
            indexes << kel::sql::text(idx.getColumn(0));
        }
        QCOMPARE(indexes, QStringList({"idx_customers_email customers",
                                       "idx_customers_name customers",
                                       "idx_customers_tax_number customers",
                                       "idx_order_items_order order_items",
                                       "idx_order_items_product order_items",
                                       "idx_orders_created orders",
                                       "idx_orders_currency_created orders",
                                       "idx_orders_currency_created_desc orders",
                                       "idx_orders_customer_created orders",
                                       "idx_orders_eta_created orders",
                                       "idx_orders_eta_created_desc orders",
                                       "idx_orders_fulfillment_created orders",
                                       "idx_orders_fulfillment_created_desc orders",
                                       "idx_orders_last_activity orders",
                                       "idx_orders_status_created orders",
                                       "idx_orders_status_created_desc orders",
                                       "idx_orders_total_created orders",
                                       "idx_products_code products",
                                       "idx_products_name products",
                                       "idx_status_history_order order_status_history"}));

        SQLite::Statement settings(
            db.connect(), "SELECT setting_key, setting_value FROM settings ORDER BY setting_key");
        QStringList rows;
        while (settings.executeStep()) {
            rows << kel::sql::text(settings.getColumn(0)) + "=" +
                        kel::sql::text(settings.getColumn(1));
        }
        QCOMPARE(rows, QStringList({"auto_backup=1", "currency=EUR", "language=sr"}));
        // Made at the current schema version, recorded in the file.
        QCOMPARE(pragma_text(db, "PRAGMA user_version"),
                 QString::number(kel::migrations::current_version()));
    }

    // The changed language is the probe: if a second run wrote the default "sr" back, the count of
    // 'de' rows would be 0 instead of 1.
    void second_initialization_changes_nothing() {
        TempDb t;
        t.db->execute("UPDATE settings SET setting_value = ? WHERE setting_key = ?", "de",
                      "language");
        // Ends the transaction opened by the UPDATE, so initialization starts with the new value
        // stored and no write pending.
        t.db->commit();
        t.db->initialize_database();
        QCOMPARE(scalar(*t.db, "SELECT COUNT(*) FROM settings"), 3LL);
        QCOMPARE(scalar(*t.db, "SELECT COUNT(*) FROM settings WHERE setting_value = 'de'"), 1LL);
        QCOMPARE(columns_of(*t.db, "orders").size(), 19);
    }

    // SQLite keeps WAL mode in the file, but foreign_keys and busy_timeout belong to a connection
    // and are lost when it closes. That is why those two are read again after a reopen.
    void pragmas_run_on_every_open() {
        TempDb t;
        DatabaseManager& db = *t.db;
        SQLite::Database* first = &db.connect();
        QCOMPARE(&db.connect(), first);
        QCOMPARE(pragma_text(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(pragma_text(db, "PRAGMA foreign_keys"), QStringLiteral("1"));
        QCOMPARE(pragma_text(db, "PRAGMA busy_timeout"), QStringLiteral("2000"));
        // SQLite reports synchronous as a number; 1 is NORMAL.
        QCOMPARE(pragma_text(db, "PRAGMA synchronous"), QStringLiteral("1"));
        db.close();
        QVERIFY(!db.is_connected());
        QCOMPARE(pragma_text(db, "PRAGMA foreign_keys"), QStringLiteral("1"));
        QCOMPARE(pragma_text(db, "PRAGMA busy_timeout"), QStringLiteral("2000"));
    }

    void keys_and_constraints_hold() {
        TempDb t;
        DatabaseManager& db = *t.db;
        insert_customer_and_order(db);
        // Defaults of an order inserted bare.
        SQLite::Statement order(db.connect(),
                                "SELECT status, currency, total, fulfillment_percent, "
                                "last_activity = DATE('now') FROM orders");
        QVERIFY(order.executeStep());
        QCOMPARE(kel::sql::text(order.getColumn(0)), QStringLiteral("DRAFT"));
        QCOMPARE(kel::sql::text(order.getColumn(1)), QStringLiteral("EUR"));
        QCOMPARE(order.getColumn(2).getDouble(), 0.0);
        QCOMPARE(order.getColumn(3).getDouble(), 0.0);
        // The comparison is done in SQL and yields 1 when equal. CURRENT_DATE and DATE('now') are
        // both in UTC, so the local time zone plays no part.
        QCOMPARE(order.getColumn(4).getInt(), 1);
        // The SELECT was stepped only once and the statement lives until the slot ends; resetting
        // it stops it from holding a read open during the writes and rollbacks below.
        order.reset();

        // A second order with the same number is refused.
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception,
            db.execute("INSERT INTO orders (order_number, created_date, customer_id) VALUES "
                       "(?, ?, 1)",
                       "SO-2025-000001", "2025-03-08"));
        // Clears any transaction the refused insert left open, so the next check starts fresh.
        db.rollback();
        // A line without its total is refused.
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception,
            db.execute("INSERT INTO order_items (order_id, item_name) VALUES (1, ?)", "x"));
        // The other NOT NULL columns left out, such as unit and price, have defaults, so the
        // missing total alone causes the refusal.
        db.rollback();

        // One line and one history row must exist before the order is deleted, or the zero counts
        // at the end would prove nothing.
        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (1, ?, 5.0)", "x");
        db.execute("INSERT INTO order_status_history (order_id, new_status) VALUES (1, ?)", "OPEN");
        db.commit();
        // A customer with orders cannot be deleted.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                 db.execute("DELETE FROM customers WHERE customer_id = 1"));
        db.rollback();
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 1LL);
        // Deleting the order takes its lines and history with it.
        db.execute("DELETE FROM orders WHERE order_id = 1");
        // Both the refused customer delete and this cascade rely on foreign_keys being on for the
        // connection, as SQLite otherwise ignores the references.
        db.commit();
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 0LL);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0LL);
    }

    void writes_open_a_transaction_until_commit_or_rollback() {
        TempDb t;
        DatabaseManager& db = *t.db;
        QVERIFY(!db.in_transaction());
        // Reads run on their own.
        scalar(db, "SELECT COUNT(*) FROM customers");
        QVERIFY(!db.in_transaction());
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Kept until commit");
        QVERIFY(db.in_transaction());
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Same transaction");
        // One rollback has to remove both inserts, which shows that the second joined the open
        // transaction instead of starting or committing its own.
        db.rollback();
        QVERIFY(!db.in_transaction());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 0LL);

        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Stored");
        db.commit();
        // Another connection sees the committed row only.
        SQLite::Database other(t.path().toStdString(), SQLite::OPEN_READONLY);
        // A separate connection cannot see uncommitted rows, so a count of 1 shows that "Stored"
        // was really committed and the two rolled-back names are gone.
        SQLite::Statement count(other, "SELECT COUNT(*) FROM customers");
        QVERIFY(count.executeStep());
        QCOMPARE(count.getColumn(0).getInt(), 1);
        // Rollback without an open transaction is harmless.
        db.rollback();
    }

    void file_that_is_not_a_database_fails_to_connect() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kel.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content must not be empty, because SQLite accepts a zero-length file as a new
        // database. These bytes lack the SQLite header, which is checked on first read rather than
        // on open.
        file.write(QByteArray(4096, 'x'));
        // Closing flushes Qt's buffer, so the bytes are on disk before SQLite reads the file.
        file.close();
        // Construction stands outside the exception check, so the error is expected from connect()
        // and not from here.
        DatabaseManager db(path.toStdString());
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, db.connect());
        // A failed connect() must not leave the manager reporting a usable connection.
        QVERIFY(!db.is_connected());
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
