// Start-up and shutdown of the order book: log, application folder, database file, Qt
// application, signal handling, main window, watchdog, event loop, and the exit code.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "database/db_manager.h"
#include "i18n/translations.h"
#include "platform/app_paths.h"
#include "platform/book_lock.h"
#include "platform/logging.h"
#include "ui/already_open_notice.h"
#include "ui/main_window.h"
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

}  // namespace

int main(int argc, char* argv[]) {
    try {
        kel::log::setup("logs");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot set up the log: %s\n", e.what());
        return 1;
    }
    // The shared catalogue reads its language files once the log is there, so a language file
    // that cannot be read is reported in logs/app.log too.
    get_translator();
    kel::log::info(lcMain, QStringLiteral("Starting QVN KEL Application"));

    const QString app_dir = kel::executable_dir();
    QDir::setCurrent(app_dir);

    const std::filesystem::path db_path = std::filesystem::path(app_dir.toStdString()) / "kel.db";
    const kel::BookLock book_lock = kel::lock_book(QString::fromStdString(db_path.string()));
    if (book_lock.state == kel::BookLock::State::OpenElsewhere) {
        return show_already_open_notice(argc, argv, db_path.string(), install_signal_handlers);
    }
    if (book_lock.state == kel::BookLock::State::Held) {
        clear_stale_leftovers(app_dir);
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
        }
    } catch (const std::exception& e) {
        kel::log::error(
            lcMain,
            QStringLiteral("Database initialization error: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    std::unique_ptr<QApplication> app;
    try {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("QVN KEL"));
        QApplication::setOrganizationName(QStringLiteral("Quorvane"));
        install_signal_handlers(*app);

        kel::log::info(lcMain, QStringLiteral("Creating main window..."));
        MainWindow window(db_manager);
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
