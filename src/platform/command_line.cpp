/*
 * Turns the program's arguments into a CommandLine, writes the version and help texts, and tells
 * whether a display can be found. The options are read twice: a QCommandLineParser finds the flags
 * and the --database values, then a scan of the raw arguments handles what it cannot express, the
 * two values of --copy-book and a --database without a value. Nothing is printed and no state is
 * kept here; translated words and environment variables come in through the callers' functions.
 */
#include "platform/command_line.h"

#include <QCommandLineParser>

namespace kel {

CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own options are written with one dash (-platform offscreen); read as long names they
    // are merely unknown here instead of being split into letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions are left empty because help_text writes the help; the parser's own help is
    // never asked for.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption database(QStringLiteral("database"), QString(),
                                      QStringLiteral("PATH"));
    // Declared with one value so that the parser takes SOURCE as belonging to it; both values are
    // read from the raw arguments below.
    const QCommandLineOption copy_book(QStringLiteral("copy-book"), QString(),
                                       QStringLiteral("SOURCE"));
    parser.addOptions({help, version, database, copy_book});
    // Unknown options are Qt's; their errors are not ours to report.
    parser.parse(arguments);

    CommandLine out;
    // Asked before the scan, so --help together with an incomplete --copy-book still shows the
    // help. Help also wins over --version.
    if (parser.isSet(help)) {
        out.action = CommandLine::Action::ShowHelp;
        return out;
    }
    if (parser.isSet(version)) {
        out.action = CommandLine::Action::ShowVersion;
        return out;
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--copy-book")) {
            // Two values, where the parser knows options of one.
            if (i + 2 >= arguments.size() || arguments.at(i + 1).isEmpty() ||
                arguments.at(i + 2).isEmpty()) {
                // With "kelwick --copy-book a.db" the size is 3 and i is 1, so i + 2 lies past the
                // end and the target is missing.
                out.action = CommandLine::Action::Fail;
                out.error = QStringLiteral("--copy-book");
                return out;
            }
            out.action = CommandLine::Action::CopyBook;
            out.copy_source = arguments.at(i + 1);
            out.copy_target = arguments.at(i + 2);
            // The scan goes on after the two values: a later --copy-book replaces them, and a
            // later --database without a value still turns the result into Fail.
            i += 2;
            continue;
        }
        const bool last = i + 1 == arguments.size();
        if ((arg == QLatin1String("--database") && last) || arg == QLatin1String("--database=")) {
            out.action = CommandLine::Action::Fail;
            out.error = QStringLiteral("--database");
            return out;
        }
    }
    if (parser.isSet(database)) {
        // The last of several --database options wins. An empty value given as an argument of its
        // own passes the scan above and is caught here, also when --copy-book has already set the
        // action.
        out.database = parser.values(database).constLast();
        if (out.database.isEmpty()) {
            out.action = CommandLine::Action::Fail;
            out.error = QStringLiteral("--database");
        }
    }
    return out;
}

QString version_line() {
    // The two literals are joined at compile time, so KEL_VERSION must expand to a string literal.
    return QStringLiteral("kelwick " KEL_VERSION);
}

QString help_text(const std::function<QString(const QString&, const QString&)>& text) {
    const auto line = [](const char* option, const QString& what) {
        // The negative width pads the option on the right to 18 characters: "-h, --help" (10) gets
        // eight spaces, while "--copy-book SOURCE TARGET" (25) is not cut and pushes its
        // description to the right.
        return QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(option), -18).arg(what);
    };
    return text(QStringLiteral("cli_usage"), QStringLiteral("Usage")) +
           QStringLiteral(
               ": kelwick [--database PATH|URI] [Qt options]\n"
               "       kelwick --copy-book SOURCE TARGET\n") +
           text(QStringLiteral("cli_description"),
                QStringLiteral("Kelwick keeps the orders, order lines and customers of a small "
                               "business.")) +
           QStringLiteral("\n\n") +
           line("--database PATH", text(QStringLiteral("cli_database"),
                                        QStringLiteral("Open the order book in this file; its "
                                                       "backups go to backups/ beside it."))) +
           line("--database URI",
                text(QStringLiteral("cli_database_server"),
                     QStringLiteral("Open the order book on a PostgreSQL server at this "
                                    "postgresql:// address; the password is asked for when "
                                    "needed."))) +
           line("--copy-book SOURCE TARGET",
                text(QStringLiteral("cli_copy_book"),
                     QStringLiteral("Copy the order book SOURCE into the empty book TARGET, each "
                                    "a file or a postgresql:// server address, and exit."))) +
           line("-h, --help",
                text(QStringLiteral("cli_help"), QStringLiteral("Show this help and exit."))) +
           line("-v, --version",
                text(QStringLiteral("cli_version"), QStringLiteral("Show the version and exit.")));
}

bool display_available(const QStringList& arguments,
                       const std::function<QString(const char*)>& env) {
    for (const QString& arg : arguments) {
        // Only the option's presence counts; the platform it names is not examined.
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform") ||
            arg.startsWith(QLatin1String("-platform=")) ||
            arg.startsWith(QLatin1String("--platform="))) {
            return true;
        }
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable that is set but empty counts as not set.
        if (!env(name).isEmpty()) {
            return true;
        }
    }
    return false;
}

}  // namespace kel
