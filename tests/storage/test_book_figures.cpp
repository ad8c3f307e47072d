// The same orders give the same dashboard figures and the same exports on the file book and
// the server book, and the demo data sink stores an order whole or not at all on both.
#include <QTest>
#include <cmath>
#include <memory>

#include "core/demo_data_generator.h"
#include "core/health_check.h"
#include "storage/customer_list.h"
#include "storage/customer_store.h"
#include "storage/dashboard_figures.h"
#include "storage/demo_data_sink.h"
#include "storage/export_cursor.h"
#include "storage/postgres/pg_connection.h"
#include "storage/read_session.h"
#include "storage/settings_store.h"
#include "support/test_books.h"

namespace {

// A fixed "today" that is handed to the reads, so the expected figures stay the same whatever day
// the tests run.
const QDate kToday(2026, 3, 15);

// Equal as the program shows money: the file book sums doubles where the server's sums are
// exact, which may part in the last bits.
bool same_amount(double a, double b) {
    // The tolerance is absolute, 1e-9, for amounts up to 1 and grows with the first argument above
    // that: for 1,000,000 it is 0.001.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// A positive count lies in the past and a negative one in the future: 29 gives 2026-02-14 and -5
// gives 2026-03-20.
QString day(int days_before_today) {
    return kToday.addDays(-days_before_today).toString(Qt::ISODate);
}

// Orders of every status, three currencies (one in small letters), probabilities and none,
// ETAs past, future and missing, delivered orders inside and outside the chart's window (two
// on one day), lines on some, fulfilment and last activity spread over the insights' limits.
void add_figures_fixture(TempBook& book) {
    Customer c;
    c.company_name = QStringLiteral("Kupac");
    const long long first = book.book().customers().add(c);
    c.company_name = QStringLiteral("Drugi");
    const long long second = book.book().customers().add(c);
    // The days are counted back from kToday. The ETA and the probability are QVariants because
    // they may be null, which a plain number could not show.
    struct Row {
        const char* number;
        int created;  // days before today
        const char* status;
        const char* currency;
        QVariant eta;  // days before today, or null
        QVariant probability;
        double total;
        double fulfilment;
        int activity;  // days before today
        int lines;
    };
    const QVariant none;
    // The expected figures in the tests are worked out from these rows. Seven are open: O-01 to
    // O-05, O-13 and O-14. Several sit right at a limit, such as O-05 with its ETA today and O-09
    // and O-10 at 30 and 31 days, so changing a number here can change a count there.
    const Row rows[] = {
        {"O-01", 200, "NEW", "RSD", 10, none, 1000.10, 0.0, 100, 0},
        {"O-02", 120, "DRAFT", "RSD", -5, 50.0, 0.1, 0.0, 40, 1},
        {"O-03", 95, "CONFIRMED", "EUR", none, none, 0.2, 90.0, 20, 2},
        {"O-04", 40, "IN_PROGRESS", "EUR", 1, 33.3, 1234.565, 86.0, 10, 1},
        {"O-05", 20, "READY", "eur", 0, none, 99.99, 100.0, 15, 1},
        {"O-06", 3, "DELIVERED", "EUR", 10, none, 500.25, 100.0, 3, 1},
        {"O-07", 3, "DELIVERED", "EUR", none, none, 0.05, 100.0, 3, 0},
        {"O-08", 29, "DELIVERED", "RSD", none, 10.0, 77.0, 100.0, 29, 1},
        {"O-09", 30, "DELIVERED", "USD", none, none, 3.33, 100.0, 30, 1},
        {"O-10", 31, "DELIVERED", "USD", none, none, 1e6, 100.0, 31, 0},
        {"O-11", 60, "CANCELLED", "RSD", 30, none, 42.0, 0.0, 60, 0},
        {"O-12", 10, "CLOSED", "EUR", 50, 100.0, 10.0, 95.0, 20, 1},
        {"O-13", 1, "OPEN", "USD", 2, 0.0, 250.0, 0.0, 1, 1},
        {"O-14", 0, "NEW", "eur", -3, none, 12.5, 0.0, 0, 0},
    };
    int item = 0;
    for (const Row& row : rows) {
        // A null ETA has to be handled first: toInt() on a null QVariant gives 0, which would turn
        // "no ETA" into today's date.
        const QVariant eta = row.eta.isNull() ? QVariant() : QVariant(day(row.eta.toInt()));
        // The counter rises before it is tested, so O-01 goes to the second customer, O-02 to the
        // first, and so on in turn. Only O-03, with two lines, gets a null note.
        book.exec(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, total, fulfillment_percent, last_activity, notes) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {QString(row.number), day(row.created), ++item % 2 == 0 ? first : second,
             QString(row.currency), QString(row.status), eta, row.probability, row.total,
             row.fulfilment, day(row.activity),
             row.lines > 1 ? QVariant() : QVariant(QStringLiteral("Napomena ž"))});
        for (int line = 0; line < row.lines; ++line) {
            // Finds the order's key by its number within the insert, so no key has to be read
            // back. This relies on the order numbers being unique. The fixture stores ten lines in
            // all.
            book.exec(
                "INSERT INTO order_items (order_id, item_name, quantity, price, total) "
                "SELECT order_id, ?, ?, ?, ? FROM orders WHERE order_number = ?",
                {QStringLiteral("Stavka"), 2.0, 0.5, 1.0, QString(row.number)});
        }
    }
}

struct Figures {
    kel::storage::DashboardCards cards;
    kel::storage::KeyFigures key;
    QList<kel::storage::CurrencyFigures> split;
    Insights insights;
};

// Takes all four results through one session and with the same date. They are filled into a struct
// of their own, so they remain usable after the session is closed on return.
Figures read_figures(TempBook& book) {
    const std::unique_ptr<kel::storage::ReadSession> session = book.book().open_session(false);
    Figures figures;
    session->figures().read_dashboard(kToday, figures.cards);
    figures.key = session->figures().key_figures(kToday);
    figures.split = session->figures().currency_breakdown(kToday);
    session->figures().count_insights(kToday, figures.insights);
    return figures;
}

// The sizes are compared first so that the index stays within both lists. A failed QCOMPARE
// returns only from this helper: the test is marked as failed, but its caller goes on.
void compare_split(const QList<kel::storage::CurrencyFigures>& server,
                   const QList<kel::storage::CurrencyFigures>& file) {
    QCOMPARE(server.size(), file.size());
    for (qsizetype i = 0; i < file.size(); ++i) {
        QCOMPARE(server[i].currency, file[i].currency);
        QCOMPARE(server[i].open_orders, file[i].open_orders);
        QVERIFY(same_amount(server[i].open_value, file[i].open_value));
        QVERIFY(same_amount(server[i].delivered_this_month, file[i].delivered_this_month));
        QVERIFY(same_amount(server[i].forecast, file[i].forecast));
    }
}

// Every cell of one export, as "kind:value" texts.
QStringList exported(kel::storage::Book& book, kel::storage::ExportTable table,
                     long long& total_rows) {
    // total_rows is taken before the first row is read, so the caller can compare the announced
    // number with the rows that really arrive.
    const std::unique_ptr<kel::storage::ExportCursor> cursor = book.open_export(table);
    total_rows = cursor->total_rows();
    QStringList cells;
    // next() has to succeed before cell() is asked for anything, as it moves to the first row as
    // well as to the later ones.
    while (cursor->next()) {
        QString row;
        for (int column = 0; column < cursor->columns(); ++column) {
            const kel::storage::ExportCell cell = cursor->cell(column);
            switch (cell.kind) {
                case kel::storage::ExportCell::Kind::Null:
                    row += QStringLiteral("null|");
                    break;
                case kel::storage::ExportCell::Kind::Integer:
                    row += QStringLiteral("int:%1|").arg(cell.integer);
                    break;
                case kel::storage::ExportCell::Kind::Real:
                    // 17 significant digits tell any two different doubles apart, so the exports
                    // are compared exactly and not within same_amount's tolerance.
                    row += QStringLiteral("real:%1|").arg(cell.real, 0, 'g', 17);
                    break;
                case kel::storage::ExportCell::Kind::Text:
                    // A zero byte follows every text.
                    if (cell.text.data()[cell.text.size()] != '\0') {
                        // Reading the byte just past the text's length relies on the cursor
                        // keeping a zero there. If it is missing, the mark goes into the row's
                        // text, so a book that differs in this from the other one fails the
                        // comparison.
                        row += QStringLiteral("unterminated ");
                    }
                    // The size is passed along, so a zero byte inside the text would not cut it
                    // short.
                    row += QStringLiteral("text:") +
                           QString::fromUtf8(cell.text.data(),
                                             static_cast<qsizetype>(cell.text.size())) +
                           QLatin1Char('|');
                    break;
            }
        }
        cells << row;
    }
    return cells;
}

}  // namespace

// Tests that compare the two books build both in one body and are skipped without a server. The
// others run once per kind of book through their _data slots.
class TestBookFigures : public QObject {
    Q_OBJECT

  private slots:
    void both_books_give_the_same_figures() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook file_book(Backend::File);
        TempBook server_book(Backend::Server);
        add_figures_fixture(file_book);
        add_figures_fixture(server_book);
        // A new book shows EUR, as a later test checks, so USD proves that the stored setting is
        // what the cards read.
        file_book.book().settings().set(QStringLiteral("currency"), QStringLiteral("USD"));
        server_book.book().settings().set(QStringLiteral("currency"), QStringLiteral("USD"));
        const Figures file = read_figures(file_book);
        const Figures server = read_figures(server_book);

        // A few figures worked out by hand, so that the books agree on the right answers.
        QCOMPARE(file.cards.open_orders, 7LL);
        // O-05 is due today and is not overdue yet. O-06, O-11 and O-12 are past their ETA too,
        // but they are delivered, cancelled and closed.
        QCOMPARE(file.cards.overdue, 3LL);  // O-01, O-04, O-13: past ETA and not closed
        QCOMPARE(file.cards.series.size(), 30);
        // Entry i stands for the day 30 - i days before today, so three days ago is entry 27. Its
        // value adds up both orders of that day: 500.25 + 0.05.
        QVERIFY(same_amount(file.cards.series[27], 500.30));  // O-06 + O-07, three days ago
        // O-09, 30 days back, falls on entry 0. O-10 is one day older and outside the window; its
        // 1,000,000 would be plain to see if it slipped in.
        QVERIFY(same_amount(file.cards.series[0], 3.33));     // O-09, the window's first day
        // Eight steps mark a dashboard read that ran to its end. A read stopped at the start
        // leaves 0, as the next test shows.
        QCOMPARE(file.cards.steps, 8);

        const kel::storage::DashboardCards& f = file.cards;
        const kel::storage::DashboardCards& s = server.cards;
        QCOMPARE(s.steps, f.steps);
        QCOMPARE(f.display_currency, QStringLiteral("USD"));
        QCOMPARE(s.display_currency, f.display_currency);
        QCOMPARE(s.open_orders, f.open_orders);
        QVERIFY(same_amount(s.open_value, f.open_value));
        QVERIFY(same_amount(s.delivered, f.delivered));
        QCOMPARE(s.overdue, f.overdue);
        QVERIFY(same_amount(s.forecast, f.forecast));
        QCOMPARE(s.series.size(), f.series.size());
        // The message carries the index, so a failure names the day of the chart on which the
        // books differ.
        for (qsizetype i = 0; i < f.series.size(); ++i) {
            QVERIFY2(same_amount(s.series[i], f.series[i]), qPrintable(QString::number(i)));
        }
        QCOMPARE(s.empty, false);
        compare_split(s.by_currency, f.by_currency);
        // "eur" is kept apart from "EUR" and comes last, because small letters follow capitals in
        // byte order.
        QCOMPARE(f.by_currency.size(), 4);  // EUR, RSD, USD, eur in byte order
        QCOMPARE(s.by_currency.last().currency, QStringLiteral("eur"));

        const kel::storage::KeyFigures& fk = file.key;
        const kel::storage::KeyFigures& sk = server.key;
        QCOMPARE(sk.total_orders, 14LL);
        QCOMPARE(sk.total_orders, fk.total_orders);
        QCOMPARE(sk.open_orders, fk.open_orders);
        QVERIFY(same_amount(sk.open_value, fk.open_value));
        QCOMPARE(sk.delivered_month_count, fk.delivered_month_count);
        QVERIFY(same_amount(sk.delivered_month_value, fk.delivered_month_value));
        QCOMPARE(sk.overdue_count, fk.overdue_count);
        QVERIFY(same_amount(sk.overdue_value, fk.overdue_value));
        QCOMPARE(sk.cancelled_count, fk.cancelled_count);
        QVERIFY(same_amount(sk.cancelled_value, fk.cancelled_value));
        QVERIFY(same_amount(sk.forecast, fk.forecast));
        QCOMPARE(sk.total_customers, fk.total_customers);
        QCOMPARE(sk.total_items, fk.total_items);
        compare_split(sk.by_currency, fk.by_currency);
        compare_split(server.split, file.split);

        const Insights& fi = file.insights;
        const Insights& si = server.insights;
        // Three open orders were created more than 90 days ago, O-01, O-02 and O-03, yet two
        // count. Creation date alone does not decide, nor does a last activity over 90 days old,
        // which only O-01 has.
        QCOMPARE(fi.stale_orders_90d, 2LL);  // O-01 and O-02
        QCOMPARE(si.overdue_orders, fi.overdue_orders);
        QCOMPARE(si.stale_orders_90d, fi.stale_orders_90d);
        QCOMPARE(si.smart_close_suggestions, fi.smart_close_suggestions);
        QCOMPARE(si.orders_without_items, fi.orders_without_items);
        QCOMPARE(si.low_fulfillment_orders, fi.low_fulfillment_orders);
        QCOMPARE(si.total_open_orders, fi.total_open_orders);
    }

    void a_superseded_read_stops_on_the_server_and_the_session_goes_on() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook book(Backend::Server);
        add_figures_fixture(book);
        const std::unique_ptr<kel::storage::ReadSession> session = book.book().open_session(false);
        // The condition is true from the start, so each read below is stopped. They share one
        // session: if a stop left it unusable, the next read would fail with some other error than
        // Stopped.
        session->stop_when([] { return true; });
        kel::storage::DashboardCards cards;
        QVERIFY_THROWS_EXCEPTION(kel::pg::Stopped,
                                 session->figures().read_dashboard(kToday, cards));
        // The read was stopped before its first step was done, so no part of the cards counts as
        // filled.
        QCOMPARE(cards.steps, 0);
        kel::storage::CustomerListRows rows;
        QVERIFY_THROWS_EXCEPTION(kel::pg::Stopped, session->customer_list().read(
                                                       {QString(), -1, Qt::AscendingOrder}, rows));
        Insights insights;
        QVERIFY_THROWS_EXCEPTION(kel::pg::Stopped,
                                 session->figures().count_insights(kToday, insights));

        // An empty function takes the condition away, and the same session must then read normally
        // without being opened again.
        session->stop_when({});
        kel::storage::DashboardCards again;
        session->figures().read_dashboard(kToday, again);
        QCOMPARE(again.steps, 8);
        QCOMPARE(again.display_currency, QStringLiteral("EUR"));
        session->customer_list().read({QString(), -1, Qt::AscendingOrder}, rows);
        // The rows object is the one given to the stopped read. Exactly the fixture's two
        // customers are in it, so nothing was left over from that attempt.
        QCOMPARE(rows.rows.size(), std::size_t{2});
    }

    void an_empty_book_has_empty_figures_data() { add_backend_rows(); }
    void an_empty_book_has_empty_figures() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        // A null stored currency falls back like a missing one.
        QCOMPARE(book.exec("UPDATE settings SET setting_value = NULL WHERE setting_key = ?",
                           {QStringLiteral("currency")}),
                 1LL);
        // The update above had to change exactly one row, which proves that a new book stores a
        // currency and that the value is now null.
        const Figures figures = read_figures(book);
        // The fallback is RSD, while a new book's own default is EUR, so the two cannot be
        // mistaken for each other here.
        QCOMPARE(figures.cards.display_currency, QStringLiteral("RSD"));
        QVERIFY(figures.cards.empty);
        // The chart has its 30 days even without orders, each at zero, and is not an empty list.
        QCOMPARE(figures.cards.series, QList<double>(30, 0.0));
        QCOMPARE(figures.cards.open_value, 0.0);
        QVERIFY(figures.cards.by_currency.isEmpty());
        // An SQL SUM over no rows gives NULL, not 0, so these checks make sure that an empty book
        // still reads as zero.
        QCOMPARE(figures.key.forecast, 0.0);
        QCOMPARE(figures.key.overdue_value, 0.0);
        QCOMPARE(figures.insights.total_open_orders, 0LL);
    }

    void both_books_export_the_same_cells() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook file(Backend::File);
        TempBook server(Backend::Server);
        // More rows than the server hands out in one batch, many on the same day.
        for (TempBook* book : {&file, &server}) {
            add_figures_fixture(*book);
            // Puts the 2,105 inserts of each book into one transaction, which is much quicker than
            // committing them one by one.
            book->exec("BEGIN");
            for (int i = 0; i < 2100; ++i) {
                // i % 7 puts 300 orders on each of seven days, so the export needs a fixed order
                // within a day for the books to agree. Many of the totals, such as 0.01, have no
                // exact double, which tests that they come through unchanged. The customer key 1
                // is taken to be the fixture's first customer.
                book->exec(
                    "INSERT INTO orders (order_number, created_date, customer_id, total, "
                    "probability) VALUES (?, ?, ?, ?, ?)",
                    {QStringLiteral("B-%1").arg(i), day(i % 7), 1LL, i * 0.01, QVariant()});
            }
            // The names differ in case, start with a digit or begin with a non-ASCII letter, and
            // "Kupac" repeats a fixture name, so both sorting and ties are tested.
            for (const char* name : {"zeta", "Zeta", "Ärger", "Kupac", "100%"}) {
                Customer c;
                c.company_name = QString::fromUtf8(name);
                c.tags = QStringLiteral("t");
                book->exec(
                    "INSERT INTO customers (company_name, contact_person, tags) VALUES (?, ?, ?)",
                    {c.company_name, QVariant(), c.tags});
            }
            book->exec("COMMIT");
        }
        for (const auto table :
             {kel::storage::ExportTable::Orders, kel::storage::ExportTable::Customers}) {
            long long file_total = 0;
            long long server_total = 0;
            const QStringList file_cells = exported(file.book(), table, file_total);
            const QStringList server_cells = exported(server.book(), table, server_total);
            QCOMPARE(server_total, file_total);
            // The total announced by the cursor must equal the rows it delivered; the server's
            // rows are held to the same number below.
            QCOMPARE(file_cells.size(), static_cast<qsizetype>(file_total));
            for (qsizetype row = 0; row < file_cells.size(); ++row) {
                // value() gives an empty string past the end, so a shorter server list fails at
                // its first missing row instead of reading out of range. Extra server rows are
                // caught by the size check after the loop.
                QCOMPARE(server_cells.value(row), file_cells[row]);
            }
            QCOMPARE(server_cells.size(), file_cells.size());
        }
        long long total = 0;
        const QStringList customers =
            exported(server.book(), kel::storage::ExportTable::Customers, total);
        // Two customers come from the fixture and five from the loop above.
        QCOMPARE(total, 7LL);
        QVERIFY(customers.first().startsWith(QStringLiteral("int:")));
        // In byte order the digit in "100%" comes before the letters, and "Ärger" comes last
        // because its first UTF-8 byte is above the ASCII range.
        QVERIFY(customers.first().contains(QStringLiteral("text:100%|")));
        QVERIFY(customers.last().contains(QStringLiteral("text:Ärger|")));
    }

    void the_demo_sink_stores_an_order_whole_or_not_at_all_data() { add_backend_rows(); }
    void the_demo_sink_stores_an_order_whole_or_not_at_all() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        kel::storage::DemoDataSink& sink = book.book().demo_data();
        Customer c;
        c.company_name = QStringLiteral("Demo d.o.o.");
        const long long customer_id = sink.add_customer(c);

        // This object is reused for the later orders. Only the fields set again change; the rest,
        // such as the customer, the creation date and the status, carry over.
        Order order;
        order.order_number = QStringLiteral("SO-2026-000001");
        order.created_date = QDate(2026, 2, 1);
        order.customer_id = customer_id;
        order.currency = QStringLiteral("EUR");
        order.status = QStringLiteral("IN_PROGRESS");
        order.probability = 60.0;
        // The price is set to the line's total whatever the quantity is, so the expected sums
        // below follow from the totals alone.
        const auto line = [](long long order_id, double quantity, double delivered, double total) {
            OrderItem item;
            item.order_id = order_id;
            item.item_name = QStringLiteral("Vijak");
            item.quantity = quantity;
            item.delivered_qty = delivered;
            item.price = total;
            item.total = total;
            return item;
        };
        // begin_order comes first because the lines need the key it returns. The order is then
        // closed by either finish_order or abandon_order.
        const long long order_id = sink.begin_order(order);
        sink.add_line(line(order_id, 3.0, 1.0, 0.1));
        sink.add_line(line(order_id, 1.0, 0.0, 0.2));
        // The result is the sum of the line totals, 0.1 + 0.2. QCOMPARE compares doubles loosely,
        // so the last-bit difference from 0.3 does not matter.
        QCOMPARE(sink.finish_order(order_id, true, true), 0.3);
        QCOMPARE(book.text("SELECT last_activity FROM orders WHERE order_id = ?", {order_id}),
                 QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
        // One piece delivered out of 3 + 1 ordered gives 25 percent. The share is taken over all
        // quantities; the average of the two lines' shares would be about 16.7.
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM orders WHERE fulfillment_percent = 25"), 1LL);
        QVERIFY(book.text("SELECT eta_date FROM orders").isEmpty());

        // An order without lines keeps its creation date as its last activity.
        order.order_number = QStringLiteral("SO-2026-000002");
        // The first order was stored without an ETA and read back as empty. From here on the
        // reused object carries one.
        order.eta_date = QDate(2026, 3, 1);
        const long long bare = sink.begin_order(order);
        QCOMPARE(sink.finish_order(bare, false, false), 0.0);
        // Joining with || gives NULL if either part is NULL, so this one comparison also proves
        // that both dates are stored.
        QCOMPARE(book.text("SELECT last_activity || '/' || eta_date FROM orders "
                           "WHERE order_id = ?",
                           {bare}),
                 QStringLiteral("2026-02-01/2026-03-01"));

        // An abandoned order leaves nothing behind.
        order.order_number = QStringLiteral("SO-2026-000003");
        const long long dropped = sink.begin_order(order);
        sink.add_line(line(dropped, 1.0, 1.0, 5.0));
        sink.abandon_order();
        // The two orders and two lines are those of the finished orders: the first has both lines,
        // the second none. The dropped order and its line are not counted.
        const kel::storage::BookCounts counts = sink.counts();
        QCOMPARE(counts.customers, 1LL);
        QCOMPARE(counts.orders, 2LL);
        QCOMPARE(counts.items, 2LL);
        // Nothing is left open: a later change stands on its own.
        sink.add_customer(c);
        // The customer added after the abandoned order is counted, so dropping that order did not
        // take later work with it.
        QCOMPARE(sink.counts().customers, 2LL);
    }

    void the_demo_generator_fills_either_book_data() { add_backend_rows(); }
    void the_demo_generator_fills_either_book() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook book(backend);
        const GenerateResult result = DemoDataGenerator(book.book()).generate_all(6, 40);
        // Passes the generator's own error text to the report, since a bare false would not say
        // what went wrong.
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.failed_orders, 0LL);
        QCOMPARE(result.customers, 6LL);
        QCOMPARE(result.orders, 40LL);
        // The number of lines is not set by the arguments, so the reported figure is checked
        // against the table instead of a fixed number.
        QCOMPARE(result.items, book.scalar("SELECT COUNT(*) FROM order_items"));
        // Every order has a number of its own from the book's running sequence.
        const QString prefix = QStringLiteral("SO-%1-%").arg(QDate::currentDate().year());
        // Counting distinct numbers gives 40 only if none of the 40 orders shares a number and all
        // of them carry the current year.
        QCOMPARE(book.scalar("SELECT COUNT(DISTINCT order_number) FROM orders "
                             "WHERE order_number LIKE ?",
                             {prefix}),
                 40LL);
    }
};

QTEST_GUILESS_MAIN(TestBookFigures)
#include "test_book_figures.moc"
