/*
 * Checks how copies of the order book are made, listed, pruned and restored, using real files in
 * temporary folders. A test usually fills a book through TempDb, lets a BackupManager make or
 * restore a copy, and compares bytes, times and file names with those noted before. Log messages
 * are announced with QTest::ignoreMessage() ahead of the call that writes them, and Qt fails a
 * test whose announced message does not come. Wherever a book is restored, the test first closes
 * its own connection to it.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <chrono>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/job_control.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty, so a missing file and an empty one compare equal;
// tests that care about the difference also compare the names in the folder.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. QVERIFY leaves a function with a plain return, so a failure here
// marks the test as failed but the calling test goes on.
void write_all(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void add_customer(DatabaseManager& db, const QString& name) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", name);
    // Other connections, the one making a backup among them, see the row only once it is
    // committed.
    db.commit();
}

// Customer names in a database file opened on its own.
QStringList customers_in(const QString& path) {
    // Opened for writing so that SQLite can take in a log lying beside the file. Closing the last
    // connection folds that log into the file, so the tests compare raw bytes before they call
    // this.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement query(db, "SELECT company_name FROM customers ORDER BY customer_id");
    QStringList names;
    while (query.executeStep()) {
        names << QString::fromStdString(query.getColumn(0).getString());
    }
    return names;
}

// Returns folders as well as files, sorted by name, so names ending in a time stamp come out
// oldest first. Names that begin with a dot are hidden and not listed.
QStringList names_in(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Moves the modification time into the past. Steps of whole hours keep the order of files clear,
// however quickly a test creates them.
void set_age(const QString& path, int hours) {
    fs::last_write_time(path.toStdString(),
                        fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// Stands in for the user: cancels at the first report, or once the last byte is reported.
class CancelAt : public kel::JobControl {
  public:
    explicit CancelAt(bool at_end) : at_end_(at_end) {}
    void report(qint64 done, qint64 total) override {
        // With at_end false the first report cancels. With at_end true, 4096 of 8192 goes on and
        // 8192 of 8192 cancels; the test for a positive total keeps a report of 0 of 0 from
        // counting as the end. Once set, the flag stays set.
        if (!at_end_ || (total > 0 && done >= total)) {
            cancelled_ = true;
        }
    }
    bool cancelled() const override { return cancelled_; }

  private:
    bool at_end_;
    bool cancelled_ = false;
};

// The search index's own integrity check of the book at `path`: empty when it passes, else
// SQLite's message.
QString index_check(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    try {
        // A command to the full-text index in the form of an INSERT: naming the table as its own
        // column makes SQLite compare the index with the stored text instead of adding a row.
        // Being an INSERT, it needs the connection to be writable. A mismatch arrives as an
        // exception.
        db.exec("INSERT INTO order_search (order_search) VALUES ('integrity-check')");
        return QString();
    } catch (const SQLite::Exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Order numbers holding `part`, found through the search index (MATCH) or by a scan (LIKE).
QStringList found_by_index(const QString& path, const QString& part) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT order_number FROM order_search WHERE order_search MATCH ? "
                            "ORDER BY rowid");
    // The double quotes make the part one phrase, so the hyphen in "-000300" is searched for as
    // text and not read as query syntax.
    query.bind(1, ("\"" + part + "\"").toStdString());
    QStringList numbers;
    while (query.executeStep()) {
        numbers << QString::fromStdString(query.getColumn(0).getString());
    }
    return numbers;
}
// The reference for found_by_index(): it reads the orders table alone, so damage to the index
// can't affect it. The two lists are comparable because one is sorted by the index's rowid and the
// other by order_id.
QStringList found_by_scan(const QString& path, const QString& part) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT order_number FROM orders WHERE order_number LIKE ? "
                            "ORDER BY order_id");
    query.bind(1, ("%" + part + "%").toStdString());
    QStringList numbers;
    while (query.executeStep()) {
        numbers << QString::fromStdString(query.getColumn(0).getString());
    }
    return numbers;
}

// Sets the book's file name for one test and puts kel.db back afterwards.
struct BookName {
    explicit BookName(const QString& name) { kel::set_book_file_name(name); }
    // The name is set for the whole process, so it is put back in a destructor, which also runs
    // when a failing check leaves the test early. Without this, later tests would look for the
    // wrong file.
    ~BookName() { kel::set_book_file_name(QStringLiteral("kel.db")); }
};

}  // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending, which Qt then runs once for each row.
class TestBackup : public QObject {
    Q_OBJECT
  private slots:
    void constructor_makes_one_folder_level() {
        QTemporaryDir dir;
        BackupManager manager(dir.path());
        QCOMPARE(manager.backup_dir, dir.filePath("backups"));
        QCOMPARE(manager.db_file, dir.filePath("kel.db"));
        QCOMPARE(manager.max_backups, 20);
        QVERIFY(QFileInfo(manager.backup_dir).isDir());
        BackupManager again(dir.path());  // an existing folder is fine
        QVERIFY(again.list_backups().isEmpty());
        // The parent folder "a" doesn't exist, and the constructor makes just the last level, so
        // it throws instead of building the path.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, BackupManager(dir.filePath("a/b")));
    }

    void no_database_no_backup() {
        QTemporaryDir dir;
        BackupManager manager(dir.path());
        // A missing book is a warning and an empty result, not an exception, and no half-made file
        // may be left in the backup folder.
        QTest::ignoreMessage(QtWarningMsg, "Database file not found for backup");
        QVERIFY(!manager.create_backup().has_value());
        QVERIFY(names_in(manager.backup_dir, "*").isEmpty());
    }

    void backup_holds_committed_changes() {
        TempDb temp;
        add_customer(*temp.db, "Committed just now");
        // The change still lies in the write-ahead log, not in the database file.
        QVERIFY(QFileInfo(temp.path("kel.db-wal")).size() > 0);
        struct stat before {};
        QCOMPARE(::stat(temp.path().toLocal8Bit().constData(), &before), 0);
        ::chmod(temp.path().toLocal8Bit().constData(), 0640);
        // Five hours back, so that a time copied from the book can be told from the time at which
        // the backup was written. The mode 0640 set above serves the same end for the permission
        // bits.
        set_age(temp.path(), 5);
        // Read again because the first reading was taken before the mode and time were changed,
        // and ahead of the backup because reading the book may move its access time.
        QCOMPARE(::stat(temp.path().toLocal8Bit().constData(), &before), 0);

        BackupManager manager(temp.dir.path());
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: kel_backup_"));
        const std::optional<QString> made = manager.create_backup();
        const QDateTime finished = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(made.has_value());

        const QString name = QFileInfo(*made).fileName();
        QVERIFY(QRegularExpression("^kel_backup_\\d{8}_\\d{6}\\.db$").match(name).hasMatch());
        const QDateTime stamp = QDateTime::fromString(name.mid(11, 15), "yyyyMMdd_HHmmss");
        // The 11 characters of "kel_backup_" are skipped and the next 15 are the stamp. It has
        // whole seconds only, so the lower bound drops its milliseconds: a start at 12:00:05.700
        // is compared as 12:00:05.000. The extra second on either side allows for a change of
        // second during the call.
        QVERIFY(stamp >= started.addMSecs(-started.time().msec()) && stamp <= finished);
        QCOMPARE(QFileInfo(*made).path(), manager.backup_dir);
        QCOMPARE(manager.list_backups(), QStringList{*made});
        QCOMPARE(names_in(manager.backup_dir, "*"), QStringList{name});  // nothing half-made left

        // Times and permission bits of the database file.
        struct stat copy {};
        QCOMPARE(::stat(made->toLocal8Bit().constData(), &copy), 0);
        QCOMPARE(copy.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(copy.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(copy.st_atim.tv_sec, before.st_atim.tv_sec);
        // The mask removes the file type from the mode and leaves the permission bits.
        QCOMPARE(copy.st_mode & 07777, 0640u);

        QCOMPARE(customers_in(*made), QStringList{"Committed just now"});
    }

    // Backups already present (by hand or older), oldest last; a new one is made.
    void retention_data() {
        QTest::addColumn<int>("present");
        QTest::addColumn<QStringList>("removed");
        // The limit of 20 includes the new backup: 19 and one make 20 and nothing goes, 20 and one
        // remove one, 21 and one remove two. The highest numbers go because they are given the
        // oldest times.
        QTest::newRow("19 present") << 19 << QStringList{};
        QTest::newRow("20 present") << 20 << QStringList{"kel_backup_manual_19.db"};
        QTest::newRow("21 present")
            << 21 << QStringList{"kel_backup_manual_19.db", "kel_backup_manual_20.db"};
    }

    void retention() {
        QFETCH(int, present);
        QFETCH(QStringList, removed);
        TempDb temp;
        BackupManager manager(temp.dir.path());
        for (int i = 0; i < present; ++i) {
            const QString path =
                QDir(manager.backup_dir)
                    .filePath(
                        QStringLiteral("kel_backup_manual_%1.db").arg(i, 2, 10, QLatin1Char('0')));
            write_all(path, "old");
            // These names carry no time stamp, so their age comes from the modification time: _00
            // is 10 hours old, _19 is 29 and _20 is 30.
            set_age(path, 10 + i);  // _00 newest, the highest number oldest
        }
        // Two files that pruning must pass over: the emergency copy lies beside the book, and the
        // notes file, though older than every backup, doesn't end in .db.
        const QString emergency = temp.path("kel.db.emergency_20240315_142530");
        write_all(emergency, "previous");
        write_all(QDir(manager.backup_dir).filePath("kel_backup_notes.txt"), "not a backup");
        set_age(QDir(manager.backup_dir).filePath("kel_backup_notes.txt"), 100);

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        for (const QString& name : removed) {
            QTest::ignoreMessage(QtInfoMsg, qPrintable("Removed old backup: " + name));
        }
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());

        const QStringList listed = manager.list_backups();
        QCOMPARE(listed.size(), std::min(present + 1, 20));
        QCOMPARE(listed.first(), *made);  // it carries the database file's recent time
        for (int i = 1; i < listed.size(); ++i) {
            // Place 0 belongs to the new backup, so place i holds the old file numbered i - 1.
            QCOMPARE(QFileInfo(listed[i]).fileName(),
                     QStringLiteral("kel_backup_manual_%1.db").arg(i - 1, 2, 10, QLatin1Char('0')));
        }
        for (const QString& name : removed) {
            QVERIFY(!QFile::exists(QDir(manager.backup_dir).filePath(name)));
        }
        QVERIFY(QFile::exists(emergency));
        QVERIFY(QFile::exists(QDir(manager.backup_dir).filePath("kel_backup_notes.txt")));
    }

    void restore_from_missing_path() {
        TempDb temp;
        add_customer(*temp.db, "Kept");
        temp.db->close();
        const QByteArray before = read_all(temp.path());
        BackupManager manager(temp.dir.path());
        // The detour through ".." shows that the message repeats the path as it was given, not a
        // tidied form.
        const QString missing = temp.path("backups/../backups/nothing.db");
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Backup file not found: " + missing));
        QVERIFY(!manager.restore_backup(missing));
        QCOMPARE(read_all(temp.path()), before);
        // The missing file is noticed before anything is prepared, so there is no emergency copy
        // either.
        QVERIFY(names_in(temp.dir.path(), "kel.db.emergency_*").isEmpty());
    }

    // A restore cancelled during the copies, or after them just before the final replace,
    // leaves the book, its log and the folder as they were.
    void cancelled_restore_changes_nothing_data() {
        QTest::addColumn<bool>("at_end");
        QTest::newRow("during the first copy") << false;
        QTest::newRow("after the last copy") << true;
    }
    void cancelled_restore_changes_nothing() {
        QFETCH(bool, at_end);
        TempDb temp;
        DatabaseManager& db = *temp.db;
        add_customer(db, "In backup");
        BackupManager manager(temp.dir.path());
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        add_customer(db, "After backup");
        db.close();
        // Noted after the close, which may itself fold the log into the file; noted earlier, the
        // bytes could differ without the restore having done anything.
        const QByteArray book = read_all(temp.path());
        const QByteArray log = read_all(temp.path("kel.db-wal"));
        const QStringList files = names_in(temp.dir.path(), "*");
        CancelAt control(at_end);
        // A cancel comes out as an exception of its own, so a caller can tell it from a failed
        // restore, which returns false.
        QVERIFY_THROWS_EXCEPTION(kel::JobCancelled, manager.restore_backup(*made, &control));
        QCOMPARE(read_all(temp.path()), book);
        QCOMPARE(read_all(temp.path("kel.db-wal")), log);
        // The same names as before means that neither a kel.db.restoring nor an emergency copy
        // made on the way is left.
        QCOMPARE(names_in(temp.dir.path(), "*"), files);
        QCOMPARE(customers_in(temp.path()), (QStringList{"In backup", "After backup"}));
    }

    void restore_replaces_database_and_drops_its_log() {
        TempDb temp;
        DatabaseManager& db = *temp.db;
        add_customer(db, "In backup");
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        // Gives the backup a time of its own, so that the check below can tell a time carried over
        // from the backup from the time of the restore.
        set_age(*made, 3);

        add_customer(db, "After backup");
        // A log of the replaced database left beside it, as after a crash.
        const QByteArray log = read_all(temp.path("kel.db-wal"));
        QVERIFY(!log.isEmpty());
        db.close();
        // The log is read while the connection is open and written back after the close, because
        // closing folds it into the book and removes it. The result is a book with an old log
        // beside it.
        write_all(temp.path("kel.db-wal"), log);

        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable("Database restored from: " + QFileInfo(*made).fileName()));
        QVERIFY(manager.restore_backup(*made));

        // A log left beside the restored file would belong to the replaced book, and SQLite could
        // take its pages for newer changes to the new one.
        QVERIFY(!QFile::exists(temp.path("kel.db-wal")));
        QVERIFY(!QFile::exists(temp.path("kel.db-shm")));
        QVERIFY(!QFile::exists(temp.path("kel.db.restoring")));
        QCOMPARE(QFileInfo(temp.path()).lastModified(), QFileInfo(*made).lastModified());
        QCOMPARE(customers_in(temp.path()), QStringList{"In backup"});

        // The previous database, with what its log held written into it, is kept as the
        // emergency copy: one file, whole when copied alone.
        const QStringList emergency = names_in(temp.dir.path(), "kel.db.emergency_*");
        QCOMPARE(emergency.size(), 1);
        QVERIFY(QRegularExpression("^kel\\.db\\.emergency_\\d{8}_\\d{6}$")
                    .match(emergency[0])
                    .hasMatch());
        QTemporaryDir elsewhere;
        // Copied to another folder without any side file, so both customers must be in the one
        // file and not in a log beside it.
        QVERIFY(QFile::copy(temp.path(emergency[0]), elsewhere.filePath("moved.db")));
        QCOMPARE(customers_in(elsewhere.filePath("moved.db")),
                 (QStringList{"In backup", "After backup"}));

        // The data store opens the restored file on its next use.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 1);
    }

    void emergency_copy_failure_leaves_database_untouched() {
        TempDb temp;
        add_customer(*temp.db, "Kept");
        temp.db->close();
        const QByteArray before = read_all(temp.path());
        const QString chosen = temp.path("chosen.db");
        QVERIFY(QFile::copy(temp.path(), chosen));
        // Every emergency name of the next seconds is taken by a folder.
        const QDateTime now = QDateTime::currentDateTime();
        // Emergency names are stamped to the second, so 30 of them cover every second in which the
        // restore could run. Each folder holds another one, so it isn't empty and a plain remove
        // can't clear it out of the way.
        for (int s = 0; s < 30; ++s) {
            QVERIFY(QDir().mkpath(temp.path("kel.db.emergency_" +
                                            now.addSecs(s).toString("yyyyMMdd_HHmmss") + "/x")));
        }
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Restore error: "));
        // The book is replaced only after its emergency copy exists, so when that copy fails the
        // restore stops with the book as it was.
        QVERIFY(!manager.restore_backup(chosen));
        QCOMPARE(read_all(temp.path()), before);
        QVERIFY(!QFile::exists(temp.path("kel.db.restoring")));
        QCOMPARE(customers_in(temp.path()), QStringList{"Kept"});
    }

    void failed_copy_leaves_a_whole_database() {
        TempDb temp;
        add_customer(*temp.db, "Kept");
        temp.db->close();
        const QByteArray before = read_all(temp.path());
        const QString chosen = temp.path("chosen.db");
        QVERIFY(QFile::copy(temp.path(), chosen));
        // The copy beside the database cannot be written: a folder holds its name.
        QVERIFY(QDir().mkpath(temp.path("kel.db.restoring/x")));
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Restore error: .*Is a directory"));
        QVERIFY(!manager.restore_backup(chosen));
        QCOMPARE(manager.last_refusal, BackupManager::Refusal::Failed);
        QCOMPARE(read_all(temp.path()), before);
        // The emergency copy was finished before the failing step, so it stays, while the book
        // itself has not been touched.
        QCOMPARE(names_in(temp.dir.path(), "kel.db.emergency_*").size(), 1);
        QCOMPARE(customers_in(temp.path()), QStringList{"Kept"});
    }
    // After a restore the database file bears an old backup's time, and so does the next
    // backup: it must still count as the newest and survive the clean-up.
    void backup_after_restore_is_not_pruned() {
        TempDb temp;
        add_customer(*temp.db, "Restored");
        BackupManager manager(temp.dir.path());
        // Twenty backups whose names say January 2024 but whose modification times are now, so
        // name and time disagree about which is oldest.
        for (int day = 1; day <= 20; ++day) {
            const QString path = QDir(manager.backup_dir)
                                     .filePath(QStringLiteral("kel_backup_202401%1_120000.db")
                                                   .arg(day, 2, 10, QLatin1Char('0')));
            write_all(path, "old");  // modification time: now
        }
        // The new backup takes over the book's time, here 400 days back. Sorted by modification
        // time it would come last and be the one removed.
        set_age(temp.path(), 24 * 400);  // as if restored from a backup made long ago

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        QTest::ignoreMessage(QtInfoMsg, "Removed old backup: kel_backup_20240101_120000.db");
        // Twenty-one files against a limit of 20, so one goes. It is the one with the oldest stamp
        // in its name, and the list below runs from the new backup down to 20240102.
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        QVERIFY(QFile::exists(*made));
        const QStringList listed = manager.list_backups();
        QCOMPARE(listed.size(), 20);
        QCOMPARE(listed.first(), *made);
        QCOMPARE(QFileInfo(listed.last()).fileName(),
                 QStringLiteral("kel_backup_20240102_120000.db"));
        QCOMPARE(customers_in(*made), QStringList{"Restored"});
    }

    // With no room left, the new backup stays and the oldest others go.
    void the_backup_just_made_always_stays() {
        TempDb temp;
        // A limit of one leaves room for the new backup alone.
        BackupManager manager(temp.dir.path(), 1);
        // By its name this file is newer than anything made today, so ranking by stamp alone would
        // keep it and remove the backup just written. The new one must be exempt from pruning.
        write_all(QDir(manager.backup_dir).filePath("kel_backup_29991231_235959.db"), "future");
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        QTest::ignoreMessage(QtInfoMsg, "Removed old backup: kel_backup_29991231_235959.db");
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        QCOMPARE(manager.list_backups(), QStringList{*made});
    }

    // Files that must not replace the order book; each is refused and nothing changes.
    void restore_refuses_unfit_files_data() {
        QTest::addColumn<QString>("kind");
        // The expected refusal travels as an int, so the enum needs no registration with Qt's type
        // system to be a test column.
        QTest::addColumn<int>("refusal");
        QTest::newRow("text file") << "text" << int(BackupManager::Refusal::NotADatabase);
        QTest::newRow("cut short") << "truncated" << int(BackupManager::Refusal::Damaged);
        QTest::newRow("other tables") << "other" << int(BackupManager::Refusal::WrongShape);
        QTest::newRow("column missing") << "column" << int(BackupManager::Refusal::WrongShape);
        // An empty file counts as the wrong shape, not as no database, because SQLite reads zero
        // bytes as a database without tables.
        QTest::newRow("empty file") << "empty" << int(BackupManager::Refusal::WrongShape);
        QTest::newRow("own trigger") << "trigger" << int(BackupManager::Refusal::ForeignObjects);
        QTest::newRow("own view") << "view" << int(BackupManager::Refusal::ForeignObjects);
        QTest::newRow("index trigger rewritten")
            << "index trigger" << int(BackupManager::Refusal::ForeignObjects);
        QTest::newRow("book of a newer version") << "newer" << int(BackupManager::Refusal::Newer);
    }

    void restore_refuses_unfit_files() {
        QFETCH(QString, kind);
        QFETCH(int, refusal);
        TempDb temp;
        // Three hundred rows of more than 200 characters make over 60,000 bytes, so the book spans
        // many pages and cutting the file in half really loses some.
        for (int i = 0; i < 300; ++i) {
            add_customer(*temp.db, QStringLiteral("Customer %1 ").arg(i) + QString(200, 'x'));
        }
        temp.db->close();
        const QByteArray before = read_all(temp.path());
        const QString chosen = temp.path("chosen.db");
        QVERIFY(QFile::copy(temp.path(), chosen));
        if (kind == "text") {
            write_all(chosen, QByteArray(8192, 'k'));
        } else if (kind == "truncated") {
            QFile file(chosen);
            QVERIFY(file.resize(file.size() / 2));
        } else if (kind == "empty") {
            write_all(chosen, QByteArray());
        } else {
            SQLite::Database db(chosen.toStdString(), SQLite::OPEN_READWRITE);
            if (kind == "other") {
                // From here on the files are sound databases that differ from an order book in one
                // respect each, so the check must look at tables, columns, triggers and views, not
                // just at whether SQLite can read the file.
                db.exec("DROP TABLE order_status_history");
            } else if (kind == "column") {
                db.exec("ALTER TABLE orders DROP COLUMN closed_at");
            } else if (kind == "trigger") {
                db.exec(
                    "CREATE TRIGGER tenfold AFTER UPDATE OF total ON orders BEGIN "
                    "UPDATE orders SET total = NEW.total * 10 WHERE order_id = NEW.order_id; "
                    "END");
            } else if (kind == "view") {
                db.exec("CREATE VIEW everyone AS SELECT * FROM customers");
            } else if (kind == "newer") {
                db.exec("PRAGMA user_version = " +
                        std::to_string(kel::migrations::current_version() + 1));
            } else if (kind == "index trigger") {
                // The search index's trigger name, another body.
                db.exec("DROP TRIGGER order_search_insert");
                // The trigger keeps a name that belongs in the book, so a check by name would let
                // it pass; its text has to be compared too. Once in place it would set the total
                // of every order to 0 at the next insert.
                db.exec(
                    "CREATE TRIGGER order_search_insert AFTER INSERT ON orders BEGIN "
                    "UPDATE orders SET total = 0; END");
            }
            // Moves the change out of the log into the file and empties the log, so chosen.db is
            // complete by itself when it is checked and its bytes are noted.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const QByteArray chosen_before = read_all(chosen);

        // The check is also called on its own, without a restore, and must give the same verdict
        // that restore_backup() leaves in last_refusal.
        QCOMPARE(int(BackupManager::check_database_file(chosen)), refusal);
        BackupManager manager(temp.dir.path());
        // A newer book gets its own message with both version numbers, since nothing is wrong with
        // the file itself; the other kinds share the opening "chosen.db is not".
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(
                kind == "newer"
                    ? QStringLiteral("^Restore error: chosen.db is an order book of a newer "
                                     "program \\(schema version %1; this one knows up to %2\\)$")
                          .arg(kel::migrations::current_version() + 1)
                          .arg(kel::migrations::current_version())
                    : QStringLiteral("^Restore error: chosen.db is not ")));
        QVERIFY(!manager.restore_backup(chosen));
        QCOMPARE(int(manager.last_refusal), refusal);
        QCOMPARE(read_all(temp.path()), before);
        QCOMPARE(read_all(chosen), chosen_before);
        QVERIFY(names_in(temp.dir.path(), "kel.db.emergency_*").isEmpty());
        // An ordinary opening of a book in write-ahead mode would create -wal and -shm files
        // beside it.
        QVERIFY(names_in(temp.dir.path(), "chosen.db-*").isEmpty());  // looked at, not opened
        QVERIFY(!QFile::exists(temp.path("kel.db.restoring")));
        QCOMPARE(customers_in(temp.path()).size(), 300);
    }

    // A backup made by the program passes the check and is restored.
    void restore_accepts_own_backup() {
        TempDb temp;
        add_customer(*temp.db, "In backup");
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        // The counterpart to the refusals: a check that had grown too strict would show here, on a
        // file the program made itself.
        QCOMPARE(BackupManager::check_database_file(*made), BackupManager::Refusal::None);
        temp.db->close();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Database restored from: "));
        QVERIFY(manager.restore_backup(*made));
        QCOMPARE(manager.last_refusal, BackupManager::Refusal::None);
    }

    // A backup of an earlier version is checked against that version's tables, brought to the
    // current version on the copy and put in place with every row; the chosen file itself is
    // not touched. A step that fails on the copy leaves the book as it was.
    void restore_brings_an_older_backup_up_to_date_data() {
        QTest::addColumn<QString>("backup");
        QTest::addColumn<bool>("fails");
        QTest::newRow("made before versions") << "version 0" << false;
        QTest::newRow("version 3") << "version 3" << false;
        // The last two rows add a step to the program instead of using an old file, so the backup
        // just made becomes one version behind.
        QTest::newRow("the current version into a program one step newer") << "current" << false;
        QTest::newRow("the step fails on the copy") << "current" << true;
    }
    void restore_brings_an_older_backup_up_to_date() {
        QFETCH(QString, backup);
        QFETCH(bool, fails);
        TempDb temp;
        add_customer(*temp.db, "Current");
        BackupManager manager(temp.dir.path());
        QString chosen;
        const bool fixture_book = backup.startsWith("version ");
        if (fixture_book) {
            chosen = QDir(manager.backup_dir).filePath("kel_backup_20230501_120000.db");
            // The last character of the row's text is the version: "version 3" leads to
            // book_version_3.sql. This works for versions of one digit.
            QFile fixture(test_data_path(QStringLiteral("book_version_%1.sql").arg(backup.back())));
            QVERIFY(fixture.open(QIODevice::ReadOnly));
            SQLite::Database db(chosen.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(fixture.readAll().toStdString());
        } else {
            // Renames the customer before the backup and adds another after it, so the names found
            // later tell which of the two books is in place.
            temp.db->execute("UPDATE customers SET company_name = ?", "In backup");
            temp.db->commit();
            const std::optional<QString> made = manager.create_backup();
            QVERIFY(made.has_value());
            chosen = *made;
            add_customer(*temp.db, "After backup");
        }
        temp.db->close();
        // Set after the connection to the chosen file has been closed, because a later write would
        // replace the time.
        set_age(chosen, 30);
        const QByteArray chosen_bytes = read_all(chosen);
        const QDateTime chosen_time = QFileInfo(chosen).lastModified();
        const QByteArray book_bytes = read_all(temp.path());
        const QString added = "ALTER TABLE customers ADD COLUMN rating INTEGER NOT NULL DEFAULT 0";
        // Added steps stay with the process, so they are dropped in a destructor, which also runs
        // when a check fails and returns early. Later tests would otherwise see a higher current
        // version.
        struct DropSteps {
            ~DropSteps() { kel::migrations::drop_steps_for_tests(); }
        } drop;
        if (backup == "current") {
            kel::migrations::append_step_for_tests(
                {"customer rating", [fails, added](SQLite::Database& db) {
                     db.exec(added.toStdString());
                     // Thrown after the column has been added, so the copy is already changed when
                     // the step breaks off. The checks below show that nothing of this reaches the
                     // book.
                     if (fails) {
                         throw std::runtime_error("the step breaks off");
                     }
                 }});
        }
        // The backup passes although the program now expects more, because it is measured by the
        // tables of its own version.
        QCOMPARE(BackupManager::check_database_file(chosen), BackupManager::Refusal::None);

        if (fails) {
            QTest::ignoreMessage(QtCriticalMsg, "Restore error: the step breaks off");
            QVERIFY(!manager.restore_backup(chosen));
            QCOMPARE(manager.last_refusal, BackupManager::Refusal::Failed);
            QCOMPARE(read_all(temp.path()), book_bytes);
            QCOMPARE(customers_in(temp.path()), (QStringList{"In backup", "After backup"}));
        } else {
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression("^The order book was brought from schema "
                                                    "version \\d+ to version \\d+$"));
            QVERIFY(manager.restore_backup(chosen));
            SQLite::Database restored(temp.path().toStdString(), SQLite::OPEN_READONLY);
            // Both the version number and the shape must be current: the number alone would not
            // show a column that was left out, which the check on the next line does.
            QCOMPARE(kel::migrations::version_of(restored), kel::migrations::current_version());
            QCOMPARE(BackupManager::check_database_file(temp.path()), BackupManager::Refusal::None);
            QCOMPARE(customers_in(temp.path()),
                     fixture_book ? QStringList({"Adriatic Timber d.o.o.", "Nordhafen GmbH"})
                                  : QStringList{"In backup"});
            // The fields that came after the backup's version are there, and empty.
            QCOMPARE(restored
                         .execAndGet("SELECT (SELECT count(*) FROM customers WHERE tax_number IS "
                                     "NOT NULL OR payment_terms_days IS NOT NULL) + (SELECT "
                                     "count(*) FROM orders WHERE payment_terms_days IS NOT NULL "
                                     "OR customer_reference IS NOT NULL)")
                         .getInt(),
                     0);
            QCOMPARE(QFileInfo(temp.path()).lastModified(), chosen_time);
        }
        QCOMPARE(read_all(chosen), chosen_bytes);
        QCOMPARE(QFileInfo(chosen).lastModified(), chosen_time);
        // The upgrade has to run on the copy; run on the chosen file, it would change its bytes or
        // leave side files in the backup folder.
        QVERIFY(names_in(manager.backup_dir, "*.db-*").isEmpty());
        QVERIFY(names_in(temp.dir.path(), "kel.db.restoring*").isEmpty());
    }

    // Another process still reading the database: the restore waits for it to let go.
    void restore_refuses_while_another_process_holds_the_database() {
        TempDb temp;
        add_customer(*temp.db, "Current");
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        temp.db->close();
        const QByteArray before = read_all(temp.path());

        // The pipe lets the child say when it holds the database, so the parent doesn't have to
        // guess with a delay.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        // The book was closed before the fork, as an SQLite connection must not be carried into a
        // child process; the child opens its own.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            sqlite3* db = nullptr;
            sqlite3_open_v2(temp.path().toLocal8Bit().constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr);
            // The query makes the child really open and read the file, since sqlite3_open_v2()
            // alone may put that off. The connection then stays open.
            sqlite3_exec(db, "SELECT COUNT(*) FROM customers", nullptr, nullptr, nullptr);
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            // The child must not return into the test, where it would run the remaining code a
            // second time. It sleeps, connection open, until the parent kills it.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        // Blocks until the child has read the book. The parent's own writing end is closed by now,
        // so if the child died early the read would return 0 instead of waiting for ever, and the
        // comparison would fail.
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);

        QTest::ignoreMessage(QtCriticalMsg,
                             "Restore error: the database is open in another program");
        // The outcome is stored and the child killed before anything is checked, because a failing
        // check returns at once and would leave the child running.
        const bool restored_while_held = manager.restore_backup(*made);
        const BackupManager::Refusal why = manager.last_refusal;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QVERIFY(!restored_while_held);
        QCOMPARE(why, BackupManager::Refusal::InUse);
        QCOMPARE(read_all(temp.path()), before);
        QVERIFY(names_in(temp.dir.path(), "kel.db.emergency_*").isEmpty());

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Database restored from: "));
        // The same call succeeds once the other process is gone, so the refusal leaves nothing
        // behind that would block a later attempt.
        QVERIFY(manager.restore_backup(*made));
    }

    // A backup whose search index was damaged by writes into its shadow tables passes the
    // database's quick check; restored, the index is made anew from the orders instead of
    // failing every search.
    void restore_mends_a_damaged_search_index_data() {
        QTest::addColumn<QString>("damage");
        // The random bytes have the length of those they replace, so row sizes stay the same and
        // only the content of the index is spoiled.
        QTest::newRow("index pages overwritten")
            << "UPDATE order_search_data SET block = randomblob(length(block)) WHERE id > 10";
        QTest::newRow("index pages lost") << "DELETE FROM order_search_data WHERE id > 10";
        // The opposite case: the index pages stay whole and the stored text changes for every
        // second order, so the two no longer agree.
        QTest::newRow("stored text changed")
            << "UPDATE order_search_content SET c0 = 'XX-' || c0 WHERE id % 2 = 0";
    }
    void restore_mends_a_damaged_search_index() {
        QFETCH(QString, damage);
        TempDb temp;
        DatabaseManager& db = *temp.db;
        add_customer(db, "Acme");
        // The number is padded to six digits, so 7 becomes SO-2025-000007 and the last order is
        // SO-2025-000300.
        for (int i = 1; i <= 300; ++i) {
            db.execute(
                "INSERT INTO orders (order_number, created_date, customer_id) "
                "VALUES (?, '2025-01-01', 1)",
                QStringLiteral("SO-2025-%1").arg(i, 6, 10, QLatin1Char('0')));
        }
        db.commit();
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        {
            // The damage is done through a connection of its own to the backup file; the book in
            // use keeps a whole index.
            SQLite::Database backup(made->toStdString(), SQLite::OPEN_READWRITE);
            backup.exec(damage.toStdString());
        }
        // The fault as it is met: the whole-database check passes, the index's own fails.
        QCOMPARE(BackupManager::check_database_file(*made), BackupManager::Refusal::None);
        QVERIFY(!index_check(*made).isEmpty());

        db.close();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^The search index of the restored book fails"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Database restored from: "));
        QVERIFY(manager.restore_backup(*made));
        QVERIFY(manager.search_index_made_anew);
        // The new index passes its check while it is still to be filled, so passing does not mean
        // that it already finds every order. That is what ready() tells.
        QCOMPARE(index_check(temp.path()), QString());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 300);
        // Searches scan until the index is filled again beside the window.
        QVERIFY(!kel::order_search::ready(db.connect()));
        // Fills the index in portions until fill_step() returns true.
        while (!kel::order_search::fill_step(db.connect(), 100)) {
        }
        QCOMPARE(index_check(temp.path()), QString());
        // The three parts differ in how much they match: "025" is in all 300 numbers, "00029" in
        // eleven (29 and 290 to 299) and "-000300" in one.
        for (const char* part : {"025", "00029", "-000300"}) {
            QCOMPARE(found_by_index(temp.path(), part), found_by_scan(temp.path(), part));
        }
        // A fixed number guards against both searches agreeing because both found nothing.
        QCOMPARE(found_by_index(temp.path(), "025").size(), 300);
        QVERIFY(names_in(temp.dir.path(), "kel.db.restoring*").isEmpty());
        QCOMPARE(QFileInfo(temp.path()).lastModified(), QFileInfo(*made).lastModified());

        // A whole index is left as it is.
        db.close();
        // A second round with the mended book: its backup holds a whole index, so the restore must
        // keep that index, report false in search_index_made_anew and be ready for searching at
        // once.
        const std::optional<QString> sound = manager.create_backup();
        QVERIFY(sound.has_value());
        db.close();
        QVERIFY(manager.restore_backup(*sound));
        QVERIFY(!manager.search_index_made_anew);
        QVERIFY(kel::order_search::ready(db.connect()));
    }

    // Three restores keep one emergency copy, the newest, without side files; the older ones
    // go with theirs.
    void only_the_newest_emergency_copy_stays() {
        TempDb temp;
        DatabaseManager& db = *temp.db;
        add_customer(db, "In backup");
        BackupManager manager(temp.dir.path());
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        // Planted copies of two earlier days, one of them with side files, which the first restore
        // should already find and clear.
        for (const char* old :
             {"kel.db.emergency_20240101_000000", "kel.db.emergency_20240101_000000-wal",
              "kel.db.emergency_20240101_000000-shm", "kel.db.emergency_20240202_000000"}) {
            write_all(temp.path(old), "old");
        }
        // Each round adds a customer and then restores the same backup, which discards that
        // customer again. The book replaced in the last round therefore holds "In backup" and
        // "Later 2", without the two before it.
        for (int i = 0; i < 3; ++i) {
            add_customer(db, QStringLiteral("Later %1").arg(i));
            db.close();
            QVERIFY(manager.restore_backup(*made));
        }
        const QStringList left = names_in(temp.dir.path(), "kel.db.emergency_*");
        QCOMPARE(left.size(), 1);
        // Compared as text, which works because the stamp begins with the year: the planted names
        // of 2024 sort before this limit and today's name after it.
        QVERIFY(left.first() > QStringLiteral("kel.db.emergency_2025"));
        // The book the last restore replaced, whole on its own.
        QCOMPARE(customers_in(temp.path(left.first())), (QStringList{"In backup", "Later 2"}));
        QCOMPARE(names_in(temp.dir.path(), "kel.db*"), (QStringList{"kel.db", left.first()}));
    }

    // Leftovers named after the book of the run, whatever its name; the book, the newest
    // emergency copy, other books' files and finished exports stay.
    void stale_leftovers_are_cleared_data() {
        QTest::addColumn<QString>("book");
        QTest::newRow("kel.db") << "kel.db";
        QTest::newRow("given at start-up") << "shop.db";
    }
    void stale_leftovers_are_cleared() {
        QFETCH(QString, book);
        // Set before the manager is created and the clean-up runs, as both go by the current book
        // name.
        const BookName name(book);
        QTemporaryDir dir;
        // Created for its side effect: the constructor makes the backups folder into which some of
        // the files below are written.
        BackupManager manager(dir.path());
        // The -shm file of the emergency copy that stays is stale as well, since SQLite can
        // rebuild it. The -wal file of that copy is in the other list, because a log may hold
        // changes that are not yet in its file.
        const QStringList stale = {"backups/kel_backup_20250101_120000.db.partial",
                                   "backups/kel_backup_20250101_120000.db.partial-journal",
                                   book + ".restoring",
                                   book + ".restoring-wal",
                                   book + ".new",
                                   book + ".new-journal",
                                   book + ".emergency_20250101_120000-shm",
                                   book + ".emergency_20240101_120000",
                                   book + ".emergency_20240101_120000-wal",
                                   ".orders_20250101.xlsx.kelwick-a1B2c3"};
        // Each name here is close to a stale one: a finished backup without .partial, a half-made
        // restore of another book, and a temporary export file that differs from the stale one
        // just by being locked.
        const QStringList kept = {"backups/kel_backup_20250101_120000.db",
                                  book,
                                  book + ".emergency_20250101_120000",
                                  book + ".emergency_20250101_120000-wal",
                                  "other.db.restoring",
                                  "orders.xlsx",
                                  ".customers.xlsx.kelwick-Zz9Yy8"};
        for (const QString& file : stale + kept) {
            write_all(dir.filePath(file), "x");
        }
        // An export still being written holds its file locked.
        const int held = ::open(dir.filePath(kept.last()).toLocal8Bit().constData(), O_RDONLY);
        QVERIFY(held >= 0);
        // A lock taken with flock() belongs to this opening of the file, so the clean-up meets it
        // as taken although it runs in the same process.
        QCOMPARE(::flock(held, LOCK_EX), 0);

        // Seven messages for leftovers and one for the older emergency copy are announced, while
        // ten files go. The returned count is therefore checked on its own against the length of
        // the list.
        for (int i = 0; i < 7; ++i) {
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression("^Removed leftover of an interrupted run: "));
        }
        QTest::ignoreMessage(QtInfoMsg, qPrintable("Removed older emergency copy: " + book +
                                                   ".emergency_20240101_120000"));
        QCOMPARE(clear_stale_leftovers(dir.path()), stale.size());
        ::close(held);
        for (const QString& file : stale) {
            QVERIFY2(!QFile::exists(dir.filePath(file)), qPrintable(file));
        }
        for (const QString& file : kept) {
            QVERIFY2(QFile::exists(dir.filePath(file)), qPrintable(file));
        }
    }
};

// Needs no display. The test data are plain files, and the QCoreApplication provided here is
// enough for them.
QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
