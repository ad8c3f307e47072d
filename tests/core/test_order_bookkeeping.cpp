#include <SQLiteCpp/Statement.h>
#include <QtTest>

#include "core/order_item.h"
#include "platform/text_format.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_schema.h"
#include "storage/settings_store.h"
#include "storage/sqlite/db_manager.h"
#include "support/test_support.h"

namespace {

// Collects the log records made while it lives.
class LogCapture {
  public:
    LogCapture() {
        records().clear();
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& records() {
        static QStringList list;
        return list;
    }

  private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        records() << message;
    }
    QtMessageHandler previous_;
};

QString year() {
    return QString::number(QDate::currentDate().year());
}

QString today_utc() {
    return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
}

// A customer and one order per number, committed.
void add_orders(TempBook& db, const QStringList& numbers) {
    if (db.scalar("SELECT COUNT(*) FROM customers") == 0) {
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
    }
    for (const QString& number : numbers) {
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, last_activity) "
            "VALUES (?, '2025-01-02', 1, '2000-01-01')",
            number);
    }
    db.commit();
    // Orders that come into a server book by a copy or an upgrade are counted in its yearly
    // number counters; the next number follows them.
    if (kel::storage::postgres::PgBook* server = db.server()) {
        kel::pg_schema::count_order_numbers(server->connection());
    }
}

long long last_order_id(TempBook& db) {
    return db.scalar("SELECT MAX(order_id) FROM orders");
}

QString order_text(TempBook& db, long long order_id, const char* column) {
    return db.row(std::string("SELECT ") + column + " FROM orders WHERE order_id = ?", {order_id});
}

// Whether the order's total and fulfilment are the ones given.
bool order_figures_are(TempBook& db, long long order_id, double total, double fulfillment) {
    return db.row("SELECT total = ? AND fulfillment_percent = ? FROM orders WHERE order_id = ?",
                  {total, fulfillment, order_id}) == QLatin1String("1");
}

}  // namespace

class TestOrderBookkeeping : public QObject {
    Q_OBJECT
  private slots:
    void order_numbers_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("expected");
        const QString y = year();
        const QString last = QString::number(y.toInt() - 1);
        QTest::newRow("empty book") << QStringList() << "SO-" + y + "-000001";
        QTest::newRow("only earlier years")
            << QStringList({"SO-" + last + "-000050", "SO-2001-000007"}) << "SO-" + y + "-000001";
        QTest::newRow("next after 41")
            << QStringList({"SO-" + y + "-000041", "SO-" + y + "-000007"}) << "SO-" + y + "-000042";
        // A seven-digit number sorts before 999999 in text order, so the read keeps finding
        // 999999; the one recheck then moves on once.
        QTest::newRow("past 999999") << QStringList({"SO-" + y + "-999999", "SO-" + y + "-1000000"})
                                     << "SO-" + y + "-1000001";
        // (The server book counts by the number's value: it has no such limit.)
        QTest::newRow("beyond the one recheck")
            << QStringList({"SO-" + y + "-999999", "SO-" + y + "-1000000", "SO-" + y + "-1000001"})
            << (test_backend() == Backend::Server ? "SO-" + y + "-1000002"
                                                  : "SO-" + y + "-1000001");
        QTest::newRow("greatest is not a number, first is taken")
            << QStringList({"SO-" + y + "-ABC", "SO-" + y + "-000001"}) << "SO-" + y + "-000002";
    }
    void order_numbers() {
        QFETCH(QStringList, stored);
        QFETCH(QString, expected);
        TempDb t;
        TempBook& db = t;
        add_orders(db, stored);
        QCOMPARE(db.orders().reserve_order_number(), expected);
        QVERIFY(!db.in_transaction());
        // Nothing is stored, so the next proposal is the same.
        QCOMPARE(db.orders().reserve_order_number(), expected);
    }

    void reservation_failures() {
        TempDb t;
        TempBook& db = t;
        LogCapture log;
        if (DatabaseManager* file = t.db) {
            // The file book's own statements leave a transaction open on its connection; then
            // BEGIN IMMEDIATE fails: passed on without log or rollback.
            file->execute("INSERT INTO customers (company_name) VALUES (?)", "Pending");
            QVERIFY_THROWS_EXCEPTION(std::exception, file->reserve_order_number());
            QVERIFY(file->in_transaction());
            QVERIFY(LogCapture::records().isEmpty());
            file->commit();
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 1LL);
        }

        // A failure after BEGIN is rolled back, logged and passed on. (The server book's
        // preview reads its yearly counter.)
        db.exec(db.server() != nullptr ? "ALTER TABLE order_number_counters RENAME TO counters_gone"
                                       : "ALTER TABLE orders RENAME TO orders_gone");
        QVERIFY_THROWS_EXCEPTION(std::exception, db.orders().reserve_order_number());
        QVERIFY(!db.in_transaction());
        QCOMPARE(LogCapture::records().size(), 1);
        QVERIFY(LogCapture::records().first().startsWith("Error reserving order number: "));
    }

    void settings_lookup() {
        TempDb t;
        TempBook& db = t;
        kel::storage::SettingsStore& settings = db.settings();
        db.execute("INSERT INTO settings (setting_key, setting_value) VALUES ('empty', NULL)");
        db.commit();
        QCOMPARE(settings.get("language"), std::optional<QString>("sr"));
        QCOMPARE(settings.get("currency", QString("RSD")), std::optional<QString>("EUR"));
        QCOMPARE(settings.get("missing", QString("RSD")), std::optional<QString>("RSD"));
        QCOMPARE(settings.get("missing"), std::optional<QString>());
        // A stored null is returned as null, not replaced by the default.
        QCOMPARE(settings.get("empty", QString("fallback")), std::optional<QString>());

        LogCapture log;
        db.exec("DROP TABLE settings");
        QCOMPARE(settings.get("language", QString("en")), std::optional<QString>("en"));
        QCOMPARE(LogCapture::records().size(), 1);
        QVERIFY(LogCapture::records().first().startsWith("Error getting setting language: "));
    }

    void order_total_follows_the_lines() {
        // The file book's own bookkeeping steps, called inside its caller's transaction; the
        // store's calls, which carry them on both books, are checked further down.
        FILE_BOOK_ONLY();
        TempDb t;
        TempBook& book = t;
        DatabaseManager& db = *t.db;
        add_orders(book, {"SO-2025-000001"});
        const long long id = last_order_id(book);
        db.execute("UPDATE orders SET total = 99, updated_at = '2000-01-01 00:00:00'");
        db.commit();
        db.update_order_total(id);
        QCOMPARE(scalar(db, "SELECT total = 0.0 FROM orders"), 1LL);  // no lines

        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (?, 'a', 0.1)", id);
        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (?, 'b', 0.2)", id);
        db.commit();
        db.update_order_total(id);
        // Written inside the caller's transaction: a rollback takes it back, a commit keeps it.
        QVERIFY(db.in_transaction());
        db.rollback();
        QCOMPARE(scalar(db, "SELECT total = 0.0 FROM orders"), 1LL);
        db.update_order_total(id);
        db.commit();
        SQLite::Statement total(db.connect(), "SELECT total FROM orders");
        total.executeStep();
        QCOMPARE(kel::shortest_text(total.getColumn(0).getDouble()), std::string("0.3"));
        QVERIFY(order_text(book, id, "updated_at") != "2000-01-01 00:00:00");
        QCOMPARE(order_text(book, id, "last_activity"), QStringLiteral("2000-01-01"));
    }

    void fulfillment_follows_the_lines_data() {
        QTest::addColumn<QList<double>>("quantities");
        QTest::addColumn<QList<double>>("delivered");  // NaN stores a null
        QTest::addColumn<double>("percent");
        QTest::newRow("3+1 ordered, 1+0 delivered")
            << QList<double>{3, 1} << QList<double>{1, 0} << 25.0;
        QTest::newRow("one of three") << QList<double>{3} << QList<double>{1} << 33.33;
        QTest::newRow("two of three") << QList<double>{3} << QList<double>{2} << 66.67;
        QTest::newRow("exact tie to even") << QList<double>{800} << QList<double>{1} << 0.12;
        QTest::newRow("more than ordered") << QList<double>{2} << QList<double>{3} << 150.0;
        QTest::newRow("null delivered adds nothing")
            << QList<double>{2, 2} << QList<double>{qQNaN(), 1} << 25.0;
        QTest::newRow("no lines") << QList<double>{} << QList<double>{} << 0.0;
        QTest::newRow("nothing ordered") << QList<double>{0} << QList<double>{1} << 0.0;
    }
    void fulfillment_follows_the_lines() {
        QFETCH(QList<double>, quantities);
        QFETCH(QList<double>, delivered);
        QFETCH(double, percent);
        TempDb t;
        TempBook& db = t;
        add_orders(db, {"SO-2025-000001"});
        const long long id = last_order_id(db);
        for (qsizetype i = 0; i < quantities.size(); ++i) {
            if (qIsNaN(delivered[i])) {
                db.execute(
                    "INSERT INTO order_items (order_id, item_name, quantity, delivered_qty, total) "
                    "VALUES (?, 'x', ?, NULL, 0)",
                    id, quantities[i]);
            } else {
                db.execute(
                    "INSERT INTO order_items (order_id, item_name, quantity, delivered_qty, total) "
                    "VALUES (?, 'x', ?, ?, 0)",
                    id, quantities[i], delivered[i]);
            }
        }
        db.commit();
        if (DatabaseManager* file = t.db) {
            // The file book's own step, inside its caller's transaction.
            const double result = file->update_order_fulfillment(id);
            QCOMPARE(kel::shortest_text(result), kel::shortest_text(percent));
            QCOMPARE(file->in_transaction(), true);  // the caller commits
            file->rollback();
        }
        // Through the store on either book: a line that adds nothing brings the order up to date.
        OrderItem nothing;
        nothing.order_id = id;
        nothing.item_name = QStringLiteral("nothing");
        nothing.quantity = 0;
        nothing.delivered_qty = 0;
        nothing.total = 0;
        db.orders().add_item(nothing);
        QVERIFY(!db.in_transaction());
        QCOMPARE(order_text(db, id, "fulfillment_percent"),
                 QString::fromStdString(kel::shortest_text(percent)));
        QCOMPARE(order_text(db, id, "last_activity"), today_utc());
    }

    void activity_marks_today() {
        // The file book's own bookkeeping steps, called inside its caller's transaction; the
        // store's calls, which carry them on both books, are checked further down.
        FILE_BOOK_ONLY();
        TempDb t;
        TempBook& book = t;
        DatabaseManager& db = *t.db;
        add_orders(book, {"SO-2025-000001", "SO-2025-000002"});
        const long long id = last_order_id(book);
        db.update_order_activity(id);
        QVERIFY(db.in_transaction());  // the caller commits
        db.commit();
        QCOMPARE(order_text(book, id, "last_activity"), today_utc());
        QCOMPARE(order_text(book, id - 1, "last_activity"), QStringLiteral("2000-01-01"));
    }

    // A change of a line and its order's total, fulfilment and last activity are one commit
    // through the store; a failure leaves neither.
    void line_changes_carry_the_order_with_them() {
        TempDb t;
        TempBook& db = t;
        add_orders(db, {"SO-2025-000001", "SO-2025-000002"});
        const long long id = last_order_id(db);
        kel::storage::OrderStore& store = db.orders();
        OrderItem line;
        line.order_id = id;
        line.item_name = QStringLiteral("Bolt");
        line.quantity = 4;
        line.delivered_qty = 1;
        line.total = 12.5;
        const long long item_id = store.add_item(line);
        QVERIFY(!db.in_transaction());
        QVERIFY(order_figures_are(db, id, 12.5, 25.0));
        QCOMPARE(order_text(db, id, "last_activity"), today_utc());
        // The other order is untouched.
        QCOMPARE(order_text(db, id - 1, "last_activity"), QStringLiteral("2000-01-01"));

        line.delivered_qty = 4;
        line.total = 20.0;
        QCOMPARE(store.edit_item(item_id, line), std::optional<long long>(id));
        QVERIFY(order_figures_are(db, id, 20.0, 100.0));
        QCOMPARE(store.lines(id).size(), 1);
        QCOMPARE(store.lines(id).first().delivered_qty, 4.0);

        // The order's update fails: the line's change is taken back with it.
        if (db.backend() == Backend::File) {
            db.exec(
                "CREATE TRIGGER frozen BEFORE UPDATE ON orders "
                "BEGIN SELECT RAISE(ABORT, 'orders are read-only'); END");
        } else {
            db.exec(
                "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'orders are read-only'; END $$");
            db.exec(
                "CREATE TRIGGER frozen BEFORE UPDATE ON orders FOR EACH ROW "
                "EXECUTE FUNCTION refuse()");
        }
        QVERIFY_THROWS_EXCEPTION(std::exception, store.delete_item(item_id));
        QVERIFY(!db.in_transaction());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 1LL);
        QVERIFY_THROWS_EXCEPTION(std::exception, store.add_item(line));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 1LL);
        db.exec(db.backend() == Backend::File ? "DROP TRIGGER frozen"
                                              : "DROP TRIGGER frozen ON orders");

        QCOMPARE(store.delete_item(item_id), std::optional<long long>(id));
        QVERIFY(order_figures_are(db, id, 0.0, 0.0));
        // A line deleted elsewhere meanwhile: nothing to bring up to date.
        QCOMPARE(store.delete_item(item_id), std::optional<long long>());
        QVERIFY(!db.in_transaction());
    }

    // The order form writes its status as chosen; a changed status gets its history row.
    void order_form_records_a_changed_status() {
        TempDb t;
        TempBook& db = t;
        add_orders(db, {"SO-2025-000001"});
        const long long id = last_order_id(db);
        kel::storage::OrderStore& store = db.orders();
        Order order = *store.order(id);
        order.notes = QStringLiteral("same status");
        store.save_order_form(id, order, order.status);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0LL);
        const QString before = order.status;
        // The form opened again: it writes over the version the first save left.
        order.row_version = store.order(id)->row_version;
        order.status = QStringLiteral("CANCELLED");
        store.save_order_form(id, order, before);
        QVERIFY(!db.in_transaction());
        const QList<kel::storage::StatusChange> history = store.history(id);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().old_status, before);
        QCOMPARE(history.first().new_status, QStringLiteral("CANCELLED"));
        QCOMPARE(history.first().notes, kel::storage::OrderStore::kFormStatusNote);
        QCOMPARE(store.order(id)->notes, QStringLiteral("same status"));
        store.delete_order(id);
        QVERIFY(!store.order(id));
        QCOMPARE(store.order_number(id), std::optional<QString>());
    }

    // The derived-field updates catch nothing: the caller's handler rolls back.
    void derived_field_failures_reach_the_caller() {
        // The file book's own bookkeeping steps, called inside its caller's transaction; the
        // store's calls, which carry them on both books, are checked further down.
        FILE_BOOK_ONLY();
        TempDb t;
        TempBook& book = t;
        DatabaseManager& db = *t.db;
        add_orders(book, {"SO-2025-000001"});
        db.connect().exec("DROP TABLE order_items");
        QVERIFY_THROWS_EXCEPTION(std::exception, db.update_order_total(1));
        QVERIFY_THROWS_EXCEPTION(std::exception, db.update_order_fulfillment(1));
    }
};

QTEST_GUILESS_MAIN(TestOrderBookkeeping)
#include "test_order_bookkeeping.moc"
