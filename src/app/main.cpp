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
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/already_open_notice.h"
#include "app/copy_book_command.h"
#include "i18n/translations.h"
#include "platform/app_paths.h"
#include "platform/book_lock.h"
#include "platform/command_line.h"
#include "platform/logging.h"
#include "storage/postgres/pg_address.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/common/secret_store.h"
#include "ui/settings/book_choice.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_texts.h"
#include "ui/shell/window_state.h"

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
    if (g_signal_fds[0] >= 0) {
        return;  // installed already (by a wait before the window)
    }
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
            // backup among them); a signal ends the loop as it stands. A long job under way
            // (the closing backup among them) is cancelled, so the program does not wait for
            // it; it leaves nothing half-made.
            if (QProgressDialog* job = ProgressTask::current_dialog()) {
                job->reject();  // as Escape does
            }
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
    if (command_line.action == kel::CommandLine::Action::CopyBook) {
        return run_copy_book(command_line);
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
    if (command_line.action == kel::CommandLine::Action::Fail &&
        command_line.error == QLatin1String("--copy-book")) {
        std::fprintf(stderr, "kelwick: %s\n",
                     text(QStringLiteral("cli_copy_book_missing"),
                          QStringLiteral("--copy-book needs the order book to copy and the empty "
                                         "book to copy it into (see kelwick --help)"))
                         .toLocal8Bit()
                         .constData());
        return 1;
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

// Whether a person can see a box: not on the offscreen platform of tests and scripts, where a
// box would wait for an answer no one gives.
bool someone_can_see() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The book, which holds the chosen language, is not open: the language of the user's locale
// speaks when there is a file for it, else the catalogue's default.
void speak_the_locale() {
    Translator& translator = get_translator();
    const QString language = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    if (translator.translations.contains(language)) {
        translator.set_language(language);
        kel::ui::install_qt_texts();
    }
}

using Fills = QList<std::pair<QString, QString>>;

QString filled(QString text, const Fills& fills) {
    for (const auto& [name, value] : fills) {
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return text;
}

// A failure that ends start-up, shown in a box when someone can see the screen.
void show_startup_failure(const QString& key, const QString& fallback, const Fills& fills) {
    if (!someone_can_see()) {
        return;
    }
    speak_the_locale();
    MessageBox::critical(
        nullptr, t(QStringLiteral("startup_failed"), QStringLiteral("Kelwick cannot start")),
        filled(t(key, fallback), fills));
}

void show_startup_failure(const QString& key, const QString& fallback, const QString& where,
                          const QString& error) {
    show_startup_failure(key, fallback,
                         {{QStringLiteral("path"), QDir::toNativeSeparators(where)},
                          {QStringLiteral("error"), error}});
}

// A book the program will not open: one log line with the box's text (in the log's language)
// and the box; exit code 1. Nothing is written into the file.
int refuse_book(const QString& key, const QString& fallback, const Fills& fills) {
    kel::log::error(lcMain,
                    QStringLiteral("Start refused: ") +
                        filled(fallback, fills).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    show_startup_failure(key, fallback, fills);
    return 1;
}

Fills path_fill(const QString& path, const QString& error = QString()) {
    return {{QStringLiteral("path"), QDir::toNativeSeparators(path)},
            {QStringLiteral("error"), error}};
}

// A lock file of another host: whose it is goes to the log; a person who can see the screen
// is told and may take it over (the question defaults to No).
bool ask_to_take_over(const kel::LockOwner& owner, const QString& book) {
    const QString since = owner.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    kel::log::warning(lcMain,
                      QStringLiteral("Order book %1 is locked by %2 (process %3) on host "
                                     "%4 since %5")
                          .arg(book, owner.app, QString::number(owner.pid), owner.host, since));
    if (!someone_can_see()) {
        return false;
    }
    speak_the_locale();
    const QString text = filled(
        t(QStringLiteral("book_lock_foreign"),
          QStringLiteral("The order book is locked by a copy of the program on another "
                         "computer:\n{path}\n\nComputer: {host}\nProcess: {pid}\nLocked since: "
                         "{time}\n\nIf that copy still runs, taking the lock over lets two copies "
                         "write the book at once and damages it. Take it over only when you are "
                         "sure that copy no longer runs (its computer was switched off or "
                         "crashed).\n\nTake the lock over?")),
        {{QStringLiteral("path"), QDir::toNativeSeparators(book)},
         {QStringLiteral("host"), owner.host},
         {QStringLiteral("pid"), QString::number(owner.pid)},
         {QStringLiteral("time"), since}});
    return MessageBox::warning_question(nullptr,
                                        t(QStringLiteral("book_lock_foreign_title"),
                                          QStringLiteral("Order book locked on another computer")),
                                        text) == QMessageBox::Yes;
}

// Says on the console that the log is not under the launch folder, in the language of the
// user's locale.
void tell_log_moved(const kel::DataPaths& paths) {
    const Translator console(QLocale::system().name().section(QLatin1Char('_'), 0, 0),
                             kel::i18n_dir());
    const QString text =
        filled(console.t(QStringLiteral("log_moved_console"),
                         QStringLiteral("the folder {folder} cannot be written; the log is kept in "
                                        "{path}")),
               {{QStringLiteral("folder"), QDir::toNativeSeparators(paths.launch_dir)},
                {QStringLiteral("path"), QDir::toNativeSeparators(paths.log_dir)}});
    std::fprintf(stderr, "kelwick: %s\n", text.toLocal8Bit().constData());
}

#ifdef KEL_TEST_SEAMS
// Builds with tests only: the tests that run the program as a child process drive it through
// the environment. KEL_TEST_CLOSE_AFTER_MS closes the window that long after the start, as the
// user would; KEL_TEST_BACKUP_PAGE_PAUSE_MS slows every backup down to one page per pause;
// KEL_TEST_CANCEL_BACKUP_AFTER cancels the next long job after that many progress reports, as
// its Cancel button would.
void drive_for_tests(MainWindow& window) {
    const auto number = [](const char* name) { return qEnvironmentVariableIntValue(name); };
    if (const int pause = number("KEL_TEST_BACKUP_PAGE_PAUSE_MS"); pause > 0) {
        BackupManager::pause_after_each_page(pause);
    }
    if (const int reports = number("KEL_TEST_CANCEL_BACKUP_AFTER"); reports > 0) {
        ProgressTask::cancel_next_after_reports(reports);
    }
    if (qEnvironmentVariableIsSet("KEL_TEST_CLOSE_AFTER_MS")) {
        QTimer::singleShot(number("KEL_TEST_CLOSE_AFTER_MS"), &window,
                           [&window] { window.close(); });
    }
}
#endif

// Shows the main window on `book` and runs the program until it ends; `prepare` gives the
// window the hooks of the kind of book (it sets `closing` once the window begins to close),
// and `close_book` lets go of the book at the end.
int run_window(QApplication& app, kel::storage::Book& book, const std::function<void()>& close_book,
               const std::function<void(MainWindow&, bool& closing)>& prepare) {
    try {
        install_signal_handlers(app);

        kel::log::info(lcMain, QStringLiteral("Creating main window..."));
        MainWindow window(book);
        bool closing = false;
        prepare(window, closing);
        kel::ui::restore_window_state(window);
        kel::log::info(lcMain, QStringLiteral("Showing main window..."));
        window.show();
        QApplication::processEvents();
        kel::log::info(lcMain, QStringLiteral("Application started successfully"));
#ifdef KEL_TEST_SEAMS
        drive_for_tests(window);
#endif

        // A window closed by the user is not a window that failed to show.
        QTimer::singleShot(5000, &app, [&window, &closing]() {
            if (!closing && !window.isVisible()) {
                kel::log::error(lcMain,
                                QStringLiteral("Window not visible after 5 seconds, forcing exit"));
                QCoreApplication::exit(0);
            }
        });
        const int code = QApplication::exec();
        kel::ui::save_window_state(window);
        close_book();
        return code;
    } catch (const std::exception& e) {
        kel::log::error_with_trace(
            lcMain, QStringLiteral("Application error: %1").arg(QString::fromUtf8(e.what())), e);
        show_fatal_error(e);
        close_book();
        return 1;
    }
}

// Asks for the server book's password in a small window; nothing when the user cancels.
// `again`: the last one was refused. `remember` says whether the user ticked to keep it.
std::optional<QString> ask_for_password(const std::string& shown_address, bool again,
                                        bool& remember) {
    speak_the_locale();
    QString text =
        again ? t(QStringLiteral("server_password_refused"),
                  QStringLiteral("The server did not accept the password for the order book "
                                 "{address}. Type it again."))
              : t(QStringLiteral("server_password_prompt"),
                  QStringLiteral("The server of the order book {address} asks for a password."));
    text.replace(QStringLiteral("{address}"), QString::fromStdString(shown_address));
    return MessageBox::get_password(
        nullptr, t(QStringLiteral("server_password_title"), QStringLiteral("Server password")),
        text,
        t(QStringLiteral("server_password_remember"),
          QStringLiteral("Remember the password on this computer")),
        &remember);
}

// The program on a server book: no file, lock or closing backup of its own; the server keeps
// the book and lets several desks work in it at once.
int run_on_server(QApplication& app, const kel::DataPaths& paths, const std::string& given) {
    // "Backup Now" writes its archives into `backups/` of the data folder, as it does for the
    // usual book.
    QDir::setCurrent(paths.book_dir);
    const kel::pg::TlsChoice tls = kel::pg::with_tls(given);
    const std::string shown = kel::pg::without_password(tls.address);
    kel::log::info(
        lcMain, tls.added
                    ? QStringLiteral("The server is on the network: its "
                                     "connections use sslmode=verify-full")
                    : QStringLiteral("Connections to the server use sslmode=%1").arg(tls.sslmode));
    std::unique_ptr<kel::storage::postgres::PgBook> book;
    std::string address = tls.address;
    bool asked = false;
    // A password remembered for this book in the desktop's secret store is tried first.
    const QString secret_name = kel::ui::password_name(shown);
    bool from_store = false;
    if (const std::optional<QString> kept = kel::ui::secret_store().read(secret_name)) {
        address = kel::pg::with_password(tls.address, *kept);
        from_store = true;
    }
    std::optional<QString> typed;
    bool remember = false;
    while (!book) {
        try {
            book = std::make_unique<kel::storage::postgres::PgBook>(address);
        } catch (const kel::migrations::NewerBook& e) {
            return refuse_book(
                QStringLiteral("startup_book_newer"),
                QStringLiteral("This order book was made by a newer version of the program (order "
                               "book version {version}; this version reads up to {current}). It "
                               "is left as it is: open it with the newer program.\n{path}"),
                {{QStringLiteral("path"), QString::fromStdString(shown)},
                 {QStringLiteral("version"), QString::number(e.version)},
                 {QStringLiteral("current"), QString::number(kel::migrations::current_version())}});
        } catch (const std::exception& e) {
            const std::string message = e.what();
            // The server wants a password libpq has none for (none in the address, in
            // PGPASSWORD or in the password file), or refused the one typed here: the user
            // is asked. A password of the address itself that is refused is not asked over.
            const bool refused = kel::pg::password_refused(message);
            if (from_store && refused) {
                // The server's password was changed since: the kept one is of no use.
                kel::log::warning(lcMain, QStringLiteral("The server refused the remembered "
                                                         "password; it is forgotten"));
                kel::ui::secret_store().remove(secret_name);
                from_store = false;
            }
            // A password added here (typed, or remembered) that is refused is asked again.
            const bool ask =
                kel::pg::wants_password(message) || (address != tls.address && refused);
            if (ask && someone_can_see()) {
                if (asked) {
                    kel::log::warning(lcMain, QStringLiteral("The server refused the password "
                                                             "typed for ") +
                                                  QString::fromStdString(shown));
                }
                const std::optional<QString> password = ask_for_password(shown, asked, remember);
                if (!password) {
                    kel::log::info(lcMain, QStringLiteral("Start cancelled at the server's "
                                                          "password question"));
                    return 0;
                }
                asked = true;
                typed = password;
                address = kel::pg::with_password(tls.address, *password);
                continue;
            }
            return refuse_book(QStringLiteral("startup_server_unreachable"),
                               QStringLiteral("The server of the order book cannot be reached "
                                              "or refuses the connection:\n{path}\n\n{error}"),
                               {{QStringLiteral("path"), QString::fromStdString(shown)},
                                {QStringLiteral("error"), QString::fromUtf8(e.what())}});
        }
    }
    kel::log::info(lcMain,
                   QStringLiteral("Connected to server book ") + QString::fromStdString(shown));
    if (typed && remember) {
        kel::ui::keep_password(secret_name, *typed);
    }
    kel::storage::postgres::PgBook& server = *book;
    return run_window(
        app, server, [&server] { server.close_and_checkpoint(); },
        [](MainWindow& window, bool& closing) {
            // The server's own backups keep the book: no closing backup at this desk.
            window.backup_on_close = false;
            window.closing_hook = [&closing] { closing = true; };
        });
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

    // Without --database the book is the one chosen in the settings tab: the file on this
    // computer, or a server book.
    std::string server_address;
    if (kel::pg::is_server_address(command_line.database.toStdString())) {
        server_address = command_line.database.toStdString();
    } else if (command_line.database.isEmpty()) {
        if (const kel::ui::BookChoice choice = kel::ui::BookChoice::load();
            choice.on_server && choice.complete()) {
            server_address = choice.address();
        }
    }
    // A server book has no file: the log and the backups lie where the usual book's would.
    const bool on_server = !server_address.empty();
    const kel::DataPaths paths =
        kel::data_paths_for_this_run(on_server ? QString() : command_line.database);
    try {
        // The usual book's folder is made with its parents; a folder named with --database
        // must exist (a mistyped path makes no folders).
        if ((command_line.database.isEmpty() || on_server) && !QDir().mkpath(paths.book_dir)) {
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
    if (paths.log_moved) {
        tell_log_moved(paths);
    }
    // The shared catalogue reads its language files once the log is there, so a language file
    // that cannot be read is reported in logs/app.log too.
    get_translator();
    kel::ui::install_qt_texts();
    kel::log::info(lcMain, QStringLiteral("Starting QVN KEL Application"));
    if (paths.log_moved) {
        kel::log::info(lcMain, QStringLiteral("The launch folder %1 cannot be written; the log "
                                              "is kept here")
                                   .arg(paths.launch_dir));
    }
    if (on_server) {
        if (command_line.database.isEmpty()) {
            kel::log::info(lcMain,
                           QStringLiteral("The settings choose the server book ") +
                               QString::fromStdString(kel::pg::without_password(server_address)));
        }
        return run_on_server(*app, paths, server_address);
    }

    // The book as it lies on disk: symbolic links and ".." resolved, so every name of one file
    // comes to the same lock, the same folder and the same write-ahead log.
    const kel::BookPath book = kel::resolve_book(paths.book_file);
    if (book.kind == kel::BookPath::Kind::FolderMissing) {
        return refuse_book(QStringLiteral("startup_book_folder_missing"),
                           QStringLiteral("The folder of the order book does not exist:\n{path}"),
                           path_fill(book.folder));
    }
    if (book.kind == kel::BookPath::Kind::NotAFile) {
        return refuse_book(QStringLiteral("startup_book_not_a_file"),
                           QStringLiteral("This is not a file, so it cannot be an order "
                                          "book:\n{path}"),
                           path_fill(paths.book_file));
    }
    // The write-ahead log, the lock and the backups lie beside the book.
    if (!kel::folder_is_writable(book.folder)) {
        return refuse_book(QStringLiteral("startup_book_folder_read_only"),
                           QStringLiteral("The folder of the order book cannot be written; the "
                                          "program keeps its working files and backups "
                                          "there:\n{path}"),
                           path_fill(book.folder));
    }
    if (book.kind == kel::BookPath::Kind::File && !kel::file_is_writable(book.real_path)) {
        return refuse_book(QStringLiteral("startup_book_read_only"),
                           QStringLiteral("The order book is read-only and cannot be "
                                          "opened:\n{path}"),
                           path_fill(book.real_path));
    }

    QDir::setCurrent(book.folder);
    kel::set_book_file_name(QFileInfo(book.real_path).fileName());
    const std::string db_path = book.real_path.toStdString();

    const auto take_lock = [&book] {
        return kel::lock_book(book.real_path, [&book](const kel::LockOwner& owner) {
            return ask_to_take_over(owner, book.real_path);
        });
    };
    // A copy that is closing the book (writing its automatic backup) is waited for: while
    // `held_elsewhere`, `try_again` is called until it finds the book free (it returns whether
    // the book is still held), or until that copy turns out to be running after all. False
    // when the user gave up waiting.
    const auto wait_while_closing = [&](bool held_elsewhere,
                                        const std::function<bool()>& try_again) {
        if (!held_elsewhere || kel::holder_phase(book.real_path) != kel::HolderPhase::Closing) {
            return true;
        }
        install_signal_handlers(*app);
        return wait_for_closing_copy(db_path, [&] {
            return !try_again() || kel::holder_phase(book.real_path) == kel::HolderPhase::Running;
        });
    };
    kel::BookLock book_lock = take_lock();
    if (!wait_while_closing(book_lock.state == kel::BookLock::State::OpenElsewhere, [&] {
            book_lock = take_lock();
            return book_lock.state == kel::BookLock::State::OpenElsewhere;
        })) {
        return 0;
    }
    if (book_lock.state == kel::BookLock::State::OpenElsewhere) {
        return show_already_open_notice(argc, argv, db_path, install_signal_handlers);
    }
    if (book_lock.state == kel::BookLock::State::ForeignKept) {
        kel::log::info(lcMain, QStringLiteral("The lock of host %1 is kept; this copy ends")
                                   .arg(book_lock.owner.host));
        return 0;
    }
    if (book_lock.taken_over) {
        kel::log::warning(lcMain, QStringLiteral("Lock of host %1 (process %2) taken over at the "
                                                 "user's word")
                                      .arg(book_lock.owner.host)
                                      .arg(book_lock.owner.pid));
    }
    if (book_lock.state == kel::BookLock::State::NotPossible) {
        kel::log::warning(lcMain, QStringLiteral("Cannot lock the order book; another copy of the "
                                                 "program may use it at the same time"));
    }

    if (book.kind == kel::BookPath::Kind::File) {
        kel::BookLock::FileHold hold = book_lock.hold_file(book.real_path);
        // The lock file is free but the closing copy still has the book file open: it is
        // in its last moment, and is waited for as well.
        if (!wait_while_closing(hold == kel::BookLock::FileHold::OpenElsewhere, [&] {
                hold = book_lock.hold_file(book.real_path);
                return hold == kel::BookLock::FileHold::OpenElsewhere;
            })) {
            return 0;
        }
        switch (hold) {
            case kel::BookLock::FileHold::Held:
                break;
            case kel::BookLock::FileHold::OpenElsewhere:
                return show_already_open_notice(argc, argv, db_path, install_signal_handlers);
            case kel::BookLock::FileHold::HardLinked:
                return refuse_book(
                    QStringLiteral("startup_book_hard_linked"),
                    QStringLiteral("The order book has {count} names in the file system (hard "
                                   "links):\n{path}\n\nTwo copies of the program could open it "
                                   "under two names and damage it. Keep one name, delete the "
                                   "others, and start again."),
                    {{QStringLiteral("path"), QDir::toNativeSeparators(book.real_path)},
                     {QStringLiteral("count"), QString::number(book_lock.links)}});
            case kel::BookLock::FileHold::NotAFile:
                return refuse_book(QStringLiteral("startup_book_not_a_file"),
                                   QStringLiteral("This is not a file, so it cannot be an order "
                                                  "book:\n{path}"),
                                   path_fill(paths.book_file));
            case kel::BookLock::FileHold::Failed:
                return refuse_book(QStringLiteral("database_open_failed"),
                                   QStringLiteral("The order book cannot be opened or "
                                                  "created:\n{path}\n\n{error}"),
                                   path_fill(book.real_path, book_lock.error));
        }
        // The file must be one of this program's books before anything is written into it.
        // Only its schema is read, so a book of a million orders is checked as quickly as an
        // empty one; a slow disk still gets a progress window that may be cancelled.
        QString detail;
        if (someone_can_see()) {
            speak_the_locale();
        }
        const std::optional<BackupManager::Refusal> checked = ProgressTask::run_for(
            nullptr,
            t(QStringLiteral("startup_checking_book"),
              QStringLiteral("Checking the order book before opening it…")),
            [&book, &detail](kel::JobControl& control) {
                control.report(0, 0);
                return BackupManager::check_database_file(book.real_path, &detail, &control,
                                                          BackupManager::Depth::Shape);
            });
        if (!checked) {
            kel::log::info(lcMain, QStringLiteral("Start cancelled while the order book was "
                                                  "checked"));
            return 0;
        }
        const BackupManager::Refusal unfit = *checked;
        if (unfit == BackupManager::Refusal::Newer) {
            return refuse_book(
                QStringLiteral("startup_book_newer"),
                QStringLiteral("This order book was made by a newer version of the program (order "
                               "book version {version}; this version reads up to {current}). It "
                               "is left as it is: open it with the newer program.\n{path}"),
                {{QStringLiteral("path"), QDir::toNativeSeparators(book.real_path)},
                 {QStringLiteral("version"), detail},
                 {QStringLiteral("current"), QString::number(kel::migrations::current_version())}});
        }
        if (unfit == BackupManager::Refusal::WrongShape) {
            return refuse_book(QStringLiteral("startup_book_wrong_shape"),
                               QStringLiteral("This file is not an order book of this program (it "
                                              "has no table or column \"{error}\"), and it is "
                                              "left as it is:\n{path}"),
                               path_fill(book.real_path, detail));
        } else if (unfit != BackupManager::Refusal::None) {
            return refuse_book(QStringLiteral("startup_book_foreign"),
                               QStringLiteral("This file is not an order book of this program, "
                                              "and it is left as it is:\n{path}\n\n{error}"),
                               path_fill(book.real_path, detail));
        }
    }
    if (book_lock.state == kel::BookLock::State::Held) {
        clear_stale_leftovers(book.folder);
    }

    DatabaseManager db_manager(db_path);
    try {
        if (book.kind == kel::BookPath::Kind::New) {
            kel::log::info(lcMain, QStringLiteral("Database not found, initializing..."));
            db_manager.create_database();
            book_lock.hold_file(book.real_path);
        } else {
            // A book of an earlier version is brought up to date before anything else uses
            // it, in one transaction; steps that rewrite every order run on the worker thread.
            const std::optional<int> had =
                ProgressTask::run_for(nullptr,
                                      t(QStringLiteral("startup_upgrading_book"),
                                        QStringLiteral("Bringing the order book up to date…")),
                                      [&db_path](kel::JobControl& control) {
                                          control.report(0, 0);
                                          return kel::migrations::upgrade_file(db_path, &control);
                                      });
            if (!had) {
                kel::log::info(lcMain, QStringLiteral("Start cancelled while the order book was "
                                                      "brought up to date; it is unchanged"));
                return 0;
            }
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
            book.real_path, QString::fromUtf8(e.what()));
        return 1;
    }

    return run_window(
        *app, db_manager, [&db_manager] { db_manager.close(); },
        [&](MainWindow& window, bool& closing) {
            if (book_lock.state == kel::BookLock::State::Held) {
                // A restore renames another file over the book: its own lock moves to that file,
                // and the replaced one is let go.
                window.book_replaced_hook = [&book_lock, &book] {
                    book_lock.hold_file(book.real_path);
                };
            }
            // From the close on, a copy started meanwhile waits for this one instead of ending.
            window.closing_hook = [&book_lock, &closing] {
                closing = true;
                if (!book_lock.mark_closing()) {
                    kel::log::warning(lcMain,
                                      QStringLiteral("Cannot mark the order book as being "
                                                     "closed; a copy started meanwhile ends "
                                                     "as if this one ran on"));
                }
            };
        });
}
