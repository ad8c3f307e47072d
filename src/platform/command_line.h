#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace kel {

// The program's own options. Everything else on the command line belongs to Qt (-platform,
// -style, ...) and is left for the Qt application object.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, CopyBook, Fail };
    Action action = Action::Run;
    QString database;  // --database PATH, empty when not given
    QString error;     // what is wrong with the command line (the option), for Fail
    // --copy-book SOURCE TARGET: each a book file's path or a server's postgresql:// address.
    QString copy_source;
    QString copy_target;
};

// Reads `arguments` (the program's name first). --help and --version win over everything
// else; --database needs a non-empty value, --copy-book two.
CommandLine parse_command_line(const QStringList& arguments);

// "kelwick 0.1"
QString version_line();

// The help text; `text` gives each line's words in the user's language (key, English default).
QString help_text(const std::function<QString(const QString&, const QString&)>& text);

// Whether Qt can find a display to show windows on: a platform named on the command line
// (-platform NAME) or in QT_QPA_PLATFORM, or an X11 or Wayland display in the environment.
// `env` reads one environment variable.
bool display_available(const QStringList& arguments,
                       const std::function<QString(const char*)>& env);

}  // namespace kel
