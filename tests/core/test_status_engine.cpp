/*
 * Checks how StatusEngine normalizes status codes, judges moves between them and stores the moves
 * it allows. The stored moves run against a temporary book: add_order and add_line seed it, the
 * engine works on db.orders(), and the test reads the orders and order_status_history tables back.
 * The seeded dates in 2020 act as markers, since a changed value shows that a move touched the
 * order. A workflow refusal comes back as a StatusVerdict, while a database failure arrives as an
 * exception; both must leave the order and its history as they were.
 */
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <QtTest>
#include <atomic>
#include <thread>

#include "core/status_engine.h"
#include "i18n/translations.h"
#include "storage/sqlite/sql_bind.h"
#include "support/test_support.h"

namespace {

// Seeds and commits one order, and returns its id. The status goes in exactly as given, so legacy
// or unknown codes such as NEW and ARCHIVED can be stored without the engine seeing them first.
// closed_at is not set, which lets a test tell whether a move filled it.
long long add_order(TempBook& db, const QString& status, double fulfillment) {
    // Customer 1 is inserted only when absent, so that a second order in the same book would not
    // insert that customer id again.
    if (db.scalar("SELECT COUNT(*) FROM customers WHERE customer_id = 1") == 0) {
        db.execute("INSERT INTO customers (customer_id, company_name) VALUES (1, 'Acme')");
    }
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, status, "
        "fulfillment_percent, last_activity, updated_at) "
        "VALUES ('SO-2025-000001', '2025-01-01', 1, ?, ?, '2020-01-01', '2020-01-01 00:00:00')",
        status, fulfillment);
    // Committed so that a second connection to the book can see the order, and so that no
    // transaction of the seeding is still open when the engine starts its own.
    db.commit();
    // The newest order has the highest id, so the maximum is the row just inserted.
    return db.scalar("SELECT MAX(order_id) FROM orders");
}

// Adds one line without writing fulfillment_percent on the order. The two are seeded
// independently, so a fully delivered line can stand beside a stored 99.5 percent, and a case can
// break one rule without breaking the other.
void add_line(TempBook& db, long long order_id, double quantity, double delivered) {
    db.execute(
        "INSERT INTO order_items (order_id, item_name, quantity, delivered_qty, price, total) "
        "VALUES (?, 'Widget', ?, ?, 10.0, 20.0)",
        order_id, quantity, delivered);
    db.commit();
}

// The first row's cells as either book writes them (see TempBook::row).
QString text_of(TempBook& db, const std::string& sql) {
    return db.row(sql);
}

}  // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one named like it plus _data,
// calling it once for each row. The database tests create a TempDb per run, so no row depends on
// what an earlier one stored.
class TestStatusEngine : public QObject {
    Q_OBJECT
  private slots:
    // Normalizing upper-cases the code and then turns NEW into OPEN. A code it does not know is
    // kept in upper case, not rejected; refusing it is left to the judging of the move.
    void normalize_status_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("legacy new") << "NEW"
                                    << "OPEN";
        // Mixed case must reach the NEW mapping too; a comparison made before the change of case
        // would give NEW here instead of OPEN.
        QTest::newRow("mixed case new") << "New"
                                        << "OPEN";
        QTest::newRow("lower case") << "delivered"
                                    << "DELIVERED";
        QTest::newRow("not mapped") << "draft"
                                    << "DRAFT";
        QTest::newRow("unknown") << "archived"
                                 << "ARCHIVED";
    }
    void normalize_status() {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(StatusEngine::normalize_status(code), expected);
    }

    // lines: "" none, "full" one line fully delivered, "nothing" one line with nothing
    // delivered, "part" one line half delivered.
    void transition_data() {
        // Values in a row must follow the order and the types of these columns. Qt Test checks the
        // type of each value, so the percentages are written 0.0, as a plain 0 would be an int in
        // a double column.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("fulfillment");
        QTest::addColumn<QString>("message");  // empty: allowed
        // The old status as the history should record it, which is the normalized code and not
        // always the stored one. Refused rows leave it empty because they write no history.
        QTest::addColumn<QString>("history_old");
        QTest::addColumn<QString>("expected_status");

        // A null string, which transition() reads as "this move is allowed".
        const QString ok;
        // Allowed moves of the table.
        QTest::newRow("draft to open") << "DRAFT"
                                       << "OPEN" << false << "" << 0.0 << ok << "DRAFT"
                                       << "OPEN";
        QTest::newRow("open to confirmed") << "OPEN"
                                           << "CONFIRMED" << false << "" << 0.0 << ok << "OPEN"
                                           << "CONFIRMED";
        QTest::newRow("ready to cancelled") << "READY"
                                            << "CANCELLED" << false << "" << 0.0 << ok << "READY"
                                            << "CANCELLED";
        // One unit delivered out of two is enough for DELIVERED. The stored percentage is 0.0
        // here, so the rule looks at the delivered quantities and not at the percentage.
        QTest::newRow("in progress to delivered, part delivered")
            << "IN_PROGRESS"
            << "DELIVERED" << false << "part" << 0.0 << ok << "IN_PROGRESS"
            << "DELIVERED";
        QTest::newRow("lower-case target")
            << "READY"
            << "delivered" << false << "full" << 100.0 << ok << "READY"
            << "DELIVERED";
        QTest::newRow("delivered to closed at 100")
            << "DELIVERED"
            << "CLOSED" << false << "full" << 100.0 << ok << "DELIVERED"
            << "CLOSED";
        // Legacy NEW is read as OPEN and never written.
        QTest::newRow("new to confirmed") << "NEW"
                                          << "CONFIRMED" << false << "" << 0.0 << ok << "OPEN"
                                          << "CONFIRMED";
        // Both sides normalize to OPEN before they are compared. The move still counts as one: the
        // stored NEW becomes OPEN and the history gains a row from OPEN to OPEN.
        QTest::newRow("new to open is a same-status move")
            << "NEW"
            << "OPEN" << false << "" << 0.0 << ok << "OPEN"
            << "OPEN";
        QTest::newRow("target new writes open") << "OPEN"
                                                << "NEW" << false << "" << 0.0 << ok << "OPEN"
                                                << "OPEN";
        // Same status: allowed before any rule.
        QTest::newRow("closed to closed") << "CLOSED"
                                          << "CLOSED" << false << "" << 0.0 << ok << "CLOSED"
                                          << "CLOSED";
        // The delivery rule would refuse this order, as nothing was delivered, so the row passes
        // only if equal statuses are accepted before that rule is tried.
        QTest::newRow("delivered to delivered, nothing delivered")
            << "DELIVERED"
            << "DELIVERED" << false << "nothing" << 0.0 << ok << "DELIVERED"
            << "DELIVERED";
        // ARCHIVED has no moves in the table, yet it may stay as it is. The lower-case target
        // shows that the comparison uses normalized codes.
        QTest::newRow("unknown to itself") << "ARCHIVED"
                                           << "archived" << false << "" << 0.0 << ok << "ARCHIVED"
                                           << "ARCHIVED";
        // Refused by the table, before the content rules.
        QTest::newRow("draft to closed")
            << "DRAFT"
            << "CLOSED" << false << "full" << 100.0 << "Cannot transition from DRAFT to CLOSED"
            << ""
            << "DRAFT";
        // This order also has no lines and stands at 0 percent, so the closing rules would refuse
        // it as well. The expected message shows that the table answers first.
        QTest::newRow("open to closed")
            << "OPEN"
            << "CLOSED" << false << "" << 0.0 << "Cannot transition from OPEN to CLOSED"
            << ""
            << "OPEN";
        // The message names the normalized codes, while the row keeps its stored NEW: a refusal
        // does not even tidy up the legacy code.
        QTest::newRow("new to closed names open")
            << "NEW"
            << "closed" << false << "" << 0.0 << "Cannot transition from OPEN to CLOSED"
            << ""
            << "NEW";
        QTest::newRow("cancelled is terminal")
            << "CANCELLED"
            << "OPEN" << false << "" << 0.0 << "Cannot transition from CANCELLED to OPEN"
            << ""
            << "CANCELLED";
        QTest::newRow("closed is terminal") << "CLOSED"
                                            << "DELIVERED" << false << "full" << 100.0
                                            << "Cannot transition from CLOSED to DELIVERED"
                                            << ""
                                            << "CLOSED";
        QTest::newRow("back to draft")
            << "OPEN"
            << "DRAFT" << false << "" << 0.0 << "Cannot transition from OPEN to DRAFT"
            << ""
            << "OPEN";
        // An unknown stored status has no way out without force, and the message shows the code as
        // it was found.
        QTest::newRow("unknown stored status")
            << "ARCHIVED"
            << "OPEN" << false << "" << 0.0 << "Cannot transition from ARCHIVED to OPEN"
            << ""
            << "ARCHIVED";
        // Closing and delivery rules.
        QTest::newRow("close without lines at 100")
            << "DELIVERED"
            << "CLOSED" << false << "" << 100.0 << "Cannot close order without items"
            << ""
            << "DELIVERED";
        // The only line is fully delivered, so the refusal comes from the percentage stored on the
        // order and not from one worked out from the lines.
        QTest::newRow("close at 99.5")
            << "DELIVERED"
            << "CLOSED" << false << "full" << 99.5
            << "Cannot close order with 99.5% fulfillment (requires 100% or force)"
            << ""
            << "DELIVERED";
        // The rule compares the exact 99.95 with 100, but the message rounds to one decimal. The
        // text therefore reads 100.0% although the order falls short.
        QTest::newRow("close at 99.95 shows 100.0")
            << "DELIVERED"
            << "CLOSED" << false << "full" << 99.95
            << "Cannot close order with 100.0% fulfillment (requires 100% or force)"
            << ""
            << "DELIVERED";
        QTest::newRow("close at 87.5")
            << "DELIVERED"
            << "CLOSED" << false << "full" << 87.5
            << "Cannot close order with 87.5% fulfillment (requires 100% or force)"
            << ""
            << "DELIVERED";
        QTest::newRow("delivered with nothing delivered")
            << "IN_PROGRESS"
            << "DELIVERED" << false << "nothing" << 0.0
            << "Cannot mark as Delivered without delivered quantities"
            << ""
            << "IN_PROGRESS";
        // An order without lines gets the same answer as one whose lines have nothing delivered.
        // The "without items" message belongs to closing.
        QTest::newRow("delivered without lines")
            << "READY"
            << "DELIVERED" << false << "" << 0.0
            << "Cannot mark as Delivered without delivered quantities"
            << ""
            << "READY";
        // Force lifts every rule.
        QTest::newRow("forced out of cancelled") << "CANCELLED"
                                                 << "OPEN" << true << "" << 0.0 << ok << "CANCELLED"
                                                 << "OPEN";
        // Two refusals are lifted at once: the table has no move from OPEN to CLOSED, and the
        // order has no lines.
        QTest::newRow("forced close without lines") << "OPEN"
                                                    << "CLOSED" << true << "" << 0.0 << ok << "OPEN"
                                                    << "CLOSED";
        QTest::newRow("forced close at 50")
            << "DELIVERED"
            << "CLOSED" << true << "full" << 50.0 << ok << "DELIVERED"
            << "CLOSED";
        QTest::newRow("forced delivered, nothing delivered")
            << "OPEN"
            << "DELIVERED" << true << "nothing" << 0.0 << ok << "OPEN"
            << "DELIVERED";
        QTest::newRow("forced back to draft") << "CLOSED"
                                              << "DRAFT" << true << "" << 0.0 << ok << "CLOSED"
                                              << "DRAFT";
    }

    // Runs one row through both entry points, can_transition for the verdict alone and transition
    // for the move itself, then checks the stored result. The two must agree on the verdict and on
    // its text.
    void transition() {
        QFETCH(QString, stored);
        QFETCH(QString, target);
        QFETCH(bool, force);
        QFETCH(QString, lines);
        QFETCH(double, fulfillment);
        QFETCH(QString, message);
        QFETCH(QString, history_old);
        QFETCH(QString, expected_status);

        TempDb temp;
        TempBook& db = temp;
        const long long id = add_order(db, stored, fulfillment);
        if (lines == "full") {
            add_line(db, id, 2.0, 2.0);
        } else if (lines == "nothing") {
            add_line(db, id, 2.0, 0.0);
        } else if (lines == "part") {
            add_line(db, id, 2.0, 1.0);
        }

        StatusEngine engine(db.orders());
        // The reason is what the history keeps as its note. Unforced rows pass none, and their
        // note is expected to be empty.
        const std::optional<QString> reason =
            force ? std::optional<QString>(QStringLiteral("Forced by user")) : std::nullopt;
        const bool allowed = message.isEmpty();
        if (allowed) {
            // Must be set up before the move. Qt Test fails the test if the announced message
            // never comes, so this also checks the log line, for example "Order 1 status changed:
            // OPEN -> CONFIRMED" for an order stored as NEW.
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("Order %1 status changed: %2 -> %3")
                                                .arg(id)
                                                .arg(history_old, expected_status)));
        }
        // Called before transition, while the order still has its stored status. It gets that
        // status from the caller, whereas transition reads it from the book.
        const StatusVerdict checked = engine.can_transition(id, stored, target, force);
        const StatusVerdict moved = engine.transition(id, target, force, reason);

        QCOMPARE(checked.allowed(), allowed);
        QCOMPARE(moved.allowed(), allowed);
        QCOMPARE(moved.message(), message);
        QCOMPARE(checked.message(), message);
        // QCOMPARE treats a null and an empty QString as equal, so the comparisons above cannot
        // tell them apart. An allowed move must give a null message.
        QCOMPARE(moved.message().isNull(), allowed);
        // Every refusal of the table is a rule of the workflow, which a forced move lifts.
        QCOMPARE(moved.can_force(), !allowed);
        // The engine has to end its own transaction whether it moved the order or refused; one
        // left open would take in the caller's later writes.
        QVERIFY(!db.in_transaction());
        QCOMPARE(text_of(db, "SELECT status FROM orders"), expected_status);
        // A move from CLOSED to CLOSED counts here too: the seeded order has no closed_at, and the
        // allowed move is expected to fill it.
        const bool closed_now = allowed && expected_status == "CLOSED";
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders WHERE closed_at IS NOT NULL"),
                 closed_now ? 1 : 0);

        if (!allowed) {
            // A refused move leaves no trace: no history row, and both dates still at their seeded
            // values.
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);
            QCOMPARE(text_of(db, "SELECT last_activity FROM orders"), QStringLiteral("2020-01-01"));
            QCOMPARE(text_of(db, "SELECT updated_at FROM orders"),
                     QStringLiteral("2020-01-01 00:00:00"));
            return;
        }
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 1);
        QCOMPARE(text_of(db, "SELECT old_status FROM order_status_history"), history_old);
        QCOMPARE(text_of(db, "SELECT new_status FROM order_status_history"), expected_status);
        QCOMPARE(text_of(db, "SELECT notes FROM order_status_history"),
                 force ? QStringLiteral("Forced by user") : QString());
        QCOMPARE(
            scalar(db, "SELECT COUNT(*) FROM order_status_history WHERE changed_at IS NOT NULL"),
            1);
        // The database makes both comparisons, so its own clock decides what today is, and a true
        // result reads as "1".
        QCOMPARE(text_of(db, "SELECT last_activity = CURRENT_DATE FROM orders"), "1");
        QCOMPARE(text_of(db, "SELECT updated_at > '2020-01-01 00:00:00' FROM orders"), "1");
    }

    // Order 42 is not in the empty book. transition looks the order up and refuses, while
    // can_transition judges from the status it is handed, so its yes does not prove that the order
    // exists.
    void missing_order_is_not_found() {
        TempDb temp;
        StatusEngine engine(temp.orders());
        for (const bool force : {false, true}) {
            const StatusVerdict verdict = engine.transition(42, QStringLiteral("CANCELLED"), force);
            QVERIFY(!verdict.allowed());
            // Forcing cannot make an order appear.
            QVERIFY(!verdict.can_force());
            QCOMPARE(verdict.message(), QStringLiteral("Order not found"));
        }
        // Without an order row no closing rule applies.
        QVERIFY(engine.can_transition(42, "DELIVERED", "CLOSED").allowed());
    }

    // The refusal reads in the interface language; the log keeps the English text.
    void refusals_read_in_the_interface_language() {
        // This is the instance shared by the whole program, so the entries added here have to be
        // removed again before the test ends.
        Translator& translator = get_translator();
        translator.current_translations.insert("status_close_not_fulfilled",
                                               "Nicht abschließbar bei {percent} % Erfüllungsgrad");
        translator.current_translations.insert("status_cannot_transition",
                                               "Von {from} nach {to} nicht zulässig");
        OrderProgress progress;
        progress.fulfillment = 87.5;
        // With no items the "without items" rule could answer instead of the one on the
        // percentage.
        progress.item_count = 2;
        const StatusVerdict short_of_full = StatusEngine::judge("DELIVERED", "CLOSED", progress);
        // judge needs no database and normalizes both codes itself, so "new" and "draft" appear as
        // OPEN and DRAFT in the text.
        const StatusVerdict backwards = StatusEngine::judge("new", "draft", progress);
        const QString shown = short_of_full.text();
        const QString shown_backwards = backwards.text();
        // Cleared before the first check, because a failing QCOMPARE returns at once and would
        // leave the German entries in the shared translator. The shown texts are taken beforehand
        // for the same reason.
        translator.current_translations.clear();
        QCOMPARE(shown, QStringLiteral("Nicht abschließbar bei 87.5 % Erfüllungsgrad"));
        QCOMPARE(
            short_of_full.message(),
            QStringLiteral("Cannot close order with 87.5% fulfillment (requires 100% or force)"));
        QCOMPARE(shown_backwards, QStringLiteral("Von OPEN nach DRAFT nicht zulässig"));
        QVERIFY(StatusEngine::judge("DELIVERED", "CLOSED", progress, true).allowed());
    }

    // A failure of the database is no refusal of the workflow: it is thrown, rolled back and
    // leaves nothing of the move, whether the trigger of the history refuses the row or
    // another connection holds the write lock.
    void database_failures_are_thrown_and_leave_nothing() {
        // The first pass lets a trigger refuse the history row in the middle of the move; the
        // second stops the move at the write lock.
        for (const bool locked : {false, true}) {
            // Another connection's write lock is a thing of the file book.
            if (locked && test_backend() == Backend::Server) {
                continue;
            }
            TempDb temp;
            TempBook& db = temp;
            const long long id = add_order(db, QStringLiteral("DELIVERED"), 100.0);
            add_line(db, id, 1.0, 1.0);
            std::unique_ptr<SQLite::Database> other;
            if (locked) {
                // Shortens the wait for the lock to 100 ms, so that the expected failure comes
                // quickly.
                temp.db->connect().exec("PRAGMA busy_timeout=100");
                other = std::make_unique<SQLite::Database>(temp.path().toStdString(),
                                                           SQLite::OPEN_READWRITE);
                // IMMEDIATE takes the write lock at once; a plain BEGIN would not hold it until
                // the first write.
                other->exec("BEGIN IMMEDIATE");
                QTest::ignoreMessage(QtCriticalMsg,
                                     "Error transitioning status: database is locked");
            } else if (db.backend() == Backend::File) {
                // ABORT undoes the insert but leaves the transaction open, so anything already
                // written by the move disappears only if the engine rolls back.
                db.exec(
                    "CREATE TRIGGER block_history BEFORE INSERT ON order_status_history "
                    "BEGIN SELECT RAISE(ABORT, 'history is read-only'); END");
                QTest::ignoreMessage(QtCriticalMsg,
                                     "Error transitioning status: history is read-only");
            } else {
                db.exec(
                    "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$ BEGIN RAISE EXCEPTION 'history is read-only'; END $$");
                db.exec(
                    "CREATE TRIGGER block_history BEFORE INSERT ON order_status_history "
                    "FOR EACH ROW EXECUTE FUNCTION refuse()");
                // A pattern, since the server's error text may put words of its own before the
                // message raised.
                QTest::ignoreMessage(
                    QtCriticalMsg,
                    QRegularExpression("^Error transitioning status: .*history is read-only"));
            }

            StatusEngine engine(db.orders());
            int code = SQLITE_OK;
            bool thrown = false;
            try {
                engine.transition(id, QStringLiteral("CLOSED"));
            } catch (const SQLite::Exception& e) {
                thrown = true;
                // The low byte is the primary result code. A trigger's refusal may be reported as
                // the extended code 1811, and 1811 & 0xff is 19, SQLITE_CONSTRAINT.
                code = e.getErrorCode() & 0xff;
            } catch (const std::exception&) {
                // An exception of another type is enough for the server book; the SQLite code is
                // compared only for the file book.
                thrown = true;
            }
            QVERIFY(thrown);
            if (db.backend() == Backend::File) {
                QCOMPARE(code, locked ? SQLITE_BUSY : SQLITE_CONSTRAINT);
            }
            QVERIFY(!db.in_transaction());
            // Closing the second connection rolls back its open transaction and frees the write
            // lock before the results are read.
            other.reset();
            QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("DELIVERED"));
            QCOMPARE(scalar(db,
                            "SELECT COUNT(*) FROM orders WHERE closed_at IS NULL "
                            "AND last_activity = '2020-01-01'"),
                     1);
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);

            // A fresh connection sees the same: nothing of the move reached the file.
            if (DatabaseManager* file = temp.db) {
                file->close();
                QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("DELIVERED"));
            }
        }
    }

    // Another program has closed the order and not yet committed when this one asks to mark
    // it delivered: the move waits for the write lock and is judged from CLOSED, refused.
    void a_move_is_judged_on_the_status_another_program_just_stored() {
        FILE_BOOK_ONLY();  // another connection to the file (tests/storage has the server's)
        TempDb temp;
        TempBook& db = temp;
        const long long id = add_order(db, QStringLiteral("READY"), 0.0);
        // Half delivered satisfies the delivery rule, so the move from READY would be allowed. A
        // refusal can then only come from the newly stored CLOSED.
        add_line(db, id, 2.0, 1.0);
        SQLite::Database other(temp.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        // Not yet committed, so a reader on another connection still sees READY. An engine that
        // read the status before it held the write lock would judge from that outdated value.
        other.exec("UPDATE orders SET status = 'CLOSED'");

        StatusVerdict verdict;
        std::atomic<bool> started{false};
        // The move runs on its own thread because it blocks until the lock is free, and this
        // thread has to commit to free it.
        std::thread desk([&] {
            started = true;
            StatusEngine engine(db.orders());
            verdict = engine.transition(id, QStringLiteral("DELIVERED"));
        });
        QTRY_VERIFY(started.load());
        // Well inside the engine's wait for the write lock.
        QTest::qWait(300);
        other.exec("COMMIT");
        // Joining comes before verdict is read: the other thread writes it without a lock, and
        // join makes that write visible here.
        desk.join();
        QCOMPARE(verdict.rule, StatusVerdict::Rule::NotAllowed);
        QCOMPARE(verdict.from, QStringLiteral("CLOSED"));
        QCOMPARE(text_of(db, "SELECT status FROM orders"), QStringLiteral("CLOSED"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestStatusEngine)
#include "test_status_engine.moc"
