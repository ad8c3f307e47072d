// Pictures of the import for checking it by eye at 1366×768: the main window on a book with a
// few customers and, over it, the import dialog with a spreadsheet of customers read (the
// mapping and the first rows), then its check with the refused rows, in English and Chinese:
//   import-preview-en.png, import-check-en.png, import-preview-zh.png, import-check-zh.png
// usage: kel_import_screenshots OUT_DIR
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "i18n/translations.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/import/import_dialog.h"
#include "ui/shell/main_window.h"

namespace {

// Runs a nested event loop until the timer quits it, so layout, painting and queued events are
// handled during the wait; a plain sleep would leave them pending.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window with the dialog over it, as the screen shows them.
bool save(QWidget& window, QWidget& dialog, const QString& path) {
    // A new pixmap's contents are undefined, so it is filled first. With the 740-high window main
    // asks for, a grey strip of 768 - 740 = 28 pixels stays below it.
    QPixmap screen(1366, 768);
    screen.fill(Qt::darkGray);
    QPainter painter(&screen);
    painter.drawPixmap(0, 0, window.grab());
    // Both are top-level widgets with geometry in screen coordinates; the difference puts the
    // dialog where it stands over the window.
    painter.drawPixmap(dialog.geometry().topLeft() - window.geometry().topLeft(), dialog.grab());
    // Painting must end before the pixmap is saved.
    painter.end();
    const bool ok = screen.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// Semicolon-separated UTF-8 with varied rows: K-003 has no name, K-004 a word as payment term,
// K-007 a term of 400, and K-006 repeats the tax number of K-001.
const QByteArray kSpreadsheet =
    "\xEF\xBB\xBF"
    "Naziv;Kontakt osoba;Telefon;E-mail;Adresa;PIB;Rok plaćanja;Napomena;Interni broj\r\n"
    "Metalac d.o.o.;Jovana Petrović;011 222 333;office@metalac.rs;Kneza Miloša 12, Beograd;"
    "RS101234567;30;Stalni kupac;K-001\r\n"
    "Čačak Mlin;Dragan Ilić;032 555 111;mlin@cacak.rs;Gradsko šetalište 4, Čačak;RS102345678;"
    "15;;K-002\r\n"
    ";Nepoznat;;;;;;Bez naziva;K-003\r\n"
    "Novi Sad Trade;Ana Kovač;021 444 999;ana@nstrade.rs;Bulevar oslobođenja 7, Novi Sad;"
    "RS103456789;trideset;;K-004\r\n"
    "Zemun Auto;Petar Lukić;011 777 888;servis@zemunauto.rs;Glavna 21, Zemun;RS104567890;45;;"
    "K-005\r\n"
    "Metalac d.o.o. (duplikat);;011 222 333;office@metalac.rs;;RS101234567;;;K-006\r\n"
    "Subotica Agrar;Mira Sabo;024 333 222;info@agrar.rs;Korzo 3, Subotica;RS105678901;400;;"
    "K-007\r\n"
    "Kragujevac Drvo;Nikola Jović;034 111 000;drvo@kg.rs;Lepenička 9, Kragujevac;RS106789012;"
    "60;;K-008\r\n";

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it knows from argc, so "-platform offscreen
    // OUT_DIR" still leaves 2 here.
    if (argc < 2) {
        std::fprintf(stderr, "usage: kel_import_screenshots OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    // Declared before the database and the window, so it is destroyed after them and the folder
    // outlives their use of it.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    DatabaseManager db(dir.filePath(QStringLiteral("kel.db")).toStdString());
    db.initialize_database();
    // Shares its tax number with row K-005, so the import meets a customer already in the book.
    db.execute("INSERT INTO customers (company_name, email, tax_number) VALUES (?, ?, ?)",
               QStringLiteral("Zemun Auto"), QStringLiteral("servis@zemunauto.rs"),
               QStringLiteral("RS104567890"));
    db.commit();
    const QString file = dir.filePath(QStringLiteral("kupci.csv"));
    QFile csv(file);
    if (!csv.open(QIODevice::WriteOnly) || csv.write(kSpreadsheet) != kSpreadsheet.size()) {
        return 1;
    }
    // Flushes the buffered bytes before the dialog opens the file by name.
    csv.close();

    MessageBox::set_test_mode(true);
    MainWindow window(db);
    window.setGeometry(0, 0, 1366, 740);
    window.show();
    settle(1000);
    bool ok = true;
    for (const char* language : {"en", "zh"}) {
        get_translator().set_language(QString::fromLatin1(language));
        window.on_language_changed(true);
        window.tabs->setCurrentWidget(window.customers_tab());
        settle(500);
        // Built anew in each pass, after the language is set, and destroyed before its parent
        // window.
        ImportDialog dialog(db, kel::import::Kind::Customers, &window);
        dialog.show();
        dialog.move(window.geometry().center() - dialog.rect().center());
        // The call stands left of && so it runs even after an earlier failure, while ok stays
        // false once any step fails.
        ok = dialog.open_file(file) && ok;
        settle(500);
        ok = save(window, dialog,
                  out.filePath(QStringLiteral("import-preview-%1.png").arg(language))) &&
             ok;
        ok = dialog.check() && ok;
        settle(500);
        ok = save(window, dialog,
                  out.filePath(QStringLiteral("import-check-%1.png").arg(language))) &&
             ok;
        // Gives each language a third picture, six in all.
        dialog.findChild<QCheckBox*>(QStringLiteral("import_refused_only_check"))->setChecked(true);
        settle(300);
        ok = save(window, dialog,
                  out.filePath(QStringLiteral("import-refused-%1.png").arg(language))) &&
             ok;
    }
    return ok ? 0 : 1;
}
