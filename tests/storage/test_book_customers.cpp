// The customers and settings of a book behave the same on the file book and the server book:
// the customer store's changes, its refused deletion, the duplicate look-ups and the summary,
// the customers list's search and order, and the settings with their defaults.
#include <QTest>
#include <memory>

#include "core/duplicate_detector.h"
#include "storage/customer_list.h"
#include "storage/customer_store.h"
#include "storage/read_session.h"
#include "storage/settings_store.h"
#include "support/test_books.h"

namespace {

// Builds an unsaved customer with customer_id left unset. Contact, address and notes are fixed and
// carry Serbian letters, both kinds of quote and Chinese text, so a quoting or encoding slip shows
// up when they are read back. An omitted argument is a null QString, while a caller's "" is empty
// but not null.
Customer customer(const QString& name, const QString& email = QString(),
                  const QString& phone = QString(), const QString& tags = QString()) {
    Customer c;
    c.company_name = name;
    c.contact_person = QStringLiteral("Ana Ćirić");
    c.phone = phone;
    c.email = email;
    c.address = QStringLiteral("Bulevar 1, Novi Sad");
    c.tags = tags;
    c.notes = QStringLiteral("O'Brien said \"hi\"; 中文");
    return c;
}

// An order of `customer_id` written as a fixture row.
void add_order(TempBook& book, long long customer_id, const QString& number, const QString& created,
               const QString& status, const QString& currency, double total) {
    // The values are bound by position, so their order must follow the column list, which differs
    // from this helper's argument order: the number and date come before the customer key.
    book.exec(
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status, total) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {number, created, customer_id, currency, status, total});
}

// Keeps order and repeats, so comparing the result also checks the ranking and that no customer is
// listed twice.
QList<long long> ids(const QList<DuplicateCandidate>& candidates) {
    QList<long long> list;
    for (const DuplicateCandidate& c : candidates) {
        list << c.customer_id;
    }
    return list;
}

// Opens a fresh session for each call, so the list shows what is stored at that moment. Column -1
// means no chosen column; the search cases below then expect names in byte order.
QList<long long> list_ids(kel::storage::Book& book, const QString& search, int column = -1,
                          Qt::SortOrder order = Qt::AscendingOrder) {
    const std::unique_ptr<kel::storage::ReadSession> session = book.open_session(false);
    kel::storage::CustomerListRows rows;
    session->customer_list().read({search, column, order}, rows);
    QList<long long> list;
    for (const auto& row : rows.rows) {
        list << row.customer_id;
    }
    return list;
}

// The customers list's fixture: names and tags that exercise case, byte order, wildcards and
// empty cells. Returns the keys in insertion order.
QList<long long> add_list_fixture(kel::storage::Book& book) {
    kel::storage::CustomerStore& store = book.customers();
    QList<long long> keys;
    // The search cases name these rows by position, 0 to 6, and the sorting test expects seven of
    // them. Add a new row at the end and adjust both tests.
    keys << store.add(customer(QStringLiteral("ACME d.o.o."), "a@x.rs", "011", "veleprodaja"));
    keys << store.add(customer(QStringLiteral("acme trade"), "", "", ""));
    keys << store.add(customer(QStringLiteral("Čačak Metal"), "c@x.rs", "032", "Metal"));
    keys << store.add(customer(QStringLiteral("čačak mlin"), "d@x.rs", "", "mlin"));
    keys << store.add(customer(QStringLiteral("100% Pamuk_d.o.o."), "e@x.rs", "021", "tekstil"));
    // The literals are escaped for C++: the stored name is Back\slash and the tag x\y, each with
    // one backslash.
    keys << store.add(customer(QStringLiteral("Back\\slash"), "f@x.rs", "", "x\\y"));
    // Only the tag holds ACME here, so a search for "acme" reaches this row through its tags and
    // not through its name.
    keys << store.add(customer(QStringLiteral("Zeta"), "g@x.rs", "099", "ACME partner"));
    return keys;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot named like a test plus _data runs before it and
// fills the table, and the test then runs once per row. Rename such a pair together, or QFETCH
// finds no data.
class TestBookCustomers : public QObject {
    Q_OBJECT

  private slots:
    void customers_are_added_edited_and_deleted_unless_they_have_orders_data() {
        add_backend_rows();
    }
    void customers_are_added_edited_and_deleted_unless_they_have_orders() {
        QFETCH(Backend, backend);
        // Stands before the book is made, so that a skipped row does not try to create one on the
        // server.
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::CustomerStore& store = book.book().customers();

        Customer stored = customer(QStringLiteral("Mlinar d.o.o."), "m@x.rs", "021 555");
        // Replaces the fixture's contact with null. The check further down wants null back, not
        // empty text, so the store has to keep the two apart for this field.
        stored.contact_person = QString();
        const long long id = store.add(stored);
        std::optional<Customer> found = store.find(id);
        QVERIFY(found);
        QCOMPARE(found->customer_id, std::optional<long long>(id));
        QCOMPARE(found->company_name, stored.company_name);
        QCOMPARE(found->notes, stored.notes);
        QVERIFY(found->contact_person.isNull());
        // The customer was added without a creation time, so the value comes from storing it. The
        // && tests the optional before it is dereferenced.
        QVERIFY(found->created_at && found->created_at->isValid());
        QCOMPARE(found->created_at->timeSpec(), Qt::UTC);
        // secsTo is signed. Taking the absolute value allows the book's clock to run a little
        // ahead of the test's as well as behind it, by less than a minute.
        QVERIFY(qAbs(found->created_at->secsTo(QDateTime::currentDateTimeUtc())) < 60);

        Customer edited = stored;
        edited.company_name = QStringLiteral("Mlinar plus");
        // 1 << 20 is 1,048,576 characters, so the update has to carry a long text without cutting
        // it.
        edited.notes = QString(1 << 20, QLatin1Char('n'));
        // The key is passed on its own, because the edited copy comes from the unsaved customer
        // and has no customer_id.
        store.update(id, edited);
        found = store.find(id);
        QCOMPARE(found->company_name, QStringLiteral("Mlinar plus"));
        QCOMPARE(found->notes.size(), 1 << 20);
        QVERIFY(found->updated_at.has_value());

        // An order names the customer: the book refuses, the customer stays, and the next
        // change goes through.
        add_order(book, id, QStringLiteral("SO-1"), QStringLiteral("2026-03-01"),
                  QStringLiteral("NEW"), QStringLiteral("EUR"), 10.0);
        // Caught by the base class, so each kind of book may report the refusal with its own
        // exception type.
        QVERIFY_THROWS_EXCEPTION(std::exception, store.remove(id));
        QVERIFY(store.find(id));
        const long long other = store.add(customer(QStringLiteral("Drugi")));
        store.remove(other);
        QVERIFY(!store.find(other));

        // Once the order is gone, the same remove call that threw above must succeed. The other
        // customer was deleted already, so the table ends up empty.
        book.exec("DELETE FROM orders WHERE customer_id = ?", {id});
        store.remove(id);
        QVERIFY(!store.find(id));
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM customers"), 0LL);
    }

    void duplicates_match_exactly_and_in_groups_data() { add_backend_rows(); }
    void duplicates_match_exactly_and_in_groups() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::CustomerStore& store = book.book().customers();
        // The five customers overlap on purpose: a matches by name and phone, b by e-mail only
        // since its name differs in case, c by phone only, d by name only, e by e-mail and phone.
        const long long a = store.add(customer(QStringLiteral("Acme"), "x@acme.rs", "011"));
        const long long b = store.add(customer(QStringLiteral("acme"), "sales@acme.rs", ""));
        const long long c = store.add(customer(QStringLiteral("Other"), "", "011"));
        const long long d = store.add(customer(QStringLiteral("Acme"), "", ""));
        const long long e = store.add(customer(QStringLiteral("Third"), "sales@acme.rs", "011"));

        DuplicateDetector detector(store);
        // The name gives a and d, the e-mail b and e, the phone a, c and e. A customer already
        // found is not listed again, so the phone adds only c and the result is a, d, b, e, c.
        const QList<DuplicateCandidate> found = detector.find_duplicate_customers(
            QStringLiteral("Acme"), QStringLiteral("sales@acme.rs"), QStringLiteral("011"));
        // The name (case-sensitive) first, then by e-mail, then by phone, each by key.
        QCOMPARE(ids(found), (QList<long long>{a, d, b, e, c}));
        // The match type is that of the first look-up that found the customer. Position 2 is b,
        // found by e-mail, and position 4 is c, found by phone.
        QCOMPARE(found[2].match_type, QStringLiteral("email"));
        QCOMPARE(found[4].match_type, QStringLiteral("phone"));
        QCOMPARE(found[4].email, QString(""));
        // The customer being edited is left out; an empty e-mail matches nothing stored empty.
        QCOMPARE(ids(store.customers_with(DuplicateLookups::Field::CompanyName,
                                          QStringLiteral("Acme"), a)),
                 (QList<long long>{d}));
        // Customers c and d are stored with an empty e-mail, so a plain comparison would return
        // both of them as duplicates of each other.
        QVERIFY(store.customers_with(DuplicateLookups::Field::Email, QString(""), std::nullopt)
                    .isEmpty());
        // The excluded key 0 belongs to no customer, so nobody is left out and a, c and e all
        // appear in key order.
        QCOMPARE(
            ids(store.customers_with(DuplicateLookups::Field::Phone, QStringLiteral("011"), 0)),
            (QList<long long>{a, c, e}));

        add_order(book, a, QStringLiteral("SO-2026-000001"), QStringLiteral("2026-03-01"),
                  QStringLiteral("NEW"), QStringLiteral("EUR"), 1.0);
        // The book holds a single order at this point, so the query needs no condition to find its
        // key.
        const long long order_id = book.scalar("SELECT order_id FROM orders");
        QVERIFY(detector.check_order_number_exists(QStringLiteral("SO-2026-000001")));
        QVERIFY(detector.check_order_number_exists(QStringLiteral("SO-2026-000001"), 0));
        QVERIFY(!detector.check_order_number_exists(QStringLiteral("so-2026-000001")));
        // Leaving out the order's own key frees its number, which lets an order be edited and keep
        // its number. The key 0 above excludes nothing, and the small letters do not match because
        // the comparison is case-sensitive.
        QVERIFY(!detector.check_order_number_exists(QStringLiteral("SO-2026-000001"), order_id));
    }

    void the_summary_counts_orders_and_open_values_by_currency_data() { add_backend_rows(); }
    void the_summary_counts_orders_and_open_values_by_currency() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::CustomerStore& store = book.book().customers();
        const long long id = store.add(customer(QStringLiteral("Kupac")));
        const long long idle = store.add(customer(QStringLiteral("Bez porudžbina")));
        // A to D are open; E, F and G are delivered, cancelled and closed, so they count among the
        // seven orders but not among the four open ones. The latest date belongs to B, the second
        // row, so neither the first nor the last inserted order gives the right answer.
        add_order(book, id, "A", "2026-01-05", "NEW", "RSD", 0.1);
        add_order(book, id, "B", "2026-02-11", "IN_PROGRESS", "RSD", 0.2);
        add_order(book, id, "C", "2026-01-20", "READY", "eur", 5.0);
        add_order(book, id, "D", "2025-12-30", "CONFIRMED", "EUR", 7.5);
        add_order(book, id, "E", "2026-02-01", "DELIVERED", "EUR", 100.0);
        add_order(book, id, "F", "2026-01-02", "CANCELLED", "USD", 9.0);
        add_order(book, id, "G", "2026-01-03", "CLOSED", "RSD", 3.0);

        const CustomerSummary summary = store.summary(id);
        QCOMPARE(summary.company_name, QStringLiteral("Kupac"));
        QCOMPARE(summary.order_count, 7LL);
        QCOMPARE(summary.open_count, 4LL);
        QCOMPARE(summary.last_order_date, std::optional<QDate>(QDate(2026, 2, 11)));
        // Currency codes in byte order: capitals before small letters.
        QCOMPARE(summary.open_values.size(), 3);
        QCOMPARE(summary.open_values[0].currency, QStringLiteral("EUR"));
        // Only D adds to this sum, as E's 100.0 is delivered. USD has no entry at all because its
        // one order is cancelled, which leaves three currencies.
        QCOMPARE(summary.open_values[0].value, 7.5);
        QCOMPARE(summary.open_values[1].currency, QStringLiteral("RSD"));
        // In doubles 0.1 + 0.2 gives 0.30000000000000004, while an exact sum gives 0.3. The
        // tolerance accepts both.
        QVERIFY(qAbs(summary.open_values[1].value - 0.3) < 1e-12);
        QCOMPARE(summary.open_values[2].currency, QStringLiteral("eur"));

        const CustomerSummary none = store.summary(idle);
        QCOMPARE(none.order_count, 0LL);
        QVERIFY(!none.last_order_date);
        QVERIFY(none.open_values.isEmpty());
        // No customer has this key. The summary then comes back with an empty name instead of an
        // exception.
        QVERIFY(store.summary(idle + 100).company_name.isEmpty());
    }

    void the_list_search_folds_ascii_letters_only_data() {
        // The column names and types must match the QFETCH lines of the test, which look the
        // values up by name.
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("expected");  // fixture positions, in list order
        // Positions stand in for keys because no book exists yet when the table is filled. With an
        // empty search the order is 4, 0, 5, 6, 1, 2, 3: the digit first, then capitals A, B and
        // Z, then small a, then Č and č, whose UTF-8 bytes come after ASCII.
        const struct {
            const char* name;
            const char* search;
            QList<int> expected;
        } cases[] = {
            {"empty lists all", "", {4, 0, 5, 6, 1, 2, 3}},
            {"ASCII case folds in names and tags", "acme", {0, 6, 1}},
            {"capitals fold too", "ACME T", {1}},
            {"non-ASCII letters do not fold", "čačak", {3}},
            {"the tag is searched", "metal", {2}},
            {"percent is a wildcard", "d.o%o", {4, 0}},
            {"underscore is one character", "Pamuk_d", {4}},
            {"underscore matches any character", "acme_trade", {1}},
            {"underscore takes a whole non-ASCII letter", "ča_ak", {3}},
            {"backslash is an ordinary character", "k\\s", {5}},
            {"nothing found", "zzz", {}},
        };
        // Each of the 11 cases is run on both books, giving 22 rows. The book's name goes into the
        // row's name, so a failure tells which one it was.
        for (const Backend backend : {Backend::File, Backend::Server}) {
            for (const auto& c : cases) {
                QTest::addRow("%s: %s", backend == Backend::File ? "file" : "server", c.name)
                    << backend << QString::fromUtf8(c.search) << c.expected;
            }
        }
    }
    void the_list_search_folds_ascii_letters_only() {
        QFETCH(Backend, backend);
        QFETCH(QString, search);
        QFETCH(QList<int>, expected);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        const QList<long long> keys = add_list_fixture(book.book());
        QList<long long> want;
        // Turns the fixture positions into the keys this book really gave, so the test does not
        // depend on how keys are numbered.
        for (const int position : expected) {
            want << keys[position];
        }
        QCOMPARE(list_ids(book.book(), search), want);
    }

    // Has no data slot because it needs both books at once: the file book's order is the expected
    // value for the server book.
    void the_list_is_sorted_alike_on_both_books_by_every_column() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook file(Backend::File);
        TempBook server(Backend::Server);
        add_list_fixture(file.book());
        add_list_fixture(server.book());
        // A null cell, besides the empty ones.
        for (TempBook* book : {&file, &server}) {
            // Written as SQL to put a real NULL in the phone. Another customer has an empty phone,
            // and databases differ in where they sort NULL, so this column shows whether both
            // books place the two alike.
            book->exec("UPDATE customers SET phone = NULL, address = '' WHERE company_name = ?",
                       {QStringLiteral("Zeta")});
        }
        // Both books gave the customers the same keys.
        QCOMPARE(list_ids(file.book(), QString()), list_ids(server.book(), QString()));
        // Starts at -1 to include the list without a chosen column. The contact is the same in all
        // seven rows, so that column also checks that ties are broken alike on both books.
        for (int column = -1; column < kel::storage::CustomerListRows::kColumnCount; ++column) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const QList<long long> expected = list_ids(file.book(), QString(), column, order);
                // Guards against a false pass: two lists that were both empty or cut short would
                // otherwise compare as equal.
                QCOMPARE(expected.size(), 7);
                QCOMPARE(list_ids(server.book(), QString(), column, order), expected);
            }
        }
        // The cells themselves: null and empty both read as an empty cell.
        const std::unique_ptr<kel::storage::ReadSession> session =
            server.book().open_session(false);
        kel::storage::CustomerListRows rows;
        session->customer_list().read({QStringLiteral("Zeta"), -1, Qt::AscendingOrder}, rows);
        QCOMPARE(rows.rows.size(), std::size_t{1});
        QCOMPARE(rows.rows[0].fields[2].size, std::size_t{0});  // phone, null
        QCOMPARE(rows.rows[0].fields[4].size, std::size_t{0});  // address, empty
        // A field is an offset and a size into the one text buffer shared by the rows, not a
        // string of its own, so it has to be cut out with substr.
        const auto& tags = rows.rows[0].fields[5];
        QCOMPARE(rows.text.substr(tags.offset, tags.size), std::string("ACME partner"));
    }

    void settings_keep_defaults_nulls_and_large_values_data() { add_backend_rows(); }
    void settings_keep_defaults_nulls_and_large_values() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::SettingsStore& settings = book.book().settings();
        // The fallback is used when the key has no row. Without a fallback, the next check expects
        // an optional with no value.
        QCOMPARE(settings.get(QStringLiteral("missing"), QStringLiteral("dflt")),
                 std::optional<QString>(QStringLiteral("dflt")));
        QCOMPARE(settings.get(QStringLiteral("missing")), std::optional<QString>());
        // Inserted by SQL because set() stores a null QString as empty text, as the checks below
        // show, and so cannot make a NULL.
        book.exec("INSERT INTO settings (setting_key, setting_value) VALUES (?, NULL)",
                  {QStringLiteral("nulled")});
        // A row holding NULL is not a missing row: the fallback is ignored and the optional has no
        // value.
        QCOMPARE(settings.get(QStringLiteral("nulled"), QStringLiteral("dflt")),
                 std::optional<QString>());

        const QString big = QString(1 << 20, QChar(0x0161));  // 1 MB and more of "š"
        // The result counts the values really written. All three are: the language differs from
        // the default, the notes are new, and NULL becoming empty text is a change.
        QCOMPARE(settings.set({{QStringLiteral("language"), QStringLiteral("zh")},
                               {QStringLiteral("notes"), big},
                               {QStringLiteral("nulled"), QString()}}),
                 3);
        QCOMPARE(settings.get(QStringLiteral("notes")), std::optional<QString>(big));
        // The optional now holds an empty string, where the stored NULL gave no value at all.
        QCOMPARE(settings.get(QStringLiteral("nulled")), std::optional<QString>(QString("")));
        // Values already stored are not written again.
        QCOMPARE(settings.set({{QStringLiteral("language"), QStringLiteral("zh")},
                               {QStringLiteral("notes"), big}}),
                 0);
        QCOMPARE(settings.set(QStringLiteral("language"), QStringLiteral("de")), 1);
        QCOMPARE(settings.get(QStringLiteral("language")),
                 std::optional<QString>(QStringLiteral("de")));
        // A new book's three defaults (language, currency, backup on exit) and the two new keys.
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM settings"), 5LL);

        settings.set({{QStringLiteral("business_name"), QStringLiteral("Kelwick d.o.o.")},
                      {QStringLiteral("business_email"), QStringLiteral("office@kel.rs")}});
        // The phone is a NULL row and the address has no row. Both must read as empty in the
        // business details.
        book.exec("INSERT INTO settings (setting_key, setting_value) VALUES (?, NULL)",
                  {QStringLiteral("business_phone")});
        const BusinessDetails details = settings.business_details();
        QCOMPARE(details.name, QStringLiteral("Kelwick d.o.o."));
        QCOMPARE(details.email, QStringLiteral("office@kel.rs"));
        QVERIFY(details.phone.isEmpty());
        QVERIFY(details.address.isEmpty());
    }
};

// Supplies a main() with an application object that needs no display. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBookCustomers)
#include "test_book_customers.moc"
