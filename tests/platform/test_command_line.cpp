// The program's own options and the display check, read before anything else happens.
#include <QHash>
#include <QtTest>

#include "platform/command_line.h"

using Action = kel::CommandLine::Action;
// QTest keeps the values of a data table by their meta-type, so the enum has to be declared to Qt
// before it can be a column. The macro must stand at global scope, outside the test class.
Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    // The rows hold only what follows the program name; parse() puts that name in front. Rows that
    // show help or fail expect an empty database as well.
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("database");
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << QString();
        QTest::newRow("-h") << QStringList{"-h"} << Action::ShowHelp << QString();
        QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << QString();
        QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << QString();
        // Help takes effect even when it comes after a complete --database option, and the book
        // already read is not reported: database comes back empty.
        QTest::newRow("help wins over a book")
            << QStringList{"--database", "a.db", "--help"} << Action::ShowHelp << QString();
        QTest::newRow("--database PATH")
            << QStringList{"--database", "/b/shop.db"} << Action::Run << "/b/shop.db";
        QTest::newRow("--database=PATH")
            << QStringList{"--database=shop.db"} << Action::Run << "shop.db";
        // Qt's own options may stand on both sides of --database. They must be passed over
        // together with their values, so that neither "offscreen" nor "fusion" is taken for a
        // stray argument, while -reverse has no value to skip.
        QTest::newRow("Qt's options around it")
            << QStringList{"-platform", "offscreen", "--database", "x.db",
                           "-style",    "fusion",    "-reverse"}
            << Action::Run << "x.db";
        QTest::newRow("Qt's options alone")
            << QStringList{"-platform", "offscreen", "-qwindowgeometry", "800x600"} << Action::Run
            << QString();
        // An empty database also comes back when no option is given, so the Fail action is what
        // keeps a forgotten path from looking like a normal start.
        QTest::newRow("--database without a value")
            << QStringList{"--database"} << Action::Fail << QString();
        QTest::newRow("--database= empty")
            << QStringList{"--database="} << Action::Fail << QString();
        QTest::newRow("--copy-book SOURCE TARGET")
            << QStringList{"--copy-book", "kel.db", "postgresql://db/kel"} << Action::CopyBook
            << QString();
        QTest::newRow("--copy-book without a target")
            << QStringList{"--copy-book", "kel.db"} << Action::Fail << QString();
        // An empty string does fill the place of the target, so counting the arguments is not
        // enough; it is refused just like a missing one.
        QTest::newRow("--copy-book with an empty target")
            << QStringList{"--copy-book", "kel.db", ""} << Action::Fail << QString();
    }
    void parse() {
        QFETCH(QStringList, args);
        args.prepend(QStringLiteral("/usr/bin/kelwick"));
        const kel::CommandLine out = kel::parse_command_line(args);
        QTEST(out.action, "action");
        QTEST(out.database, "database");
        // The table has no columns for the copy's two ends, so they are fixed here. A further
        // CopyBook row with other values would need columns of its own.
        if (out.action == Action::CopyBook) {
            QCOMPARE(out.copy_source, QStringLiteral("kel.db"));
            QCOMPARE(out.copy_target, QStringLiteral("postgresql://db/kel"));
        }
    }

    // The callback translates one key and returns the fallback for the others. Finding the
    // translated word shows that the callback's texts are used, and the option spellings must
    // appear beside it unchanged.
    void help_names_every_option_in_the_given_words() {
        const QString help = kel::help_text([](const QString& key, const QString& fallback) {
            return key == QLatin1String("cli_help") ? QStringLiteral("Pomoć") : fallback;
        });
        for (const char* option : {"--database PATH", "--database URI", "--copy-book SOURCE TARGET",
                                   "-h, --help", "-v, --version"}) {
            // The option is also the failure message, so a failed run says which one is absent
            // from the help.
            QVERIFY2(help.contains(QLatin1String(option)), option);
        }
        QVERIFY(help.contains(QStringLiteral("Pomoć")));
        QVERIFY(kel::version_line().startsWith(QStringLiteral("kelwick ")));
    }

    void display_available_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");  // NAME=value pairs
        QTest::addColumn<bool>("available");
        QTest::newRow("nothing at all") << QStringList{} << QStringList{} << false;
        // A variable that is set but empty counts as no display, the same as one that is not set.
        QTest::newRow("empty variables") << QStringList{} << QStringList{"DISPLAY="} << false;
        QTest::newRow("X11") << QStringList{} << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland") << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-0"}
                                 << true;
        // A platform named in the environment or in the arguments is enough by itself; neither row
        // sets DISPLAY or WAYLAND_DISPLAY.
        QTest::newRow("platform in the environment")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        QTest::newRow("platform on the command line")
            << QStringList{"-platform", "offscreen"} << QStringList{} << true;
    }
    void display_available() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QHash<QString, QString> vars;
        for (const QString& pair : env) {
            // The pair is split at its first '=' and the rest is the value: "DISPLAY=:0" gives
            // DISPLAY and ":0", while "DISPLAY=" gives an empty value.
            vars.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        args.prepend(QStringLiteral("kelwick"));
        // The lookup reads the row's variables instead of the real environment, so the outcome
        // does not depend on the session that runs the test. A name not in the table yields an
        // empty string.
        const bool available = kel::display_available(
            args, [&vars](const char* name) { return vars.value(QString::fromLatin1(name)); });
        QTEST(available, "available");
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
