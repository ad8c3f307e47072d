/*
 * Runs the demo data generator against temporary SQLite databases and checks the stored rows with
 * queries of its own, rather than relying on the returned result alone. The first and longest test
 * covers a full default run; the later ones cover a killed process, a full disk, empty inputs, a
 * single order line and repeatable seeding. The kill test starts this same program again with
 * KEL_CHILD_DB set, and main then runs the generator in place of the tests. The kill and full disk
 * tests share inconsistent_orders, which recomputes each stored order and compares.
 */
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <QDate>
#include <QtTest>

#include <cmath>
#include <vector>

#include "core/demo_data_generator.h"
#include "platform/money.h"
#include "platform/random.h"
#include "platform/text_format.h"
#include "storage/sqlite/sql_bind.h"
#include "support/test_support.h"

namespace {

double real(TempBook& db, const std::string& sql) {
    return db.text(sql).toDouble();  // a null sum is 0
}

// The tolerance is absolute. Sums of the same amounts added in another order can differ in their
// last bits, which an exact comparison would reject.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

// The customer check accepts a name from this list as it stands, or one that matches after the
// last word is cut off: "Acme Corp Ltd" gives "Acme Corp". A base name that the generator can draw
// has to be listed here too, or that check fails when it turns up.
const QStringList kCompanies = {
    "Tech Solutions",    "Global Trade",     "Industrial Supply", "Modern Retail",
    "Digital Services",  "Premium Goods",    "Quality Products",  "Smart Systems",
    "Advanced Tech",     "Elite Trading",    "Prime Suppliers",   "Master Commerce",
    "Pro Services",      "Expert Solutions", "Top Distributors",  "Best Partners",
    "First Class",       "Premium Brands",   "Super Markets",     "Ultra Services",
    "Mega Corp",         "Power Trade",      "Star Commerce",     "Gold Suppliers",
    "Silver Partners",   "Bronze Trading",   "Diamond Services",  "Platinum Goods",
    "Apex Solutions",    "Peak Trading",     "Summit Supply",     "Crest Commerce",
    "Pinnacle Partners", "Zenith Trade",     "Acme Corp",         "Alpha Services",
    "Beta Trading",      "Gamma Supply",     "Delta Commerce",    "Omega Partners"};

// Orders whose stored total or fulfilment differs from what their lines give.
QStringList inconsistent_orders(DatabaseManager& db) {
    // Each order is put through recompute_order, the new total and fulfilment are compared with
    // the old ones, and the change is rolled back, so the book stays as it was found. The caller
    // must have no uncommitted work on this connection, since the rollback would drop that as
    // well. An empty result means that every order agrees.
    QStringList found;
    SQLite::Statement orders(db.connect(),
                             "SELECT order_id, status, total, fulfillment_percent, "
                             "(SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.order_id) "
                             "FROM orders o ORDER BY order_id");
    struct Row {
        long long id;
        QString status;
        double total;
        double fulfillment;
        long long lines;
    };
    // All rows are copied out before the first recompute, so the saved values are the stored ones
    // and the query is not being stepped while the orders table changes.
    std::vector<Row> rows;
    while (orders.executeStep()) {
        rows.push_back({orders.getColumn(0).getInt64(),
                        QString::fromStdString(orders.getColumn(1).getString()),
                        orders.getColumn(2).getDouble(), orders.getColumn(3).getDouble(),
                        orders.getColumn(4).getInt64()});
    }
    for (const Row& row : rows) {
        db.recompute_order(row.id);
        // Read on the same connection and before the rollback, because the recomputed values exist
        // only in the open transaction.
        SQLite::Statement due(db.connect(),
                              "SELECT total, fulfillment_percent FROM orders WHERE order_id = ?");
        due.bind(1, static_cast<int64_t>(row.id));
        due.executeStep();
        // Exact equality, without the tolerance of near: the stored value has to be the very
        // number that the recompute gives.
        const bool total_ok = due.getColumn(0).getDouble() == row.total;
        const bool fulfilment_ok = due.getColumn(1).getDouble() == row.fulfillment;
        db.rollback();
        if (!total_ok || !fulfilment_ok) {
            found << QStringLiteral("%1 %2 total %3 fulfilment %4")
                         .arg(row.id)
                         .arg(row.status)
                         .arg(row.total)
                         .arg(row.fulfillment);
        }
    }
    return found;
}

// The child's part of the kill test: 40 orders for the customers of the database named by
// KEL_CHILD_DB, killed at step KEL_KILL_AT_STEP of its writes.
int run_generator_child() {
    DatabaseManager db(qEnvironmentVariable("KEL_CHILD_DB").toStdString());
    QList<long long> ids;
    SQLite::Statement customers(db.connect(), "SELECT customer_id FROM customers");
    while (customers.executeStep()) {
        ids << customers.getColumn(0).getInt64();
    }
    // Armed only after the customer ids have been read, so that query uses up none of the counted
    // steps. Getting as far as the return below means the step was not reached.
    kill_at_step(db, qEnvironmentVariableIntValue("KEL_KILL_AT_STEP"));
    DemoDataGenerator(db).generate_orders(ids, 40);
    return 0;
}

}  // namespace

// The private slots are the tests that QTest::qExec runs. Those that do not seed the random source
// take whatever it yields, so their checks have to hold for any draw.
class TestDemoDataGenerator : public QObject {
    Q_OBJECT
  private slots:
    void defaults_fill_a_consistent_order_book() {
        // The fixed seed keeps checks that need some orders of a given kind, such as stats.overdue
        // > 0, from depending on luck. The dates still hang on the current day.
        kel::seed_random(20250307);
        TempDb temp;
        TempBook& db = temp;
        // QTest fails a test whose announced messages do not arrive, so these lines also check the
        // log text and the default counts of 50 customers and 200 orders.
        QTest::ignoreMessage(QtInfoMsg, "Generating 50 customers...");
        QTest::ignoreMessage(QtInfoMsg, "Generated 50 customers");
        QTest::ignoreMessage(QtInfoMsg, "Generating 200 orders...");
        QTest::ignoreMessage(QtInfoMsg, "Generated 200 orders");
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Demo data generation complete: 50 "
                                                           "customers, 200 orders, \\d+ items$"));
        const GenerateResult result = DemoDataGenerator(db).generate_all();

        QVERIFY(result.success);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.customers, 50);
        QCOMPARE(result.orders, 200);
        QCOMPARE(result.items, scalar(db, "SELECT COUNT(*) FROM order_items"));
        // The upper limit is 200 orders times 25 lines, or 5000 items. The lower one is an average
        // over all orders, since a single order may have no lines.
        QVERIFY(result.items > 200 && result.items <= 200 * 25);
        // The generator must not leave a transaction open for its caller to finish.
        QVERIFY(!db.in_transaction());

        // Statistics agree with what was stored.
        const OrderStats& stats = result.order_stats;
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QDate now = QDate::currentDate();
        const QString month_start = QDate(now.year(), now.month(), 1).toString(Qt::ISODate);
        const std::string open = "status IN ('DRAFT','OPEN','CONFIRMED','IN_PROGRESS','READY')";
        // ISO dates sort as text in date order, so a string comparison is enough. It is strict: an
        // order due today is not yet overdue.
        const std::string overdue = "eta_date < '" + today.toStdString() +
                                    "' AND status NOT IN ('DELIVERED','CLOSED','CANCELLED')";
        QCOMPARE(stats.total, 200);
        // The three groups add up to all orders only because NEW and CLOSED, which belong to none
        // of them, are not generated, as checked further down. Overdue is left out of the sum
        // because it overlaps with open.
        QCOMPARE(stats.open + stats.delivered + stats.cancelled, 200);
        QCOMPARE(stats.open, scalar(db, "SELECT COUNT(*) FROM orders WHERE " + open));
        QCOMPARE(stats.delivered,
                 scalar(db, "SELECT COUNT(*) FROM orders WHERE status = 'DELIVERED'"));
        QCOMPARE(stats.cancelled,
                 scalar(db, "SELECT COUNT(*) FROM orders WHERE status = 'CANCELLED'"));
        QCOMPARE(stats.overdue, scalar(db, "SELECT COUNT(*) FROM orders WHERE " + overdue));
        // Each group has to hold at least one order, or the comparisons above could agree on zero
        // and prove nothing.
        QVERIFY(stats.open > 0 && stats.delivered > 0 && stats.cancelled > 0 && stats.overdue > 0);
        QVERIFY(near(stats.open_value, real(db, "SELECT SUM(total) FROM orders WHERE " + open)));
        QVERIFY(
            near(stats.overdue_value, real(db, "SELECT SUM(total) FROM orders WHERE " + overdue)));
        // The delivered count takes in every delivered order, but the delivered value sums only
        // those created since the first of the current month. Early in a month there may be none,
        // and the null sum then becomes 0 in real.
        QVERIFY(near(stats.delivered_value,
                     real(db,
                          "SELECT SUM(total) FROM orders WHERE status = 'DELIVERED' AND "
                          "created_date >= '" +
                              month_start.toStdString() + "'")));

        // Orders: numbered in sequence, dates and statuses within their rules.
        const QString prefix = QStringLiteral("SO-%1-").arg(now.year());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders WHERE status IN ('NEW', 'CLOSED')"), 0);
        const QList<QStringList> dated =
            db.table("SELECT order_id, order_number, status, created_date, eta_date FROM orders");
        QCOMPARE(dated.size(), 200);
        for (const QStringList& order : dated) {
            // The number is the current year and the order id padded to six digits: id 7 in 2025
            // gives SO-2025-000007. The year is that of the run, even for an order whose creation
            // date falls in the year before.
            QCOMPARE(order[1], prefix + order[0].rightJustified(6, QLatin1Char('0')));
            const QDate created = QDate::fromString(order[3], Qt::ISODate);
            const qint64 age = created.daysTo(now);
            QVERIFY2(age >= 0 && age <= 180, qPrintable(order.join(' ')));
            const qint64 lead = created.daysTo(QDate::fromString(order[4], Qt::ISODate));
            // The lead runs from the creation date to the due date. Statuses outside this list may
            // be due up to 30 days before creation, and as creation is not in the future, such an
            // order is overdue. A lead of 0 fits neither range.
            if (QStringList{"DRAFT", "DELIVERED", "CANCELLED"}.contains(order[2])) {
                QVERIFY2(lead >= 1 && lead <= 30, qPrintable(order.join(' ')));
            } else {
                QVERIFY2((lead >= -30 && lead <= -1) || (lead >= 1 && lead <= 60),
                         qPrintable(order.join(' ')));
            }
        }
        // Counts the rows that break the rule and expects none, a form that several checks below
        // share.
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders WHERE probability NOT IN "
                        "(50, 60, 70, 80, 90, 95, 100) OR currency NOT IN "
                        "('RSD','EUR','USD','GBP','CHF')"),
                 0);
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders WHERE notes != '' AND notes NOT LIKE "
                        "'Test order #%'"),
                 0);
        // Totals from the lines; fulfilment from the lines of every order with deliveries,
        // which also marks the day's activity.
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders o WHERE abs(o.total - (SELECT "
                        "COALESCE(SUM(total), 0) FROM order_items i WHERE i.order_id = "
                        "o.order_id)) > 0.0051"),
                 0);
        // Orders without lines are set aside here, because with nothing to deliver their
        // fulfilment stays at 0; a later query covers them. CURRENT_DATE is the UTC day in SQLite,
        // while the variable now holds the local day, so the two can differ around midnight.
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders o WHERE EXISTS (SELECT 1 FROM "
                        "order_items i WHERE i.order_id = o.order_id) AND status = 'DELIVERED' "
                        "AND (fulfillment_percent != 100.0 OR last_activity != CURRENT_DATE)"),
                 0);
        // Both limits are shut out: the lines of these orders are delivered at 50 to 95 percent,
        // so the order as a whole can be neither untouched nor complete.
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders o WHERE EXISTS (SELECT 1 FROM "
                        "order_items i WHERE i.order_id = o.order_id) AND status IN "
                        "('IN_PROGRESS', 'READY') AND (fulfillment_percent <= 0.0 OR "
                        "fulfillment_percent >= 100.0 OR last_activity != CURRENT_DATE)"),
                 0);
        // Makes sure the check above had orders to look at; on an empty set it would pass without
        // testing anything.
        QVERIFY(scalar(db,
                       "SELECT COUNT(*) FROM orders o WHERE EXISTS (SELECT 1 FROM "
                       "order_items i WHERE i.order_id = o.order_id) AND status IN "
                       "('IN_PROGRESS', 'READY')") > 0);
        // The condition is the complement of the two fulfilment checks above, so the three
        // together look at every order once. Where nothing was delivered, last_activity has to
        // stay at the creation date.
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders o WHERE (status NOT IN ('DELIVERED', "
                        "'IN_PROGRESS', 'READY') OR NOT EXISTS (SELECT 1 FROM order_items i "
                        "WHERE i.order_id = o.order_id)) AND (fulfillment_percent != 0.0 OR "
                        "last_activity != created_date)"),
                 0);
        QCOMPARE(scalar(db,
                        "SELECT COUNT(*) FROM orders o WHERE NOT EXISTS (SELECT 1 FROM "
                        "order_items i WHERE i.order_id = o.order_id) AND total != 0.0"),
                 0);

        // Lines: values from their ranges, two decimals, totals by the line rule.
        const QList<QStringList> lines = db.table(
            "SELECT o.status, o.currency, i.quantity, i.delivered_qty, i.price, "
            "i.discount_percent, i.tax_percent, i.total, i.unit "
            "FROM order_items i JOIN orders o USING (order_id)");
        const QStringList units = {"kom", "kg", "m", "m²", "m³", "l", "pak", "set", "par", "sat"};
        int partly_delivered = 0;
        for (const QStringList& line : lines) {
            const QString status = line[0];
            const QString currency = line[1];
            const double quantity = line[2].toDouble();
            const double delivered = line[3].toDouble();
            const double price = line[4].toDouble();
            const double discount = line[5].toDouble();
            const double tax = line[6].toDouble();
            QVERIFY(units.contains(line[8]));
            // When round2 gives back its own argument, the stored number already has no more than
            // two decimals.
            QVERIFY(quantity >= 1.0 && quantity <= 20.0 && kel::round2(quantity) == quantity);
            // Prices run from 500 to 5000 for RSD. The other currencies start at 5 and end at 180
            // for GBP, 220 for CHF and 200 for EUR and USD.
            const double lo = currency == "RSD" ? 500.0 : 5.0;
            const double hi = currency == "RSD"   ? 5000.0
                              : currency == "GBP" ? 180.0
                              : currency == "CHF" ? 220.0
                                                  : 200.0;
            QVERIFY2(price >= lo && price <= hi && kel::round2(price) == price,
                     qPrintable(currency + " " + QString::number(price)));
            QVERIFY(QList<double>({0.0, 5.0, 10.0, 15.0, 20.0}).contains(discount));
            QVERIFY(QList<double>({0.0, 10.0, 20.0}).contains(tax));
            // The total is worked out again from the stored, already rounded values. A generator
            // that computed it from unrounded draws and rounded only on saving could miss this.
            QCOMPARE(line[7].toDouble(), kel::line_total(quantity, price, discount, tax));
            if (status == "DELIVERED") {
                QCOMPARE(delivered, quantity);
            } else if (status == "IN_PROGRESS" || status == "READY") {
                // A quantity of 8 allows 4.0 to 7.6 delivered. The limits are rounded like the
                // value itself; against the raw products, a delivery rounded at the edge could
                // fall just outside.
                QVERIFY(delivered >= kel::round2(quantity * 0.5) &&
                        delivered <= kel::round2(quantity * 0.95) &&
                        kel::round2(delivered) == delivered);
                ++partly_delivered;
            } else {
                // The tolerance of QCOMPARE for doubles is relative, so against 0.0 it shrinks to
                // nothing and only a true zero passes.
                QCOMPARE(delivered, 0.0);
            }
        }
        QVERIFY(partly_delivered > 0);

        // Customers.
        const QList<QStringList> customers = db.table(
            "SELECT customer_id, company_name, phone, email, address, tags, notes, "
            "contact_person FROM customers");
        QCOMPARE(customers.size(), 50);
        const QRegularExpression phone("^\\+381 \\d{2} \\d{3} \\d{4}$");
        // The pattern captures both numbers and bars leading zeros; their upper limits, 200 and
        // 50, are checked after the match.
        const QRegularExpression address("^Street ([1-9]\\d*), City ([1-9]\\d*)$");
        // The empty first branch lets customers without a note through.
        const QRegularExpression notes("^(|Customer since 202[0-4])$");
        const QRegularExpression contact("^[A-Z][a-z]+ [A-Z][a-z]+$");
        for (const QStringList& customer : customers) {
            const QString name = customer[1];
            const QStringList parts = name.split(' ');
            QVERIFY2(kCompanies.contains(name) ||
                         (QStringList{"Ltd", "Inc", "GmbH", "DOO", "LLC"}.contains(parts.last()) &&
                          kCompanies.contains(name.left(name.lastIndexOf(' ')))),
                     qPrintable(name));
            // Customer 1 must carry a plain name from the list, without one of the suffixes
            // accepted above. The id is compared as text because table returns strings.
            if (customer[0] == QLatin1String("1")) {
                QVERIFY(kCompanies.contains(name));
            }
            QVERIFY(phone.match(customer[2]).hasMatch());
            // The e-mail follows from the name alone: "Acme Corp Ltd" gives acme.corp.ltd before
            // the @. Customers with equal names therefore share one e-mail.
            QCOMPARE(customer[3], name.toLower().replace(' ', '.') + "@example.com");
            const auto place = address.match(customer[4]);
            QVERIFY(place.hasMatch() && place.captured(1).toInt() <= 200 &&
                    place.captured(2).toInt() <= 50);
            QVERIFY(
                QStringList({"", "VIP", "Regular", "Premium", "Standard"}).contains(customer[5]));
            QVERIFY(notes.match(customer[6]).hasMatch());
            QVERIFY(contact.match(customer[7]).hasMatch());
        }
    }

    // Killed anywhere, the generator leaves no order whose total or (delivered) fulfilment
    // differs from its lines: each order is stored in one transaction.
    void orders_killed_part_way_stay_consistent() {
        FILE_BOOK_ONLY();  // a child process killed while it writes the file
        // Each value stops the child at another depth of its writes, and each round starts from a
        // new database.
        for (int step : {7, 61, 150, 333}) {
            TempDb temp;
            DatabaseManager& db = *temp.db;
            for (int i = 0; i < 5; ++i) {
                db.execute("INSERT INTO customers (company_name) VALUES (?)", "Customer");
            }
            // The customers must be committed and the file closed before the child starts, since
            // it opens the same file and reads their ids from it.
            db.commit();
            db.close();
            QCOMPARE(run_self_as_child({"KEL_CHILD_DB=" + temp.path(),
                                        "KEL_KILL_AT_STEP=" + QString::number(step)}),
                     -1);
            // Fewer than 40 orders shows that the kill came before the run was complete; otherwise
            // the next check would only look at an undisturbed book.
            QVERIFY(scalar(db, "SELECT COUNT(*) FROM orders") < 40);
            QCOMPARE(inconsistent_orders(db), QStringList());
        }
    }

    // On a full disk the result says what was really stored: counted orders are the stored
    // ones, the rest are reported as failed, and nothing half-stored remains.
    void full_disk_reports_what_was_stored() {
        FILE_BOOK_ONLY();  // a full disk under the file
        // Declared ahead of both database objects, so it is destroyed after them.
        SmallDisk disk(1024 * 1024);
        if (!disk.mounted) {
            QSKIP("a small file system needs root");
        }
        DatabaseManager db(disk.path("kel.db").toStdString());
        db.initialize_database();
        // Filled only once the tables exist, so that the schema fits and space runs out while rows
        // are being generated.
        disk.fill(96 * 1024);
        const GenerateResult result = DemoDataGenerator(db).generate_all(20, 200);
        // Orders that could not be stored do not turn the run into a failure; they show up in
        // failed_orders beside a true success.
        QVERIFY(result.success);
        QVERIFY(result.failed_orders > 0);
        db.close();
        // A new connection reads what reached the file, with nothing carried over from the one
        // that met the full disk.
        DatabaseManager fresh(disk.path("kel.db").toStdString());
        const long long stored_orders = scalar(fresh, "SELECT COUNT(*) FROM orders");
        QCOMPARE(result.orders, stored_orders);
        QCOMPARE(result.order_stats.total, stored_orders);
        // Every requested order is either stored or counted as failed: 150 stored would have to
        // come with 50 failed.
        QCOMPARE(result.order_stats.total + result.failed_orders, 200);
        QCOMPARE(result.customers, scalar(fresh, "SELECT COUNT(*) FROM customers"));
        QCOMPARE(result.customers + result.failed_customers, 20);
        QCOMPARE(inconsistent_orders(fresh), QStringList());
    }

    void no_customers_means_failure_and_no_orders() {
        TempDb temp;
        // With zero customers the 200 orders have nobody to belong to, so the run has to end in an
        // error before it writes one. The test also fails if this critical message is not logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error generating demo data: .+"));
        const GenerateResult result = DemoDataGenerator(temp).generate_all(0, 200);
        QVERIFY(!result.success);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(scalar(temp, "SELECT COUNT(*) FROM orders"), 0);
        QCOMPARE(scalar(temp, "SELECT COUNT(*) FROM customers"), 0);
    }

    void no_orders_is_a_success_with_zero_statistics() {
        TempDb temp;
        temp.execute("INSERT INTO customers (company_name) VALUES ('Already here')");
        temp.commit();
        const GenerateResult result = DemoDataGenerator(temp).generate_all(3, 0);
        QVERIFY(result.success);
        QCOMPARE(result.customers, 4);  // the rows that were there count too
        QCOMPARE(result.orders, 0);
        QCOMPARE(result.items, 0);
        const OrderStats& s = result.order_stats;
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<long long>{s.total, s.open, s.delivered, s.overdue, s.cancelled}),
                 (QList<long long>{0, 0, 0, 0, 0}));
        QCOMPARE((QList<double>{s.open_value, s.delivered_value, s.overdue_value}),
                 (QList<double>{0.0, 0.0, 0.0}));
    }

    void one_line_returns_its_stored_total() {
        TempDb temp;
        TempBook& db = temp;
        db.execute("INSERT INTO customers (company_name) VALUES ('Acme')");
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id) VALUES "
            "('SO-2025-000001', '2025-01-01', 1)");
        db.commit();
        DemoDataGenerator generator(db);
        // Twenty rounds, because the line's values are drawn at random and a single one could pass
        // by chance. The order inserted above is the first in a new database, which gives it the
        // id 1 passed here.
        for (int i = 0; i < 20; ++i) {
            const double total = generator.generate_order_item(1, "RSD", "READY");
            // The highest item_id comes first, so the first row is the line just added.
            const QList<QStringList> last =
                db.table("SELECT total, price FROM order_items ORDER BY item_id DESC");
            QVERIFY(!last.isEmpty());
            QCOMPARE(last.first()[0].toDouble(), total);
            QVERIFY(last.first()[1].toDouble() >= 500.0);
        }
    }

    void the_shared_source_makes_runs_repeatable() {
        QStringList first;
        QStringList second;
        // Both runs set the same seed and start with an empty database. Without the new seed, the
        // second would carry on where the first stopped drawing.
        for (QStringList* out : {&first, &second}) {
            kel::seed_random(42);
            TempDb temp;
            DemoDataGenerator(temp).generate_customers(5);
            for (const QStringList& row :
                 temp.table("SELECT company_name, phone, address FROM customers "
                            "ORDER BY customer_id")) {
                *out << row.join(QString());
            }
        }
        // Two empty lists would be equal too, so the size is checked first.
        QCOMPARE(first.size(), 5);
        QCOMPARE(first, second);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Tested before any test object exists: a child that went on to qExec would run the whole
    // suite, including the test that starts children.
    if (qEnvironmentVariableIsSet("KEL_CHILD_DB")) {
        return run_generator_child();
    }
    TestDemoDataGenerator test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_demo_data_generator.moc"
