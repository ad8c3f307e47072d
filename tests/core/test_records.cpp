/*
 * Checks how orders, order lines and customers are built from result rows, and what the records
 * themselves do by default. Most cases select literal values on a scratch in-memory database, so a
 * column can be null, oddly typed or absent without a real table; the row is then handed to a read
 * function and the record's fields are compared. Three outcomes are kept apart: a value is taken
 * as stored, replaced by a substitute, or refused with an exception. One case goes through real
 * tables instead, to show that schema defaults survive the same reading. The last cases need no
 * database and cover field maps, the line total, the overdue rule and the constant lists.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QtTest>
#include <memory>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/order_rules.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/sqlite/record_rows.h"
#include "storage/sqlite/sql_bind.h"
#include "support/test_support.h"

namespace {

// One result row of `sql` on a scratch in-memory database, positioned for from_row.
struct Row {
    // Steps once, so the statement already stands on its row when a reader receives it. A
    // constructor cannot use the QVERIFY macros, which return from the test function, so a query
    // without a row ends the whole run through qFatal.
    explicit Row(const char* sql) : db(":memory:"), stmt(db, sql) {
        if (!stmt.executeStep()) {
            qFatal("no row from %s", sql);
        }
    }
    // Must stay declared before stmt: members are built in this order and destroyed in reverse, so
    // the statement is prepared on an open database and finalized before that database closes.
    SQLite::Database db;
    SQLite::Statement stmt;
};

// A full `orders` row in table column order; `overrides` replaces the expressions of the named
// columns, "-name" leaves the column out.
std::string order_select(const QList<QPair<QString, QString>>& overrides) {
    // The second part of each pair is SQL source, not a value, so text carries its own single
    // quotes and NULL stands bare.
    const QList<QPair<QString, QString>> base = {
        {"order_id", "7"},
        {"order_number", "'SO-2025-000007'"},
        {"created_date", "'2025-03-01'"},
        {"customer_id", "3"},
        {"currency", "'USD'"},
        {"status", "'OPEN'"},
        {"eta_date", "'2025-03-20'"},
        {"probability", "50.0"},
        {"notes", "'call first'"},
        {"total", "120.5"},
        {"fulfillment_percent", "33.33"},
        {"last_activity", "'2025-03-02'"},
        {"closed_at", "NULL"},
        {"created_at", "'2025-03-01 08:00:00'"},
        {"updated_at", "'2025-03-02 09:30:00'"},
    };
    QStringList columns;
    for (const auto& [name, expression] : base) {
        QString value = expression;
        bool skip = false;
        // For example, {"eta_date", "''"} yields '' AS eta_date, and {"-total", ""} drops total
        // from the select. A name that matches no base column changes nothing and raises no error,
        // so a misspelt override would leave the full row in place.
        for (const auto& [key, replacement] : overrides) {
            if (key == name) {
                value = replacement;
            } else if (key == "-" + name) {
                skip = true;
            }
        }
        if (!skip) {
            columns << value + " AS " + name;
        }
    }
    return ("SELECT " + columns.join(", ")).toStdString();
}

}  // namespace

// Slots whose names end in _data fill a table, and Qt Test runs the slot of the same name without
// that ending once for each row of it.
class TestRecords : public QObject {
    Q_OBJECT
  private slots:
    void order_reads_a_full_row() {
        // The temporary string behind c_str() lives until the end of this declaration, which
        // covers the whole construction of the row.
        Row row(order_select({}).c_str());
        const Order order = kel::storage::sqlite::read_order(row.stmt);
        QCOMPARE(order.order_id, std::optional<long long>(7));
        QCOMPARE(order.order_number, QStringLiteral("SO-2025-000007"));
        QCOMPARE(order.created_date, std::optional<QDate>(QDate(2025, 3, 1)));
        QCOMPARE(order.customer_id, 3LL);
        QCOMPARE(order.currency, QStringLiteral("USD"));
        QCOMPARE(order.status, QStringLiteral("OPEN"));
        QCOMPARE(order.eta_date, std::optional<QDate>(QDate(2025, 3, 20)));
        QCOMPARE(order.probability, 50.0);
        QCOMPARE(order.notes, QStringLiteral("call first"));
        QCOMPARE(order.total, 120.5);
        QCOMPARE(order.fulfillment_percent, 33.33);
        QCOMPARE(order.last_activity, std::optional<QDate>(QDate(2025, 3, 2)));
        QVERIFY(!order.closed_at);
        // The stored text names no time zone; the Z in the expected text shows that it is read as
        // UTC and not as local time.
        QCOMPARE(order.created_at->toString(Qt::ISODate), QStringLiteral("2025-03-01T08:00:00Z"));
        QCOMPARE(order.updated_at->time(), QTime(9, 30));
        // Reading an order row does not load its lines, so the list stays empty.
        QVERIFY(order.items.isEmpty());
    }

    // Empty values read strictly take their substitutes; tolerant fields keep a stored zero.
    void order_substitutes_and_tolerant_fields_data() {
        // The column to override and the field to inspect are separate because the column may
        // carry a leading minus that leaves it out of the select.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // An order read without a status becomes DRAFT, whereas an Order built in code starts as
        // NEW; defaults_and_field_maps checks the latter.
        QTest::newRow("empty status") << "status"
                                      << "''"
                                      << "status" << QVariant("DRAFT");
        QTest::newRow("null status") << "status"
                                     << "NULL"
                                     << "status" << QVariant("DRAFT");
        QTest::newRow("null currency") << "currency"
                                       << "NULL"
                                       << "currency" << QVariant("EUR");
        // The number 0 in this text field counts as empty, so the currency becomes EUR and not the
        // text "0".
        QTest::newRow("zero currency") << "currency"
                                       << "0"
                                       << "currency" << QVariant("EUR");
        QTest::newRow("null order number") << "order_number"
                                           << "NULL"
                                           << "order_number" << QVariant("");
        // A null customer reads as 0, but a select without the customer_id column throws, as
        // order_row_failures shows.
        QTest::newRow("null customer") << "customer_id"
                                       << "NULL"
                                       << "customer_id" << QVariant(0LL);
        QTest::newRow("null notes") << "notes"
                                    << "NULL"
                                    << "notes" << QVariant("");
        QTest::newRow("null probability") << "probability"
                                          << "NULL"
                                          << "probability" << QVariant(0.0);
        // The total may be absent from the select altogether, unlike the key, number, status and
        // customer columns.
        QTest::newRow("missing total") << "-total"
                                       << ""
                                       << "total" << QVariant(0.0);
        QTest::newRow("zero fulfilment kept") << "fulfillment_percent"
                                              << "0"
                                              << "fulfillment_percent" << QVariant(0.0);
        // Text that spells a number is accepted in a number field; text that does not, such as
        // 'high', is a failure below.
        QTest::newRow("numeric text total") << "total"
                                            << "'12.5'"
                                            << "total" << QVariant(12.5);
        // A date field takes the day from a stored date-time and drops the time, whether a space
        // or a T separates them and with or without fractions of a second.
        QTest::newRow("date-time into date") << "eta_date"
                                             << "'2025-03-07 10:00:00'"
                                             << "eta_date" << QVariant(QDate(2025, 3, 7));
        QTest::newRow("T date-time into date") << "eta_date"
                                               << "'2025-03-07T10:00:00.5'"
                                               << "eta_date" << QVariant(QDate(2025, 3, 7));
        // An invalid QVariant stands for an absent date here; the lambda in the test turns an
        // empty optional into the same thing.
        QTest::newRow("empty date is absent") << "eta_date"
                                              << "''"
                                              << "eta_date" << QVariant();
        QTest::newRow("null date is absent") << "last_activity"
                                             << "NULL"
                                             << "last_activity" << QVariant();
        QTest::newRow("missing date is absent") << "-created_date"
                                                << ""
                                                << "created_date" << QVariant();
        // The opposite widening: a bare date in a date-time field becomes midnight UTC of that
        // day.
        QTest::newRow("date alone into date-time")
            << "closed_at"
            << "'2025-03-07'"
            << "closed_at" << QVariant(QDateTime(QDate(2025, 3, 7), QTime(0, 0), Qt::UTC));
    }
    void order_substitutes_and_tolerant_fields() {
        QFETCH(QString, column);
        QFETCH(QString, expression);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        Row row(order_select({{column, expression}}).c_str());
        const Order order = kel::storage::sqlite::read_order(row.stmt);
        // The return type is spelled out because the branches return different types. A field name
        // not listed falls through to closed_at, so a table row for another field needs its own
        // branch before the last return.
        const QVariant actual = [&]() -> QVariant {
            if (field == "status")
                return order.status;
            if (field == "currency")
                return order.currency;
            if (field == "order_number")
                return order.order_number;
            if (field == "customer_id")
                return order.customer_id;
            if (field == "notes")
                return order.notes;
            if (field == "probability")
                return order.probability;
            if (field == "total")
                return order.total;
            if (field == "fulfillment_percent")
                return order.fulfillment_percent;
            if (field == "eta_date")
                return order.eta_date ? QVariant(*order.eta_date) : QVariant();
            if (field == "last_activity")
                return order.last_activity ? QVariant(*order.last_activity) : QVariant();
            if (field == "created_date")
                return order.created_date ? QVariant(*order.created_date) : QVariant();
            return order.closed_at ? QVariant(*order.closed_at) : QVariant();
        }();
        QCOMPARE(actual, expected);
    }

    // Each row here must make the read throw rather than fall back to a substitute, so damaged
    // data is not mistaken for an empty field.
    void order_row_failures_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expression");
        QTest::newRow("day-first date") << "eta_date"
                                        << "'07.03.2025'";
        // The text has the right form, but February has no 30th, so the form alone is not enough.
        QTest::newRow("impossible date") << "created_date"
                                         << "'2025-02-30'";
        QTest::newRow("bad timestamp") << "updated_at"
                                       << "'yesterday'";
        // Without quotes this is an SQL integer, and a date field refuses it instead of reading
        // its digits as a day.
        QTest::newRow("date stored as a number") << "eta_date"
                                                 << "20250307";
        QTest::newRow("text in a number field") << "probability"
                                                << "'high'";
        // A leading minus removes the column itself. For these four columns that is an error, as
        // opposed to a column that is present and holds NULL, which some of them tolerate.
        QTest::newRow("missing key") << "-order_id"
                                     << "";
        QTest::newRow("missing number") << "-order_number"
                                        << "";
        QTest::newRow("missing status") << "-status"
                                        << "";
        QTest::newRow("missing customer") << "-customer_id"
                                          << "";
        // Non-finite or out-of-range keys are no whole numbers (not LLONG_MIN).
        QTest::newRow("key beyond whole numbers") << "customer_id"
                                                  << "1e300";
        // The literal exceeds the range of a double, so SQLite yields infinity, which has no
        // whole-number value.
        QTest::newRow("infinite key") << "customer_id"
                                      << "9e999";
        // The line break is appended in SQL by char(10). A valid date followed by it must still be
        // refused, so the whole text has to match, not just its start.
        QTest::newRow("date with a line break") << "eta_date"
                                                << "'2025-03-07' || char(10)";
    }
    void order_row_failures() {
        QFETCH(QString, column);
        QFETCH(QString, expression);
        // Built outside the throwing check on purpose: SQLite::Exception is itself a
        // std::runtime_error, so a mistake in the SQL inside the macro would pass as the expected
        // failure.
        Row row(order_select({{column, expression}}).c_str());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, kel::storage::sqlite::read_order(row.stmt));
    }

    // A stored empty text reads back as an empty text, not as a null one.
    void empty_text_is_not_null() {
        Row row("SELECT '' AS empty_text, NULL AS no_value, 'a' AS some_text");
        // The null state is tested directly because a null QString and an empty one compare equal,
        // so QCOMPARE could not tell them apart.
        QVERIFY(!kel::sql::text(row.stmt.getColumn(0)).isNull());
        QVERIFY(kel::sql::text(row.stmt.getColumn(0)).isEmpty());
        QVERIFY(kel::sql::text(row.stmt.getColumn(1)).isNull());
        QCOMPARE(kel::sql::text(row.stmt.getColumn(2)), QStringLiteral("a"));
    }

    void order_item_rows() {
        {
            // Empty text and NULL take substitutes, so the unit '' becomes "kom" and the null
            // delivered quantity 0, while the stored quantity 0 must not turn into the default of
            // 1.
            Row row(
                "SELECT 1 AS item_id, 4 AS order_id, 'Bolt' AS item_name, '' AS unit, "
                "0 AS quantity, NULL AS delivered_qty, 2.5 AS price, 0 AS discount_percent, "
                "NULL AS tax_percent, 0 AS total, '2025-03-07 13:05:09' AS created_at");
            const OrderItem item = kel::storage::sqlite::read_order_item(row.stmt);
            QCOMPARE(item.item_id, std::optional<long long>(1));
            QCOMPARE(item.order_id, 4LL);
            QCOMPARE(item.item_name, QStringLiteral("Bolt"));
            QCOMPARE(item.unit, QStringLiteral("kom"));
            QCOMPARE(item.quantity, 0.0);  // a stored zero is kept
            QCOMPARE(item.delivered_qty, 0.0);
            QCOMPARE(item.price, 2.5);
            QCOMPARE(item.tax_percent, 0.0);
            QCOMPARE(item.created_at->time(), QTime(13, 5, 9));
        }
        {
            // Most columns are left out here, which an item row allows: price, total and the
            // timestamp are simply not selected. The null quantity becomes 1, not 0.
            Row row(
                "SELECT 1 AS item_id, 4 AS order_id, NULL AS item_name, 'm' AS unit, "
                "NULL AS quantity");
            const OrderItem item = kel::storage::sqlite::read_order_item(row.stmt);
            QCOMPARE(item.quantity, 1.0);  // null and missing give the default
            QCOMPARE(item.item_name, QString());
            QCOMPARE(item.unit, QStringLiteral("m"));
            QCOMPARE(item.total, 0.0);
            QVERIFY(!item.created_at);
        }
        {
            // With no item_id in the select the read must throw instead of returning an item
            // without its key.
            Row row("SELECT 4 AS order_id, 'Bolt' AS item_name, 'kom' AS unit");
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     kel::storage::sqlite::read_order_item(row.stmt));
        }
    }

    void customer_rows() {
        {
            // The three forms of an empty text field, NULL, '' and the number 0, all read as empty
            // text.
            Row row(
                "SELECT 9 AS customer_id, 'Acme' AS company_name, NULL AS contact_person, "
                "'' AS phone, 0 AS email, 'Main St 1' AS address, NULL AS tags, "
                "'vip' AS notes, '2025-03-07 13:05:09' AS created_at, NULL AS updated_at");
            const Customer c = kel::storage::sqlite::read_customer(row.stmt);
            QCOMPARE(c.customer_id, std::optional<long long>(9));
            QCOMPARE(c.company_name, QStringLiteral("Acme"));
            // This comparison holds for a null string as well as an empty one, so it fixes only
            // that there is no text.
            QCOMPARE(c.contact_person, QString());
            QCOMPARE(c.phone, QString());
            QCOMPARE(c.email, QString());
            QCOMPARE(c.address, QStringLiteral("Main St 1"));
            QCOMPARE(c.notes, QStringLiteral("vip"));
            QCOMPARE(c.created_at->date(), QDate(2025, 3, 7));
            QVERIFY(!c.updated_at);
        }
        {
            // A customer row is stricter than an item row: id and name are not enough, so a query
            // that selects fewer columns cannot feed this reader even if the caller needs only
            // those two.
            Row row("SELECT 9 AS customer_id, 'Acme' AS company_name");
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     kel::storage::sqlite::read_customer(row.stmt));
        }
    }

    // Rows as the schema stores them: column defaults and the book's own timestamps read back
    // through the book's reads, on either book.
    void records_read_rows_of_the_real_tables() {
        // From here on the database is used only through the TempBook reference, so the case
        // relies on nothing particular to TempDb.
        TempDb t;
        TempBook& db = t;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
        // The literal 1 is the customer inserted just above; in fresh tables the first row of each
        // gets id 1, and the reads below count on the same for the order. Status, currency and the
        // activity date are left out so that they are filled in on storage.
        db.execute("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, 1)",
                   "SO-2025-000001", "2025-03-07");
        // Unit and quantity are not named either; the reads below expect "kom" and 1 for them.
        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (1, ?, 0)", "Nut");
        db.commit();
        const std::optional<Order> order = db.orders().order(1);
        QVERIFY(order);
        QCOMPARE(order->status, QStringLiteral("DRAFT"));
        QCOMPARE(order->currency, QStringLiteral("EUR"));
        QCOMPARE(order->created_date, QDate(2025, 3, 7));
        // The insert did not set this date. It is compared with the UTC day because the local day
        // can differ from it around midnight.
        QCOMPARE(order->last_activity,
                 std::optional<QDate>(QDateTime::currentDateTimeUtc().date()));
        QVERIFY(order->created_at && order->created_at->isValid());
        const QList<kel::storage::OrderLineRow> lines = db.orders().lines(1);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().unit, QStringLiteral("kom"));
        QCOMPARE(lines.first().quantity, 1.0);
        const std::optional<Customer> customer = db.customers().find(1);
        QVERIFY(customer);
        QCOMPARE(customer->company_name, QStringLiteral("Acme"));
    }

    void defaults_and_field_maps() {
        const Order order;
        QCOMPARE(order.status, QStringLiteral("NEW"));
        QCOMPARE(order.currency, QStringLiteral("EUR"));
        QStringList keys;
        // The map is an ordered list of pairs, and both the names and their order are fixed here;
        // the checks below pick entries by position, 1 for created_date and 5 for eta_date. The
        // order's id, fulfilment and timestamps are not part of it.
        for (const auto& [key, value] : order.to_dict()) {
            keys << key;
        }
        QCOMPARE(keys, QStringList({"order_number", "created_date", "customer_id", "currency",
                                    "status", "eta_date", "probability", "notes", "total"}));
        // The two missing dates are treated differently: an unset creation date is given out as
        // today, an unset ETA as null.
        QCOMPARE(order.to_dict()[1].second.toString(), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(order.to_dict()[5].second.isNull());

        // Dates that are set leave the map as ISO text.
        Order dated;
        dated.created_date = QDate(2025, 1, 31);
        dated.eta_date = QDate(2025, 2, 3);
        QCOMPARE(dated.to_dict()[1].second.toString(), QStringLiteral("2025-01-31"));
        QCOMPARE(dated.to_dict()[5].second.toString(), QStringLiteral("2025-02-03"));

        OrderItem item;
        item.order_id = 5;
        // The list is shared by all three records, so it is emptied before each new set of names
        // is collected.
        keys.clear();
        for (const auto& [key, value] : item.to_dict()) {
            keys << key;
        }
        // As with the order, the item's own id and creation time stay out of the map, while
        // order_id, which ties the line to its order, comes first.
        QCOMPARE(keys, QStringList({"order_id", "item_name", "unit", "quantity", "delivered_qty",
                                    "price", "discount_percent", "tax_percent", "total"}));
        QCOMPARE(item.to_dict()[0].second.toLongLong(), 5LL);
        QCOMPARE(item.to_dict()[2].second.toString(), QStringLiteral("kom"));
        QCOMPARE(item.to_dict()[3].second.toDouble(), 1.0);

        Customer customer;
        customer.company_name = QStringLiteral("Acme");
        keys.clear();
        for (const auto& [key, value] : customer.to_dict()) {
            keys << key;
        }
        QCOMPARE(keys, QStringList({"company_name", "contact_person", "phone", "email", "address",
                                    "tags", "notes"}));
        QCOMPARE(customer.to_dict()[0].second.toString(), QStringLiteral("Acme"));
    }

    void calculate_total_stores_the_line_total() {
        OrderItem item;
        item.quantity = 3;
        item.price = 19.99;
        item.discount_percent = 10;
        item.tax_percent = 20;
        // 3 x 19.99 is 59.97, less 10 % is 53.973, plus 20 % is 64.7676, which rounds to 64.77.
        // The call both returns the figure and stores it in the item, hence the second check.
        QCOMPARE(item.calculate_total(), 64.77);
        QCOMPARE(item.total, 64.77);
    }

    // Due dates are given as offsets from the current day, so the expected answers do not depend
    // on when the test runs.
    void overdue_rule_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("eta_offset");  // days from today; 999 for no ETA
        QTest::addColumn<bool>("overdue");
        // The comparison is strict: an order due yesterday is overdue, one due today is not yet.
        QTest::newRow("in progress, due yesterday") << "IN_PROGRESS" << -1 << true;
        QTest::newRow("due today") << "IN_PROGRESS" << 0 << false;
        QTest::newRow("due tomorrow") << "OPEN" << 1 << false;
        QTest::newRow("delivered") << "DELIVERED" << -1 << false;
        QTest::newRow("closed") << "CLOSED" << -30 << false;
        QTest::newRow("cancelled") << "CANCELLED" << -30 << false;
        // Only closed statuses are exempt, so a draft with a past due date is overdue like any
        // other open order.
        QTest::newRow("draft counts") << "DRAFT" << -30 << true;
        QTest::newRow("no ETA") << "OPEN" << 999 << false;
    }
    void overdue_rule() {
        QFETCH(QString, status);
        QFETCH(int, eta_offset);
        QFETCH(bool, overdue);
        Order order;
        order.status = status;
        // The marker 999 leaves eta_date unset; it is not turned into a date 999 days ahead, which
        // would also give false and so hide the case of no ETA.
        if (eta_offset != 999) {
            order.eta_date = QDate::currentDate().addDays(eta_offset);
        }
        // This form of the rule takes no date and finds the current day itself, which is why the
        // due dates are built from currentDate.
        QCOMPARE(order.is_overdue(), overdue);
    }

    void constants() {
        // List comparison is sensitive to order, so moving a status fails here just as adding or
        // removing one does.
        QCOMPARE(ORDER_STATUSES, QStringList({"DRAFT", "OPEN", "NEW", "CONFIRMED", "IN_PROGRESS",
                                              "READY", "DELIVERED", "CLOSED", "CANCELLED"}));
        QCOMPARE(CURRENCIES, QStringList({"RSD", "EUR", "USD", "GBP", "CHF", "CNY", "JPY", "CAD",
                                          "AUD", "SEK"}));
        // Closed statuses are collected by asking the rule about each status in turn, so the
        // expected list follows the order of ORDER_STATUSES. A new status that the rule counts as
        // closed would show up here.
        QStringList closed;
        for (const QString& s : ORDER_STATUSES) {
            if (kel::rules::is_closed(s)) {
                closed << s;
            }
        }
        QCOMPARE(closed, QStringList({"DELIVERED", "CLOSED", "CANCELLED"}));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
