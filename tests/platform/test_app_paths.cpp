// Where the book, its backups and the log live, and where the language files are found.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_paths.h"

// The choice of data paths is tested on made-up paths handed in as plain values, so nothing under
// /opt or /home has to exist. The tests of the language folder and of write permission work on
// real folders inside a temporary directory.
class TestAppPaths : public QObject {
    Q_OBJECT
  private slots:
    // Each row must give its values in the order of these columns. The three booleans at the end
    // of a row are easy to mix up: the expected portable flag, then the input launch_writable,
    // then the expected log_moved.
    void choose_data_paths_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("installed_layout");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("book_file");
        QTest::addColumn<QString>("book_dir");
        QTest::addColumn<QString>("log_dir");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<bool>("launch_writable");
        QTest::addColumn<bool>("log_moved");
        // exe /opt/kel, launched from /home/u/work, user data /home/u/.local/share/Q/K
        QTest::newRow("portable: book beside the program, log under the launch folder")
            << true << false << QString() << "/opt/kel/kel.db"
            << "/opt/kel"
            << "/home/u/work/logs" << true << true << false;
        QTest::newRow("installed: book and log in the user's data folder")
            << false << true << QString() << "/home/u/.local/share/Q/K/kel.db"
            << "/home/u/.local/share/Q/K"
            << "/home/u/.local/share/Q/K/logs" << false << true << false;
        // Portable needs both a writable program folder and a layout that is not the installed
        // one. Here the layout would allow it, but the folder cannot be written, so book and log
        // go to the user's data.
        QTest::newRow("read-only unpacked folder: the user's data folder too")
            << false << false << QString() << "/home/u/.local/share/Q/K/kel.db"
            << "/home/u/.local/share/Q/K"
            << "/home/u/.local/share/Q/K/logs" << false << true << false;
        // The installed layout outweighs a writable program folder: with both flags true the
        // result is still not portable.
        QTest::newRow("installed where the user may write (~/.local/bin, root in /usr/bin)")
            << true << true << QString() << "/home/u/.local/share/Q/K/kel.db"
            << "/home/u/.local/share/Q/K"
            << "/home/u/.local/share/Q/K/logs" << false << true << false;
        // Naming a book moves only book_file and book_dir. The portable flag and the log folder
        // still follow from the program's and the launch folder's state, so no log appears in
        // /srv/books.
        QTest::newRow("portable with --database: the named book, log as in portable")
            << true << false << "/srv/books/shop.db"
            << "/srv/books/shop.db"
            << "/srv/books"
            << "/home/u/work/logs" << true << true << false;
        // The option is resolved against launch_dir, not exe_dir, and the ".." is folded away:
        // /home/u/work plus ../books/shop.db gives /home/u/books/shop.db.
        QTest::newRow("installed with a relative --database: against the launch folder")
            << false << true << "../books/shop.db"
            << "/home/u/books/shop.db"
            << "/home/u/books"
            << "/home/u/.local/share/Q/K/logs" << false << true << false;
        // Only the log gives way here; the book stays in /opt/kel and the result still counts as
        // portable. log_moved is true because the log would otherwise have gone under the launch
        // folder.
        QTest::newRow("portable started from a folder it cannot write: log in the user's data")
            << true << false << QString() << "/opt/kel/kel.db"
            << "/opt/kel"
            << "/home/u/.local/share/Q/K/logs" << true << false << true;
        // The log belongs in the user's data folder for this layout anyway, so an unwritable
        // launch folder changes nothing and log_moved stays false.
        QTest::newRow("installed from a folder it cannot write: nothing moves")
            << false << true << QString() << "/home/u/.local/share/Q/K/kel.db"
            << "/home/u/.local/share/Q/K"
            << "/home/u/.local/share/Q/K/logs" << false << false << false;
    }
    void choose_data_paths() {
        QFETCH(bool, writable);
        QFETCH(bool, installed_layout);
        QFETCH(QString, database);
        QFETCH(bool, launch_writable);
        kel::DataPathInputs in;
        // Whether a folder can be written is passed in as a fact, which lets a row describe any
        // combination without real permissions.
        in.launch_dir_writable = launch_writable;
        in.exe_dir = QStringLiteral("/opt/kel");
        in.exe_dir_writable = writable;
        in.installed_layout = installed_layout;
        in.launch_dir = QStringLiteral("/home/u/work");
        in.user_data_dir = QStringLiteral("/home/u/.local/share/Q/K");
        in.database_option = database;
        const kel::DataPaths out = kel::choose_data_paths(in);
        QTEST(out.book_file, "book_file");
        QTEST(out.book_dir, "book_dir");
        QTEST(out.log_dir, "log_dir");
        QTEST(out.portable, "portable");
        QTEST(out.log_moved, "log_moved");
    }

    // The steps share one root and their order matters: usr/bin/i18n may be created only after the
    // first comparison, because once it exists it takes precedence over the share folder.
    void language_files_in_both_layouts() {
        QTemporaryDir root;
        // Installed: <prefix>/bin/kelwick with <prefix>/share/kelwick/i18n.
        QVERIFY(QDir().mkpath(root.filePath("usr/bin")));
        QVERIFY(QDir().mkpath(root.filePath("usr/share/kelwick/i18n")));
        // The paths are compared as text, so a result still holding "bin/../share" would fail even
        // though it names the same folder.
        QCOMPARE(kel::i18n_dir(root.filePath("usr/bin")), root.filePath("usr/share/kelwick/i18n"));
        // A folder beside the program wins (build tree, unpacked folder).
        QVERIFY(QDir().mkpath(root.filePath("usr/bin/i18n")));
        QCOMPARE(kel::i18n_dir(root.filePath("usr/bin")), root.filePath("usr/bin/i18n"));
        // Neither: the usual name beside the program, so a failure names it.
        QVERIFY(QDir().mkpath(root.filePath("bare")));
        // The returned folder does not exist here, so a caller cannot take a returned path as
        // proof that language files were found.
        QCOMPARE(kel::i18n_dir(root.filePath("bare")), root.filePath("bare/i18n"));
    }

    // For root the system lets writes through whatever the mode bits say, so a plain access check
    // would answer yes. The expected answer is no, which means that the permission bits themselves
    // have to count.
    void read_only_folder_is_not_writable_even_for_root() {
        QTemporaryDir root;
        const QString folder = root.filePath("app");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(kel::folder_is_writable(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(!kel::folder_is_writable(folder));
        // A missing folder is reported as not writable, not as one that could be created.
        QVERIFY(!kel::folder_is_writable(root.filePath("missing")));
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The file has to exist before it can be judged, and opening it for writing creates it
        // empty. It lies directly in the root, so the permissions set on the app folder do not
        // affect it.
        const QString file = root.filePath("kel.db");
        QFile make(file);
        QVERIFY(make.open(QIODevice::WriteOnly));
        make.close();
        QVERIFY(kel::file_is_writable(file));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(!kel::file_is_writable(file));
        // The folder around it is writable, so the file could be created, yet a missing file still
        // counts as not writable.
        QVERIFY(!kel::file_is_writable(root.filePath("missing.db")));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
