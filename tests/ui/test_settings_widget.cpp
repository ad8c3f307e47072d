/*
 * Drives the settings tab against a temporary book, kept in a file or on a server, and then reads
 * the tables, the recorded message boxes and the signals to see what an action really did. A fresh
 * book is made before each test and the working directory is moved into its folder, since the
 * backups folder is found from there. Boxes do not wait for a user: a test queues file names and
 * answers first, calls the action, and reads the shown boxes afterwards. Where nothing is queued,
 * a chooser counts as cancelled and a question gets its default button. The working directory, the
 * translator and the box queue are shared by the whole process, so the setup resets them between
 * tests.
 */
#include <SQLiteCpp/Database.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/order.h"
#include "i18n/translations.h"
#include "storage/book_maintenance.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/settings_store.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/kpi_verification_window.h"
#include "ui/settings/settings_widget.h"

namespace {

// A part of the tab, found by its object name.
template <typename Part>
Part* part(QWidget& widget, const char* name) {
    // The search goes through all descendants and needs both the name and the type to fit, so a
    // renamed part and one of another class both give null.
    Part* found = widget.findChild<Part*>(QString::fromLatin1(name));
    if (found == nullptr) {
        // qFatal ends the whole run, so callers use the result without a null check. A part that
        // may rightly be absent is looked up with findChild instead, as the kpi_btn test does.
        qFatal("the settings tab has no %s", name);
    }
    return found;
}
QComboBox* language_combo(QWidget& widget) {
    return part<QComboBox>(widget, "language_combo");
}
QComboBox* currency_combo(QWidget& widget) {
    return part<QComboBox>(widget, "currency_combo");
}
QCheckBox* auto_backup_check(QWidget& widget) {
    return part<QCheckBox>(widget, "auto_backup_check");
}

// SQLite counts the rows this connection has inserted, updated or deleted since it was opened. The
// number itself says nothing; two readings that are equal mean that no row was written between
// them.
long long total_changes(DatabaseManager& db) {
    return scalar(db, "SELECT total_changes()");
}

// Reads the table itself and not SettingsStore or the widget, so a test compares what was stored
// with what is shown.
QString setting(TempBook& db, const char* key) {
    return db.row("SELECT setting_value FROM settings WHERE setting_key = ?", {key});
}

// Deleting first makes this work whether or not the key already has a row. An empty optional
// leaves a row whose value is NULL, which is a different case from an empty text. The commit
// matters because later checks expect no open transaction.
void store(TempBook& db, const char* key, const std::optional<QString>& value) {
    db.execute("DELETE FROM settings WHERE setting_key = ?", key);
    db.execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?)", key, value);
    db.commit();
}

// A figure that moves with every row written to the settings: the file book counts its
// connection's changes, the server marks each written row with its transaction.
long long total_changes(TempBook& db) {
    if (DatabaseManager* file = db.file()) {
        return total_changes(*file);
    }
    // In PostgreSQL an update that writes the same value still gives the row a new xmin, so a
    // needless write is noticed too. COALESCE turns the NULL sum of an empty table into 0.
    return db.scalar("SELECT COALESCE(SUM(xmin::text::bigint), 0) FROM settings");
}

// The search text may stand anywhere in the name: "Co" finds both "Old Co" and "New Co". Give it
// in the stored letter case, because LIKE ignores ASCII case in SQLite but not in PostgreSQL. The
// fixed order lets tests compare whole lists.
QStringList company_names(TempBook& db, const QString& search) {
    QStringList names;
    for (const QStringList& row :
         db.table("SELECT company_name FROM customers WHERE company_name LIKE ? "
                  "ORDER BY company_name",
                  {QStringLiteral("%") + search + QStringLiteral("%")})) {
        names << row.first();
    }
    return names;
}

// The name a backup of this run's kind of book ends in.
QString backup_extension() {
    // The leading dot is part of the result. backup_now_names_the_new_file puts a backslash right
    // before it in a pattern, so a value without the dot would change what that pattern means.
    return test_backend() == Backend::File ? QStringLiteral(".db") : QStringLiteral(".dump");
}

// Works in another folder (where a book's backups go) for as long as it lives.
struct WorkIn {
    // The old folder is noted in the initializer, before the body moves away from it. The working
    // directory belongs to the process, so relative paths elsewhere in the program follow the move
    // as well.
    explicit WorkIn(const QString& folder) : before(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~WorkIn() { QDir::setCurrent(before); }
    QString before;
};

// A real backup of `book`, or an empty text with the failure recorded in the test.
QString back_up(TempBook& book) {
    // The backup goes into the backups folder of the current working directory, so wrap the call
    // in WorkIn for a book that lives elsewhere. The warning alone does not fail a test; callers
    // have to check for the empty text.
    QString error;
    const std::optional<QString> made = book.book().maintenance().back_up(nullptr, &error);
    if (!made) {
        qWarning("backup failed: %s", qPrintable(error));
        return QString();
    }
    return *made;
}

// One customer with an order, a line and a history row.
template <typename Book>
void fill_business_data(Book& db) {
    // Needs empty tables whose ids start at 1, because the order names customer 1 and the line and
    // history rows name order 1. One row in each of four tables makes business_rows return 4.
    db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
    db.execute("INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
               "SO-2024-000001", "2024-03-01", 1);
    db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (?, ?, ?)", 1, "Bolt",
               10.0);
    db.execute(
        "INSERT INTO order_status_history (order_id, old_status, new_status) VALUES (?, ?, ?)", 1,
        "DRAFT", "OPEN");
    db.commit();
}

// Adds up the four business tables in one query. It gives 4 after fill_business_data, 0 for an
// emptied book, and 50 + 5 * orders after fill_many_orders.
template <typename Book>
long long business_rows(Book& db) {
    return scalar(
        db,
        "SELECT (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM orders) + "
        "(SELECT COUNT(*) FROM order_items) + (SELECT COUNT(*) FROM order_status_history)");
}

// A few thousand orders, each with three lines, a status change and a long note, so that the
// book's file holds several megabytes.
void fill_many_orders(DatabaseManager& db, int orders) {
    // The recursive query counts i from 1 to 50 and makes one customer of each number. Like the
    // small fill, it expects a new book, so that the customer ids are 1 to 50.
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO customers (company_name) SELECT printf('Customer %d', i) FROM n");
    // 1 + i % 50 spreads the orders over customers 1 to 50: order 49 goes to customer 50 and order
    // 50 to customer 1. In SQLite's printf, '%.500c' repeats the character 500 times, and these
    // notes make up much of the file's size.
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO orders (order_number, created_date, customer_id, notes) "
        "SELECT printf('SO-2024-%06d', i), '2024-03-01', 1 + i % 50, printf('%.500c', 'n') "
        "FROM n",
        orders);
    // The join has no condition, so each order is paired with 1, 2 and 3: three lines named 'Item
    // 1' to 'Item 3', with totals 1, 2 and 3.
    db.execute(
        "WITH k(j) AS (VALUES (1), (2), (3)) INSERT INTO order_items (order_id, item_name, "
        "total) SELECT o.order_id, 'Item ' || k.j, k.j FROM orders o, k");
    db.execute(
        "INSERT INTO order_status_history (order_id, old_status, new_status) "
        "SELECT order_id, 'DRAFT', 'OPEN' FROM orders");
    db.commit();
}

// A missing file counts as 0 bytes, so a write-ahead log that was removed and one that was cut to
// nothing look the same to the tests. A new QFileInfo on each call avoids a remembered size.
qint64 file_size(const QString& path) {
    return QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and init and cleanup run around each of those rows, so
// rows do not see one another's changes.
class TestSettingsWidget : public QObject {
    Q_OBJECT
  private:
    // The book of the running test, replaced in init and released in cleanup.
    std::unique_ptr<TempDb> temp;
    // The folder the run was started in, noted before the first test moves away from it.
    QString start_dir;

  private slots:
    void initTestCase() {
        // Must be on before the first widget action, since a real modal box would wait for a user
        // and hang the run.
        MessageBox::set_test_mode(true);
        start_dir = QDir::currentPath();
    }

    // The backups folder lives in the application folder: the working directory.
    void init() {
        // The translator is one object for the process and some tests switch it to Serbian or
        // German, so the next test would otherwise start in their language.
        get_translator().set_language(QStringLiteral("en"));
        temp = std::make_unique<TempDb>();
        QVERIFY(QDir::setCurrent(temp->dir.path()));
        // Boxes recorded by an earlier test would upset the checks on the number of boxes and on
        // the first one shown.
        MessageBox::clear();
    }

    void cleanup() {
        // Step out before the book is released: the working directory is the folder that belongs
        // to temp, and some systems refuse to remove a folder a process is standing in.
        QDir::setCurrent(start_dir);
        temp.reset();
    }

    // Starts from Serbian in both the book and the translator, then picks English as a user would.
    // One choice has to reach four places: the stored row, the translator, the signal and the
    // tab's own labels.
    void choosing_a_language_stores_relabels_and_announces_once() {
        TempBook& db = *temp;
        store(db, "language", QStringLiteral("sr"));
        get_translator().set_language(QStringLiteral("sr"));
        SettingsWidget widget(db);
        QSignalSpy spy(&widget, &SettingsWidget::language_changed);
        QCOMPARE(language_combo(widget)->currentData().toString(), QStringLiteral("sr"));
        // Reads the entries anew on each call, so it can be compared before and after the list has
        // been rebuilt.
        const auto names = [&widget] {
            QStringList shown;
            for (int i = 0; i < language_combo(widget)->count(); ++i) {
                shown << language_combo(widget)->itemText(i);
            }
            return shown;
        };
        // Every language is named in its own words, whichever language is shown; the stored
        // codes stay as they were.
        const QStringList own_names = {QStringLiteral("Srpski"), QStringLiteral("English"),
                                       QStringLiteral("Deutsch"), QStringLiteral("Español"),
                                       QStringLiteral("中文")};
        QCOMPARE(names(), own_names);

        // The entry is found by its code and not by its position. Changing the index in code makes
        // the combo emit the same change signal as a choice by hand.
        language_combo(widget)->setCurrentIndex(
            language_combo(widget)->findData(QStringLiteral("en")));
        // Exactly one: filling the list again for the new language also moves the combo's index,
        // and without care that would announce a second choice.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(setting(db, "language"), QStringLiteral("en"));
        QCOMPARE(get_translator().language, QStringLiteral("en"));
        QCOMPARE(language_combo(widget)->currentData().toString(), QStringLiteral("en"));
        QCOMPARE(language_combo(widget)->count(), 5);
        QCOMPARE(names(), own_names);
        // Code and name must stay paired after the rebuild: entry 4 is the one shown as 中文.
        QCOMPARE(language_combo(widget)->itemData(4).toString(), QStringLiteral("zh"));
        // The choice was committed, so it does not keep a write transaction open while the tab is
        // idle.
        QVERIFY(!db.in_transaction());
        // Relabelling rebuilds the list silently.
        widget.refresh_ui_texts();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(part<QGroupBox>(widget, "language_group")->title(), t(QStringLiteral("language")));
    }

    // The first three columns are what the book holds, the last three what the controls must show.
    // Serbian and RSD are what the tab falls back to when a stored code is not one it lists.
    void stored_settings_load_into_the_controls_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<std::optional<QString>>("auto_backup");
        QTest::addColumn<QString>("shown_language");
        QTest::addColumn<QString>("shown_currency");
        QTest::addColumn<bool>("checked");
        QTest::newRow("known values") << "de"
                                      << "EUR" << std::optional<QString>("1") << "de"
                                      << "EUR" << true;
        // Codes are matched with their letter case: "eur" is not taken for EUR, so the combo shows
        // RSD while the row in the book keeps "eur".
        QTest::newRow("currency in other case") << "sr"
                                                << "eur" << std::optional<QString>("0") << "sr"
                                                << "RSD" << false;
        // Just "1" ticks the box; another text such as "yes" counts as off.
        QTest::newRow("unknown codes") << "xx"
                                       << "XYZ" << std::optional<QString>("yes") << "sr"
                                       << "RSD" << false;
        // Empty codes fall back in the same way as unknown ones, and a NULL value leaves the box
        // unticked.
        QTest::newRow("null auto backup") << ""
                                          << "" << std::optional<QString>() << "sr"
                                          << "RSD" << false;
    }
    void stored_settings_load_into_the_controls() {
        QFETCH(QString, language);
        QFETCH(QString, currency);
        QFETCH(std::optional<QString>, auto_backup);
        QFETCH(QString, shown_language);
        QFETCH(QString, shown_currency);
        QFETCH(bool, checked);
        TempBook& db = *temp;
        // Starting from Serbian means that for the "de" row the widget's constructor has to switch
        // the translator itself, while the rows that fall back must end with it at "sr".
        get_translator().set_language(QStringLiteral("sr"));
        store(db, "language", language);
        store(db, "currency", currency);
        store(db, "auto_backup", auto_backup);
        // Taken after the three store calls, which move the figure themselves, and before the
        // widget exists, so the difference covers its construction alone.
        const long long changes = total_changes(db);
        SettingsWidget widget(db);
        QCOMPARE(language_combo(widget)->currentData().toString(), shown_language);
        QCOMPARE(currency_combo(widget)->currentText(), shown_currency);
        QCOMPARE(auto_backup_check(widget)->isChecked(), checked);
        // Loading writes nothing: a stored value is never written back.
        QCOMPARE(total_changes(db), changes);
        // Where the combo shows a fallback, as for "XYZ" shown as RSD, the stored text must
        // survive. Writing the fallback back would lose a value that another version of the
        // program may know.
        QCOMPARE(setting(db, "currency"), currency);
        QCOMPARE(get_translator().language, shown_language);
    }

    void currency_and_auto_backup_are_stored_at_once() {
        TempBook& db = *temp;
        // Starts ticked so that unticking is a real change; a check box set to the state it
        // already has emits no signal, and nothing would be stored.
        store(db, "auto_backup", QStringLiteral("1"));
        SettingsWidget widget(db);
        QVERIFY(auto_backup_check(widget)->isChecked());
        auto_backup_check(widget)->setChecked(false);
        QCOMPARE(setting(db, "auto_backup"), QStringLiteral("0"));
        // Relies on the combo listing the currencies in the order of CURRENCIES, so that a
        // position in one is the position in the other.
        currency_combo(widget)->setCurrentIndex(CURRENCIES.indexOf(QStringLiteral("CHF")));
        QCOMPARE(setting(db, "currency"), QStringLiteral("CHF"));
        QVERIFY(!db.in_transaction());
    }

    // A save of several settings is one transaction: a refused write keeps every stored value.
    // A value already stored is not written again.
    void settings_are_saved_together_or_not_at_all() {
        TempBook& db = *temp;
        kel::storage::SettingsStore& settings = db.settings();
        store(db, "currency", QStringLiteral("EUR"));
        const long long changes = total_changes(db);
        // EUR was stored just above and "sr" is the language a new book starts with, so both
        // values are already there. set returns the number of values written, here 0.
        const kel::storage::SettingsStore::Values unchanged = {{"currency", "EUR"},
                                                               {"language", "sr"}};
        QCOMPARE(settings.set(unchanged), 0);
        QCOMPARE(total_changes(db), changes);

        // Makes the database itself refuse one key, which gives a failure in the middle of a save.
        // The condition limits it to business_phone, so the same trigger does not disturb the
        // later save of other keys.
        if (db.backend() == Backend::File) {
            db.exec(
                "CREATE TRIGGER no_phone BEFORE INSERT ON settings WHEN NEW.setting_key = "
                "'business_phone' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        } else {
            // PostgreSQL triggers run a function, which has to exist before the trigger that names
            // it.
            db.exec(
                "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'refused'; END $$");
            db.exec(
                "CREATE TRIGGER no_phone BEFORE INSERT ON settings FOR EACH ROW "
                "WHEN (NEW.setting_key = 'business_phone') EXECUTE FUNCTION refuse()");
        }
        // CHF would be accepted on its own. That the currency is still EUR afterwards shows that
        // the refused phone number took the other value of the same save with it.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 settings.set({{"currency", "CHF"}, {"business_phone", "011"}}));
        QVERIFY(!db.in_transaction());
        QCOMPARE(setting(db, "currency"), QStringLiteral("EUR"));

        // Both values differ from what is stored, so the count is 2. This also shows that the
        // store still works after the failed save.
        const kel::storage::SettingsStore::Values changed = {{"currency", "CHF"},
                                                             {"business_name", "Kelwick d.o.o."}};
        QCOMPARE(settings.set(changed), 2);
        QVERIFY(!db.in_transaction());
        QCOMPARE(setting(db, "currency"), QStringLiteral("CHF"));
        QCOMPARE(settings.business_details().name, QStringLiteral("Kelwick d.o.o."));
        // A detail that was not entered reads as an empty text, and a key without a row gives the
        // caller's fallback.
        QCOMPARE(settings.business_details().email, QString());
        QCOMPARE(settings.get(QStringLiteral("no_such_key"), QStringLiteral("x")),
                 std::optional<QString>(QStringLiteral("x")));
    }

    // The box names the backup just made: a backup of the book's own kind, in the backups
    // folder, that a restore takes.
    void backup_now_names_the_new_file() {
        SettingsWidget widget(*temp);
        widget.backup_now();
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.icon, MessageBox::Icon::Information);
        // The text is a sentence, then ":\n", then the file name; section(…, 1) keeps what follows
        // the first separator. Without a separator the result is empty and the pattern below
        // fails, printing the whole text.
        const QString file_name = box.text.section(QStringLiteral(":\n"), 1);
        // A name such as kel_backup_20240301_120000.db fits: eight digits, six digits and the
        // extension of this kind of book. The backslash at the end of the first piece makes the
        // extension's dot literal.
        QVERIFY2(QRegularExpression(QStringLiteral("^kel_backup_\\d{8}_\\d{6}\\") +
                                    backup_extension() + QLatin1Char('$'))
                     .match(file_name)
                     .hasMatch(),
                 qPrintable(box.text));
        const QString path = temp->path(QStringLiteral("backups/")) + file_name;
        QVERIFY(QFileInfo::exists(path));
        // Asks the same maintenance object that restores use, so the file is checked for its
        // content and not merely for its presence.
        QCOMPARE(temp->book().maintenance().check_file(path, nullptr, nullptr),
                 kel::storage::FileRefusal::None);
    }

    // A backup cancelled during the copy leaves no backup and no partial file; the user is
    // told.
    void cancelled_backup_leaves_no_file() {
        SettingsWidget widget(*temp);
        // Has to be set before the action, since it applies to the next task: the backup is
        // cancelled after its first progress report, when the copying has already begun.
        ProgressTask::cancel_next_after_reports(1);
        widget.backup_now();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, t(QStringLiteral("cancelled")));
        QCOMPARE(MessageBox::shown().first().text, t(QStringLiteral("backup_cancelled")));
        // Hidden entries are listed too, so that a partial file under a dotted name would also be
        // noticed.
        QCOMPARE(QDir(temp->path(QStringLiteral("backups")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    // A copy of a book brought from elsewhere is restored while the backups folder is still
    // empty: the chooser opens there all the same.
    void restore_from_an_outside_file_with_no_backups() {
        TempBook& db = *temp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Here Co");
        db.commit();
        // A backup of another book of the same kind, made in that book's own folder and
        // brought here under a name of its own.
        QTemporaryDir outside;
        // The name does not follow the kel_backup pattern, so a restore cannot depend on how the
        // file is called.
        const QString brought = QStringLiteral("brought") + backup_extension();
        {
            // The inner block closes the other book before the restore begins. WorkIn is declared
            // after the book and so is destroyed first: the process has left that book's folder
            // before the book goes away.
            TempBook other(test_backend());
            other.execute("INSERT INTO customers (company_name) VALUES (?)", "Brought Co");
            other.commit();
            const WorkIn work(other.path(QString()));
            const QString made = back_up(other);
            QVERIFY(!made.isEmpty());
            // Moved while WorkIn is still in force, so the path would resolve even if it were
            // relative to that book's folder.
            QVERIFY(QFile::rename(made, outside.filePath(brought)));
        }
        SettingsWidget widget(db);
        const QString folder = temp->path(QStringLiteral("backups"));
        // The folder is there although no backup has been made, which gives the chooser a place to
        // open.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
        QSignalSpy restored(&widget, &SettingsWidget::book_restored);
        // The restore asks twice, first for a file and then for a confirmation, so one answer of
        // each kind is queued.
        MessageBox::queue_file_name(outside.filePath(brought));
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.restore_backup();
        QCOMPARE(MessageBox::shown().first().title, t(QStringLiteral("select_backup_file")));
        // For a chooser the recorded text is the folder it opened in. Canonical paths are compared
        // because a temporary folder may be reached through a symbolic link, which would make
        // equal folders look different.
        QCOMPARE(QFileInfo(MessageBox::shown().first().text).canonicalFilePath(),
                 QFileInfo(folder).canonicalFilePath());
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QVERIFY2(MessageBox::shown().last().text.contains(brought),
                 qPrintable(MessageBox::shown().last().text));
        QCOMPARE(restored.count(), 1);
        // "Here Co" is gone: a restore replaces the book's content and does not merge the two.
        QCOMPARE(company_names(db, QStringLiteral("Co")),
                 QStringList{QStringLiteral("Brought Co")});
    }

    void restore_replaces_the_database_for_the_next_query() {
        TempBook& db = *temp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Old Co");
        db.commit();
        SettingsWidget widget(db);
        // The backup holds "Old Co" and the book is then changed to "New Co", so the name found
        // later tells which of the two states is in force.
        const QString backup = back_up(db);
        QVERIFY(!backup.isEmpty());
        db.execute("DELETE FROM customers");
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "New Co");
        db.commit();

        // Cancelled at the chooser, then answered No: nothing happens.
        widget.restore_backup();
        MessageBox::queue_file_name(backup);
        // Enter: nothing queued, so the question's default button is pressed.
        widget.restore_backup();
        QCOMPARE(MessageBox::shown().size(), 3);  // the chooser twice and the question
        QCOMPARE(MessageBox::shown().last().title, t(QStringLiteral("confirm_restore")));
        if (DatabaseManager* file = db.file()) {
            QVERIFY(file->is_connected());  // only the file book lets go of its file to restore
        }
        QCOMPARE(company_names(db, QStringLiteral("Co")), QStringList{QStringLiteral("New Co")});

        // Forgets the three boxes so far, so that first() below is the chooser of this restore.
        MessageBox::clear();
        MessageBox::queue_file_name(backup);
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.restore_backup();
        QCOMPARE(MessageBox::shown().first().title, t(QStringLiteral("select_backup_file")));
        QCOMPARE(QFileInfo(MessageBox::shown().first().text).canonicalFilePath(),
                 QFileInfo(temp->path(QStringLiteral("backups"))).canonicalFilePath());
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QCOMPARE(MessageBox::shown().last().text,
                 t(QStringLiteral("restore_done_reloaded"))
                     .replace(QStringLiteral("{file}"), QFileInfo(backup).fileName()));
        // Asked through the same db object that was in use before the restore; callers need not
        // open the book again to see the restored data.
        QCOMPARE(company_names(db, QStringLiteral("Co")), QStringList{QStringLiteral("Old Co")});
    }

    // A row with fewer answers than questions stands for pressing Enter at the next one. As the
    // default is No, one queued Yes still deletes nothing.
    void delete_all_needs_two_yes_data() {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("enter at first") << QList<QMessageBox::StandardButton>{} << false;
        QTest::newRow("enter at second")
            << QList<QMessageBox::StandardButton>{QMessageBox::Yes} << false;
        QTest::newRow("no at first")
            << QList<QMessageBox::StandardButton>{QMessageBox::No} << false;
        QTest::newRow("no at second")
            << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No} << false;
        QTest::newRow("yes twice")
            << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Yes} << true;
    }
    void delete_all_needs_two_yes() {
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(bool, deleted);
        TempBook& db = *temp;
        fill_business_data(db);
        // A setting that differs from a new book's, to show that deleting the business data leaves
        // the settings alone.
        store(db, "currency", QStringLiteral("CHF"));
        SettingsWidget widget(db);
        QSignalSpy spy(&widget, &SettingsWidget::data_deleted);
        for (auto answer : answers) {
            MessageBox::queue_answer(answer);
        }
        widget.delete_all_data();
        // 4 is the single row in each of the four tables from fill_business_data; a number between
        // 0 and 4 would mean a deletion that stopped half-way.
        QCOMPARE(business_rows(db), deleted ? 0 : 4);
        QCOMPARE(spy.count(), deleted ? 1 : 0);
        QCOMPARE(setting(db, "currency"), QStringLiteral("CHF"));
        QCOMPARE(setting(db, "language"), QStringLiteral("sr"));
        QCOMPARE(MessageBox::shown().first().title, t(QStringLiteral("delete_all_data")));
        // Two queued answers mean that the second question was reached; it is the box at index 1.
        if (answers.size() == 2) {
            // The last word before it starts says that it cannot be stopped once started.
            QVERIFY2(MessageBox::shown()[1].text.endsWith(
                         t(QStringLiteral("delete_all_data_cannot_stop"))),
                     qPrintable(MessageBox::shown()[1].text));
        }
        if (deleted) {
            QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
            QCOMPARE(MessageBox::shown().last().text, t(QStringLiteral("all_data_deleted")));
            db.execute("INSERT INTO customers (company_name) VALUES (?)", "Fresh");
            db.commit();
            // The id counters start over with the data: the first customer after the deletion has
            // id 1 again, and so has the first order below.
            QCOMPARE(scalar(db, "SELECT MAX(customer_id) FROM customers"), 1);
            DatabaseManager* file = db.file();
            // The file book's order number search index starts empty, with its triggers.
            if (file != nullptr) {
                QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_search"), 0);
            }
            db.execute(
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
                "SO-NEW-1", "2026-01-01", 1);
            db.commit();
            QCOMPARE(scalar(db, "SELECT MAX(order_id) FROM orders"), 1);
            if (file != nullptr) {
                // The order was inserted into orders alone, so finding it here shows that the
                // triggers still feed the index. The lower-case piece finds SO-NEW-1 because LIKE
                // ignores ASCII case in SQLite.
                QCOMPARE(scalar(db,
                                "SELECT COUNT(*) FROM order_search WHERE order_number LIKE "
                                "'%new-1%'"),
                         1);
                QVERIFY(kel::order_search::ready(file->connect()));
            }
        } else if (db.file() != nullptr) {
            // The file book's search index keeps a row for each order.
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_search"),
                     scalar(db, "SELECT COUNT(*) FROM orders"));
        }
    }

    // On a server book another desk still connected keeps the data: the box says so, and
    // nothing is deleted.
    void delete_all_is_refused_while_another_desk_works() {
        // A file book has no server to ask about other connections, so this case exists for a
        // server book alone.
        if (test_backend() != Backend::Server) {
            QSKIP("about the other desks of a server book");
        }
        TempBook& db = *temp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Stays");
        SettingsWidget widget(db);
        QSignalSpy deleted(&widget, &SettingsWidget::data_deleted);
        // An open connection is enough to count as a desk at work; it runs no query. It stays open
        // until the end of the test, past the deletion.
        kel::pg::Connection other_desk(db.server()->address());
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(QMessageBox::Yes);
        // Announced beforehand because Qt Test matches messages as they arrive. If the message
        // does not come, the test fails, so this is a check as well as a way to keep the log
        // quiet.
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("^Delete all refused: the order book is open")));
        widget.delete_all_data();
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Warning);
        // The count is 1: the book's own connection is not counted among the other desks.
        QCOMPARE(MessageBox::shown().last().text,
                 t(QStringLiteral("delete_all_refused_other_desks"))
                     .replace(QStringLiteral("{count}"), QStringLiteral("1")));
        QCOMPARE(db.scalar("SELECT count(*) FROM customers"), 1LL);
    }

    // Another program holds the write lock: nothing is deleted and the user is told why.
    void locked_database_keeps_every_row() {
        FILE_BOOK_ONLY();  // another connection holding the file's write lock
        DatabaseManager& db = *temp->db;
        fill_business_data(db);
        SettingsWidget widget(db);
        QSignalSpy spy(&widget, &SettingsWidget::data_deleted);
        SQLite::Database other(temp->path().toStdString(), SQLite::OPEN_READWRITE);
        // IMMEDIATE takes SQLite's write lock at once, without a change having to be made first. A
        // plain BEGIN would hold no lock and the deletion would go through.
        other.exec("BEGIN IMMEDIATE");
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(QMessageBox::Yes);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error deleting all data: ")));
        widget.delete_all_data();
        other.exec("ROLLBACK");
        QCOMPARE(spy.count(), 0);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Warning);
        // A lock held elsewhere has its own title and text, so the user learns that the book is
        // busy and not just that something failed.
        QCOMPARE(MessageBox::shown().last().title, t(QStringLiteral("book_busy_title")));
        QCOMPARE(MessageBox::shown().last().text, t(QStringLiteral("book_busy")));
        QVERIFY(!db.in_transaction());
        QCOMPARE(business_rows(db), 4);
        // SQLite keeps one row here for each AUTOINCREMENT table that has had rows. Four rows mean
        // that the id counters of the four filled tables were not cleared either.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_sequence"), 4);
    }

    // A book of a few thousand orders emptied: the file is as small as a new book's (and
    // its log emptied, even with another connection to the book open), whole, and ready for
    // new data with ids from 1 and a working search index.
    void delete_all_leaves_a_small_whole_empty_book() {
        FILE_BOOK_ONLY();  // the file's size and pages after the deletion
        qint64 new_book = 0;
        {
            // The yardstick is a new book on the same machine instead of a fixed number. Its log
            // is written back before measuring, so that the main file holds everything.
            TempDb fresh;
            QVERIFY(fresh.db->close_and_checkpoint());
            new_book = file_size(fresh.path());
        }
        DatabaseManager& db = *temp->db;
        fill_many_orders(db, 3000);
        const QString path = temp->path();
        SettingsWidget widget(db);
        // SQLite removes the log when the last connection closes. With this one open the log can
        // stay in place, so the check of its size below tests that it was emptied. It holds no
        // transaction and so blocks nothing.
        SQLite::Database onlooker(path.toStdString(), SQLite::OPEN_READONLY);
        // Newly written rows may still be in the log, so the two files are added together. More
        // than 2 MB makes a later shrink to the size of a new book unmistakable.
        QVERIFY(file_size(path) + file_size(path + QStringLiteral("-wal")) > 2 * 1024 * 1024);
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(QMessageBox::Yes);
        // Each of these four messages has to appear or the test fails.
        for (const char* line : {"Deleted all order status history", "Deleted all order items",
                                 "Deleted all orders", "Deleted all customers"}) {
            QTest::ignoreMessage(QtInfoMsg, line);
        }
        widget.delete_all_data();
        QCOMPARE(MessageBox::shown().last().text, t(QStringLiteral("all_data_deleted")));
        const qint64 page = scalar(db, "PRAGMA page_size");
        // Two pages of slack, 8192 bytes with pages of 4096, allow for small differences in layout
        // between an emptied book and a new one.
        QVERIFY2(file_size(path) <= new_book + 2 * page,
                 qPrintable(
                     QStringLiteral("%1 bytes, a new book %2").arg(file_size(path)).arg(new_book)));
        QCOMPARE(file_size(path + QStringLiteral("-wal")), 0);
        // Run through the second connection, so the compacted file is also whole for a program
        // that had the book open all along.
        QCOMPARE(QString::fromStdString(onlooker.execAndGet("PRAGMA integrity_check").getString()),
                 QStringLiteral("ok"));
        QCOMPARE(business_rows(db), 0);

        db.execute("INSERT INTO customers (company_name) VALUES ('Fresh')");
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id) "
            "VALUES ('SO-NEW-1', '2026-01-01', 1)");
        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (1, 'Bolt', 1)");
        db.execute(
            "INSERT INTO order_status_history (order_id, old_status, new_status) "
            "VALUES (1, 'DRAFT', 'OPEN')");
        db.commit();
        // Ids start at 1, so the four maxima add up to 4 only if each of them is 1. An empty table
        // would make the sum NULL.
        QCOMPARE(scalar(db,
                        "SELECT (SELECT MAX(customer_id) FROM customers) + (SELECT MAX(order_id) "
                        "FROM orders) + (SELECT MAX(item_id) FROM order_items) + (SELECT "
                        "MAX(history_id) FROM order_status_history)"),
                 4);
        QVERIFY(kel::order_search::ready(db.connect()));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_search WHERE order_search MATCH 'new'"), 1);
    }

    // Another program reads the book while it is emptied: the deletion goes through and is
    // told as done, and the file shrinks once the reader has let go and the log is written
    // back.
    void a_reader_elsewhere_only_puts_off_the_shrinking() {
        FILE_BOOK_ONLY();  // another reader of the file
        DatabaseManager& db = *temp->db;
        fill_many_orders(db, 2000);
        // Puts the filled data into the main file before the reader starts, so that the size taken
        // below is that of the full book.
        QVERIFY(db.close_and_checkpoint());
        const QString path = temp->path();
        SettingsWidget widget(db);
        SQLite::Database reader(path.toStdString(), SQLite::OPEN_READONLY);
        // BEGIN alone does not fix what the reader sees in SQLite; its first SELECT does. The
        // count is therefore a needed step and not just a check, and it must come before the
        // deletion.
        reader.exec("BEGIN");
        QCOMPARE(reader.execAndGet("SELECT COUNT(*) FROM orders").getInt(), 2000);
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(QMessageBox::Yes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program "
                                                                             "still reads it")));
        widget.delete_all_data();
        QCOMPARE(MessageBox::shown().last().text, t(QStringLiteral("all_data_deleted")));
        // The reader keeps the state from its first SELECT, so it still counts 2000 orders
        // although the deletion has been committed and reported.
        QCOMPARE(reader.execAndGet("SELECT COUNT(*) FROM orders").getInt(), 2000);
        reader.exec("COMMIT");
        QCOMPARE(business_rows(db), 0);
        // Still over 1 MB with no business rows left: the smaller book is in the log, and the main
        // file could not be cut while the reader needed its old pages.
        const qint64 before = file_size(path);
        QVERIFY(before > 1024 * 1024);
        // With the reader's transaction over, writing the log back can shorten the main file;
        // under a tenth of the former size shows that it did.
        db.close_and_checkpoint();  // the idle reader keeps the log file beside the book
        QVERIFY2(file_size(path) < before / 10,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(file_size(path))));
    }

    // A full disk, with every amount of room from none to a few hundred kilobytes: the data
    // is deleted whole or not at all. A deletion that went through is never reported as a
    // failure; when only the compacting found no room, the success box says that the file
    // keeps its size.
    void full_disk_never_turns_a_deletion_into_a_failure() {
        FILE_BOOK_ONLY();  // a full disk under the file
        SmallDisk disk(8 * 1024 * 1024);
        if (!disk.mounted) {
            QSKIP("a small file system needs root");
        }
        // The book is filled once on the ordinary disk and copied onto the small one for each
        // round, so all rounds start from the same file.
        const QString source = temp->path();
        fill_many_orders(*temp->db, 1000);
        // The copy takes the main file alone, so rows still in the log would be missing from it.
        QVERIFY(temp->db->close_and_checkpoint());
        // 50 customers, and for each of the 1000 orders the order itself, three lines and one
        // history row: 50 + 1000 * 5 = 5050.
        const long long all_rows = 50 + 1000 * 5;
        const QString note = t(QStringLiteral("delete_all_space_kept"));
        // Which messages appear depends on where the room runs out, so they cannot be announced
        // one by one. The former handler is put back before the results are printed.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        int refused = 0;
        int kept_size = 0;
        int made_small = 0;
        // Leaves 0, 16, 32 and so on up to 320 KB, 21 rounds in all, so that the disk fills up at
        // different points of the deletion and of the compacting after it.
        for (qint64 leave = 0; leave <= 320 * 1024 && !QTest::currentTestFailed();
             leave += 16 * 1024) {
            const QString path = disk.path(QStringLiteral("kel.db"));
            QVERIFY(QFile::copy(source, path));
            long long rows = 0;
            {
                // The widget and the connection live in this inner block, so both are gone before
                // the files are removed.
                DatabaseManager db(path.toStdString());
                SettingsWidget widget(db);
                // Filled only after the book is open and the tab is built, so that the shortage
                // meets the deletion and not the opening.
                disk.fill(leave);
                MessageBox::clear();
                MessageBox::queue_answer(QMessageBox::Yes);
                MessageBox::queue_answer(QMessageBox::Yes);
                widget.delete_all_data();
                // Gives the room back before the checks, so that reading the book afterwards
                // cannot fail for lack of space.
                QFile::remove(disk.path(QStringLiteral("filler")));
                rows = business_rows(db);
                const MessageBox::Shown box = MessageBox::shown().last();
                const QString run = QStringLiteral("%1 KB left: %2 rows, %3")
                                        .arg(leave / 1024)
                                        .arg(rows)
                                        .arg(box.text);
                QVERIFY2(rows == 0 || rows == all_rows, qPrintable(run));
                // Both directions are checked: no rows left must come with an information box, and
                // all rows kept must come with another icon.
                QVERIFY2((rows == 0) == (box.icon == MessageBox::Icon::Information),
                         qPrintable(run));
                // Sorts the round into one of three outcomes: nothing deleted, deleted with the
                // note that the file keeps its size, or deleted and compacted.
                if (rows == all_rows) {
                    ++refused;
                } else if (box.text.endsWith(note)) {
                    ++kept_size;
                } else {
                    QCOMPARE(box.text, t(QStringLiteral("all_data_deleted")));
                    ++made_small;
                }
                QCOMPARE(db.connect().execAndGet("PRAGMA integrity_check").getString(),
                         std::string("ok"));
                db.close();
            }
            // QFile::copy does not overwrite, so the next round's copy would fail if this file
            // were still there.
            DatabaseManager::remove_database_files(path.toStdString());
        }
        qInstallMessageHandler(previous);
        qInfo("refused %d, deleted with the file kept %d, deleted and made small %d", refused,
              kept_size, made_small);
        // Each outcome has to occur at least once. If one does not, the range of free space no
        // longer reaches that case and the loop proves less than it seems to.
        QVERIFY(refused > 0);
        QVERIFY(kept_size > 0);
        QVERIFY(made_small > 0);
    }

    void demo_data_is_generated_after_confirmation() {
        TempBook& db = *temp;
        SettingsWidget widget(db);
        QSignalSpy spy(&widget, &SettingsWidget::data_generated);
        widget.generate_demo_data();  // no answer queued: No
        QCOMPARE(spy.count(), 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 0);

        MessageBox::clear();
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.generate_demo_data();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 50);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 200);
        const MessageBox::Shown box = MessageBox::shown().last();
        QCOMPARE(box.icon, MessageBox::Icon::Information);
        // The number of order lines is not fixed here, so it is read from the table, while 50
        // customers and 200 orders are what a full run makes.
        QVERIFY2(
            box.text.contains(QStringLiteral("50")) && box.text.contains(QStringLiteral("200")) &&
                box.text.contains(QString::number(scalar(db, "SELECT COUNT(*) FROM order_items"))),
            qPrintable(box.text));
        // A brace left in the text would be a placeholder such as {items} that was not filled in.
        QVERIFY(!box.text.contains(QLatin1Char('{')));
    }

    // Demo data cancelled part-way on the worker: what was stored stays, and the box gives
    // the counts the book really holds.
    void cancelled_demo_data_reports_what_was_stored() {
        TempBook& db = *temp;
        SettingsWidget widget(db);
        QSignalSpy generated(&widget, &SettingsWidget::data_generated);
        QSignalSpy changed(&widget, &SettingsWidget::data_changed);
        MessageBox::queue_answer(QMessageBox::Yes);
        ProgressTask::cancel_next_after_reports(60);  // the 50 customers and 10 orders
        widget.generate_demo_data();
        // A cancelled run is not announced as generated, but the views still have to reload
        // because rows were stored, so data_changed is sent once instead.
        QCOMPARE(generated.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 50);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 10);
        const MessageBox::Shown box = MessageBox::shown().last();
        QCOMPARE(box.icon, MessageBox::Icon::Information);
        QCOMPARE(box.title, t(QStringLiteral("cancelled")));
        QCOMPARE(box.text,
                 t(QStringLiteral("demo_data_cancelled"))
                     .replace(QStringLiteral("{customers}"), QStringLiteral("50"))
                     .replace(QStringLiteral("{orders}"), QStringLiteral("10"))
                     .replace(QStringLiteral("{items}"),
                              QString::number(scalar(db, "SELECT COUNT(*) FROM order_items"))));
    }

    // A file where the backups folder belongs: the tab is still built, and both backup
    // actions say why they cannot work.
    void backups_path_that_is_a_file_still_builds_the_tab() {
        // A plain file under the folder's name keeps the folder from being made. It has to be
        // there before the widget is built, as the constructor already looks for the folder.
        QFile blocker(temp->path(QStringLiteral("backups")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // One announced message covers one occurrence. The same line is therefore repeated before
        // the backup and before the restore, which each report the problem again.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Backups unavailable: "));
        SettingsWidget widget(*temp);
        QVERIFY(widget.findChild<QPushButton*>("backup_now_btn") != nullptr);
        QCOMPARE(language_combo(widget)->count(), 5);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Backups unavailable: "));
        widget.backup_now();
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        QVERIFY2(MessageBox::shown().last().text.startsWith(
                     t(QStringLiteral("failed_to_create_backup")) + QStringLiteral(": ")),
                 qPrintable(MessageBox::shown().last().text));
        QVERIFY(MessageBox::shown().last().text.contains(QStringLiteral("backups")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Backups unavailable: "));
        widget.restore_backup();
        // One box for each action and none from building the tab. The restore stops before its
        // chooser, since there is no folder to open.
        QCOMPARE(MessageBox::shown().size(), 2);
        QVERIFY(MessageBox::shown().last().text.startsWith(
            t(QStringLiteral("failed_to_restore_backup")) + QStringLiteral(": ")));
    }

    // A backup of a newer program is refused before the question, in the user's language and
    // with both version numbers; the book stays as it was and open.
    void restore_refuses_a_backup_of_a_newer_program() {
        TempBook& db = *temp;
        get_translator().set_language(QStringLiteral("de"));
        SettingsWidget widget(db);
        // A real backup of a book that a newer program has moved on by one version.
        const int newer_version = db.book().maintenance().current_version() + 1;
        const auto set_version = [&db](int version) {
            if (db.backend() == Backend::File) {
                db.exec("PRAGMA user_version = " + std::to_string(version));
            } else {
                db.exec("UPDATE schema_version SET version = ?", {version});
            }
        };
        // The version is raised just for the time of the backup and then put back, so the backup
        // is one version ahead while the open book is still current. With current version 7, the
        // backup would say 8.
        set_version(newer_version);
        const QString backup = back_up(db);
        set_version(newer_version - 1);
        QVERIFY(!backup.isEmpty());
        MessageBox::clear();
        MessageBox::queue_file_name(backup);
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("^Restore refused for .*: %1$").arg(newer_version)));
        widget.restore_backup();
        QCOMPARE(MessageBox::shown().size(), 2);  // the chooser and the refusal, no question
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        const QString text = MessageBox::shown().last().text;
        // Written out in German instead of being fetched with t(), so the test also notices a
        // missing translation or swapped numbers: the backup's version comes first, then the
        // highest this program reads.
        QVERIFY2(text.startsWith(QStringLiteral("Die gewählte Sicherung wurde von einer neueren "
                                                "Version des Programms angelegt "
                                                "(Auftragsbuchversion %1; diese Version liest bis "
                                                "Version %2).")
                                     .arg(newer_version)
                                     .arg(newer_version - 1)),
                 qPrintable(text));
        QVERIFY(text.contains(t(QStringLiteral("restore_nothing_changed"))));
        // The bare number in brackets, as in "(8)", must not be in the box; the sentence above
        // already gives it in words the user can follow.
        QVERIFY(!text.contains(QStringLiteral("(%1)").arg(newer_version)));
        if (DatabaseManager* file = db.file()) {
            QVERIFY(file->is_connected());  // the file book's connection was never let go of
        }
    }

    // A file that is no order book of this program is refused before the question; the
    // book stays as it was and open.
    void restore_refuses_a_crafted_file() {
        TempBook& db = *temp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Current Co");
        db.commit();
        SettingsWidget widget(db);
        // A real backup of a book with a trigger of someone else's added.
        QString backup;
        // A file backup is itself a database, so the trigger can be added to it directly. A server
        // dump cannot be opened that way: there the trigger is put into the live book, backed up
        // with it and taken out again.
        if (db.backend() == Backend::File) {
            backup = back_up(db);
            QVERIFY(!backup.isEmpty());
            SQLite::Database crafted(backup.toStdString(), SQLite::OPEN_READWRITE);
            crafted.exec(
                "CREATE TRIGGER tenfold AFTER INSERT ON order_items BEGIN "
                "UPDATE orders SET total = total * 10; END");
        } else {
            db.exec(
                "CREATE FUNCTION tenfold() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN UPDATE orders SET total = total * 10; RETURN NULL; END $$");
            db.exec(
                "CREATE TRIGGER tenfold AFTER INSERT ON order_items FOR EACH ROW "
                "EXECUTE FUNCTION tenfold()");
            backup = back_up(db);
            // CASCADE drops the trigger along with the function it uses. The book itself must be
            // free of it before the restore, so that the refusal is about the backup.
            db.exec("DROP FUNCTION tenfold() CASCADE");
            QVERIFY(!backup.isEmpty());
        }
        MessageBox::clear();
        MessageBox::queue_file_name(backup);
        // The log line has to name the object that does not belong, so the cause can be found
        // later.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Restore refused for .*tenfold"));
        widget.restore_backup();
        QCOMPARE(MessageBox::shown().size(), 2);  // the chooser and the refusal, no question
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        QVERIFY(MessageBox::shown().last().text.startsWith(
            t(QStringLiteral("restore_refused_foreign_objects"))));
        QVERIFY(
            MessageBox::shown().last().text.contains(t(QStringLiteral("restore_nothing_changed"))));
        QCOMPARE(company_names(db, QStringLiteral("Co")),
                 QStringList{QStringLiteral("Current Co")});
        if (DatabaseManager* file = db.file()) {
            // Refused before the file book lets go of its file or copies it aside.
            QVERIFY(file->is_connected());
            // No emergency copy in the folder means that the refusal came before the restore began
            // to set the current book aside.
            QVERIFY(
                QDir(temp->dir.path()).entryList({"kel.db.emergency_*"}, QDir::Files).isEmpty());
        }
    }

    // Demo data on a full disk: a warning that says how many could not be stored, and the
    // quiet reload instead of the announcement of a success.
    void demo_data_on_a_full_disk_says_what_failed() {
        FILE_BOOK_ONLY();  // a full disk under the file
        SmallDisk disk(1024 * 1024);
        if (!disk.mounted) {
            QSKIP("a small file system needs root");
        }
        DatabaseManager db(disk.path("kel.db").toStdString());
        // The tables are made while there is still room; the disk is filled afterwards, so that
        // storing the demo rows is what fails.
        db.initialize_database();
        // 96 KB is room for some of the demo rows but not for all of them, so the run ends with a
        // part stored.
        disk.fill(96 * 1024);
        SettingsWidget widget(db);
        QSignalSpy generated(&widget, &SettingsWidget::data_generated);
        QSignalSpy changed(&widget, &SettingsWidget::data_changed);
        MessageBox::clear();
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.generate_demo_data();
        QCOMPARE(generated.count(), 0);
        // Some rows may have been stored, so the views are told to reload, though without the
        // announcement of a finished run.
        QCOMPARE(changed.count(), 1);
        const MessageBox::Shown box = MessageBox::shown().last();
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QVERIFY2(box.text.contains(QStringLiteral("could not be stored")), qPrintable(box.text));
        // The number comes from the table and not from what was attempted, so the box has to
        // report what the book holds. The English words fit because init sets the language to
        // English.
        const QString orders = QString::number(scalar(db, "SELECT COUNT(*) FROM orders"));
        QVERIFY2(box.text.contains(QStringLiteral("holds ")) &&
                     box.text.contains(QStringLiteral(", ") + orders + QStringLiteral(" orders")),
                 qPrintable(box.text));
    }

    void kpi_button_opens_a_separate_window() {
        SettingsWidget widget(*temp);
        // Looked up without part(), which would end the run: in a build without this window the
        // missing button is a reason to skip.
        auto* kpi_btn = widget.findChild<QPushButton*>(QStringLiteral("kpi_btn"));
        if (kpi_btn == nullptr) {
            QSKIP("the key-figure window is not part of this build");
        }
        kpi_btn->click();
        QWidget* first = KpiVerificationWindow::shared();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->isWindow());
        // Without a parent the window is not destroyed with the settings tab and does not stay in
        // front of it.
        QCOMPARE(first->parent(), nullptr);
        // With this attribute off, the window does not keep the program running once the main
        // window has been closed.
        QVERIFY(!first->testAttribute(Qt::WA_QuitOnClose));
        // Closing must only hide the window. The next click has to bring back the same object,
        // which would not hold if closing deleted it.
        first->close();
        kpi_btn->click();
        QCOMPARE(KpiVerificationWindow::shared(), first);
        QVERIFY(first->isVisible());

        // The dashboard's shortcut opens the same window, not a second one.
        first->close();
        DashboardWidget dashboard(*temp);
        dashboard.open_kpi_verification();
        QCOMPARE(KpiVerificationWindow::shared(), first);
        QVERIFY(first->isVisible());
    }
};

// Supplies main() with an application object, which widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSettingsWidget)
#include "test_settings_widget.moc"
