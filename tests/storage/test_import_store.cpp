// An import writes the same on the file book and the server book: what it reports is what is
// stored, the same file imported twice adds nothing the second time, an update raises the
// record's version and names who changed it, a cancel or a busy book leaves the book as it
// was, and a record another desk stored after the dry run is matched when the import runs.
#include <SQLiteCpp/Database.h>

#include <QTest>
#include <memory>

#include "core/import/import_plan.h"
#include "platform/job_control.h"
#include "storage/book_failures.h"
#include "storage/import_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "support/test_books.h"

using kel::import::Field;
using kel::import::Kind;
using kel::import::Mode;

namespace {

// One file to import. `rows` and `source_rows` run in parallel: `source_rows[i]` is the number of
// `rows[i]` in the file, and `mapping` is guessed from the headers.
struct Source {
    std::vector<QStringList> rows;
    std::vector<int> source_rows;
    kel::import::Mapping mapping;
};

Source source(const QStringList& headers, const std::vector<QStringList>& rows, Kind kind) {
    Source s{rows, {}, kel::import::guess_mapping(kind, headers)};
    // The headers count as row 1, so the first data row is row 2. That is the row the refused
    // "Acme again" repeats.
    for (std::size_t at = 0; at < rows.size(); ++at) {
        s.source_rows.push_back(static_cast<int>(at) + 2);
    }
    return s;
}

const QStringList kCustomerHeaders = {"Company", "Email", "PIB", "Payment terms", "Phone"};
// Three rows can be stored and two are refused. The repeated address differs from row 2 only in
// its capitals, so it also tests that emails are matched ignoring case.
const std::vector<QStringList> kCustomerRows = {
    {"Acme d.o.o.", "info@acme.rs", "RS100", "30", "011 111"},
    {"Beta GmbH", "office@beta.de", "", "", ""},
    {"", "nobody@x.rs", "", "", ""},  // refused: no name
    {"Čačak Metal", "", "RS300", "15", "032 333"},
    {"Acme again", "INFO@acme.rs", "", "", ""},  // refused: row 2 again
};

const QStringList kProductHeaders = {"Code", "Name", "Unit", "Price", "Currency", "Tax"};
// The prices mix two notations, a decimal comma with a dot for thousands and a plain decimal
// point. The "Nut" row leaves code, unit, currency and tax blank to bring out what is stored in
// their place.
const std::vector<QStringList> kProductRows = {
    {"A-1", "Bolt M8", "kom", "1.234,50", "usd", "20"},
    {"", "Nut", "", "0,35", "", ""},
    {"B-2", "Washer", "kg", "12.5", "XYZ", "10"},  // refused: unknown currency
};

// Runs an import through a worker book of its own, not through `book` itself, so callers commit
// their rows first. `own` must outlive the store opened on it; the store is a temporary that ends
// with the return statement.
kel::import::Plan apply(kel::storage::Book& book, Kind kind, Mode mode, const Source& s,
                        kel::JobControl* control = nullptr) {
    const std::unique_ptr<kel::storage::Book> own = book.open_for_worker();
    kel::import::PlanOptions options;
    options.kind = kind;
    options.mode = mode;
    return kel::storage::open_import_store(*own)->apply(options, s.mapping, s.rows, s.source_rows,
                                                        control);
}

// Cancels once the writing has reported `after` rows (the writing's total is `total`).
class CancelWhileWriting : public kel::JobControl {
  public:
    // `total` picks out the writing phase: reports with another total are ignored. Once set, the
    // flag is never cleared, so each run needs a new object.
    explicit CancelWhileWriting(qint64 total, qint64 after) : total_(total), after_(after) {}
    void report(qint64 done, qint64 total) override {
        if (total == total_ && done >= after_) {
            cancelled_ = true;
        }
    }
    bool cancelled() const override { return cancelled_; }

  private:
    qint64 total_;
    qint64 after_;
    bool cancelled_ = false;
};

}  // namespace

// Each test fills a new TempBook, so no test depends on the rows or the order of another.
class TestImportStore : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls the `_data` function first and then runs the test of the same name once for
    // each row, here once for each kind of book.
    void customers_are_stored_as_planned_and_a_second_import_adds_nothing_data() {
        add_backend_rows();
    }
    void customers_are_stored_as_planned_and_a_second_import_adds_nothing() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        // This customer matches the file's Beta row by company name and email, so the first import
        // finds one existing record and adds only Acme and Čačak Metal.
        db.execute("INSERT INTO customers (company_name, email) VALUES (?, ?)", "Beta GmbH",
                   "office@beta.de");
        db.commit();
        const Source s = source(kCustomerHeaders, kCustomerRows, Kind::Customers);

        const kel::import::Plan first = apply(db, Kind::Customers, Mode::AddOnly, s);
        QCOMPARE(first.counts.added, 2);
        QCOMPARE(first.counts.existing, 1);
        QCOMPARE(first.counts.refused, 2);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 1 + first.counts.added);
        // `row` joins the columns with bars, so the blank email shows as nothing between two of
        // them. A newly added record starts at version 1.
        QCOMPARE(db.row("SELECT company_name, email, tax_number, payment_terms_days, phone, "
                        "row_version FROM customers WHERE tax_number = ?",
                        {"RS300"}),
                 QStringLiteral("Čačak Metal||RS300|15|032 333|1"));
        // Only the server book is checked for who made the change: it must be the login of the
        // database session.
        if (backend == Backend::Server) {
            QCOMPARE(db.text("SELECT changed_by FROM customers WHERE tax_number = 'RS100'"),
                     db.text("SELECT session_user::text"));
        }

        // All three usable rows now match stored records: Beta from before and the two just added.
        // The refused rows are refused again.
        const kel::import::Plan second = apply(db, Kind::Customers, Mode::AddOnly, s);
        QCOMPARE(second.counts.added, 0);
        QCOMPARE(second.counts.existing, 3);
        QCOMPARE(second.counts.refused, 2);
        // In this mode a matched record with nothing new counts as unchanged, not as existing.
        // Beta's blank cells do not count as a change either.
        const kel::import::Plan third = apply(db, Kind::Customers, Mode::AddAndUpdate, s);
        QCOMPARE(third.counts.added, 0);
        QCOMPARE(third.counts.updated, 0);
        QCOMPARE(third.counts.unchanged, 3);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 3);
        // A count of rows would not show a needless rewrite; a highest version still at 1 does.
        QCOMPARE(db.scalar("SELECT MAX(row_version) FROM customers"), 1);
    }

    void an_update_writes_only_changed_records_data() { add_backend_rows(); }
    void an_update_writes_only_changed_records() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        // The file has no notes column, so "kept" must survive the update of this record.
        db.execute(
            "INSERT INTO products (code, name, price, tax_percent, notes) "
            "VALUES (?, ?, ?, ?, ?)",
            "A-1", "Bolt", 1.0, 20.0, "kept");
        // The stored 0.35 equals the file's "0,35", and the file's blank tax must not count as a
        // change, so this record has to stay at version 1.
        db.execute(
            "INSERT INTO products (code, name, unit, price, currency, tax_percent) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            "N-1", "Nut", "kom", 0.35, "EUR", 0.0);
        db.commit();
        // Serbian headers, which `guess_mapping` has to recognise. There is no column for unit,
        // currency or notes.
        const Source s = source({"Šifra", "Naziv", "Cena", "PDV"},
                                {{"A-1", "Bolt M8", "1.234,50", "20"},  // new name and price
                                 {"N-1", "Nut", "0,35", ""},            // as stored
                                 {"", "Washer", "2", "10"}},
                                Kind::Products);

        const kel::import::Plan plan = apply(db, Kind::Products, Mode::AddAndUpdate, s);
        QCOMPARE(plan.counts.added, 1);
        QCOMPARE(plan.counts.updated, 1);
        QCOMPARE(plan.counts.unchanged, 1);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM products"), 3);
        // An update raises the version from 1 to 2, so the records at version 2 must be as many as
        // the plan says it updated.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM products WHERE row_version = 2"),
                 plan.counts.updated);
        // The updated record keeps what the file does not give.
        QCOMPARE(db.row("SELECT name, price, tax_percent, notes, row_version FROM products "
                        "WHERE code = 'A-1'"),
                 QStringLiteral("Bolt M8|1234.5|20|kept|2"));
        // A blank code is stored as NULL, not as empty text. Unit and currency, which the file
        // does not give, come out as "kom" and "EUR".
        QCOMPARE(db.row("SELECT code IS NULL, unit, price, currency, tax_percent, row_version "
                        "FROM products WHERE name = 'Washer'"),
                 QStringLiteral("1|kom|2|EUR|10|1"));
        if (backend == Backend::Server) {
            QCOMPARE(db.text("SELECT changed_by FROM products WHERE code = 'A-1'"),
                     db.text("SELECT session_user::text"));
        }
    }

    void products_keep_their_numbers_and_currency_data() { add_backend_rows(); }
    void products_keep_their_numbers_and_currency() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        const kel::import::Plan plan = apply(db, Kind::Products, Mode::AddOnly,
                                             source(kProductHeaders, kProductRows, Kind::Products));
        QCOMPARE(plan.counts.added, 2);
        QCOMPARE(plan.counts.refused, 1);
        // "1.234,50" is stored as 1234.5 and "usd" in capitals.
        QCOMPARE(db.row("SELECT code, name, unit, price, currency, tax_percent FROM products "
                        "WHERE code = 'A-1'"),
                 QStringLiteral("A-1|Bolt M8|kom|1234.5|USD|20"));
        QCOMPARE(db.row("SELECT code IS NULL, unit, price, currency FROM products "
                        "WHERE name = 'Nut'"),
                 QStringLiteral("1|kom|0.35|EUR"));
    }

    void a_cancel_writes_nothing_data() { add_backend_rows(); }
    void a_cancel_writes_nothing() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        // The file's first row has the same tax number, T-0, so it renames this customer instead
        // of adding one.
        db.execute("INSERT INTO customers (company_name, tax_number) VALUES (?, ?)", "Old", "T-0");
        db.commit();
        // 3,001 rows: the first updates the stored customer, every sixth of the others has no
        // name (so the writing's total differs from the file's).
        std::vector<QStringList> rows;
        rows.push_back({"Old renamed", "T-0"});
        for (int n = 1; n <= 3000; ++n) {
            rows.push_back({n % 6 == 0 ? QString() : QStringLiteral("Firm %1").arg(n),
                            QStringLiteral("T-%1").arg(n)});
        }
        // 500 of the numbers 1 to 3000 divide by six, which leaves 2,501 writes: one update and
        // 2,500 additions. CancelWhileWriting needs this exact total to recognise the writing
        // phase.
        const qint64 writes = 3001 - 500;
        const Source s = source({"Company", "Tax number"}, rows, Kind::Customers);
        // With `after` equal to `writes` only the last report sets the flag, so the import must
        // still ask about a cancel between its last row and the commit.
        for (const qint64 after : {qint64(1024), writes}) {
            // Half-way through the writing, and once it has all been written but not committed.
            CancelWhileWriting cancel(writes, after);
            QVERIFY_THROWS_EXCEPTION(kel::JobCancelled,
                                     apply(db, Kind::Customers, Mode::AddAndUpdate, s, &cancel));
            // One customer, still "Old" at version 1, shows that both the additions and the rename
            // were undone.
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 1);
            QCOMPARE(db.row("SELECT company_name, row_version FROM customers"),
                     QStringLiteral("Old|1"));
        }
        // The same import without a cancel now goes through, so the cancelled runs left nothing
        // behind that blocks it.
        const kel::import::Plan plan = apply(db, Kind::Customers, Mode::AddAndUpdate, s);
        QCOMPARE(plan.counts.added + plan.counts.updated, writes);
        QCOMPARE(plan.counts.updated, 1);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 1 + plan.counts.added);
    }

    void a_busy_book_is_told_and_nothing_is_written_data() { add_backend_rows(); }
    void a_busy_book_is_told_and_nothing_is_written() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        const Source s = source(kCustomerHeaders, kCustomerRows, Kind::Customers);
        // Another program (another desk) holds a write on the customers.
        std::unique_ptr<SQLite::Database> other_file;
        std::unique_ptr<kel::pg::Connection> other_desk;
        // On the file, BEGIN IMMEDIATE takes SQLite's write lock without changing anything. On the
        // server, an open transaction holds an uncommitted insert.
        if (backend == Backend::File) {
            other_file =
                std::make_unique<SQLite::Database>(db.path().toStdString(), SQLite::OPEN_READWRITE);
            other_file->exec("BEGIN IMMEDIATE");
        } else {
            other_desk = std::make_unique<kel::pg::Connection>(db.server()->address());
            other_desk->begin();
            other_desk->exec("INSERT INTO customers (company_name) VALUES ('Held')");
        }
        try {
            apply(db, Kind::Customers, Mode::AddOnly, s);
            QFAIL("the import wrote into a book another program holds");
        } catch (const std::exception& e) {
            // Failing is not enough: the error must be one that `is_busy` recognises on either
            // book, so any other exception fails the test.
            QVERIFY2(kel::storage::is_busy(e), e.what());
        }
        // The other desk lets go before the count, and its "Held" row goes with the rollback, so
        // any customer found would come from the import.
        if (other_file) {
            other_file->exec("ROLLBACK");
        } else {
            other_desk->rollback();
        }
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 0);
    }

    void what_another_desk_stored_after_the_dry_run_is_matched_data() { add_backend_rows(); }
    void what_another_desk_stored_after_the_dry_run_is_matched() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook db(backend);
        const Source s = source(kCustomerHeaders, kCustomerRows, Kind::Customers);
        // The same store serves the dry run and the import, so this also shows that `apply` does
        // not rely on what `read_stored` returned earlier.
        const std::unique_ptr<kel::storage::Book> own = db.book().open_for_worker();
        const std::unique_ptr<kel::storage::ImportStore> store =
            kel::storage::open_import_store(*own);
        kel::import::PlanOptions options;
        // The dry run only computes a plan from the records read. The book is empty, so all three
        // usable rows count as additions.
        const kel::import::Plan dry =
            kel::import::make_plan(options, s.mapping, s.rows, s.source_rows,
                                   store->read_stored(Kind::Customers, nullptr));
        QCOMPARE(dry.counts.added, 3);
        // The name differs from the file's "Acme d.o.o.", so only the tax number RS100 can match
        // the two.
        db.execute("INSERT INTO customers (company_name, tax_number) VALUES (?, ?)",
                   "Acme (typed by hand)", "RS100");
        db.commit();
        const kel::import::Plan written =
            store->apply(options, s.mapping, s.rows, s.source_rows, nullptr);
        // Acme is now found, and Beta and Čačak Metal are added; with the record typed by hand
        // that makes three customers.
        QCOMPARE(written.counts.added, 2);
        QCOMPARE(written.counts.existing, 1);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM customers"), 3);
    }
};

QTEST_GUILESS_MAIN(TestImportStore)
#include "test_import_store.moc"
