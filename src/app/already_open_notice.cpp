#include "app/already_open_notice.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/sqlite/setting_peek.h"

namespace {
Q_LOGGING_CATEGORY(lcNotice, "main")
}  // namespace

int show_already_open_notice(int argc, char* argv[], const std::string& db_path,
                             void (*install_signals)(QCoreApplication&)) {
    // Without a stored language, the catalogue's default serves.
    if (const std::optional<QString> language =
            kel::storage::sqlite::peek_setting(db_path, "language")) {
        get_translator().set_language(*language);
    }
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
