#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <chrono>
#include <filesystem>

#include "support/test_support.h"
#include "utils/backup.h"

namespace {

namespace fs = std::filesystem;

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void add_customer(DatabaseManager& db, const QString& name) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", name);
    db.commit();
}

// Customer names in a database file opened on its own.
QStringList customers_in(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement query(db, "SELECT company_name FROM customers ORDER BY customer_id");
    QStringList names;
    while (query.executeStep()) {
        names << QString::fromStdString(query.getColumn(0).getString());
    }
    return names;
}

QStringList names_in(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

void set_age(const QString& path, int hours) {
    fs::last_write_time(path.toStdString(),
                        fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

}  // namespace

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
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, BackupManager(dir.filePath("a/b")));
    }

    void no_database_no_backup() {
        QTemporaryDir dir;
        BackupManager manager(dir.path());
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
        set_age(temp.path(), 5);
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
        QCOMPARE(copy.st_mode & 07777, 0640u);

        QCOMPARE(customers_in(*made), QStringList{"Committed just now"});
    }

    // Backups already present (by hand or older), oldest last; a new one is made.
    void retention_data() {
        QTest::addColumn<int>("present");
        QTest::addColumn<QStringList>("removed");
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
            set_age(path, 10 + i);  // _00 newest, the highest number oldest
        }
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
        const QString missing = temp.path("backups/../backups/nothing.db");
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Backup file not found: " + missing));
        QVERIFY(!manager.restore_backup(missing));
        QCOMPARE(read_all(temp.path()), before);
        QVERIFY(names_in(temp.dir.path(), "kel.db.emergency_*").isEmpty());
    }

    void restore_replaces_database_and_drops_its_log() {
        TempDb temp;
        DatabaseManager& db = *temp.db;
        add_customer(db, "In backup");
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Backup created: "));
        const std::optional<QString> made = manager.create_backup();
        QVERIFY(made.has_value());
        set_age(*made, 3);

        add_customer(db, "After backup");
        // A log of the replaced database left beside it, as after a crash.
        const QByteArray log = read_all(temp.path("kel.db-wal"));
        QVERIFY(!log.isEmpty());
        db.close();
        write_all(temp.path("kel.db-wal"), log);

        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable("Database restored from: " + QFileInfo(*made).fileName()));
        QVERIFY(manager.restore_backup(*made));

        QVERIFY(!QFile::exists(temp.path("kel.db-wal")));
        QVERIFY(!QFile::exists(temp.path("kel.db-shm")));
        QVERIFY(!QFile::exists(temp.path("kel.db.restoring")));
        QCOMPARE(QFileInfo(temp.path()).lastModified(), QFileInfo(*made).lastModified());
        QCOMPARE(customers_in(temp.path()), QStringList{"In backup"});

        // The previous database, with its log, is kept as the emergency copy.
        const QStringList emergency = names_in(temp.dir.path(), "kel.db.emergency_*");
        QCOMPARE(emergency.size(), 2);
        QVERIFY(QRegularExpression("^kel\\.db\\.emergency_\\d{8}_\\d{6}$")
                    .match(emergency[0])
                    .hasMatch());
        QCOMPARE(emergency[1], emergency[0] + "-wal");
        QCOMPARE(customers_in(temp.path(emergency[0])), (QStringList{"In backup", "After backup"}));

        // The data store opens the restored file on its next use.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 1);
    }

    void emergency_copy_failure_leaves_database_untouched() {
        TempDb temp;
        add_customer(*temp.db, "Kept");
        temp.db->close();
        const QByteArray before = read_all(temp.path());
        const QString chosen = temp.path("chosen.db");
        write_all(chosen, "whatever the user picked");
        // Every emergency name of the next seconds is taken by a folder.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s) {
            QVERIFY(QDir().mkpath(temp.path("kel.db.emergency_" +
                                            now.addSecs(s).toString("yyyyMMdd_HHmmss") + "/x")));
        }
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Restore error: "));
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
        // Opens like a file but breaks off at the first read.
        const QString unreadable = temp.path("not_a_file.db");
        QVERIFY(QDir().mkpath(unreadable));
        BackupManager manager(temp.dir.path());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Restore error: .*Is a directory"));
        QVERIFY(!manager.restore_backup(unreadable));
        QCOMPARE(read_all(temp.path()), before);
        QVERIFY(!QFile::exists(temp.path("kel.db.restoring")));
        QCOMPARE(names_in(temp.dir.path(), "kel.db.emergency_*").size(), 1);
        QCOMPARE(customers_in(temp.path()), QStringList{"Kept"});
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
