// Customers' tax numbers and default payment terms, and orders' payment terms and customer's
// references, behave the same on the file book and the server book: they are stored and read
// back with the rest of the record (no terms is not the same as terms of 0 days, an empty text
// is stored as not given), and the customers list's search finds a customer by its tax number.
// The rule a terms field of a form follows is checked first.
#include <QTest>
#include <memory>

#include "core/payment_terms.h"
#include "storage/customer_list.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/read_session.h"
#include "support/test_books.h"

namespace {

QList<long long> found_by_search(kel::storage::Book& book, const QString& search) {
    const std::unique_ptr<kel::storage::ReadSession> session = book.open_session(false);
    kel::storage::CustomerListRows rows;
    session->customer_list().read({search, -1, Qt::AscendingOrder}, rows);
    QList<long long> ids;
    for (const auto& row : rows.rows) {
        ids << row.customer_id;
    }
    return ids;
}

}  // namespace

class TestTermsOnBothBooks : public QObject {
    Q_OBJECT

  private slots:
    // What a terms field takes: empty for none, or a whole number of days from 0 to 365 in
    // plain digits, with white space around it.
    void a_terms_field_takes_whole_days_up_to_a_year() {
        const struct {
            const char* typed;
            bool valid;
            std::optional<int> days;
        } cases[] = {
            {"", true, std::nullopt},
            {"   ", true, std::nullopt},
            {"0", true, 0},
            {" 30 ", true, 30},
            {"0030", true, 30},
            {"365", true, 365},
            {"366", false, std::nullopt},
            {"-1", false, std::nullopt},
            {"+5", false, std::nullopt},
            {"1.5", false, std::nullopt},
            {"30 days", false, std::nullopt},
            {"1e2", false, std::nullopt},
            {"99999999999999999999", false, std::nullopt},
            {"\u0663\u0660", false, std::nullopt},  // Arabic-Indic digits
        };
        for (const auto& c : cases) {
            const kel::terms::FieldValue value =
                kel::terms::parse_field(QString::fromUtf8(c.typed));
            QVERIFY2(value.valid == c.valid, c.typed);
            QVERIFY2(value.days == c.days, c.typed);
        }
        // The stored setting: what a form would not accept counts as none.
        QCOMPARE(kel::terms::from_setting(QStringLiteral("45")), std::optional<int>(45));
        QVERIFY(!kel::terms::from_setting(QStringLiteral("soon")).has_value());
        QVERIFY(!kel::terms::from_setting(QString()).has_value());
    }

    void customer_tax_number_and_terms_are_kept_data() { add_backend_rows(); }
    void customer_tax_number_and_terms_are_kept() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::CustomerStore& store = book.customers();

        Customer customer;
        customer.company_name = QStringLiteral("Nordhafen GmbH");
        customer.tax_number = QStringLiteral("DE 811'907\"980 中");
        customer.payment_terms_days = 30;
        const long long id = store.add(customer);
        std::optional<Customer> found = store.find(id);
        QVERIFY(found);
        QCOMPARE(found->tax_number, customer.tax_number);
        QCOMPARE(found->payment_terms_days, std::optional<int>(30));

        // Terms of 0 days are terms, not none.
        Customer edited = *found;
        edited.payment_terms_days = 0;
        store.update(id, edited);
        found = store.find(id);
        QCOMPARE(found->payment_terms_days, std::optional<int>(0));
        QCOMPARE(found->tax_number, customer.tax_number);

        // A megabyte pasted into the tax number is kept whole on both books.
        edited = *found;
        edited.tax_number = QString(1 << 20, QLatin1Char('7'));
        store.update(id, edited);
        found = store.find(id);
        QCOMPARE(found->tax_number.size(), 1 << 20);

        // Taken away: stored as not given.
        edited = *found;
        edited.tax_number.clear();
        edited.payment_terms_days.reset();
        store.update(id, edited);
        found = store.find(id);
        QVERIFY(found->tax_number.isEmpty());
        QVERIFY(!found->payment_terms_days.has_value());
        QCOMPARE(book.row("SELECT tax_number IS NULL, payment_terms_days IS NULL FROM customers "
                          "WHERE customer_id = ?",
                          {id}),
                 QStringLiteral("1|1"));
    }

    void order_terms_and_reference_are_kept_data() { add_backend_rows(); }
    void order_terms_and_reference_are_kept() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        Customer customer;
        customer.company_name = QStringLiteral("Acme");
        customer.payment_terms_days = 60;
        const long long customer_id = book.customers().add(customer);

        kel::storage::OrderStore& orders = book.orders();
        Order order;
        order.order_number = orders.reserve_order_number();
        order.created_date = QDate(2026, 12, 1);
        order.customer_id = customer_id;
        order.payment_terms_days = 45;
        order.customer_reference = QStringLiteral("PO 2026/17 'a' \"b\" ž");
        const long long order_id = orders.add_order(order);
        std::optional<Order> stored = orders.order(order_id);
        QVERIFY(stored);
        QCOMPARE(stored->payment_terms_days, std::optional<int>(45));
        QCOMPARE(stored->customer_reference, order.customer_reference);

        Order form = *stored;
        form.payment_terms_days = 0;
        form.customer_reference = QStringLiteral("PO-9");
        orders.save_order_form(order_id, form, stored->status);
        stored = orders.order(order_id);
        QCOMPARE(stored->payment_terms_days, std::optional<int>(0));
        QCOMPARE(stored->customer_reference, QStringLiteral("PO-9"));

        // None given: the order does not take the customer's terms as its own.
        form = *stored;
        form.payment_terms_days.reset();
        form.customer_reference.clear();
        orders.save_order_form(order_id, form, stored->status);
        stored = orders.order(order_id);
        QVERIFY(!stored->payment_terms_days.has_value());
        QVERIFY(stored->customer_reference.isEmpty());
        QCOMPARE(book.row("SELECT payment_terms_days IS NULL, customer_reference IS NULL FROM "
                          "orders WHERE order_id = ?",
                          {order_id}),
                 QStringLiteral("1|1"));
    }

    // The search looks in the tax number beside the name and the tags, on both books alike.
    void the_customers_list_finds_a_tax_number_data() { add_backend_rows(); }
    void the_customers_list_finds_a_tax_number() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        const auto add = [&book](const char* name, const char* tax_number) {
            Customer customer;
            customer.company_name = QString::fromUtf8(name);
            customer.tax_number = QString::fromUtf8(tax_number);
            return book.customers().add(customer);
        };
        const long long serbian = add("Mlin d.o.o.", "RS101234567");
        const long long german = add("Nordhafen GmbH", "DE811907980");
        add("Bez broja", "");
        QCOMPARE(found_by_search(book, QStringLiteral("1012345")), QList<long long>{serbian});
        QCOMPARE(found_by_search(book, QStringLiteral("de811")), QList<long long>{german});
        QCOMPARE(found_by_search(book, QStringLiteral("GmbH")), QList<long long>{german});
        QCOMPARE(found_by_search(book, QStringLiteral("999")), QList<long long>{});
    }
};

QTEST_GUILESS_MAIN(TestTermsOnBothBooks)
#include "test_terms_on_both_books.moc"
