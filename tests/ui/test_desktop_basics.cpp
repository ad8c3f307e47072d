// What every desktop program has: the Help menu with the help (F1) and the About box, the
// status bar's idle text in the interface language, and a focus ring the keyboard user sees in
// the dark theme.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

#include "i18n/translations.h"
#include "storage/settings_store.h"
#include "storage/sqlite/db_manager.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/common/styles.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/main_window.h"

namespace {

// How many pixels of `image` have the focus ring's colour.
int ring_pixels(const QImage& image) {
    const QRgb ring = QColor(QStringLiteral("#9cdcfe")).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) | 0xff000000) == ring ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class TestDesktopBasics : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { MessageBox::set_test_mode(true); }
    void cleanup() { get_translator().set_language(QStringLiteral("en")); }

    // The About box names the version, the licence, the three folders (each opened by its
    // button) and the Qt and SQLite versions.
    void about_names_the_places_and_opens_their_folders() {
        TempDb tmp;
        get_translator().set_language(QStringLiteral("de"));
        QStringList opened;
        const auto saved = AboutDialog::open_folder;
        AboutDialog::open_folder = [&opened](const QString& folder) { opened << folder; };
        AboutDialog about({tmp.path(), tmp.path(QStringLiteral("backups")),
                           tmp.path(QStringLiteral("logs")),
                           DatabaseManager(tmp.path().toStdString()).engine_text()});
        QCOMPARE(about.windowTitle(), QStringLiteral("Über Kelwick"));
        QCOMPARE(about.version_label->text(), QStringLiteral(KEL_VERSION));
        QCOMPARE(about.book_label->text(), QFileInfo(tmp.path()).absoluteFilePath());
        QCOMPARE(about.log_label->text(), tmp.path(QStringLiteral("logs/app.log")));
        QVERIFY(about.libraries_label->text().contains(QString::fromLatin1(qVersion())));
        QVERIFY(about.libraries_label->text().contains(QStringLiteral("SQLite 3.")));
        QStringList captions;
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            captions << label->text();
        }
        for (const char* caption :
             {"Version", "Lizenz", "Auftragsbuch", "Sicherungen", "Protokoll", "Bibliotheken"}) {
            QVERIFY2(captions.contains(QString::fromUtf8(caption)), caption);
        }
        const QList<QPushButton*> buttons =
            about.findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^open_about_")));
        QCOMPARE(buttons.size(), 3);
        for (QPushButton* button : buttons) {
            QCOMPARE(button->text(), QStringLiteral("Ordner öffnen"));
            button->click();
        }
        QCOMPARE(opened, (QStringList{QFileInfo(tmp.path()).absolutePath(),
                                      tmp.path(QStringLiteral("backups")),
                                      tmp.path(QStringLiteral("logs"))}));
        AboutDialog::open_folder = saved;
    }

    // F1 anywhere in the window opens the README as the help; the menu and the status bar's
    // idle text follow the language.
    void help_menu_f1_and_status_follow_the_language() {
        TempDb tmp;
        // The window opens in the book's language.
        tmp.db->settings().set(QStringLiteral("language"), QStringLiteral("en"));
        MainWindow window(*tmp.db);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
        get_translator().set_language(QStringLiteral("de"));
        window.on_language_changed(false);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Bereit"));
        auto* help_menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("help_menu"));
        QVERIFY(help_menu);
        QCOMPARE(help_menu->title(), QStringLiteral("Hilfe"));
        QStringList items;
        for (const QAction* action : help_menu->actions()) {
            items << action->text();
        }
        QCOMPARE(items, (QStringList{"Kelwick-Hilfe", "Über Kelwick"}));

        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F1);
        QTextBrowser* browser = nullptr;
        QTRY_VERIFY((browser = window.findChild<QTextBrowser*>(QStringLiteral("help_browser"))));
        QVERIFY(browser->window()->isVisible());
        QCOMPARE(browser->window()->windowTitle(), QStringLiteral("Kelwick-Hilfe"));
        // The README, its sections and the keys table, without its pictures.
        const QString shown = browser->toPlainText();
        QVERIFY(shown.contains(QStringLiteral("Where data lives")));
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Q")));
        QVERIFY(!HelpWindow::help_markdown().contains(QStringLiteral("](docs/")));
    }

    // In the dark theme the focused button and the current cell of a focused table carry a
    // light ring; without the focus there is none, and the button keeps its size.
    void focus_ring_shows_in_the_dark_theme() {
        QWidget host;
        host.setStyleSheet(DARK_STYLE);
        auto* layout = new QVBoxLayout(&host);
        auto* first = new QPushButton(QStringLiteral("Speichern"), &host);
        auto* second = new QPushButton(QStringLiteral("Abbrechen"), &host);
        auto* table = new QTableWidget(3, 2, &host);
        for (int row = 0; row < 3; ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("SO-%1").arg(row)));
        }
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(table);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));

        const QSize resting = first->size();
        const QSize hint = first->sizeHint();
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(ring_pixels(first->grab().toImage()) > 0);
        QCOMPARE(first->size(), resting);
        QCOMPARE(first->sizeHint(), hint);

        table->setFocus();
        table->setCurrentCell(1, 0);
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(ring_pixels(first->grab().toImage()), 0);
        QVERIFY(ring_pixels(table->viewport()->grab().toImage()) > 0);
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        QCOMPARE(ring_pixels(table->viewport()->grab().toImage()), 0);
    }
};

QTEST_MAIN(TestDesktopBasics)
#include "test_desktop_basics.moc"
