// Start-up and shutdown of the order book: log, application folder, database file, Qt
// application, signal handling, main window, watchdog, event loop, and the exit code.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "database/db_manager.h"
#include "i18n/translations.h"
#include "platform/app_paths.h"
#include "platform/book_lock.h"
#include "platform/command_line.h"
#include "platform/logging.h"
#include "ui/already_open_notice.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_texts.h"
#include "ui/window_state.h"
#include "utils/backup.h"

namespace {
Q_LOGGING_CATEGORY(lcMain, "main")

// Signals reach the event loop through a socket pair: the handler writes the signal number,
// a notifier on the other end reads it on the GUI thread.
int g_signal_fds[2] = {-1, -1};

void on_unix_signal(int signum) {
    const unsigned char byte = static_cast<unsigned char>(signum);
    [[maybe_unused]] const ssize_t written = ::write(g_signal_fds[0], &byte, 1);
}

void install_signal_handlers(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app]() {
        unsigned char byte = 0;
        if (::read(g_signal_fds[1], &byte, 1) == 1) {
            kel::log::info(
                lcMain,
                QStringLiteral("Received signal %1, shutting down...").arg(static_cast<int>(byte)));
            // exit, not quit: quit would first run the windows' close handlers (the automatic
            // backup among them); a signal ends the loop as it stands.
            QCoreApplication::exit(0);
        }
    });
    struct sigaction action = {};
    action.sa_handler = on_unix_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A platform that refuses a handler leaves the default behaviour in place.
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void show_fatal_error(const std::exception& e) {
    if (!QApplication::instance()) {
        return;
    }
    try {
        QMessageBox::critical(nullptr, QStringLiteral("Fatal Error"),
                              QStringLiteral("Application encountered a fatal error:\n\n") +
                                  QString::fromUtf8(e.what()) +
                                  QStringLiteral("\n\nPlease check logs/app.log for details."));
    } catch (...) {
        // The box is a courtesy; the log already holds the failure.
    }
}

// Answers the command line's own options (--help, --version, a wrong option) on the console in
// the language of the user's locale; nothing when the program is to run.
std::optional<int> answer_on_console(const kel::CommandLine& command_line,
                                     const QStringList& arguments) {
    const bool no_display = !kel::display_available(
        arguments, [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); });
    if (command_line.action == kel::CommandLine::Action::Run && !no_display) {
        return std::nullopt;
    }
    if (command_line.action == kel::CommandLine::Action::ShowVersion) {
        std::printf("%s\n", qPrintable(kel::version_line()));
        return 0;
    }
    // A catalogue of its own, so the shared one is read at its usual moment in a normal run.
    const Translator console(QLocale::system().name().section(QLatin1Char('_'), 0, 0),
                             kel::i18n_dir());
    const auto text = [&console](const QString& key, const QString& fallback) {
        return console.t(key, fallback);
    };
    if (command_line.action == kel::CommandLine::Action::ShowHelp) {
        std::printf("%s", kel::help_text(text).toLocal8Bit().constData());
        return 0;
    }
    if (command_line.action == kel::CommandLine::Action::Fail) {
        std::fprintf(stderr, "kelwick: %s\n",
                     text(QStringLiteral("cli_database_missing"),
                          QStringLiteral("--database needs the path of an order book file "
                                         "(see kelwick --help)"))
                         .toLocal8Bit()
                         .constData());
        return 1;
    }
    std::fprintf(stderr, "kelwick: %s\n",
                 text(QStringLiteral("cli_no_display"),
                      QStringLiteral("no display found (neither DISPLAY nor WAYLAND_DISPLAY is "
                                     "set); start it on a desktop or under a virtual display, "
                                     "e.g. xvfb-run -a kelwick"))
                     .toLocal8Bit()
                     .constData());
    return 1;
}

// A failure that ends start-up, shown in a box when someone can see the screen (not on the
// offscreen platform of tests and scripts).
void show_startup_failure(const QString& key, const QString& fallback, const QString& where,
                          const QString& error) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return;
    }
    // The book, which holds the chosen language, is not open: the language of the user's locale
    // speaks when there is a file for it, else the catalogue's default.
    Translator& translator = get_translator();
    const QString language = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    if (translator.translations.contains(language)) {
        translator.set_language(language);
        kel::ui::install_qt_texts();
    }
    QString text = t(key, fallback);
    text.replace(QStringLiteral("{path}"), QDir::toNativeSeparators(where));
    text.replace(QStringLiteral("{error}"), error);
    MessageBox::critical(
        nullptr, t(QStringLiteral("startup_failed"), QStringLiteral("Kelwick cannot start")), text);
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const kel::CommandLine command_line = kel::parse_command_line(arguments);
    if (const std::optional<int> code = answer_on_console(command_line, arguments)) {
        return *code;
    }

    // The Qt application object comes first, so a failure to set up the log or the book can be
    // shown to the person who started the program.
    QApplication::setApplicationName(QStringLiteral("QVN KEL"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(KEL_VERSION));
    auto app = std::make_unique<QApplication>(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(KEL_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelwick.png")));

    const kel::DataPaths paths = kel::data_paths_for_this_run(command_line.database);
    try {
        if (!paths.portable && !QDir().mkpath(paths.book_dir)) {
            throw std::runtime_error("cannot create folder '" + paths.book_dir.toStdString() + "'");
        }
        kel::log::setup(paths.log_dir.toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot set up the log: %s\n", e.what());
        show_startup_failure(
            QStringLiteral("log_setup_failed"),
            QStringLiteral("The log cannot be written in this folder:\n{path}\n\n{error}"),
            paths.log_dir, QString::fromUtf8(e.what()));
        return 1;
    }
    // The shared catalogue reads its language files once the log is there, so a language file
    // that cannot be read is reported in logs/app.log too.
    get_translator();
    kel::ui::install_qt_texts();
    kel::log::info(lcMain, QStringLiteral("Starting QVN KEL Application"));

    QDir::setCurrent(paths.book_dir);
    kel::set_book_file_name(QFileInfo(paths.book_file).fileName());

    const std::filesystem::path db_path = paths.book_file.toStdString();
    const kel::BookLock book_lock = kel::lock_book(QString::fromStdString(db_path.string()));
    if (book_lock.state == kel::BookLock::State::OpenElsewhere) {
        return show_already_open_notice(argc, argv, db_path.string(), install_signal_handlers);
    }
    if (book_lock.state == kel::BookLock::State::Held) {
        clear_stale_leftovers(paths.book_dir);
    } else {
        kel::log::warning(lcMain, QStringLiteral("Cannot lock the order book; another copy of the "
                                                 "program may use it at the same time"));
    }

    DatabaseManager db_manager(db_path.string());
    try {
        if (!std::filesystem::exists(db_path)) {
            kel::log::info(lcMain, QStringLiteral("Database not found, initializing..."));
            db_manager.create_database();
        } else {
            db_manager.connect();
            kel::log::info(lcMain, QStringLiteral("Connected to existing database"));
            db_manager.ensure_order_search();
        }
    } catch (const std::exception& e) {
        kel::log::error(
            lcMain,
            QStringLiteral("Database initialization error: %1").arg(QString::fromUtf8(e.what())));
        show_startup_failure(
            QStringLiteral("database_open_failed"),
            QStringLiteral("The order book cannot be opened or created:\n{path}\n\n{error}"),
            paths.book_file, QString::fromUtf8(e.what()));
        return 1;
    }

    try {
        install_signal_handlers(*app);

        kel::log::info(lcMain, QStringLiteral("Creating main window..."));
        MainWindow window(db_manager);
        kel::ui::restore_window_state(window);
        kel::log::info(lcMain, QStringLiteral("Showing main window..."));
        window.show();
        QApplication::processEvents();
        kel::log::info(lcMain, QStringLiteral("Application started successfully"));

        QTimer::singleShot(5000, app.get(), [&window]() {
            if (!window.isVisible()) {
                kel::log::error(lcMain,
                                QStringLiteral("Window not visible after 5 seconds, forcing exit"));
                QCoreApplication::exit(0);
            }
        });
        const int code = QApplication::exec();
        kel::ui::save_window_state(window);
        db_manager.close();
        return code;
    } catch (const std::exception& e) {
        kel::log::error_with_trace(
            lcMain, QStringLiteral("Application error: %1").arg(QString::fromUtf8(e.what())), e);
        show_fatal_error(e);
        db_manager.close();
        return 1;
    }
}
