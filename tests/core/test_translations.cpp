/*
 * Checks how Translator loads a folder of JSON language files and which text it gives when a file,
 * a key or a value is missing. The tests write small files into a temporary folder, build a
 * Translator on it and compare its answers; the last one uses the shared instance and the language
 * files delivered with the program. English replaces a language that has no usable file, but it
 * does not fill single gaps in a language that was loaded. Files that cannot be used are reported
 * as critical messages and left out of the translations.
 */
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "i18n/translations.h"

namespace {
// The file closes when it goes out of scope, so the content is written out before a Translator
// reads the folder. A failing QVERIFY here leaves only this helper, not the test that called it.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
}  // namespace

class TestTranslations : public QObject {
    Q_OBJECT
  private slots:
    void no_files_gives_defaults_or_keys() {
        QTemporaryDir dir;
        Translator tr(QStringLiteral("sr"), dir.path());
        QVERIFY(tr.translations.isEmpty());
        QCOMPARE(tr.translate(QStringLiteral("orders")), QStringLiteral("orders"));
        QCOMPARE(tr.t(QStringLiteral("orders"), QStringLiteral("Orders")),
                 QStringLiteral("Orders"));
        // An empty default that is passed explicitly is returned as it is; the key appears only
        // when no default is given.
        QCOMPARE(tr.t(QStringLiteral("orders"), QString()), QString());
    }

    void only_english_stands_in_for_a_missing_language() {
        QTemporaryDir dir;
        write_file(dir.filePath("en.json"), "{\"orders\": \"Orders\"}");
        Translator tr(QStringLiteral("sr"), dir.path());
        // The requested code is kept although the texts come from English.
        QCOMPARE(tr.language, QStringLiteral("sr"));
        QCOMPARE(tr.t(QStringLiteral("orders")), QStringLiteral("Orders"));
    }

    void broken_or_odd_files_are_left_out() {
        QTemporaryDir dir;
        write_file(dir.filePath("en.json"), "{\"orders\": \"Orders\", \"count\": 3}");
        // Cut off inside a string, so it does not parse. es.json below is valid JSON but holds an
        // array where an object is needed; both must be reported.
        write_file(dir.filePath("de.json"), "{\"orders\": \"Auftr");
        write_file(dir.filePath("es.json"), "[\"not\", \"an\", \"object\"]");
        // Only names ending in ".json" exactly are language files.
        write_file(dir.filePath("EN2.JSON"), "{\"orders\": \"Shouting\"}");
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error loading .*de\\.json: ")));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error loading .*es\\.json: ")));
        Translator tr(QStringLiteral("de"), dir.path());
        // en.json stays although its "count" is a number: a bad member costs only itself, a bad
        // file is dropped whole.
        QCOMPARE(tr.translations.keys(), QStringList{QStringLiteral("en")});
        QCOMPARE(tr.t(QStringLiteral("orders")), QStringLiteral("Orders"));
        // A member that is not text is skipped.
        QCOMPARE(tr.t(QStringLiteral("count"), QStringLiteral("n")), QStringLiteral("n"));
    }

    // A language file that cannot be read is reported like any broken one, not skipped in
    // silence. Read permission means nothing to root, so the reading is done by a child that
    // has given up root.
    void unreadable_file_is_reported() {
        QTemporaryDir dir;
        write_file(dir.filePath("en.json"), "{\"orders\": \"Orders\"}");
        write_file(dir.filePath("sr.json"), "{\"orders\": \"Porudzbine\"}");
        QVERIFY(QFile::setPermissions(dir.filePath("sr.json"), QFileDevice::Permissions()));
        // QTemporaryDir makes a folder for its owner only. The child may run as another user and
        // has to be able to list and enter it, or it would not find sr.json at all.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther));
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, because a process that has given up root may no longer change
            // it. Exit code 2 tells a failure here apart from a failed check, which gives 1.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(2);
            }
            // Static because a message handler is a plain function pointer, and a lambda converts
            // to one only if it captures nothing.
            static bool reported = false;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.startsWith(QStringLiteral("Error loading ")) &&
                    text.contains(QStringLiteral("sr.json"))) {
                    reported = true;
                }
            });
            // Loading happens in the constructor, so the handler has to be installed by now. The
            // child then leaves through _exit, which runs no destructors and so does not delete
            // the folder the parent still uses.
            const Translator tr(QStringLiteral("sr"), dir.path());
            ::_exit(reported && tr.translations.keys() == QStringList{"en"} ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only if the child ended normally and was not killed by a
        // signal.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // With sr.json loaded, a key it lacks gives the default, or the key itself without one, even
    // though en.json has a text for it.
    void missing_key_gives_the_default_not_english() {
        QTemporaryDir dir;
        write_file(dir.filePath("en.json"), "{\"orders\": \"Orders\", \"empty\": \"x\"}");
        write_file(dir.filePath("sr.json"), "{\"empty\": \"\"}");
        Translator tr(QStringLiteral("sr"), dir.path());
        QCOMPARE(tr.t(QStringLiteral("orders"), QStringLiteral("Default")),
                 QStringLiteral("Default"));
        QCOMPARE(tr.t(QStringLiteral("orders")), QStringLiteral("orders"));
        // An empty text in the file is an answer, not a gap.
        QCOMPARE(tr.t(QStringLiteral("empty"), QStringLiteral("Default")), QString());
        // No file exists for "xx", so the whole language falls back to English and the key missing
        // above now finds its text.
        tr.set_language(QStringLiteral("xx"));
        QCOMPARE(tr.language, QStringLiteral("xx"));
        QCOMPARE(tr.t(QStringLiteral("orders")), QStringLiteral("Orders"));
    }

    // The languages offered are the files found: each names itself and gives its place; ties
    // go by code, a file without a place comes last, one without a name shows its code.
    void languages_come_from_the_files() {
        QTemporaryDir dir;
        write_file(dir.filePath("en.json"),
                   R"({"language_name": "English", "language_order": "2"})");
        write_file(dir.filePath("sr.json"),
                   R"({"language_name": "Srpski", "language_order": "1"})");
        write_file(dir.filePath("de.json"),
                   R"({"language_name": "Deutsch", "language_order": "2"})");
        write_file(dir.filePath("fr.json"), R"({"language_name": "Français"})");
        // "nan" must count as no place: NaN compares false with every number and would upset the
        // sorting. The blank name is replaced by the code in upper case, IT.
        write_file(dir.filePath("it.json"), R"({"language_name": " ", "language_order": "nan"})");
        write_file(dir.filePath("ab.json"), R"({"language_name": "Abc", "language_order": "x"})");
        const Translator tr(QStringLiteral("sr"), dir.path());
        QStringList codes;
        QStringList names;
        for (const Translator::Language& language : tr.languages()) {
            codes << language.code;
            names << language.name;
        }
        // sr has place 1; de and en share 2 and go by code; ab, fr and it have no usable place and
        // follow, again by code.
        QCOMPARE(codes, (QStringList{"sr", "de", "en", "ab", "fr", "it"}));
        QCOMPARE(names, (QStringList{"Srpski", "Deutsch", "English", "Abc", "Français", "IT"}));
    }

    void shared_instance_reads_the_folder_beside_the_executable() {
        QVERIFY(get_translator().translations.contains(QStringLiteral("sr")));
        // Changes the shared instance that the free function t() reads, so the switch back to "sr"
        // below matters to whatever uses it next.
        set_language(QStringLiteral("en"));
        QCOMPARE(t(QStringLiteral("orders")), QStringLiteral("Orders"));
        set_language(QStringLiteral("sr"));
        // The delivered languages, in the order the settings tab has always listed them.
        QStringList offered;
        for (const Translator::Language& language : get_translator().languages()) {
            // Joining code and name, as in "sr=Srpski", lets one comparison check codes, names and
            // order together.
            offered << language.code + QLatin1Char('=') + language.name;
        }
        QCOMPARE(offered,
                 (QStringList{"sr=Srpski", "en=English", "de=Deutsch",
                              QString::fromUtf8("es=Español"), QString::fromUtf8("zh=中文")}));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
