/*
 * Builds two dialogs: one lists the version, licence and storage places handed in by the caller,
 * the other renders a Markdown resource compiled into the program. The first fills a grid through
 * one local lambda, which adds a folder button only to rows that name a folder. Those buttons go
 * through a replaceable static function that is looked up at each click. Both dialogs fetch their
 * wording once, in the constructor, so one that is already open keeps the language it was built
 * in.
 */
#include "ui/shell/about_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

#include "i18n/translations.h"
#include "storage/postgres/pg_connection.h"

namespace {

QString text(const char* key, const char* default_text) {
    return get_translator().t(QString::fromLatin1(key), QString::fromUtf8(default_text));
}

// A value the user may select and copy (a path to paste into a file manager or a mail).
QLabel* value_label(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and a value that looks like markup would be rendered
    // instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The resource of a static library is linked in only when called for, from outside any
// namespace.
static void init_help_resource() {
    Q_INIT_RESOURCE(help);
}

std::function<void(const QString& folder)> AboutDialog::open_folder = [](const QString& folder) {
    // fromLocalFile adds the file scheme and escapes characters such as "#", which a URL parsed
    // from the bare path would take for a fragment.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
};

AboutDialog::AboutDialog(const Places& places, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(text("about_kelwick", "About Kelwick"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* name = new QLabel(QStringLiteral("Kelwick"), this);
    QFont name_font = name->font();
    name_font.setPointSize(18);
    name_font.setBold(true);
    name->setFont(name_font);
    layout->addWidget(name);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    // The value column takes all spare width, so captions and buttons keep their natural size
    // while long paths get the room.
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The key serves twice: it finds the caption's translation and names the button, so
    // "about_book" gives "open_about_book". An empty folder means a row without a button.
    const auto add_row = [&](const char* key, const char* default_text, QLabel* value,
                             const QString& folder) {
        auto* caption = new QLabel(text(key, default_text), this);
        caption->setStyleSheet(QStringLiteral("font-weight: 600;"));
        grid->addWidget(caption, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        if (!folder.isEmpty()) {
            auto* button = new QPushButton(text("open_folder", "Open folder"), this);
            button->setObjectName(QStringLiteral("open_") + QString::fromLatin1(key));
            // The folder is captured by value because the parameter is a reference that is gone by
            // the time of the click. The function is tested here since a replacement may be empty.
            connect(button, &QPushButton::clicked, this, [folder] {
                if (open_folder) {
                    open_folder(folder);
                }
            });
            grid->addWidget(button, row, 2, Qt::AlignTop);
        }
        ++row;
    };

    version_label = value_label(QStringLiteral(KEL_VERSION), this);
    add_row("about_version", "Version", version_label, QString());
    add_row("about_licence", "Licence",
            value_label(text("about_licence_text",
                             "Proprietary software. All rights reserved by Quorvane."),
                        this),
            QString());
    // A server book is named by its address (without its password): no folder to open.
    if (kel::pg::is_server_address(places.book_file.toStdString())) {
        book_label = value_label(places.book_file, this);
        add_row("about_book", "Order book", book_label, QString());
    } else {
        // A relative name is resolved against the current directory: "data/book.db" under /home/u
        // shows /home/u/data/book.db, and the button opens /home/u/data.
        const QString book_path = QFileInfo(places.book_file).absoluteFilePath();
        book_label = value_label(book_path, this);
        add_row("about_book", "Order book", book_label, QFileInfo(book_path).absolutePath());
    }
    backups_label = value_label(places.backup_dir, this);
    add_row("about_backups", "Backups", backups_label, places.backup_dir);
    // Without a log folder the row stays, with a dash and no button. Otherwise the label names the
    // file while the button opens the folder holding it.
    log_label = value_label(places.log_dir.isEmpty() ? QStringLiteral("—")
                                                     : places.log_dir + QStringLiteral("/app.log"),
                            this);
    add_row("about_log", "Log", log_label, places.log_dir);
    // qVersion() reports the Qt loaded at run time, which can differ from the one compiled
    // against. Passing both values to one arg() call keeps a "%1" inside the engine text from
    // being replaced.
    libraries_label = value_label(
        QStringLiteral("Qt %1 · %2").arg(QString::fromLatin1(qVersion()), places.engine), this);
    add_row("about_libraries", "Libraries", libraries_label, QString());
    layout->addLayout(grid);
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(text("qt_close", "Close"));
    // Close has the reject role, so a click on it arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

QString HelpWindow::help_markdown() {
    // Has to come before the file is opened: until the resource is registered, the path below may
    // not exist.
    init_help_resource();
    QFile file(QStringLiteral(":/help/README.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Pictures of the README live beside the sources, not in the program: their lines go.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Only lines that begin with the image mark go; a picture in the middle of a line or after an
    // indent stays.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("![")); });
    return lines.join(QLatin1Char('\n'));
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("help_window"));
    setWindowTitle(text("help_contents", "Kelwick Help"));
    auto* layout = new QVBoxLayout(this);
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("help_browser"));
    browser->setOpenExternalLinks(true);
    const QString markdown = help_markdown();
    // An unreadable resource and an empty help text both end here, so the window never opens
    // blank.
    if (markdown.isEmpty()) {
        browser->setPlainText(
            text("help_missing", "The help text is not available in this copy of the program."));
    } else {
        browser->setMarkdown(markdown);
    }
    layout->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(text("qt_close", "Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 560);
}
