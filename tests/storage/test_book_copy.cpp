// Moving a book between a file and a server: a file book goes to the server and back equal row
// for row, a target that holds anything is refused and left as it was, and values the server's
// typed columns cannot hold are listed instead of being changed.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <charconv>
#include <filesystem>

#include "storage/book_copy.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "support/test_books.h"

namespace copy = kel::storage::book_copy;

namespace {

// Records what copy_book reports, so that a test can check it afterwards. An empty copied list
// after a refusal shows that no table was reported as finished.
class Quiet : public copy::Listener {
  public:
    void progress(const std::string& table, long long rows, bool done) override {
        // Reports in the middle of a table are dropped; a finished one leaves a line such as
        // "customers 2".
        if (done) {
            copied.push_back(table + " " + std::to_string(rows));
        }
    }
    void step(Step) override {}
    void compared(const std::string& what, const std::string& source, const std::string& target,
                  bool same) override {
        // A mismatch is written with " != ", which does not contain " = ", so a search for " = "
        // finds matching lines only.
        compared_lines.push_back(what + " " + source + (same ? " = " : " != ") + target);
    }
    std::vector<std::string> copied;
    std::vector<std::string> compared_lines;
};

// Every row of every copied table of a book file, each value with its storage type, a real
// number in its shortest exact form.
QStringList dump(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    QStringList out;
    for (const copy::Table& table : copy::tables()) {
        // SELECT * also takes in columns that the copy's own table list might lack. The row keyed
        // 'order_search_pending' is left out of the comparison, and sorting by the first column
        // lets two dumps be compared index by index.
        SQLite::Statement rows(db, std::string("SELECT * FROM ") + table.name + " WHERE " +
                                       table.columns[0].name +
                                       " <> 'order_search_pending' ORDER BY 1");
        while (rows.executeStep()) {
            QString line = QString::fromLatin1(table.name);
            for (int i = 0; i < rows.getColumnCount(); ++i) {
                const SQLite::Column value = rows.getColumn(i);
                line += QLatin1Char('|');
                // The prefix keeps types apart: integer 1 reads i:1, real 1.0 reads r:1 and text
                // "1" reads t:1, so a copy that changes only the storage type still shows up. NULL
                // and an empty text differ too, as null and t: with nothing after it.
                switch (value.getType()) {
                    case SQLITE_NULL:
                        line += QStringLiteral("null");
                        break;
                    case SQLITE_INTEGER:
                        line += QStringLiteral("i:") + QString::number(value.getInt64());
                        break;
                    case SQLITE_FLOAT: {
                        char buffer[64];
                        // Without a precision, to_chars writes the fewest digits that read back as
                        // the same double, at most 24 characters, so 64 are enough and the error
                        // code needs no check.
                        const auto end = std::to_chars(buffer, buffer + 64, value.getDouble()).ptr;
                        line += QStringLiteral("r:") + QString::fromLatin1(buffer, end - buffer);
                        break;
                    }
                    default:
                        line += QStringLiteral("t:") + QString::fromStdString(value.getString());
                }
            }
            out << line;
        }
    }
    return out;
}

// Opens its own read-only connection for one query, so it sees what is committed in the file and
// cannot change it.
long long file_scalar(const std::string& path, const std::string& sql) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
}

QByteArray file_hash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives an empty array, which cannot equal a real 32-byte hash.
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A file book with odd but valid values: keys with gaps, Unicode and quotes, tabs, newlines and
// backslashes, a 1 MB note, NULLs where NULLs are allowed, money with many decimals.
void fill_odd_book(TempBook& book) {
    // The note is 1,048,576 letters followed by \end, so a note cut short would lose its
    // recognisable tail, and the backslash there has to survive as well.
    const QString big = QString(1 << 20, QLatin1Char('n')) + QStringLiteral("\\end");
    // The contact person is NULL and the email an empty text; the two must stay different on the
    // way there and back. The phone holds a tab, and the address both kinds of line break.
    book.execute(
        "INSERT INTO customers (customer_id, company_name, contact_person, phone, email, "
        "address, tags, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        7, "Žućko d.o.o. 中文 😀 O'Brien \"x\"", std::nullopt, "+381\t11", "", "Line 1\nLine 2\r\n",
        "a\\b", big, "2020-02-29 23:59:59", "2021-01-01 00:00:00");
    book.execute("INSERT INTO customers (customer_id, company_name) VALUES (?, ?)", 1000, "Second");
    // The note contains a tab and a backslash followed by N. In PostgreSQL's COPY text format
    // these mean the end of a field and NULL, but here they are plain data. The real numbers need
    // 16 or 17 digits, so any shortening on the way changes them.
    book.execute(
        "INSERT INTO orders (order_id, order_number, created_date, customer_id, currency, "
        "status, eta_date, probability, notes, total, fulfillment_percent, last_activity, "
        "closed_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        3, "SO-2024-0000003", "2024-02-29", 7, "EUR", "CLOSED", "2024-03-31", 33.333333333333336,
        "Napomena: ćevapi\tand\\N", 0.30000000000000004, 66.66666666666667, "2024-04-01",
        "2024-04-01 12:00:00", "2024-02-29 08:00:00", "2024-04-01 12:00:00");
    // The counterpart with almost nothing filled in: an empty currency, a Cyrillic order number
    // and NULL in each optional column named here.
    book.execute(
        "INSERT INTO orders (order_id, order_number, created_date, customer_id, currency, "
        "status, eta_date, probability, notes, total, fulfillment_percent, last_activity, "
        "closed_at) VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        90, "ПО-1", "1999-12-31", 1000, "", "DRAFT");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal already becomes
    // 9007199254740992 here. The copy has to keep that stored value, not the digits in the source
    // text.
    const double prices[] = {1234567.891234567, 1e-7, 0.1, 9007199254740993.0, -0.0};
    // Each insert adds 3 first, so the keys are 13, 16, 19, 22 and 25. Other code relies on both
    // ends: 13 is linked to a product below, and 25 is the sequence value expected in the returned
    // file.
    long long item = 10;
    for (const double price : prices) {
        book.execute(
            "INSERT INTO order_items (item_id, order_id, item_name, unit, quantity, "
            "delivered_qty, price, discount_percent, tax_percent, total, created_at) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            item += 3, 3, "Stavka ž", "kg", 2.5, std::nullopt, price, 12.345678901234567, 20.0,
            price * 2.5, "2024-03-01 10:00:00");
    }
    // Two rows in one statement: history 5 has no old status and no notes, history 6 has both. As
    // 6 is the greatest key, the next one handed out on the server must be 7.
    book.execute(
        "INSERT INTO order_status_history (history_id, order_id, old_status, new_status, "
        "changed_at, notes) VALUES (?, ?, NULL, ?, ?, NULL), (?, ?, ?, ?, ?, ?)",
        5, 3, "DRAFT", "2024-02-29 08:00:00", 6, 3, "DRAFT", "CLOSED", "2024-04-01 12:00:00",
        "Ödeme 完成");
    // The catalogue, the customers' and orders' terms, and a line that came from a product.
    book.execute(
        "INSERT INTO products (product_id, code, name, unit, price, currency, tax_percent, "
        "archived, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?), (?, NULL, ?, ?, ?, ?, ?, ?, NULL)",
        4, "A-01 ž", "Vijak 中文 \\ 'x'", "kg", 0.30000000000000004, "RSD", 20.0, 0, "napomena", 9,
        "Archived", "kom", 0.0, "EUR", 0.0, 1);
    book.execute(
        "UPDATE customers SET tax_number = ?, payment_terms_days = ? WHERE customer_id = ?",
        "RS 123456789", 30, 7);
    book.execute(
        "UPDATE orders SET payment_terms_days = ?, customer_reference = ? WHERE order_id = ?", 15,
        "PO-Ž/1", 3);
    book.execute("UPDATE order_items SET product_id = ? WHERE item_id = ?", 4, 13);
    // One value spans two lines and the other is NULL. Together with the settings a book already
    // has, these make the five rows expected by the round-trip test.
    book.execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?), (?, NULL)",
                 "company_name", "Ünal & Söhne\nGmbH", "empty_value");
    // copy_book is given only a path and opens the book itself, so rows that are not committed
    // would be missing from the copy.
    book.commit();
}

}  // namespace

// Each method builds its own books and listener, so no state passes from one test to the next.
// Refusals are checked twice: by the reason in the exception, and by looking at the target
// afterwards.
class TestBookCopy : public QObject {
    Q_OBJECT

  private slots:
    void a_file_book_goes_to_the_server_and_back_row_for_row() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook source(Backend::File);
        fill_odd_book(source);
        TempServerDatabase server;
        Quiet to_server;
        copy::copy_book(source.path().toStdString(), server.address, to_server);
        // The counts follow from fill_odd_book, and the order of the lines is the order in which
        // the tables were finished.
        QCOMPARE(to_server.copied,
                 (std::vector<std::string>{"customers 2", "products 2", "orders 2", "order_items 5",
                                           "order_status_history 2", "settings 5"}));
        // The count comes first, because the loop below would also pass on an empty list.
        QCOMPARE(to_server.compared_lines.size(), std::size_t{8});
        for (const std::string& line : to_server.compared_lines) {
            QVERIFY2(line.find(" = ") != std::string::npos, line.c_str());
        }

        kel::pg::Connection c(server.address);
        QCOMPARE(kel::pg_schema::version_of(c), kel::pg_schema::step_count());
        // The server's keys go on after the greatest copied key.
        QCOMPARE(
            c.query("INSERT INTO customers (company_name) VALUES ($1) RETURNING customer_id", "New")
                .scalar(),
            1001LL);
        // History 6 was the greatest key copied, so this insert must get 7; a counter left at its
        // start would hand out a low number.
        QCOMPARE(c.query("INSERT INTO order_status_history (order_id, new_status) VALUES (3, $1) "
                         "RETURNING history_id",
                         "OPEN")
                     .scalar(),
                 7LL);
        // The two probe rows have to go before the book is copied back, or the returned file would
        // hold rows that the source lacks.
        c.exec("DELETE FROM order_status_history WHERE history_id = 7");
        c.exec("DELETE FROM customers WHERE customer_id = 1001");
        // Read through a cast to text, the date must show the same day as the file, without a
        // shift or a time part.
        QCOMPARE(c.exec("SELECT eta_date::text FROM orders WHERE order_id = 3").qtext(0, 0),
                 QStringLiteral("2024-03-31"));

        // This file does not exist yet; the copy has to create it, schema included.
        const QString back = source.path(QStringLiteral("back.db"));
        Quiet to_file;
        copy::copy_book(server.address, back.toStdString(), to_file);
        QCOMPARE(to_file.copied, to_server.copied);
        const QStringList original = dump(source.path().toStdString());
        const QStringList returned = dump(back.toStdString());
        // Equal sizes are checked first, so that the index below is valid in both lists.
        QCOMPARE(returned.size(), original.size());
        for (qsizetype i = 0; i < original.size(); ++i) {
            // The first 300 characters are compared separately to give a readable message. The
            // full comparison after it uses QVERIFY, because a customer row with the 1 MB note
            // would flood the output.
            QCOMPARE(returned[i].left(300), original[i].left(300));
            QVERIFY(returned[i] == original[i]);
        }
        QCOMPARE(file_scalar(back.toStdString(), "PRAGMA user_version"),
                 static_cast<long long>(kel::migrations::current_version()));
        // SQLite keeps the greatest key handed out for an AUTOINCREMENT table in sqlite_sequence.
        // With 25 there, the next order line gets 26 and cannot reuse a copied key.
        QCOMPARE(file_scalar(back.toStdString(),
                             "SELECT seq FROM sqlite_sequence WHERE name = 'order_items'"),
                 25LL);
        // No file with the .copying suffix may remain beside the finished book.
        QVERIFY(!QFile::exists(back + QStringLiteral(".copying")));
    }

    void a_target_that_holds_anything_is_refused_and_left_as_it_was_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("table");
        QTest::newRow("server book with a customer") << Backend::Server << "customers";
        QTest::newRow("file book with a customer and an order") << Backend::File << "orders";
    }
    void a_target_that_holds_anything_is_refused_and_left_as_it_was() {
        QFETCH(Backend, backend);
        QFETCH(QString, table);
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook source(Backend::File);
        fill_odd_book(source);
        TempBook target(backend);
        target.execute("INSERT INTO customers (customer_id, company_name) VALUES (?, ?)", 1, "A");
        // The table column only decides whether an order is added. The customer above is inserted
        // in both cases, as the order refers to customer 1.
        if (table == QLatin1String("orders")) {
            target.execute(
                "INSERT INTO orders (order_id, order_number, created_date, customer_id) "
                "VALUES (?, ?, ?, ?)",
                1, "SO-1", "2024-01-01", 1);
        }
        target.commit();
        std::string address;
        QByteArray before;
        if (backend == Backend::File) {
            address = target.path().toStdString();
            // The target's own connection is closed before the hash is taken, so that a late write
            // of its own cannot change the file and be mistaken for a change made by the copy.
            target.file()->close_and_checkpoint();
            before = file_hash(target.path());
        } else {
            address = target.server()->address();
        }
        Quiet listener;
        try {
            copy::copy_book(source.path().toStdString(), address, listener);
            // Reached only when copy_book returns normally. An exception of another type is not
            // caught here and fails the test as well.
            QFAIL("a book was copied into a target that holds rows");
        } catch (const copy::Refused& refused) {
            QCOMPARE(refused.reason, copy::Refused::Reason::TargetNotEmpty);
        }
        QVERIFY(listener.copied.empty());
        if (backend == Backend::File) {
            // Equal hashes prove more than equal rows: not one byte of the refused file was
            // changed.
            QCOMPARE(file_hash(target.path()), before);
            QVERIFY(!QFile::exists(target.path() + QStringLiteral(".copying")));
        } else {
            // A server book has no file to hash, so counts stand in for it: the one customer
            // inserted above, and three settings rather than the source's five.
            QCOMPARE(target.scalar("SELECT COUNT(*) FROM customers"), 1LL);
            QCOMPARE(target.scalar("SELECT COUNT(*) FROM settings"), 3LL);
        }
    }

    void values_the_server_cannot_hold_are_listed_and_nothing_is_written() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook source(Backend::File);
        fill_odd_book(source);
        // What a hand-edited or very old file may hold where the server keeps dates and numbers.
        source.execute("UPDATE orders SET eta_date = ? WHERE order_id = ?", "soon", 3);
        // SQLite stores text that does not convert to a number as text even in a numeric column,
        // so "n/a" can sit in total. Both values are in one row and must still be listed
        // separately.
        source.execute("UPDATE orders SET created_date = ?, total = ? WHERE order_id = ?", "",
                       "n/a", 90);
        // The text has the right shape but names no real day: February 2024 ends on the 29th. A
        // check of the pattern alone would let it through.
        source.execute("UPDATE customers SET updated_at = ? WHERE customer_id = ?",
                       "2024-02-30 10:00:00", 1000);
        source.commit();
        TempServerDatabase server;
        Quiet listener;
        try {
            copy::copy_book(source.path().toStdString(), server.address, listener);
            QFAIL("values the server cannot hold were copied");
        } catch (const copy::Refused& refused) {
            QCOMPARE(refused.reason, copy::Refused::Reason::BadValues);
            // One value in customer 1000, one in order 3 and two in order 90. The search goes on
            // after the first bad value, so the user gets the full list at once.
            QCOMPARE(refused.bad_count, 4LL);
            QStringList found;
            for (const copy::BadValue& bad : refused.bad) {
                // A customer has no order number, so that part is empty and two spaces follow the
                // key in the expected line. The quotes around the value come from the copy itself.
                found << QString::fromStdString(bad.table + " " + bad.key + " " + bad.order_number +
                                                " " + bad.column + " " + bad.value);
            }
            // The expected order is by table, then by key, then by column within a row.
            QCOMPARE(found, (QStringList{
                                "customers 1000  updated_at \"2024-02-30 10:00:00\"",
                                "orders 3 SO-2024-0000003 eta_date \"soon\"",
                                "orders 90 ПО-1 created_date \"\"",
                                "orders 90 ПО-1 total \"n/a\"",
                            }));
        }
        QVERIFY(listener.copied.empty());
        // A new connection sees only what was committed on the server: both tables can be queried
        // but hold no rows.
        kel::pg::Connection c(server.address);
        QCOMPARE(c.exec("SELECT COUNT(*) FROM customers").scalar(), 0LL);
        QCOMPARE(c.exec("SELECT COUNT(*) FROM orders").scalar(), 0LL);
    }

    void a_book_that_is_not_there_or_not_a_book_is_refused() {
        QTemporaryDir dir;
        const std::string missing = dir.filePath(QStringLiteral("none.db")).toStdString();
        const std::string target = dir.filePath(QStringLiteral("target.db")).toStdString();
        Quiet listener;
        try {
            copy::copy_book(missing, target, listener);
            QFAIL("a missing book was copied");
        } catch (const copy::Refused& refused) {
            QCOMPARE(refused.reason, copy::Refused::Reason::SourceMissing);
        }
        const QString text_file = dir.filePath(QStringLiteral("notes.db"));
        QFile file(text_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // SQLite treats a file of zero length as an empty database, so the file needs content to
        // count as something else. A megabyte of x has no SQLite header.
        file.write(QByteArray(1 << 20, 'x'));
        // Closing writes out buffered data, so the copy finds the whole content on disk.
        file.close();
        try {
            copy::copy_book(text_file.toStdString(), target, listener);
            QFAIL("a text file was copied as a book");
        } catch (const copy::Refused& refused) {
            QCOMPARE(refused.reason, copy::Refused::Reason::SourceNotABook);
        }
        // Both attempts named the same target, and a refused source must not leave even an empty
        // file there.
        QVERIFY(!std::filesystem::exists(target));
    }
};

QTEST_MAIN(TestBookCopy)
#include "test_book_copy.moc"
