/*
 * Checks how the duplicate detector matches a customer by name, e-mail and phone, and an order by
 * its number, against rows stored in a temporary database. The main test is table-driven: its data
 * function gives the inputs and the expected matches, and the test stores the same seven customers
 * for each row. Matches are compared as short "id:match_type" texts, so one comparison covers
 * which customers are found, why and in what order. The expected ids depend on the order in which
 * the customers are stored.
 */
#include <QtTest>

// The test table passes these types through Qt's metatype system. The declarations stand ahead of
// the project headers because a metatype must be declared before anything uses it; a later
// specialisation would not compile.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<long long>)

#include "core/duplicate_detector.h"
#include "storage/customer_store.h"
#include "support/test_support.h"

namespace {

// A missing e-mail or phone and an empty one are different cases here, hence the optionals. The
// ids come from insertion order in a new database, so moving an entry changes the expected
// results.
struct Stored {
    const char* company_name;
    std::optional<QString> email;
    std::optional<QString> phone;
};

// Customers 1..n, in this order.
void store(TempBook& db, const std::vector<Stored>& customers) {
    for (const Stored& customer : customers) {
        db.execute("INSERT INTO customers (company_name, email, phone) VALUES (?, ?, ?)",
                   QString::fromUtf8(customer.company_name), customer.email, customer.phone);
    }
    db.commit();
}

// "id:match_type" for each candidate, in list order.
QStringList summary(const QList<DuplicateCandidate>& list) {
    QStringList out;
    for (const DuplicateCandidate& candidate : list) {
        out << QStringLiteral("%1:%2").arg(candidate.customer_id).arg(candidate.match_type);
    }
    return out;
}

// kNone stands for no value at all, while some("") is a value that happens to be empty; the table
// tests both.
const std::optional<QString> kNone;
std::optional<QString> some(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class TestDuplicateDetector : public QObject {
    Q_OBJECT
  private slots:
    void find_duplicate_customers_data() {
        QTest::addColumn<QString>("company_name");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::addColumn<std::optional<long long>>("exclude_id");
        QTest::addColumn<QStringList>("expected");

        // An empty optional of the column's own type. QTest checks each value against the type of
        // its column, so a bare nullopt or a plain int would not do.
        const std::optional<long long> all;
        QTest::newRow("same name")
            << "Acme" << kNone << kNone << all << QStringList{"1:company_name"};
        QTest::newRow("other letter case") << "ACME" << kNone << kNone << all << QStringList{};
        // The spaces stand at the end of the text, and the name is not trimmed before it is
        // compared.
        QTest::newRow("extra inner space") << "Acme  " << kNone << kNone << all << QStringList{};
        QTest::newRow("name and e-mail match: listed once as name")
            << "Acme" << some("info@acme.test") << kNone << all << QStringList{"1:company_name"};
        // The name finds 2 and 5. The e-mail is stored for 3 and 5, but 5 is already listed, so
        // only 3 is added. The phone then adds 4. A customer keeps the type of the first pass that
        // found it.
        QTest::newRow("passes in order, ascending id within each")
            << "Beta" << some("sales@gamma.test") << some("+381 11 222 3333") << all
            << QStringList{"2:company_name", "5:company_name", "3:email", "4:phone"};
        QTest::newRow("e-mail in other letter case")
            << "Nobody" << some("INFO@acme.test") << kNone << all << QStringList{};
        QTest::newRow("phone with other spacing")
            << "Nobody" << kNone << some("+381 11 2223333") << all << QStringList{};
        // Customers 2, 6 and 7 have an empty e-mail or phone stored, and these must not count as
        // equal to an empty input. Names differ: the next row shows that an empty name does match.
        QTest::newRow("empty e-mail and phone match nothing")
            << "Nobody" << some("") << some("") << all << QStringList{};
        QTest::newRow("empty name matches empty names")
            << "" << kNone << kNone << all << QStringList{"6:company_name", "7:company_name"};
        QTest::newRow("editing leaves itself out") << "Acme" << some("info@acme.test") << kNone
                                                   << std::optional<long long>(1) << QStringList{};
        // Customers 2 and 5 are both named Beta; leaving out 2, the one being edited, must still
        // report 5.
        QTest::newRow("editing to another's name")
            << "Beta" << kNone << kNone << std::optional<long long>(2)
            << QStringList{"5:company_name"};
        QTest::newRow("exclude 0 excludes nothing")
            << "Acme" << kNone << kNone << std::optional<long long>(0)
            << QStringList{"1:company_name"};
    }

    void find_duplicate_customers() {
        QFETCH(QString, company_name);
        QFETCH(std::optional<QString>, email);
        QFETCH(std::optional<QString>, phone);
        QFETCH(std::optional<long long>, exclude_id);
        QFETCH(QStringList, expected);

        TempDb temp;
        store(temp, {
                        {"Acme", some("info@acme.test"), some("+381 11 000 0001")},  // 1
                        {"Beta", some(""), some("")},                                // 2
                        {"Gamma", some("sales@gamma.test"), kNone},                  // 3
                        {"Delta", kNone, some("+381 11 222 3333")},                  // 4
                        {"Beta", some("sales@gamma.test"), kNone},                   // 5
                        {"", some(""), kNone},                                       // 6
                        {"", kNone, some("")},                                       // 7
                    });
        DuplicateDetector detector(temp.customers());
        QCOMPARE(summary(detector.find_duplicate_customers(company_name, email, phone, exclude_id)),
                 expected);
    }

    void candidate_carries_stored_fields() {
        TempDb temp;
        store(temp, {{"Acme", kNone, some("+381 11 000 0001")}});
        const QList<DuplicateCandidate> found =
            DuplicateDetector(temp.customers())
                .find_duplicate_customers("Nobody", kNone, some("+381 11 000 0001"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].customer_id, 1);
        QCOMPARE(found[0].company_name, QStringLiteral("Acme"));
        // The missing e-mail comes back as a null string, not merely an empty one.
        QVERIFY(found[0].email.isNull());
        QCOMPARE(found[0].phone, QStringLiteral("+381 11 000 0001"));
        QCOMPARE(found[0].match_type, QStringLiteral("phone"));
    }

    void hostile_text_is_only_a_value() {
        TempDb temp;
        store(temp, {{"O'Brien \"Ltd\"; --", kNone, kNone}, {"Other", kNone, kNone}});
        DuplicateDetector detector(temp.customers());
        QCOMPARE(summary(detector.find_duplicate_customers("O'Brien \"Ltd\"; --")),
                 QStringList{"1:company_name"});
        // Joined into the SQL text, this input would become a condition that is true for both
        // customers. The empty list shows that it was compared as a plain name.
        QCOMPARE(summary(detector.find_duplicate_customers("x' OR '1'='1")), QStringList{});
    }

    void check_order_number_exists() {
        TempDb temp;
        TempBook& db = temp;
        db.execute("INSERT INTO customers (company_name) VALUES ('Acme')");
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id) VALUES "
            "('SO-2025-000001', '2025-01-01', 1), ('SO-2025-000002', '2025-01-01', 1)");
        db.commit();
        DuplicateDetector detector(db.customers());
        QVERIFY(detector.check_order_number_exists("SO-2025-000001"));
        QVERIFY(!detector.check_order_number_exists("so-2025-000001"));
        QVERIFY(!detector.check_order_number_exists("SO-2025-000003"));
        // The second argument is the id of the order being edited: order 1 may keep its own
        // number, but the same number is taken when order 2 is edited.
        QVERIFY(!detector.check_order_number_exists("SO-2025-000001", 1));
        QVERIFY(detector.check_order_number_exists("SO-2025-000001", 2));
        // No order has the id 0, so nothing is left out.
        QVERIFY(detector.check_order_number_exists("SO-2025-000001", 0));
    }
};

// Supplies main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestDuplicateDetector)
#include "test_duplicate_detector.moc"
