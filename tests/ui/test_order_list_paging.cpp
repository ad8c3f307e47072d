// The orders list read off the window's thread: pages of rows filled as the view needs them,
// the count once known, sorting by the database, and a newer read overtaking an older one.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <atomic>

#include "storage/book_reader.h"
#include "storage/sqlite/order_list_query.h"
#include "storage/sqlite/order_search.h"
#include "storage/sqlite/sqlite_session.h"
#include "test_orders_fixture.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_items_table_model.h"

using namespace orders_test;

namespace {

// 250 orders of two customers, created on 125 days (two per day), with totals that do not
// follow the creation order.
template <typename Db>
void fill_book(Db& db) {
    const long long acme = insert_customer(db, "Acme");
    const long long delta = insert_customer(db, "Delta");
    for (int i = 1; i <= 250; ++i) {
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status, total) "
            "VALUES (?, ?, ?, 'OPEN', ?)",
            QStringLiteral("SO-2025-%1").arg(i, 6, 10, QLatin1Char('0')),
            QDate(2025, 1, 1).addDays(i / 2).toString(Qt::ISODate), i % 5 == 0 ? acme : delta,
            (i * 37) % 101);
    }
    db.commit();
}

QStringList sql_column(TempBook& db, const std::string& sql) {
    QStringList texts;
    for (const QStringList& row : db.table(sql)) {
        texts << row.first();
    }
    return texts;
}

// Every row of the list, waiting for each page to arrive from the reader.
QStringList all_numbers(OrdersWidget& widget) {
    QStringList texts;
    for (int row = 0; row < orders_model_of(widget)->rowCount(); ++row) {
        const QModelIndex cell = orders_model_of(widget)->index(row, OrdersTableModel::NUMBER);
        if (cell.data().toString().isEmpty()) {
            [&] { QTRY_VERIFY(!cell.data().toString().isEmpty()); }();
        }
        texts << cell.data().toString();
    }
    return texts;
}

}  // namespace

class TestOrderListPaging : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { BookReader::set_run_inline(false); }
    void init() { reset_texts_and_boxes(); }

    void pages_arrive_in_list_order_with_the_count() {
        TempDb tmp;
        TempBook& db = tmp;
        fill_book(db);
        OrdersWidget widget(db);
        widget.refresh_data();
        // Nothing is read on the window's thread: the list fills when the reader answers.
        QCOMPARE(orders_model_of(widget)->rowCount(), 0);
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 250);
        QCOMPARE(widget.findChild<QLabel*>("count_label")->text(), QStringLiteral("Orders: 250"));
        // A row past the first page is blank until its page arrives.
        QVERIFY(orders_model_of(widget)
                    ->index(240, OrdersTableModel::NUMBER)
                    .data()
                    .toString()
                    .isEmpty());
        QCOMPARE(all_numbers(widget), sql_column(db,
                                                 "SELECT order_number FROM orders "
                                                 "ORDER BY created_date DESC, order_id DESC"));

        search_edit_of(widget)->setText(QStringLiteral("acm"));
        QTRY_COMPARE(widget.findChild<QLabel*>("count_label")->text(),
                     QStringLiteral("Orders: 50"));
        QCOMPARE(all_numbers(widget),
                 sql_column(db,
                            "SELECT order_number FROM orders WHERE order_id % 5 = 0 "
                            "ORDER BY created_date DESC, order_id DESC"));
    }

    // While a list is read the count label says so, and neither it nor the row numbers change
    // the list's width: once a list of two million orders has been shown, reading it again
    // (a first screenful, then the count) keeps every column where it was.
    void the_list_stands_still_while_its_count_arrives() {
        TempDb tmp;
        TempBook& db = tmp;
        fill_book(db);
        OrdersWidget widget(db);
        widget.resize(1200, 600);
        widget.show();
        widget.refresh_data();
        auto* count = widget.findChild<QLabel*>("count_label");
        QCOMPARE(count->text(), QStringLiteral("Reading…"));
        QTRY_COMPARE(count->text(), QStringLiteral("Orders: 250"));
        QTableView* table = orders_table_of(widget);
        QHeaderView* header = table->horizontalHeader();
        const auto grow = [&] {
            std::vector<long long> ids;
            for (int row = 0; row < orders_model_of(widget)->rowCount(); ++row) {
                ids.push_back(orders_model_of(widget)->order_id_at(row));
            }
            for (long long id = 1000000; ids.size() < 2000000; ++id) {
                ids.push_back(id);
            }
            orders_model_of(widget)->set_order_ids(std::move(ids));
            QCoreApplication::processEvents();
            QCOMPARE(orders_model_of(widget)->rowCount(), 2000000);
        };
        grow();
        const int numbers_width = table->verticalHeader()->width();
        const int column_at = header->sectionViewportPosition(OrdersTableModel::NUMBER);
        // The buttons right of the count stay where they are whichever text it shows.
        auto* new_button = widget.findChild<QPushButton*>("new_btn");
        const int button_at = new_button->x();

        search_edit_of(widget)->setText(QStringLiteral("SO-2025"));
        QCOMPARE(count->text(), QStringLiteral("Reading…"));
        QCoreApplication::processEvents();
        QCOMPARE(new_button->x(), button_at);
        QTRY_COMPARE(count->text(), QStringLiteral("Orders: 250"));
        QCOMPARE(table->verticalHeader()->width(), numbers_width);
        QCOMPARE(header->sectionViewportPosition(OrdersTableModel::NUMBER), column_at);
        QCOMPARE(new_button->x(), button_at);
        grow();
        QCOMPARE(table->verticalHeader()->width(), numbers_width);
        QCOMPARE(header->sectionViewportPosition(OrdersTableModel::NUMBER), column_at);
    }

    void the_chosen_order_survives_reloads_read_off_the_window() {
        TempDb tmp;
        TempBook& db = tmp;
        fill_book(db);
        const long long far_down = 3;  // listed near the end
        insert_item(db, far_down, 2, 1, 5);
        OrdersWidget widget(db);
        widget.show();
        widget.refresh_data();
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 250);
        orders_table_of(widget)->selectRow(orders_model_of(widget)->row_of(far_down));
        QCOMPARE(widget.shown_order(), std::optional<long long>(far_down));
        QCOMPARE(items_model_of(widget)->rowCount(), 1);
        // Twice in a row, as after a save: the first reload is overtaken by the second.
        widget.refresh_data();
        widget.refresh_data();
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 250);
        QTest::qWait(100);
        QCOMPARE(widget.shown_order(), std::optional<long long>(far_down));
        QCOMPARE(items_model_of(widget)->rowCount(), 1);
        const QModelIndexList shown = orders_table_of(widget)->selectionModel()->selectedRows();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(orders_model_of(widget)->order_id_at(shown.first().row()), far_down);
    }

    // Read off the window: a new order listed past the first rows is chosen once the keys of
    // the whole list arrive, and scrolled into view; one hidden by the filter reveals itself.
    void a_new_order_far_down_the_list_is_chosen_when_its_row_arrives() {
        TempDb tmp;
        TempBook& db = tmp;
        fill_book(db);
        OrdersWidget widget(db);
        widget.resize(900, 500);
        widget.show();
        // Largest total first: the new order (total 0.00) comes near the end.
        orders_table_of(widget)->horizontalHeader()->setSortIndicator(OrdersTableModel::TOTAL,
                                                                      Qt::DescendingOrder);
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 250);
        orders_table_of(widget)->selectRow(0);

        when_dialog_opens<OrderDialog>([](OrderDialog&) {});
        widget.add_order();
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 251);
        const long long created = scalar(db, "SELECT MAX(order_id) FROM orders");
        QTRY_COMPARE(widget.get_selected_order_id(), created);
        const int row = orders_model_of(widget)->row_of(created);
        QVERIFY2(row >= OrdersTableModel::kPageRows, qPrintable(QString::number(row)));
        const QRect shown = orders_table_of(widget)->visualRect(
            orders_model_of(widget)->index(row, OrdersTableModel::NUMBER));
        QVERIFY(orders_table_of(widget)->viewport()->rect().intersects(shown));

        // A filter that lists many orders but not the new one (NEW) gives way to it.
        status_filter_of(widget)->setCurrentIndex(status_filter_of(widget)->findData("OPEN"));
        QTRY_COMPARE(widget.findChild<QLabel*>("count_label")->text(),
                     QStringLiteral("Orders: 250"));
        QCOMPARE(widget.get_selected_order_id(), 0);
        when_dialog_opens<OrderDialog>([](OrderDialog&) {});
        widget.add_order();
        const long long second = scalar(db, "SELECT MAX(order_id) FROM orders");
        QTRY_COMPARE(widget.get_selected_order_id(), second);
        QCOMPARE(status_filter_of(widget)->currentIndex(), 0);
        QTRY_COMPARE(widget.findChild<QLabel*>("count_label")->text(),
                     QStringLiteral("Orders: 252"));
        QCOMPARE(widget.get_selected_order_id(), second);
    }

    void a_header_click_sorts_by_the_column() {
        TempDb tmp;
        TempBook& db = tmp;
        fill_book(db);
        OrdersWidget widget(db);
        widget.show();
        widget.refresh_data();
        QTRY_VERIFY(orders_model_of(widget)->complete() &&
                    orders_model_of(widget)->rowCount() == 250);
        QHeaderView* header = orders_table_of(widget)->horizontalHeader();
        const auto click = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, 5));
        };
        click(OrdersTableModel::TOTAL);
        const QStringList ascending = sql_column(
            db, "SELECT order_number FROM orders ORDER BY total, created_date DESC, order_id DESC");
        QTRY_COMPARE(orders_model_of(widget)->index(0, OrdersTableModel::NUMBER).data().toString(),
                     ascending.first());
        QTRY_VERIFY(orders_model_of(widget)->complete());
        QCOMPARE(all_numbers(widget), ascending);
        click(OrdersTableModel::TOTAL);
        QTRY_COMPARE(
            orders_model_of(widget)->index(0, OrdersTableModel::NUMBER).data().toString(),
            sql_column(db,
                       "SELECT order_number FROM orders ORDER BY total DESC, created_date DESC, "
                       "order_id DESC LIMIT 1")
                .first());
    }

    // Every header sort, both ways, lists what the plain query lists, in its order: whichever
    // index or join order the book uses for it. The book has customers whose names repeat and
    // do not follow their keys, orders without an expected delivery date, several currencies
    // (one blank), repeated totals and fulfilments, and an order whose customer is missing.
    void every_sort_lists_what_the_plain_query_lists() {
        // The file book's own query builder and another connection to its file.
        FILE_BOOK_ONLY();
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        fill_book(db);
        insert_customer(db, "Beta");
        insert_customer(db, "Acme");
        db.connect().exec(
            "UPDATE orders SET eta_date = CASE WHEN order_id % 3 = 0 THEN NULL "
            "ELSE DATE(created_date, '+' || (order_id % 7) || ' days') END, "
            "currency = CASE order_id % 4 WHEN 0 THEN 'EUR' WHEN 1 THEN 'USD' WHEN 2 THEN '' "
            "ELSE 'RSD' END, fulfillment_percent = (order_id % 3) * 50, "
            "status = CASE order_id % 3 WHEN 0 THEN 'NEW' WHEN 1 THEN 'OPEN' ELSE 'READY' END, "
            "customer_id = CASE WHEN order_id % 7 = 0 THEN 3 WHEN order_id % 11 = 0 THEN 4 "
            "ELSE customer_id END");
        {
            // What the book's foreign key refuses, an older or mended book may hold.
            SQLite::Database other(db.book_key(), SQLite::OPEN_READWRITE);
            other.exec("PRAGMA foreign_keys = OFF");
            other.exec(
                "INSERT INTO orders (order_number, created_date, customer_id, status, total) "
                "VALUES ('SO-LOST', '2025-03-01', 999, 'OPEN', 5)");
        }
        const char* const keys[] = {"o.order_id",
                                    "o.order_number",
                                    "o.created_date",
                                    "c.company_name",
                                    "o.status",
                                    "o.eta_date",
                                    "CASE WHEN o.currency = '' THEN 'RSD' ELSE o.currency END",
                                    "o.fulfillment_percent",
                                    "o.total"};
        SQLite::Database& connection = db.connect();
        for (int column = 0; column < static_cast<int>(std::size(keys)); ++column) {
            for (const bool descending : {false, true}) {
                const std::string direction = descending ? " DESC" : " ASC";
                std::vector<long long> expected;
                SQLite::Statement query(
                    connection, std::string("SELECT o.order_id FROM orders o LEFT JOIN customers "
                                            "c ON o.customer_id = c.customer_id ORDER BY ") +
                                    keys[column] + direction +
                                    ", o.created_date DESC, o.order_id DESC");
                while (query.executeStep()) {
                    expected.push_back(query.getColumn(0).getInt64());
                }
                kel::storage::OrderListFilter filter;
                filter.sort_column = column;
                filter.sort_order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
                const QString which =
                    QStringLiteral("%1%2").arg(keys[column]).arg(QString::fromStdString(direction));
                QCOMPARE(expected.size(), std::size_t{251});
                QVERIFY2(read_order_ids(connection, filter) == expected, qPrintable(which));
                // The first rows agree wherever the list's keys would not correct them: only
                // the order without a customer, first when ascending by customer, waits for the
                // keys.
                const OrderListRows first =
                    read_first_order_rows(connection, filter, 20, QDate(2025, 6, 1));
                std::vector<long long> first_ids;
                for (const OrderListRow& row : first.rows) {
                    first_ids.push_back(row.order_id);
                }
                const auto from = expected.begin() +
                                  (column == OrdersTableModel::CUSTOMER && !descending ? 1 : 0);
                QVERIFY2(first_ids == std::vector<long long>(from, from + 20), qPrintable(which));
            }
        }
    }

    // A book made before the search index: the index is added, filled in steps while orders
    // change, and from then on answers exactly what a scan answers.
    void search_index_finds_what_a_scan_finds() {
        FILE_BOOK_ONLY();  // the file book's own search index
        TempDb tmp;
        DatabaseManager& db = *tmp.db;
        SQLite::Database& handle = db.connect();
        for (const char* drop :
             {"DROP TRIGGER order_search_insert", "DROP TRIGGER order_search_delete",
              "DROP TRIGGER order_search_update", "DROP TABLE order_search"}) {
            handle.exec(drop);
        }
        fill_book(db);
        const long long cevap = insert_customer(db, QStringLiteral("Ćevap d.o.o."));
        insert_order(db, OrderRow(QStringLiteral("so-č-1"), cevap));
        insert_order(db, OrderRow(QStringLiteral("SO-50%-2"), cevap));
        // Characters of several bytes: two emoji are four UTF-16 units, but two characters.
        insert_order(db, OrderRow(QStringLiteral("SO-😀😀-3"), cevap));
        insert_order(db, OrderRow(QStringLiteral("Müller-4"), cevap));

        kel::order_search::ensure(handle);
        QVERIFY(!kel::order_search::ready(handle));
        // Changes while the older orders wait for the index.
        insert_order(db, OrderRow(QStringLiteral("SO-2026-000001"), cevap).made("2026-01-01"));
        db.execute("UPDATE orders SET order_number = 'SO-RENAMED-7' WHERE order_id = 7");
        db.execute("DELETE FROM orders WHERE order_id = 9");
        db.commit();

        const QStringList searches{"so-2025", "000123", "ACME",  "ćev", "Ćev",     "č-1",
                                   "5_0",     "50%",    "%",     "x%y", "renamed", "SO-2026",
                                   "0001",    "😀😀",     "😀",     "😀😀-", "😀😀%3",    "Mü",
                                   "ü_l",     "ller-",  "😀_😀-3", "-😀😀", "SO-😀😀-3"};
        const auto check_all = [&] {
            for (const QString& search : searches) {
                OrderListFilter filter;
                filter.search = search;
                std::vector<long long> scanned;
                SQLite::Statement scan(handle,
                                       "SELECT o.order_id FROM orders o LEFT JOIN customers c ON "
                                       "o.customer_id = c.customer_id WHERE o.order_number LIKE ?1 "
                                       "OR c.company_name LIKE ?1 "
                                       "ORDER BY o.created_date DESC, o.order_id DESC");
                kel::sql::bind_all(scan, QStringLiteral("%") + search + QStringLiteral("%"));
                while (scan.executeStep()) {
                    scanned.push_back(scan.getColumn(0).getInt64());
                }
                QVERIFY2(read_order_ids(handle, filter) == scanned, qPrintable(search));
                const OrderListRows first =
                    read_first_order_rows(handle, filter, 100, QDate::currentDate());
                QVERIFY2(first.rows.size() == std::min<std::size_t>(100, scanned.size()),
                         qPrintable(search));
                for (std::size_t i = 0; i < first.rows.size(); ++i) {
                    QCOMPARE(first.rows[i].order_id, scanned[i]);
                }
            }
        };
        check_all();
        int steps = 1;
        while (!kel::order_search::fill_step(handle, 100)) {
            ++steps;
        }
        QCOMPARE(steps, 3);
        QVERIFY(kel::order_search::ready(handle));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_search"),
                 scalar(db, "SELECT COUNT(*) FROM orders"));
        check_all();
    }

    // The reader keeps its connection between jobs, and opens the new file when a restore has
    // put another book under the same name.
    void a_replaced_book_is_read_afresh() {
        FILE_BOOK_ONLY();  // another file put in the book's place
        TempDb tmp;
        insert_customer(*tmp.db, QStringLiteral("Before"));
        BookReader reader(*tmp.db);
        QStringList names;
        const auto read_names = [&] {
            reader.post([&names](kel::storage::ReadSession& session,
                                 const BookReader::Ticket& ticket) {
                SQLite::Database& db = kel::storage::sqlite::sqlite_session(session).db();
                const QString name = QString::fromStdString(
                    db.execAndGet("SELECT group_concat(company_name) FROM customers").getString());
                ticket.deliver([&names, name] { names << name; });
            });
        };
        read_names();
        QTRY_COMPARE(names.size(), 1);

        TempDb other;
        insert_customer(*other.db, QStringLiteral("Restored"));
        other.db->close();
        tmp.db->close();
        QVERIFY(QFile::remove(tmp.path()));
        QFile::remove(tmp.path() + QStringLiteral("-wal"));
        QFile::remove(tmp.path() + QStringLiteral("-shm"));
        QVERIFY(QFile::rename(other.path(), tmp.path()));
        read_names();
        QTRY_COMPARE(names.size(), 2);
        QCOMPARE(names, (QStringList{"Before", "Restored"}));
    }

    void a_newer_read_overtakes_a_slow_one() {
        FILE_BOOK_ONLY();  // statements on the file book's own reader connection
        TempDb tmp;
        BookReader reader(*tmp.db);
        std::atomic<bool> slow_interrupted{false};
        QStringList shown;
        // A statement that would run for minutes, then a quick one posted after it.
        reader.post([&](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            SQLite::Database& db = kel::storage::sqlite::sqlite_session(session).db();
            try {
                SQLite::Statement slow(db,
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < 10000000000) SELECT COUNT(*) FROM n");
                slow.executeStep();
                ticket.deliver([&] { shown << QStringLiteral("slow"); });
            } catch (const SQLite::Exception&) {
                slow_interrupted = ticket.stale();
                throw;
            }
        });
        QTest::qWait(50);
        reader.post([&](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            SQLite::Database& db = kel::storage::sqlite::sqlite_session(session).db();
            const int tables =
                db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
            ticket.deliver([&shown, tables] { shown << QString::number(tables); });
        });
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(shown.first() != QStringLiteral("slow"));
        QVERIFY(slow_interrupted);
        QTest::qWait(50);
        QCOMPARE(shown.size(), 1);
    }
};

QTEST_MAIN(TestOrderListPaging)
#include "test_order_list_paging.moc"
