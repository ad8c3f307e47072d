// The product catalogue behaves the same on the file book and the server book: codes unique
// when given, a product on order lines archived instead of deleted, saves over another desk's
// version refused, the list's search, filter and order, the line form's suggestions, lines that
// keep their own copy of a product, and the export's columns.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/order_item.h"
#include "storage/conflict.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/product_list.h"
#include "storage/product_store.h"
#include "storage/read_session.h"
#include "support/test_books.h"
#include "ui/reports/reports_widget.h"

namespace {

using kel::storage::ProductListQuery;
using kel::storage::ProductStore;

Product product(const QString& code, const QString& name, double price = 1.0,
                const QString& currency = QStringLiteral("EUR")) {
    Product p;
    p.code = code;
    p.name = name;
    p.unit = QStringLiteral("kom");
    p.price = price;
    p.currency = currency;
    p.tax_percent = 20.0;
    p.notes = QStringLiteral("O'Brien said \"hi\"; 中文");
    return p;
}

// An order of a customer of its own, for lines to hang on.
long long add_order(TempBook& book, const QString& number) {
    Customer customer;
    customer.company_name = QStringLiteral("Kupac ") + number;
    const long long customer_id = book.customers().add(customer);
    book.exec(
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status) "
        "VALUES (?, '2026-03-01', ?, 'EUR', 'NEW')",
        {number, customer_id});
    book.commit();
    return book.scalar("SELECT MAX(order_id) FROM orders");
}

long long add_line(TempBook& book, long long order_id, const Product& from, long long product_id) {
    OrderItem line;
    line.order_id = order_id;
    line.item_name = from.name;
    line.unit = from.unit;
    line.quantity = 3.0;
    line.price = from.price;
    line.tax_percent = from.tax_percent;
    line.product_id = product_id;
    line.calculate_total();
    return book.orders().add_item(line);
}

QList<long long> list_ids(kel::storage::Book& book, const ProductListQuery& query) {
    const std::unique_ptr<kel::storage::ReadSession> session = book.open_session(false);
    kel::storage::ProductListRows rows;
    session->product_list().read(query, rows);
    QList<long long> ids;
    for (const auto& row : rows.rows) {
        ids << row.product_id;
    }
    return ids;
}

QStringList suggested(kel::storage::Book& book, const QString& typed, int limit = 15) {
    const std::unique_ptr<kel::storage::ReadSession> session = book.open_session(false);
    QStringList names;
    for (const auto& s : session->product_list().suggest(typed, limit)) {
        names << s.name;
    }
    return names;
}

}  // namespace

class TestBookProducts : public QObject {
    Q_OBJECT

  private slots:
    void codes_are_unique_when_given_and_prices_exact_data() { add_backend_rows(); }
    void codes_are_unique_when_given_and_prices_exact() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();

        const long long screw = store.add(product(QStringLiteral("  P-100 "), "Vijak M6", 19.99));
        std::optional<Product> found = store.find(screw);
        QVERIFY(found);
        QCOMPARE(found->code, QStringLiteral("P-100"));
        QCOMPARE(found->name, QStringLiteral("Vijak M6"));
        QCOMPARE(found->price, 19.99);
        QCOMPARE(found->tax_percent, 20.0);
        QCOMPARE(found->currency, QStringLiteral("EUR"));
        QCOMPARE(found->notes, QStringLiteral("O'Brien said \"hi\"; 中文"));
        QVERIFY(!found->archived);
        QCOMPARE(found->row_version, 1LL);

        // A taken code is refused by naming the product that has it; nothing is stored.
        try {
            store.add(product(QStringLiteral("P-100"), "Drugi vijak"));
            QFAIL("a taken code was stored");
        } catch (const kel::storage::CodeTaken& taken) {
            QCOMPARE(taken.other_id(), screw);
            QCOMPARE(taken.other_name(), QStringLiteral("Vijak M6"));
            QCOMPARE(taken.code(), QStringLiteral("P-100"));
        }
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM products"), 1LL);
        QVERIFY(!book.in_transaction());

        // Products without a code are many; an empty code is stored as none.
        const long long a = store.add(product(QString(), "Bez šifre A", 0.1));
        const long long b = store.add(product(QStringLiteral("   "), "Bez šifre B", 1234567.89));
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM products WHERE code IS NULL"), 2LL);
        QCOMPARE(store.find(b)->price, 1234567.89);
        QCOMPARE(store.find(a)->price, 0.1);
        // Codes differ by case; a product keeps its own code on a save.
        store.add(product(QStringLiteral("p-100"), "Mala slova"));
        Product edited = *store.find(screw);
        edited.price = 0.3;
        store.update(screw, edited);
        QCOMPARE(store.find(screw)->price, 0.3);

        // An edit to a taken code is refused the same way and leaves the product as it was.
        Product renamed = *store.find(b);
        renamed.code = QStringLiteral(" P-100");
        QVERIFY_THROWS_EXCEPTION(kel::storage::CodeTaken, store.update(b, renamed));
        QVERIFY(store.find(b)->code.isEmpty());
        QCOMPARE(store.find(b)->row_version, 1LL);
        QVERIFY(!book.in_transaction());
    }

    void a_product_on_order_lines_is_archived_never_deleted_data() { add_backend_rows(); }
    void a_product_on_order_lines_is_archived_never_deleted() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const long long unused = store.add(product("A-1", "Nekorišćen"));
        const Product used_record = product("B-1", "Na porudžbini", 2.5);
        const long long used = store.add(used_record);
        const long long order_id = add_order(book, "SO-1");
        add_line(book, order_id, used_record, used);

        QCOMPARE(store.remove(unused, 1), ProductStore::Removal::Deleted);
        QVERIFY(!store.find(unused));
        QCOMPARE(store.remove(used, 1), ProductStore::Removal::Archived);
        std::optional<Product> kept = store.find(used);
        QVERIFY(kept);
        QVERIFY(kept->archived);
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM order_items WHERE product_id = ?", {used}), 1LL);
        // Brought back, it is offered again.
        store.set_archived(used, false, kept->row_version);
        QVERIFY(!store.find(used)->archived);
        QCOMPARE(suggested(book, "porudž"), QStringList{"Na porudžbini"});
        // Once no line names it, it may go.
        book.exec("DELETE FROM order_items");
        book.commit();
        QCOMPARE(store.remove(used, 0), ProductStore::Removal::Deleted);
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM products"), 0LL);
    }

    void changes_over_another_desks_version_are_refused_data() { add_backend_rows(); }
    void changes_over_another_desks_version_are_refused() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const long long id = store.add(product("K-1", "Kabl", 10.0));
        const Product mine = *store.find(id);

        Product theirs = mine;
        theirs.name = QStringLiteral("Kabl 3x1.5");
        store.update(id, theirs);  // another desk saves first: version 2

        Product late = mine;
        late.price = 99.0;
        try {
            store.update(id, late);
            QFAIL("a save over an older version went through");
        } catch (const kel::storage::Conflict& conflict) {
            QCOMPARE(conflict.kind(), kel::storage::Conflict::Kind::Product);
            QVERIFY(!conflict.gone());
            QCOMPARE(conflict.stored_version(), 2LL);
            QCOMPARE(conflict.stored_product()->name, QStringLiteral("Kabl 3x1.5"));
        }
        QCOMPARE(store.find(id)->price, 10.0);
        QVERIFY_THROWS_EXCEPTION(kel::storage::Conflict, store.set_archived(id, true, 1));
        QVERIFY_THROWS_EXCEPTION(kel::storage::Conflict, store.remove(id, 1));
        QVERIFY(store.find(id));
        QVERIFY(!store.find(id)->archived);
        // Over the version as it is now, each goes through.
        late.row_version = 2;
        store.update(id, late);
        QCOMPARE(store.find(id)->price, 99.0);

        // A product deleted on another desk is told as gone.
        QCOMPARE(store.remove(id, 3), ProductStore::Removal::Deleted);
        try {
            store.update(id, late);
            QFAIL("a save of a deleted product went through");
        } catch (const kel::storage::Conflict& conflict) {
            QVERIFY(conflict.gone());
        }
        QVERIFY(!book.in_transaction());
    }

    void the_list_searches_filters_and_sorts_data() { add_backend_rows(); }
    void the_list_searches_filters_and_sorts() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const long long acme = store.add(product("AC-2", "ACME vijak", 5.0));
        const long long lower = store.add(product(QString(), "acme matica", 1.0));
        const long long cacak = store.add(product("ČA-1", "Čačak žica", 3.0));
        const long long percent = store.add(product("X_1", "100% pamuk", 4.0));
        const long long old = store.add(product("AC-1", "Stari acme", 2.0));
        store.set_archived(old, true, 0);

        using Q = ProductListQuery;
        struct Case {
            const char* what;
            Q query;
            QList<long long> expected;
        };
        const QList<Case> cases = {
            // By name in byte order (digits, capitals, small letters, then "Č"), archived ones
            // left out.
            {"active by name",
             {QString(), Q::Shown::Active, -1, Qt::AscendingOrder},
             {percent, acme, lower, cacak}},
            {"archived only", {QString(), Q::Shown::Archived, -1, Qt::AscendingOrder}, {old}},
            // A-Z match a-z in the code and the name; other letters only themselves.
            {"folded search", {"acme", Q::Shown::All, -1, Qt::AscendingOrder}, {acme, old, lower}},
            {"code search", {"ac-", Q::Shown::All, -1, Qt::AscendingOrder}, {acme, old}},
            {"non-ASCII not folded", {"čačak", Q::Shown::All, -1, Qt::AscendingOrder}, {}},
            // The list's search takes "%" and "_" as wildcards, as the other lists do.
            {"wildcard as typed",
             {"_", Q::Shown::All, -1, Qt::AscendingOrder},
             {percent, acme, old, lower, cacak}},
            {"percent as wildcard", {"100%", Q::Shown::All, -1, Qt::AscendingOrder}, {percent}},
            {"price going down",
             {QString(), Q::Shown::All, kel::storage::ProductPrice, Qt::DescendingOrder},
             {acme, percent, cacak, old, lower}},
            // No code sorts first going up; codes by their bytes.
            {"code going up",
             {QString(), Q::Shown::All, kel::storage::ProductCode, Qt::AscendingOrder},
             {lower, old, acme, percent, cacak}},
        };
        for (const Case& c : cases) {
            const QList<long long> ids = list_ids(book, c.query);
            if (ids != c.expected) {
                qWarning() << c.what << ids << "expected" << c.expected;
            }
            QCOMPARE(ids, c.expected);
        }
    }

    void suggestions_match_code_or_name_active_only_data() { add_backend_rows(); }
    void suggestions_match_code_or_name_active_only() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const long long matica = store.add(product("P-1000", "Matica M6", 0.2));
        store.add(product("P-100", "Vijak M6", 0.5, QStringLiteral("USD")));
        store.add(product("M6-1", "Šraf", 0.3));
        store.add(product(QString(), "Podloška za P-100", 0.1));
        const long long adapter = store.add(product("Z-9", "p-100 adapter", 3.0));
        const long long archived = store.add(product("P-10", "Stari vijak", 0.4));
        store.set_archived(archived, true, 0);
        store.add(product("Q-1", "50% popust_kupon", 0.0));

        // Codes starting with it by code (A-Z folded, so the equal one first), then names
        // starting with it, names containing it; archived products are not offered.
        QCOMPARE(suggested(book, "p-100"),
                 (QStringList{"Vijak M6", "Matica M6", "p-100 adapter", "Podloška za P-100"}));
        // Trimmed; under three letters only starts count: the code M6-1 starts with "m6", the
        // names only contain it.
        QCOMPARE(suggested(book, "  m6 "), QStringList{"Šraf"});
        QCOMPARE(suggested(book, "p-"), (QStringList{"Vijak M6", "Matica M6", "p-100 adapter"}));
        QCOMPARE(suggested(book, "ma"), QStringList{"Matica M6"});
        QCOMPARE(suggested(book, "stari"), QStringList{});
        QCOMPARE(suggested(book, "p-100", 2), (QStringList{"Vijak M6", "Matica M6"}));
        // What is typed is matched literally: a percent sign or an underscore is no wildcard.
        QCOMPARE(suggested(book, "0% p"), QStringList{"50% popust_kupon"});
        QCOMPARE(suggested(book, "t_k"), QStringList{"50% popust_kupon"});
        QCOMPARE(suggested(book, "t%k"), QStringList{});
        QCOMPARE(suggested(book, ""), QStringList{});

        // A product of another currency comes with its own currency and price, unconverted.
        const std::unique_ptr<kel::storage::ReadSession> session = book.book().open_session(false);
        const auto found = session->product_list().suggest(QStringLiteral("P-100"), 1);
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(found[0].currency, QStringLiteral("USD"));
        QCOMPARE(found[0].price, 0.5);
        QCOMPARE(found[0].tax_percent, 20.0);
        QCOMPARE(found[0].code, QStringLiteral("P-100"));
        QCOMPARE(found[0].unit, QStringLiteral("kom"));

        // The session that suggested before sees what was changed since: a new product (its
        // name ordered as lower case, before "Podloška"), one archived, one renamed.
        const auto names = [&session](const QString& typed) {
            QStringList list;
            for (const auto& s : session->product_list().suggest(typed, 15)) {
                list << s.name;
            }
            return list;
        };
        store.add(product(QString(), "alat za p-100", 9.0));
        store.set_archived(matica, true, 0);
        Product renamed = *store.find(adapter);
        renamed.name = QStringLiteral("Adapter p-100");
        store.update(adapter, renamed);
        QCOMPARE(names(QStringLiteral("P-100")),
                 (QStringList{"Vijak M6", "Adapter p-100", "alat za p-100", "Podloška za P-100"}));
    }

    void a_line_keeps_its_copy_when_the_product_changes_data() { add_backend_rows(); }
    void a_line_keeps_its_copy_when_the_product_changes() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const Product record = product("C-1", "Cement 25 kg", 6.45);
        const long long id = store.add(record);
        const long long order_id = add_order(book, "SO-7");
        const long long line_id = add_line(book, order_id, record, id);

        Product changed = *store.find(id);
        changed.name = QStringLiteral("Cement 50 kg");
        changed.price = 12.9;
        changed.tax_percent = 10.0;
        changed.unit = QStringLiteral("vreća");
        store.update(id, changed);
        store.set_archived(id, true, 0);

        const std::optional<OrderItem> line = book.orders().item(line_id);
        QVERIFY(line);
        QCOMPARE(line->item_name, QStringLiteral("Cement 25 kg"));
        QCOMPARE(line->unit, QStringLiteral("kom"));
        QCOMPARE(line->price, 6.45);
        QCOMPARE(line->tax_percent, 20.0);
        QCOMPARE(line->total, 23.22);  // 3 x 6.45 + 20 %
        QCOMPARE(line->product_id, std::optional<long long>(id));
        QCOMPARE(book.orders().order(order_id)->total, 23.22);

        // A line typed by hand names no product; an edit keeps the product it came from.
        OrderItem typed;
        typed.order_id = order_id;
        typed.item_name = QStringLiteral("Prevoz");
        const long long typed_id = book.orders().add_item(typed);
        QVERIFY(!book.orders().item(typed_id)->product_id);
        OrderItem edited = *line;
        edited.quantity = 4.0;
        edited.calculate_total();
        book.orders().edit_item(line_id, edited);
        QCOMPARE(book.orders().item(line_id)->product_id, std::optional<long long>(id));
    }

    void the_export_writes_the_catalogue_columns_data() { add_backend_rows(); }
    void the_export_writes_the_catalogue_columns() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        ProductStore& store = book.book().products();
        const long long b = store.add(product("B-2", "beton", 0.1));
        Product a = product(QString(), "Asfalt, \"hladni\"", 1234.5, QStringLiteral("RSD"));
        a.tax_percent = 8.5;
        a.notes = QString();
        const long long a_id = store.add(a);
        store.set_archived(a_id, true, 0);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("products.csv"));
        ReportsWidget::write_products_csv(book, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Capitals before small letters; values as stored, archived as 1.
        const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].right(lines[0].size() - lines[0].indexOf(QLatin1String("Product ID"))),
                 QStringLiteral("Product ID,Code,Name,Unit,Price,Currency,Tax %,Archived,Notes"));
        QCOMPARE(lines[1],
                 QString::number(a_id) +
                     QStringLiteral(",,\"Asfalt, \"\"hladni\"\"\",kom,1234.5,RSD,8.5,1,"));
        QCOMPARE(lines[2],
                 QString::number(b) + QStringLiteral(",B-2,beton,kom,0.1,EUR,20.0,0,\"O'Brien said "
                                                     "\"\"hi\"\"; 中文\""));
    }
};

QTEST_GUILESS_MAIN(TestBookProducts)
#include "test_book_products.moc"
