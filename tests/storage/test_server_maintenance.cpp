// Looking after the book as a whole, on both kinds of book: a backup is made, named and pruned
// alike, a restore brings its rows back (or changes nothing when it is refused, cancelled or
// fails), files that are not this program's books are refused, and deleting all data empties
// the four tables and starts their keys again.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <filesystem>

#include "platform/job_control.h"
#include "storage/book_maintenance.h"
#include "storage/customer_store.h"
#include "storage/order_store.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"
#include "storage/sqlite/migrations.h"
#include "support/test_books.h"
#include "support/test_support.h"

using kel::storage::EmptiedPart;
using kel::storage::FileRefusal;

namespace {

namespace fs = std::filesystem;

// The working folder of a run is where its backups go: the book's folder for the length of a
// test.
struct WorkIn {
    explicit WorkIn(const QString& folder) : before(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~WorkIn() { QDir::setCurrent(before); }
    QString before;
};

// Stands in for the user: cancels at the first report, or at the first that counts something
// done (a restore reporting the rows it has sent).
class CancelAt : public kel::JobControl {
  public:
    explicit CancelAt(bool when_under_way) : when_under_way_(when_under_way) {}
    void report(qint64 done, qint64) override {
        if (!when_under_way_ || done > 0) {
            cancelled_ = true;
        }
    }
    bool cancelled() const override { return cancelled_; }

  private:
    bool when_under_way_;
    bool cancelled_ = false;
};

QString extension(Backend backend) {
    return backend == Backend::File ? QStringLiteral(".db") : QStringLiteral(".dump");
}

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void add_customer(TempBook& temp, const QString& name) {
    temp.exec("INSERT INTO customers (company_name) VALUES (?)", {name});
}

QString customers(TempBook& temp) {
    return temp.text(
        "SELECT COALESCE(string_agg(company_name, ',' ORDER BY customer_id), '') FROM customers");
}

// SQLite spells the ordered aggregate differently.
QString customers_of(TempBook& temp) {
    if (temp.backend() == Backend::File) {
        return temp.text(
            "SELECT COALESCE(group_concat(company_name, ','), '') FROM (SELECT company_name FROM "
            "customers ORDER BY customer_id)");
    }
    return customers(temp);
}

void set_age(const QString& path, int hours) {
    fs::last_write_time(path.toStdString(),
                        fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// Whether PostgreSQL's restore tool reads `path` as an archive.
bool listed_by_pg_restore(const QString& path) {
    QProcess list;
    list.start(QStringLiteral("pg_restore"), {QStringLiteral("--list"), path});
    return list.waitForFinished(60000) && list.exitStatus() == QProcess::NormalExit &&
           list.exitCode() == 0 && list.readAllStandardOutput().contains("TABLE public orders");
}

// The server book's connections other than the ones this test made.
std::unique_ptr<kel::pg::Connection> connect_to(TempBook& temp) {
    return std::make_unique<kel::pg::Connection>(temp.server()->address());
}

// What a book brought from version 3 must hold: its version, its rows with their saved
// versions, and no tax number, terms or reference, which came after.
void check_brought_from_version_3(kel::storage::Book& book, kel::pg::Connection& connection) {
    QCOMPARE(connection.exec("SELECT version FROM schema_version").scalar(),
             static_cast<long long>(kel::migrations::current_version()));
    const std::optional<Customer> customer = book.customers().find(1);
    QVERIFY(customer);
    QCOMPARE(customer->company_name, QStringLiteral("Adriatic Timber d.o.o."));
    QCOMPARE(customer->row_version, 3LL);
    QVERIFY(customer->tax_number.isEmpty());
    QVERIFY(!customer->payment_terms_days.has_value());
    const std::optional<Order> order = book.orders().order(1);
    QVERIFY(order);
    QCOMPARE(order->order_number, QStringLiteral("SO-2025-000001"));
    QCOMPARE(order->row_version, 2LL);
    QVERIFY(!order->payment_terms_days.has_value());
    QVERIFY(order->customer_reference.isEmpty());
    QCOMPARE(connection
                 .exec("SELECT (SELECT count(*) FROM customers WHERE tax_number IS NOT NULL OR "
                       "payment_terms_days IS NOT NULL) + (SELECT count(*) FROM orders WHERE "
                       "payment_terms_days IS NOT NULL OR customer_reference IS NOT NULL)")
                 .scalar(),
             0LL);
}

}  // namespace

class TestServerMaintenance : public QObject {
    Q_OBJECT

  private slots:
    void backup_is_named_kept_and_read_back_data() { add_backend_rows(); }
    void backup_is_named_kept_and_read_back() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook temp(backend);
        const WorkIn work(temp.path(QString()));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QString why;
        QVERIFY2(maintenance.prepare_backups(&why), qPrintable(why));
        QCOMPARE(maintenance.backup_folder(), QDir::current().filePath(QStringLiteral("backups")));
        add_customer(temp, QStringLiteral("Before"));

        // Older backups by hand, oldest last, and a backup of the other kind of book, which
        // this one's pruning leaves alone.
        const QString folder = maintenance.backup_folder();
        const QString other = backend == Backend::File ? QStringLiteral("kel_backup_other.dump")
                                                       : QStringLiteral("kel_backup_other.db");
        {
            QFile file(QDir(folder).filePath(other));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("other kind");
        }
        set_age(QDir(folder).filePath(other), 1000);
        for (int i = 0; i < 20; ++i) {
            const QString path = QDir(folder).filePath(
                QStringLiteral("kel_backup_manual_%1").arg(i, 2, 10, QLatin1Char('0')) +
                extension(backend));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
            file.close();
            set_age(path, 10 + i);
        }

        // What a backup killed part-way left: an hour old it is gone, a fresh one (a backup of
        // another copy under way) stays.
        const QString killed = QDir(folder).filePath(
            QStringLiteral("kel_backup_killed") + extension(backend) + QStringLiteral(".partial"));
        const QString under_way = QDir(folder).filePath(
            QStringLiteral("kel_backup_running") + extension(backend) + QStringLiteral(".partial"));
        for (const QString& path : {killed, under_way}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("part");
        }
        set_age(killed, 2);

        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        if (backend == Backend::Server) {
            QVERIFY(!QFile::exists(killed));
            QVERIFY(QFile::remove(under_way));
        } else {
            // The file book clears its leftovers at start, under the book's lock.
            QVERIFY(QFile::remove(killed) && QFile::remove(under_way));
        }
        const QString name = QFileInfo(*made).fileName();
        QVERIFY2(QRegularExpression(QStringLiteral("^kel_backup_\\d{8}_\\d{6}\\") +
                                    extension(backend) + QLatin1Char('$'))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QCOMPARE(QFileInfo(*made).absolutePath(), QFileInfo(folder).absoluteFilePath());
        // Twenty kept: the new one and the nineteen newest; nothing half-made left.
        const QStringList left = names_in(folder);
        QCOMPARE(left.size(), 21);
        QVERIFY(left.contains(name));
        QVERIFY(left.contains(other));
        QVERIFY(!left.contains(QStringLiteral("kel_backup_manual_19") + extension(backend)));
        QVERIFY(left.contains(QStringLiteral("kel_backup_manual_18") + extension(backend)));
        QVERIFY(left.filter(QStringLiteral(".partial")).isEmpty());
        if (backend == Backend::Server) {
            QVERIFY(listed_by_pg_restore(*made));
        }
        QCOMPARE(maintenance.check_file(*made, nullptr, nullptr), FileRefusal::None);

        // What the backup holds comes back; the book's keys go on from the restored ones.
        add_customer(temp, QStringLiteral("After"));
        temp.exec("DELETE FROM customers WHERE company_name = ?", {QStringLiteral("Before")});
        maintenance.release();
        const kel::storage::RestoreResult restored = maintenance.restore(*made, nullptr);
        QVERIFY2(restored.restored, qPrintable(restored.detail));
        QCOMPARE(restored.refusal, FileRefusal::None);
        QCOMPARE(customers_of(temp), QStringLiteral("Before"));
        add_customer(temp, QStringLiteral("New"));
        QCOMPARE(temp.scalar("SELECT customer_id FROM customers WHERE company_name = ?",
                             {QStringLiteral("New")}),
                 2LL);
    }

    void cancelled_backup_leaves_no_file_data() { add_backend_rows(); }
    void cancelled_backup_leaves_no_file() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook temp(backend);
        const WorkIn work(temp.path(QString()));
        add_customer(temp, QStringLiteral("Kept"));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        CancelAt cancel(false);
        QString error;
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, maintenance.back_up(&cancel, &error));
        QCOMPARE(names_in(maintenance.backup_folder()), QStringList());
        // The book goes on as before, and the next backup is made.
        QVERIFY2(maintenance.back_up(nullptr, &error).has_value(), qPrintable(error));
    }

    // Backup Now pressed twice within a second: the later backup takes the name of the
    // earlier one instead of failing.
    void backup_in_the_same_second_replaces_the_earlier_data() { add_backend_rows(); }
    void backup_in_the_same_second_replaces_the_earlier() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook temp(backend);
        const WorkIn work(temp.path(QString()));
        add_customer(temp, QStringLiteral("Kept"));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        // Stand-ins for the earlier backup of whichever second the next one is made in.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 10; ++second) {
            QFile file(
                QDir(maintenance.backup_folder())
                    .filePath(QStringLiteral("kel_backup_") +
                              now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                              extension(backend)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier");
        }
        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        QCOMPARE(maintenance.check_file(*made, nullptr, nullptr), FileRefusal::None);
        QVERIFY(names_in(maintenance.backup_folder()).filter(QStringLiteral(".partial")).isEmpty());
    }

    // Files that are not whole order books of this program, each refused before anything
    // changes.
    void unfit_files_are_refused_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FileRefusal>("refusal");
        QTest::addColumn<QString>("detail");
        const QString newer = QString::number(kel::migrations::current_version() + 1);
        for (const Backend backend : {Backend::File, Backend::Server}) {
            const char* book = backend == Backend::File ? "file book" : "server book";
            QTest::addRow("%s: missing", book)
                << backend << "missing" << FileRefusal::NotFound << QString();
            QTest::addRow("%s: 1 MB of text", book)
                << backend << "text" << FileRefusal::NotADatabase << QString();
            QTest::addRow("%s: newer program", book)
                << backend << "newer" << FileRefusal::Newer << newer;
            QTest::addRow("%s: with a view", book)
                << backend << "view" << FileRefusal::ForeignObjects << QStringLiteral("view v");
            QTest::addRow("%s: column missing", book)
                << backend << "column" << FileRefusal::WrongShape
                << QStringLiteral("customers.tags");
        }
        QTest::addRow("server book: cut short")
            << Backend::Server << "cut" << FileRefusal::Damaged << QString();
        // The book's own triggers and their function are accepted (a backup of a fresh book is
        // restored above); another function and its trigger are not.
        QTest::addRow("server book: a trigger of another program")
            << Backend::Server << "trigger" << FileRefusal::ForeignObjects
            << QStringLiteral("function shout()");
        QTest::addRow("server book: another database")
            << Backend::Server << "foreign" << FileRefusal::WrongShape
            << QStringLiteral("schema_version");
    }
    void unfit_files_are_refused() {
        QFETCH(Backend, backend);
        QFETCH(QString, kind);
        QFETCH(FileRefusal, refusal);
        QFETCH(QString, detail);
        SKIP_WITHOUT_SERVER(backend);
        TempBook temp(backend);
        const WorkIn work(temp.path(QString()));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        add_customer(temp, QStringLiteral("Current"));
        const bool file = backend == Backend::File;
        // A backup of this book, changed as the case says before it was made.
        const auto backup_after = [&](const std::vector<std::string>& changes) {
            for (const std::string& change : changes) {
                temp.exec(change);
            }
            QString error;
            const std::optional<QString> made = maintenance.back_up(nullptr, &error);
            if (!made) {
                qWarning("backup failed: %s", qPrintable(error));
                return QString();
            }
            return *made;
        };
        QString path = temp.path(QStringLiteral("chosen"));
        if (kind == QLatin1String("text")) {
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(1 << 20, 'x'));
        } else if (kind == QLatin1String("newer")) {
            path = backup_after(
                {file ? "PRAGMA user_version = " + detail.toStdString()
                      : "UPDATE schema_version SET version = " + detail.toStdString()});
        } else if (kind == QLatin1String("view")) {
            path = backup_after({"CREATE VIEW v AS SELECT 1 AS one"});
        } else if (kind == QLatin1String("trigger")) {
            path =
                backup_after({"CREATE FUNCTION shout() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RETURN NULL; END $$",
                              "CREATE TRIGGER shout AFTER INSERT ON customers FOR EACH STATEMENT "
                              "EXECUTE FUNCTION shout()"});
        } else if (kind == QLatin1String("column")) {
            path = backup_after({"ALTER TABLE customers DROP COLUMN tags"});
        } else if (kind == QLatin1String("cut")) {
            // Rows enough that the archive's data lies well past its table of contents.
            temp.exec(
                "INSERT INTO customers (company_name) SELECT md5(i::text) FROM "
                "generate_series(1, 20000) AS i");
            const QString whole = backup_after({});
            QFile source(whole);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(bytes.left(bytes.size() * 2 / 3));
        } else if (kind == QLatin1String("foreign")) {
            TempServerDatabase other;
            kel::pg::Connection c(other.address);
            c.exec_script("CREATE TABLE customers (customer_id bigint, company_name text)");
            QProcess dump;
            dump.start(QStringLiteral("pg_dump"),
                       {QStringLiteral("--format=custom"), QStringLiteral("--file=") + path,
                        QStringLiteral("--dbname=") + QString::fromStdString(other.address)});
            QVERIFY(dump.waitForFinished(60000) && dump.exitCode() == 0);
        }
        QVERIFY(!path.isEmpty());
        QString seen;
        QCOMPARE(maintenance.check_file(path, &seen, nullptr), refusal);
        if (!detail.isEmpty()) {
            QCOMPARE(seen, detail);
        }
        // A restore refuses it the same way and leaves the book as it was.
        temp.exec("DELETE FROM customers WHERE company_name <> ?", {QStringLiteral("Current")});
        if (file) {
            temp.exec("PRAGMA user_version = " +
                      std::to_string(kel::migrations::current_version()));
        } else {
            temp.exec("UPDATE schema_version SET version = ?",
                      {kel::migrations::current_version()});
        }
        maintenance.release();
        const kel::storage::RestoreResult result = maintenance.restore(path, nullptr);
        QVERIFY(!result.restored);
        QCOMPARE(result.refusal, refusal);
        QCOMPARE(customers_of(temp), QStringLiteral("Current"));
    }

    // Another desk still working in the book would lose its work: the restore waits for it.
    void restore_is_refused_while_another_desk_is_connected() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        const WorkIn work(temp.path(QString()));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        add_customer(temp, QStringLiteral("In backup"));
        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        add_customer(temp, QStringLiteral("Later"));

        std::unique_ptr<kel::pg::Connection> desk = connect_to(temp);
        maintenance.release();
        const kel::storage::RestoreResult refused = maintenance.restore(*made, nullptr);
        QVERIFY(!refused.restored);
        QCOMPARE(refused.refusal, FileRefusal::InUse);
        QCOMPARE(customers(temp), QStringLiteral("In backup,Later"));

        desk.reset();
        // The server notes the desk's leaving a moment after the connection closes.
        QTRY_VERIFY_WITH_TIMEOUT(maintenance.restore(*made, nullptr).restored, 10000);
        QCOMPARE(customers(temp), QStringLiteral("In backup"));
    }

    // A server book made by the steps to version 3, with rows, and a backup of it: the book
    // opened by this program, and the backup restored into a current book, are brought to the
    // current version with every row kept and the later fields empty.
    void version_3_book_and_its_backup_come_up_to_date() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase older;
        {
            kel::pg::Connection c(older.address);
            kel::pg_schema::make_book_of_version_for_tests(c, 3);
            c.exec_script(
                "INSERT INTO customers (company_name, row_version, changed_by) VALUES "
                "('Adriatic Timber d.o.o.', 3, 'ana'), ('Nordhafen GmbH', 1, NULL); "
                "INSERT INTO orders (order_number, created_date, customer_id, total, row_version) "
                "VALUES ('SO-2025-000001', '2025-02-01', 1, 1250.5, 2), "
                "('SO-2025-000002', '2025-04-11', 2, 0, 1);");
            QCOMPARE(kel::pg_schema::version_of(c), 3);
        }
        TempBook current(Backend::Server);
        const QString archive = current.path(QStringLiteral("kel_backup_20250501_120000.dump"));
        QProcess dump;
        dump.start(QStringLiteral("pg_dump"),
                   {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                    QStringLiteral("--file=") + archive,
                    QStringLiteral("--dbname=") + QString::fromStdString(older.address)});
        QVERIFY(dump.waitForFinished(60000));
        QVERIFY2(dump.exitCode() == 0, dump.readAllStandardError().constData());

        {
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("The order book was brought from schema "
                                                           "version 3 to version %1")
                                                .arg(kel::migrations::current_version())));
            kel::storage::postgres::PgBook opened(older.address);
            check_brought_from_version_3(opened, opened.connection());
        }

        kel::storage::BookMaintenance& maintenance = current.book().maintenance();
        maintenance.release();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Database restored")));
        const kel::storage::RestoreResult restored = maintenance.restore(archive, nullptr);
        QVERIFY2(restored.restored, qPrintable(restored.detail));
        check_brought_from_version_3(current.book(), current.server()->connection());
        QCOMPARE(current.scalar("SELECT count(*) FROM orders"), 2LL);
    }

    // A restore cancelled while the archive's rows go in, or failing there, leaves the book as
    // it was: its tables, its rows and its version.
    void interrupted_restore_changes_nothing() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        const WorkIn work(temp.path(QString()));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        add_customer(temp, QStringLiteral("In backup"));
        QString error;
        const std::optional<QString> made = maintenance.back_up(nullptr, &error);
        QVERIFY2(made.has_value(), qPrintable(error));
        temp.exec("DELETE FROM customers");
        add_customer(temp, QStringLiteral("Current"));
        maintenance.release();

        CancelAt cancel(true);
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, maintenance.restore(*made, &cancel));
        QVERIFY(cancel.cancelled());
        QCOMPARE(customers(temp), QStringLiteral("Current"));

        // An archive with a table of its own that the book has meanwhile too: the restore
        // fails after it has made some of the book's tables, and rolls them back.
        temp.exec("CREATE TABLE extra (x integer)");
        const std::optional<QString> clashing = maintenance.back_up(nullptr, &error);
        QVERIFY2(clashing.has_value(), qPrintable(error));
        maintenance.release();
        const kel::storage::RestoreResult failed = maintenance.restore(*clashing, nullptr);
        QVERIFY(!failed.restored);
        QCOMPARE(failed.refusal, FileRefusal::Failed);
        QVERIFY2(failed.detail.contains(QStringLiteral("already exists")),
                 qPrintable(failed.detail));
        QCOMPARE(customers(temp), QStringLiteral("Current"));
        QCOMPARE(temp.scalar("SELECT version FROM schema_version"),
                 static_cast<long long>(kel::migrations::current_version()));
    }

    // A dump that cannot be made says why and leaves nothing behind: the tool is missing, the
    // disk is full, the database is gone.
    void failed_backup_says_why() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        const WorkIn work(temp.path(QString()));
        kel::storage::BookMaintenance& maintenance = temp.book().maintenance();
        QVERIFY(maintenance.prepare_backups(nullptr));
        QString error;
        {
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", "/nonexistent");
            const std::optional<QString> made = maintenance.back_up(nullptr, &error);
            qputenv("PATH", path);
            QVERIFY(!made.has_value());
            QVERIFY2(error.contains(QStringLiteral("pg_dump was not found")), qPrintable(error));
            QCOMPARE(names_in(maintenance.backup_folder()), QStringList());
        }
        SmallDisk disk(256 * 1024);
        if (!disk.mounted) {
            QSKIP("a small disk needs root");
        }
        // Text that does not compress much, well beyond the room on the disk.
        temp.exec(
            "INSERT INTO customers (company_name) SELECT string_agg(md5(random()::text), "
            "'') FROM generate_series(1, 40000) AS i GROUP BY i % 1000");
        const WorkIn on_disk(disk.path());
        QVERIFY(maintenance.prepare_backups(nullptr));
        QVERIFY(!maintenance.back_up(nullptr, &error).has_value());
        QVERIFY2(error.contains(QStringLiteral("No space left")), qPrintable(error));
        QCOMPARE(names_in(maintenance.backup_folder()), QStringList());
    }

    void delete_all_empties_the_tables_and_restarts_keys_data() { add_backend_rows(); }
    void delete_all_empties_the_tables_and_restarts_keys() {
        QFETCH(Backend, backend);
        SKIP_WITHOUT_SERVER(backend);
        TempBook temp(backend);
        for (int i = 0; i < 3; ++i) {
            add_customer(temp, QStringLiteral("Customer %1").arg(i));
            temp.exec(
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, "
                "?)",
                {QStringLiteral("O-%1").arg(i), QStringLiteral("2026-01-05"), i + 1});
            temp.exec("INSERT INTO order_items (order_id, item_name, total) VALUES (?, ?, ?)",
                      {i + 1, QStringLiteral("Beam"), 10.5});
            temp.exec("INSERT INTO order_status_history (order_id, new_status) VALUES (?, ?)",
                      {i + 1, QStringLiteral("OPEN")});
        }
        temp.exec("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?)",
                  {QStringLiteral("kept_setting"), QStringLiteral("de")});

        std::vector<EmptiedPart> parts;
        const kel::storage::DeleteAllResult result = temp.book().maintenance().delete_all_data(
            [&](EmptiedPart part) { parts.push_back(part); });
        QVERIFY2(result.space_given_back, qPrintable(result.why));
        QCOMPARE(parts,
                 (std::vector<EmptiedPart>{EmptiedPart::StatusHistory, EmptiedPart::OrderItems,
                                           EmptiedPart::Orders, EmptiedPart::Customers}));
        for (const char* table : {"customers", "orders", "order_items", "order_status_history"}) {
            QCOMPARE(temp.scalar(std::string("SELECT count(*) FROM ") + table), 0LL);
        }
        QCOMPARE(temp.text("SELECT setting_value FROM settings WHERE setting_key = ?",
                           {QStringLiteral("kept_setting")}),
                 QStringLiteral("de"));
        add_customer(temp, QStringLiteral("First again"));
        temp.exec("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
                  {QStringLiteral("O-new"), QStringLiteral("2026-01-06"), 1});
        QCOMPARE(temp.scalar("SELECT max(customer_id) FROM customers"), 1LL);
        QCOMPARE(temp.scalar("SELECT max(order_id) FROM orders"), 1LL);
    }

    // A failure part-way rolls everything back: nothing is deleted.
    void delete_all_is_all_or_nothing() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook temp(Backend::Server);
        add_customer(temp, QStringLiteral("Stays"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 temp.book().maintenance().delete_all_data([](EmptiedPart part) {
                                     if (part == EmptiedPart::Orders) {
                                         throw std::runtime_error("stopped part-way");
                                     }
                                 }));
        QCOMPARE(customers(temp), QStringLiteral("Stays"));
    }
};

QTEST_GUILESS_MAIN(TestServerMaintenance)
#include "test_server_maintenance.moc"
