#include "app/already_open_notice.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <memory>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/sqlite/setting_peek.h"
#include "ui/common/styles.h"

namespace {
Q_LOGGING_CATEGORY(lcNotice, "main")

// How often a waiting start looks whether the closing copy has let the book go.
constexpr int kWaitPollMs = 100;
// A wait shorter than this shows no window.
constexpr int kWaitShowDelayMs = 300;
// Wide enough for the message on two or three lines, narrow enough for a small screen.
constexpr int kWaitWindowWidth = 420;

void speak_the_books_language(const std::string& db_path) {
    // Without a stored language, the catalogue's default serves.
    if (const std::optional<QString> language =
            kel::storage::sqlite::peek_setting(db_path, "language")) {
        get_translator().set_language(*language);
    }
}

}  // namespace

int show_already_open_notice(int argc, char* argv[], const std::string& db_path,
                             void (*install_signals)(QCoreApplication&)) {
    speak_the_books_language(db_path);
    // Start-up normally has made the Qt application already; one is made here otherwise.
    std::unique_ptr<QApplication> own_app;
    if (!QCoreApplication::instance()) {
        own_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("QVN KEL"));
        QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    }
    QCoreApplication& app = *QCoreApplication::instance();
    install_signals(app);
    // Said once the signals are handled, so a signal sent on seeing this line ends the notice
    // like its OK button.
    kel::log::warning(lcNotice, QStringLiteral("Order book %1 is already open in another copy "
                                               "of the program; this copy ends")
                                    .arg(QString::fromStdString(db_path)));
    Translator& translator = get_translator();
    QString text = translator.t(QStringLiteral("book_already_open"),
                                QStringLiteral("This order book is already open in another "
                                               "window of the program.\n\n{path}"));
    text.replace(QStringLiteral("{path}"), QString::fromStdString(db_path));
    QMessageBox box(QMessageBox::Information,
                    translator.t(QStringLiteral("app_title"), QStringLiteral("Quorvane - Kelwick")),
                    text, QMessageBox::Ok);
    box.open();
    QObject::connect(&box, &QMessageBox::finished, &app, []() { QCoreApplication::exit(0); });
    QApplication::exec();
    return 0;
}

bool wait_for_closing_copy(const std::string& db_path, const std::function<bool()>& wait_over) {
    const QString book = QString::fromStdString(db_path);
    kel::log::info(lcNotice, QStringLiteral("Order book %1 is being closed by another copy of the "
                                            "program; this copy waits for it")
                                 .arg(book));
    speak_the_books_language(db_path);
    Translator& translator = get_translator();
    QProgressDialog dialog(
        translator.t(QStringLiteral("closing_copy_wait"),
                     QStringLiteral("The order book is still being saved by the closing copy… "
                                    "it opens as soon as that is done")),
        translator.t(QStringLiteral("cancel"), QStringLiteral("Cancel")), 0, 0);
    dialog.setObjectName(QStringLiteral("closing_copy_wait"));
    // The program's own look, and the message on as many lines as it needs.
    dialog.setStyleSheet(DARK_STYLE);
    auto* label = new QLabel(dialog.labelText(), &dialog);
    label->setWordWrap(true);
    dialog.setLabel(label);
    dialog.setWindowTitle(
        translator.t(QStringLiteral("app_title"), QStringLiteral("Quorvane - Kelwick")));
    dialog.setFixedWidth(kWaitWindowWidth);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    QEventLoop loop;
    bool gave_up = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&loop, &gave_up] {
        gave_up = true;
        loop.exit(0);
    });
    // One look at a time: a look may ask a question (a lock of another computer), and the
    // next look waits until it is answered.
    QTimer poll;
    poll.setSingleShot(true);
    poll.setInterval(kWaitPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (wait_over()) {
            loop.exit(1);
        } else {
            poll.start();
        }
    });
    QTimer::singleShot(kWaitShowDelayMs, &dialog, [&dialog, &gave_up] {
        if (!gave_up) {
            dialog.show();
        }
    });
    poll.start();
    const bool over = loop.exec() == 1;
    if (gave_up) {
        kel::log::info(lcNotice, QStringLiteral("Start given up while another copy closed the "
                                                "order book"));
    } else if (over) {
        kel::log::info(lcNotice, QStringLiteral("The other copy has let the order book go; this "
                                                "copy goes on"));
    }
    return over;
}
