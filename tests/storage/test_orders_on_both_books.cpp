// The orders of the book behave the same whichever book holds them: the file book and the
// server book list the same orders for a search (wildcards, ASCII case alone folded, a
// backslash, an apostrophe, company names, filters), sort every column both ways in the same
// order with the same ties, keep the same totals and history through the order store, and read
// the same smart-close candidates and confirmation; a stale read on the server is stopped.
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/job_control.h"
#include "storage/order_list.h"
#include "storage/order_reads.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "storage/read_session.h"
#include "support/test_books.h"

using kel::storage::OrderListFilter;
using kel::storage::OrderListRows;

namespace {

const QDate kToday(2026, 6, 1);

// Customers with names that test the matching: ASCII and non-ASCII capitals, an apostrophe, a
// backslash and a per cent sign.
void add_customers(TempBook& t) {
    const std::pair<int, const char*> customers[] = {
        {1, "Alfa Trade"},      {2, "Ärzte GmbH"},   {3, "O'Brien & Sons"},
        {4, "Back\\slash doo"}, {5, "beta 50% off"}, {6, "Čačak Metal"},
    };
    for (const auto& [id, name] : customers) {
        t.exec("INSERT INTO customers (customer_id, company_name) VALUES (?, ?)",
               {id, QString::fromUtf8(name)});
    }
}

// Orders with ties in every column: the list's own order is 6, 5, 3, 7, 2, 1, 4 (newest
// creation date first, then the greater key).
void add_list_orders(TempBook& t) {
    add_customers(t);
    const QVariant none;
    struct Row {
        int id;
        const char* number;
        const char* created;
        int customer;
        const char* status;
        QVariant eta;
        const char* currency;
        QVariant fulfillment;
        QVariant total;
    };
    const Row rows[] = {
        {1, "SO-2025-000001", "2025-01-10", 1, "OPEN", "2025-02-01", "EUR", 50.0, 100.0},
        {2, "SO-2025-000002", "2025-01-10", 2, "CLOSED", none, "RSD", 100.0, 250.5},
        {3, "so-2025-x_1", "2025-01-11", 3, "DRAFT", "2025-03-01", "", 0.0, none},
        {4, "SO-2025-A%B", "2025-01-09", 4, "OPEN", none, "USD", 85.0, 100.0},
        {5, "ÄRZTE-7", "2025-01-12", 5, "DELIVERED", "2025-01-01", "EUR", 50.0, 0.0},
        {6, "SO-2025-000006", "2025-01-12", 6, "OPEN", "2025-02-01", "EUR", none, 99.99},
        {7, "SO-2025-000007", "2025-01-10", 1, "OPEN", none, "EUR", 50.0, 100.0},
    };
    for (const Row& r : rows) {
        t.exec(
            "INSERT INTO orders (order_id, order_number, created_date, customer_id, status, "
            "eta_date, currency, fulfillment_percent, total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {r.id, QString::fromUtf8(r.number), r.created, r.customer, r.status, r.eta, r.currency,
             r.fulfillment, r.total});
    }
}

std::vector<long long> ids_of(const OrderListRows& rows) {
    std::vector<long long> ids;
    for (const auto& row : rows.rows) {
        ids.push_back(row.order_id);
    }
    return ids;
}

// Everything a row shows, as one text per row, for comparing the rows of two books.
QStringList shown(const OrderListRows& rows) {
    QStringList out;
    for (const auto& row : rows.rows) {
        QStringList cells{QString::number(row.order_id)};
        for (const auto& slice : row.texts) {
            cells << QString::fromUtf8(rows.texts.data() + slice.offset,
                                       static_cast<qsizetype>(slice.length));
        }
        cells << QString::number(row.fulfillment_percent, 'f', 2)
              << QString::number(row.total, 'f', 2) << (row.overdue ? "overdue" : "-");
        out << cells.join(QLatin1Char('|'));
    }
    for (const auto& [id, what] : rows.odd_orders) {
        out << QStringLiteral("odd %1: %2").arg(id).arg(what);
    }
    return out;
}

// Runs the list's three reads for `filter` and checks that they agree with `expected`.
void check_list(kel::storage::OrderListReads& list, const OrderListFilter& filter,
                const std::vector<long long>& expected, const char* what) {
    const std::vector<long long> ids = list.order_ids(filter);
    if (ids != expected) {
        QFAIL(qPrintable(QStringLiteral("%1: order_ids gave %2 entries, first %3")
                             .arg(what)
                             .arg(ids.size())
                             .arg(ids.empty() ? -1 : ids.front())));
    }
    const std::vector<long long> head(expected.begin(),
                                      expected.begin() + std::min<std::size_t>(2, expected.size()));
    QVERIFY2(ids_of(list.first_rows(filter, 2, kToday)) == head, what);
    std::vector<long long> reversed(expected.rbegin(), expected.rend());
    reversed.push_back(999);  // no such order: left out
    const std::vector<long long> back(expected.rbegin(), expected.rend());
    QVERIFY2(ids_of(list.rows(reversed, kToday)) == back, what);
}

class CancelAfterFirstReport : public kel::JobControl {
  public:
    void report(qint64 done, qint64) override {
        reports_ = true;
        last_ = done;
    }
    bool cancelled() const override { return reports_; }
    qint64 last_ = 0;

  private:
    bool reports_ = false;
};

}  // namespace

class TestOrdersOnBothBooks : public QObject {
    Q_OBJECT

  private slots:
    void searches_and_filters_find_the_same_orders_data() { add_backend_rows(); }
    void searches_and_filters_find_the_same_orders() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook t(backend);
        add_list_orders(t);
        const auto session = t.book().open_session(false);
        struct Case {
            const char* search;
            const char* status;
            long long customer;
            std::vector<long long> expected;
        };
        const Case cases[] = {
            {"", "", 0, {6, 5, 3, 7, 2, 1, 4}},
            // ASCII letters match either case.
            {"so-2025", "", 0, {6, 3, 7, 2, 1, 4}},
            // `_` stands for one character, `%` for any run.
            {"SO-2025-00000_", "", 0, {6, 7, 2, 1}},
            {"a%b", "", 0, {4}},
            {"50%", "", 0, {5}},
            // Other letters match only as written: "ÄRZTE" is "Ärzte" folded, never "ärzte".
            {"Ärzte", "", 0, {5, 2}},
            {"ärzte", "", 0, {}},
            {"Čačak", "", 0, {6}},
            {"čačak", "", 0, {}},
            // A backslash and an apostrophe are characters like any other.
            {"\\", "", 0, {4}},
            {"o'brien", "", 0, {3}},
            {"TRADE", "", 0, {7, 1}},
            {"so", "OPEN", 0, {6, 7, 1, 4}},
            {"so-2025", "OPEN", 1, {7, 1}},
            {"", "OPEN", 4, {4}},
            {"", "CLOSED", 1, {}},
            {"nothing like it", "", 0, {}},
        };
        for (const Case& c : cases) {
            OrderListFilter filter;
            filter.search = QString::fromUtf8(c.search);
            filter.status = QString::fromUtf8(c.status);
            filter.customer_id = c.customer;
            const QByteArray what = QByteArray("search '") + c.search + "' status " + c.status +
                                    " customer " + QByteArray::number(c.customer);
            check_list(session->order_list(), filter, c.expected, what.constData());
        }
    }

    // Every column sorts both ways in the same order on both books, ties and missing values
    // included, and the rows show the same texts, marks and odd orders.
    void every_sort_is_the_same_on_both_books() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook file(Backend::File);
        TempBook server(Backend::Server);
        add_list_orders(file);
        add_list_orders(server);
        // A server whose texts compare by language (a database made with an "en_US" locale)
        // still sorts them by their bytes, as the file book does.
        server.exec(
            "ALTER TABLE orders ALTER COLUMN order_number TYPE text COLLATE \"und-x-icu\", "
            "ALTER COLUMN status TYPE text COLLATE \"und-x-icu\", "
            "ALTER COLUMN currency TYPE text COLLATE \"und-x-icu\"");
        server.exec(
            "ALTER TABLE customers ALTER COLUMN company_name TYPE text COLLATE \"und-x-icu\"");
        const auto file_session = file.book().open_session(false);
        const auto server_session = server.book().open_session(false);
        auto& file_list = file_session->order_list();
        auto& server_list = server_session->order_list();
        for (int column = -1; column < kel::storage::ListColumnCount; ++column) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                OrderListFilter filter;
                filter.sort_column = column;
                filter.sort_order = order;
                const QByteArray what = "column " + QByteArray::number(column) +
                                        (order == Qt::AscendingOrder ? " up" : " down");
                const std::vector<long long> ids = file_list.order_ids(filter);
                QCOMPARE(ids.size(), std::size_t(7));
                QVERIFY2(server_list.order_ids(filter) == ids, what.constData());
                QCOMPARE(shown(server_list.first_rows(filter, 7, kToday)),
                         shown(file_list.first_rows(filter, 7, kToday)));
                QCOMPARE(shown(server_list.rows(ids, kToday)), shown(file_list.rows(ids, kToday)));
            }
        }
        // The missing expected delivery dates come first when ascending, ties newest first.
        OrderListFilter by_eta;
        by_eta.sort_column = kel::storage::ListEta;
        QCOMPARE(server_list.order_ids(by_eta), (std::vector<long long>{7, 2, 4, 5, 6, 1, 3}));
        // Order 3's missing total is reported on both; the delivered order 5 is never overdue.
        const QStringList rows = shown(server_list.first_rows(OrderListFilter(), 7, kToday));
        QVERIFY2(rows.contains("odd 3: no total"), qPrintable(rows.join('\n')));
        QVERIFY(rows.contains(QString::fromUtf8(
            "5|ÄRZTE-7|2025-01-12|beta 50% off|DELIVERED|2025-01-01|EUR|50.00|0.00|-")));
        QVERIFY(
            rows.contains("3|so-2025-x_1|2025-01-11|O'Brien & Sons|DRAFT|2025-03-01||0.00|"
                          "0.00|overdue"));
    }

    void the_order_store_keeps_orders_lines_and_history_data() { add_backend_rows(); }
    void the_order_store_keeps_orders_lines_and_history() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook t(backend);
        add_customers(t);
        kel::storage::OrderStore& store = t.book().orders();
        const QString note(1 << 20, QLatin1Char('n'));
        Order order;
        // The number the form shows: the one a lone desk's order is stored under on either
        // book (the server takes it from its counter as the order is saved).
        order.order_number = store.reserve_order_number();
        order.created_date = QDate(2025, 3, 7);
        order.customer_id = 3;
        order.currency = QStringLiteral("USD");
        order.status = QStringLiteral("OPEN");
        order.probability = 12.5;
        order.notes = note;
        const long long id = store.add_order(order);
        std::optional<Order> stored = store.order(id);
        QVERIFY(stored);
        QCOMPARE(stored->order_number, order.order_number);
        QCOMPARE(stored->created_date, order.created_date);
        QCOMPARE(stored->eta_date, std::optional<QDate>());
        QCOMPARE(stored->probability, 12.5);
        QCOMPARE(stored->notes, note);
        QCOMPARE(stored->last_activity, QDateTime::currentDateTimeUtc().date());
        QVERIFY(stored->created_at);

        // Line totals of 0.1 and 0.2 make an order total of exactly 0.30.
        auto line = [&](const char* name, double quantity, double delivered, double total) {
            OrderItem item;
            item.order_id = id;
            item.item_name = QString::fromUtf8(name);
            item.quantity = quantity;
            item.delivered_qty = delivered;
            item.price = total;
            item.total = total;
            return item;
        };
        const long long first = store.add_item(line("Vijak", 2, 1, 0.1));
        const long long second = store.add_item(line("Matica", 1, 0, 0.2));
        QCOMPARE(store.order(id)->total, 0.3);
        QCOMPARE(store.order(id)->fulfillment_percent, 33.33);
        QCOMPARE(store.edit_item(second, line("Matica M8", 1, 1, 0.7)), std::optional(id));
        QCOMPARE(store.order(id)->total, 0.8);
        QCOMPARE(store.order(id)->fulfillment_percent, 66.67);
        const QList<kel::storage::OrderLineRow> lines = store.lines(id);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].item_id, first);
        QCOMPARE(lines[1].item_name, QStringLiteral("Matica M8"));
        QCOMPARE(lines[1].total, 0.7);
        QCOMPARE(store.item(first)->quantity, 2.0);
        const OrderProgress progress = *store.progress(id);
        QCOMPARE(progress.item_count, 2LL);
        QCOMPARE(progress.delivered_quantity, 2.0);
        QCOMPARE(store.delete_item(first), std::optional(id));
        QCOMPARE(store.order(id)->total, 0.7);
        QCOMPARE(store.delete_item(first), std::optional<long long>());
        QCOMPARE(store.edit_item(first, line("gone", 1, 0, 1)), std::optional<long long>());

        // A line of an order that is not stored is refused and leaves nothing behind; the next
        // change goes through.
        OrderItem orphan = line("orphan", 1, 0, 5);
        orphan.order_id = 4242;
        QVERIFY_THROWS_EXCEPTION(std::exception, store.add_item(orphan));
        QCOMPARE(t.scalar("SELECT count(*) FROM order_items"), 1LL);
        store.add_item(line("Podloska", 1, 0, 0.3));
        QCOMPARE(store.order(id)->total, 1.0);
        QCOMPARE(store.order(id)->fulfillment_percent, 50.0);

        // The form's status change and the workflow's are recorded, newest first.
        order.status = QStringLiteral("CONFIRMED");
        order.eta_date = QDate(2025, 4, 1);
        store.save_order_form(id, order, QStringLiteral("OPEN"));
        store.record_status_change(id, QStringLiteral("CONFIRMED"), QStringLiteral("CLOSED"),
                                   QStringLiteral("done"));
        QCOMPARE(store.stored_status(id), std::optional(QStringLiteral("CLOSED")));
        QVERIFY(store.order(id)->closed_at);
        QCOMPARE(store.order(id)->eta_date, std::optional(QDate(2025, 4, 1)));
        const QList<kel::storage::StatusChange> history = store.history(id);
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].new_status, QStringLiteral("CLOSED"));
        QCOMPARE(history[0].notes, QStringLiteral("done"));
        QCOMPARE(history[1].old_status, QStringLiteral("OPEN"));
        QCOMPARE(history[1].notes, kel::storage::OrderStore::kFormStatusNote);
        QVERIFY(history[1].changed_at);

        // Names by their bytes: capitals before small letters, "Č" after them.
        const auto choices = store.customer_choices();
        QCOMPARE(choices.size(), std::size_t(6));
        QCOMPARE(choices.front().second, QStringLiteral("Alfa Trade"));
        QCOMPARE(choices[3].second, QStringLiteral("beta 50% off"));
        QCOMPARE(choices.back().second, QString::fromUtf8("Čačak Metal"));

        QVERIFY(!store.seller_question_asked());
        store.record_seller_question_asked();
        store.record_seller_question_asked();
        QVERIFY(store.seller_question_asked());

        store.delete_order(id);
        QVERIFY(!store.order(id));
        QVERIFY(!store.progress(id));
        QCOMPARE(t.scalar("SELECT count(*) FROM order_items"), 0LL);
        QCOMPARE(t.scalar("SELECT count(*) FROM order_status_history"), 0LL);
    }

    void the_next_order_number_follows_the_greatest_data() { add_backend_rows(); }
    void the_next_order_number_follows_the_greatest() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook t(backend);
        add_customers(t);
        kel::storage::OrderStore& store = t.book().orders();
        const QString prefix = QStringLiteral("SO-%1-").arg(QDate::currentDate().year());
        QCOMPARE(store.reserve_order_number(), prefix + "000001");
        QCOMPARE(store.reserve_order_number(), prefix + "000001");
        // The greatest number is found ignoring ASCII case and by its bytes ("so-" after
        // "SO-"); a number that is taken already is skipped.
        // On the server book the numbers are counted as a copy or an upgrade brings them in.
        const auto store_number = [&](const QString& number) {
            t.exec("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
                   {number, "2025-01-01", 1});
            if (kel::storage::postgres::PgBook* server = t.server()) {
                kel::pg_schema::count_order_numbers(server->connection());
            }
        };
        store_number(prefix + "000041");
        store_number(prefix.toLower() + "000099");
        store_number(QStringLiteral("SO-1999-999999"));
        QCOMPARE(store.reserve_order_number(), prefix + "000100");
        store_number(prefix + "000100");
        QCOMPARE(store.reserve_order_number(), prefix + "000101");
    }

    void smart_close_and_confirmation_read_the_same_data() { add_backend_rows(); }
    void smart_close_and_confirmation_read_the_same() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook t(backend);
        add_customers(t);
        struct Row {
            int id;
            const char* status;
            double fulfillment;
            const char* last_activity;
        };
        // Candidates: fullest first, then longest idle, then by key.
        const Row rows[] = {
            {1, "OPEN", 90.0, "2025-01-05"},      {2, "DELIVERED", 100.0, "2025-01-10"},
            {3, "CLOSED", 100.0, "2025-01-01"},   {4, "OPEN", 84.99, "2025-01-01"},
            {5, "OPEN", 90.0, "2025-01-05"},      {6, "OPEN", 95.0, "2025-02-01"},
            {7, "CANCELLED", 90.0, "2025-01-01"}, {8, "OPEN", 90.0, "2025-01-02"},
        };
        for (const Row& r : rows) {
            t.exec(
                "INSERT INTO orders (order_id, order_number, created_date, customer_id, "
                "status, fulfillment_percent, last_activity) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {r.id, QStringLiteral("N-%1").arg(r.id), "2024-12-01", r.id % 6 + 1, r.status,
                 r.fulfillment, r.last_activity});
        }
        for (int i = 0; i < 600; ++i) {
            t.exec(
                "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
                "VALUES (?, ?, ?, ?, ?)",
                {i < 3 ? 1 : 2, QStringLiteral("Line %1").arg(i), 1.0, 0.1, 0.1});
        }
        const auto session = t.book().open_session(false);
        kel::storage::OrderReads& reads = session->order_reads();
        std::vector<long long> keys;
        std::vector<long long> counts;
        reads.smart_close_keys(QDate(2025, 1, 10), [&](const kel::storage::SmartCloseKey& key) {
            keys.push_back(key.order_id);
            counts.push_back(key.item_count > 0 ? 1 : 0);
        });
        QCOMPARE(keys, (std::vector<long long>{2, 8, 1, 5}));
        QCOMPARE(counts, (std::vector<long long>{1, 0, 1, 0}));
        const QList<kel::storage::SmartCloseCandidate> candidates =
            reads.smart_close_rows({5, 404, 2});
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(candidates[0].order_number, QStringLiteral("N-5"));
        QCOMPARE(candidates[1].item_count, 597LL);
        QCOMPARE(candidates[1].last_activity, QStringLiteral("2025-01-10"));
        QCOMPARE(candidates[1].company_name, QStringLiteral("O'Brien & Sons"));

        QVERIFY(!reads.order_confirmation(404));
        const std::optional<OrderConfirmationData> confirmation = reads.order_confirmation(2);
        QVERIFY(confirmation);
        QCOMPARE(confirmation->items.size(), 597);
        QCOMPARE(confirmation->items.front().item_name, QStringLiteral("Line 3"));
        QCOMPARE(confirmation->customer.company_name, QStringLiteral("O'Brien & Sons"));
        QCOMPARE(confirmation->order.last_activity, QDate(2025, 1, 10));
        CancelAfterFirstReport cancel;
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, reads.order_confirmation(2, &cancel));
        QCOMPARE(cancel.last_, 256);
    }

    // A read the window no longer wants is cancelled on the server while it waits, and the
    // session serves the next one.
    void a_stale_read_is_stopped_on_the_server() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook t(Backend::Server);
        add_list_orders(t);
        kel::pg::Connection blocker(t.server()->address());
        blocker.begin();
        blocker.exec("LOCK TABLE orders IN ACCESS EXCLUSIVE MODE");
        const auto session = t.book().open_session(false);
        std::atomic<bool> stale{false};
        session->stop_when([&] { return stale.load(); });
        const std::function<void()> reads[] = {
            [&] { session->order_list().order_ids(OrderListFilter()); },
            [&] { session->order_list().first_rows(OrderListFilter(), 10, kToday); },
            [&] { session->order_reads().smart_close_keys(kToday, [](const auto&) {}); },
        };
        for (const auto& read : reads) {
            stale = false;
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                stale = true;
            });
            const auto start = std::chrono::steady_clock::now();
            QVERIFY_THROWS_EXCEPTION(kel::pg::Stopped, read());
            stopper.join();
            QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
        }
        blocker.rollback();
        stale = false;
        QCOMPARE(session->order_list().order_ids(OrderListFilter()).size(), std::size_t(7));
    }
};

QTEST_GUILESS_MAIN(TestOrdersOnBothBooks)
#include "test_orders_on_both_books.moc"
