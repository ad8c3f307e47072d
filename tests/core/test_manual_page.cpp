// The manual page installed with the package lists the same options as `kelwick --help`, with
// the same English descriptions.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "platform/command_line.h"

namespace {

// roff writes a dash as "\-" and puts font changes around names.
QString roff_plain(QString text) {
    text.replace(QRegularExpression(QStringLiteral("\\\\f[BIRP]")), QString());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    return text;
}

}  // namespace

class TestManualPage : public QObject {
    Q_OBJECT
  private slots:
    void lists_the_options_of_help() {
        QFile file(QStringLiteral(KEL_PACKAGE_DATA_DIR "/kelwick.1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList page = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

        // The options of the manual page: the line after each ".TP" of the OPTIONS section.
        QMap<QString, QString> manual;
        bool in_options = false;
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (page[i].startsWith(QLatin1String(".SH"))) {
                in_options = page[i] == QLatin1String(".SH OPTIONS");
            } else if (in_options && page[i] == QLatin1String(".TP") && i + 2 < page.size()) {
                manual.insert(roff_plain(page[i + 1]), page[i + 2]);
            }
        }

        // The options of --help in English: "  -h, --help          Show this help and exit."
        const QString help =
            kel::help_text([](const QString&, const QString& english) { return english; });
        static const QRegularExpression option_line(QStringLiteral("^  (-\\S.*?)\\s{2,}(.+)$"));
        QMap<QString, QString> from_help;
        for (const QString& line : help.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = option_line.match(line);
            if (match.hasMatch()) {
                from_help.insert(match.captured(1).trimmed(), match.captured(2));
            }
        }
        QCOMPARE(from_help.size(), 5);
        QCOMPARE(manual, from_help);
    }
};

QTEST_GUILESS_MAIN(TestManualPage)
#include "test_manual_page.moc"
