// Pictures of the program for the README and for checking the languages by eye: builds a book
// with demo data in a temporary folder, opens the real main window on it and saves
//   orders-tab.png            the orders tab in English, first order chosen
//   dashboard-zh.png          the dashboard in Chinese
//   dashboard-sr.png          the dashboard in Serbian
//   delete-question-sr.png    the question before deleting an order, in Serbian
//   products-tab-en.png       the products tab in English, all products listed
//   products-tab-zh.png       the products tab in Chinese
//   line-completion-en.png    the line form suggesting catalogue products, in English
//   line-completion-zh.png    the same in Chinese
// usage: kel_screenshots OUT_DIR   (scripts/make-screenshots runs it)
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "core/demo_data_generator.h"
#include "i18n/translations.h"
#include "storage/product_store.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"
#include "ui/products/products_widget.h"
#include "ui/shell/main_window.h"

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* widget, const QString& path) {
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// Types `text` into `widget` as a user would, key by key.
void type_text(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// A small catalogue: fasteners and cables, a few in dollars, one archived.
void add_products(kel::storage::Book& book) {
    const struct {
        const char* code;
        const char* name;
        const char* unit;
        double price;
        const char* currency;
        double tax;
    } rows[] = {
        {"P-100", "Vijak M6 x 40 pocinkovan", "kom", 0.12, "EUR", 20},
        {"P-101", "Vijak M6 x 60 pocinkovan", "kom", 0.15, "EUR", 20},
        {"P-102", "Vijak M8 x 40 inox", "kom", 0.42, "EUR", 20},
        {"P-110", "Matica M6", "kom", 0.04, "EUR", 20},
        {"P-111", "Matica M8 inox", "kom", 0.09, "EUR", 20},
        {"P-120", "Podloška M6", "pak", 1.80, "EUR", 20},
        {"P-130", "Tipl 8 mm", "pak", 2.35, "EUR", 20},
        {"K-200", "Kabl PP-Y 3x1.5", "m", 0.95, "EUR", 20},
        {"K-201", "Kabl PP-Y 3x2.5", "m", 1.45, "EUR", 20},
        {"K-210", "Kabl UTP Cat6", "m", 0.60, "USD", 20},
        {"A-300", "Alat: set bitova 32 dela", "kom", 14.90, "USD", 20},
        {"", "Montaža po satu", "h", 25.00, "EUR", 10},
    };
    for (const auto& row : rows) {
        Product p;
        p.code = QString::fromUtf8(row.code);
        p.name = QString::fromUtf8(row.name);
        p.unit = QString::fromUtf8(row.unit);
        p.price = row.price;
        p.currency = QString::fromUtf8(row.currency);
        p.tax_percent = row.tax;
        book.products().add(p);
    }
    Product old;
    old.code = QStringLiteral("P-099");
    old.name = QStringLiteral("Vijak M6 x 40 (stari)");
    old.price = 0.10;
    old.archived = true;
    book.products().add(old);
}

// The line form with its suggestions open: the form and the list drawn where they stand.
bool save_completion(kel::storage::Book& book, const QString& path, const QString& typed) {
    OrderItemDialog dialog;
    dialog.offer_catalogue(book, QStringLiteral("EUR"));
    dialog.move(200, 150);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.name_edit->setFocus();
    settle(300);
    type_text(dialog.name_edit, typed);
    QAbstractItemView* popup = dialog.completer->popup();
    for (int i = 0; i < 100 && !popup->isVisible(); ++i) {
        settle(20);
    }
    settle(300);
    const QPixmap form = dialog.grab();
    const QPoint at = popup->mapToGlobal(QPoint()) - dialog.mapToGlobal(QPoint());
    const QPixmap list = popup->isVisible() ? popup->grab() : QPixmap();
    QPixmap picture(std::max(form.width(), at.x() + list.width()),
                    std::max(form.height(), at.y() + list.height()));
    picture.fill(Qt::darkGray);
    {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, form);
        if (!list.isNull()) {
            painter.drawPixmap(at, list);
        }
    }
    const bool ok = popup->isVisible() && picture.save(path);
    if (!popup->isVisible()) {
        std::printf("no suggestions shown for \"%s\" (%d found)\n", qPrintable(typed),
                    dialog.suggestion_count());
    }
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    dialog.done(QDialog::Rejected);
    return ok;
}

void show_language(MainWindow& window, const char* language, int tab) {
    get_translator().set_language(QString::fromLatin1(language));
    window.on_language_changed(true);
    window.tabs->setCurrentIndex(tab);
    settle(700);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kel_screenshots OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QTemporaryDir book_dir;
    QDir::setCurrent(book_dir.path());
    DatabaseManager db(book_dir.filePath(QStringLiteral("kel.db")).toStdString());
    db.initialize_database();
    if (!DemoDataGenerator(db).generate_all(30, 150).success) {
        std::fprintf(stderr, "kel_screenshots: no demo data\n");
        return 1;
    }

    add_products(db);

    // The start-up insights box would wait for a click; it is recorded instead.
    MessageBox::set_test_mode(true);
    MainWindow window(db);
    window.setGeometry(0, 0, 1366, 740);
    window.show();
    settle(1200);
    auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
    if (!orders) {
        return 1;
    }

    bool ok = true;
    show_language(window, "en", 1);
    orders->findChild<QTableView*>("orders_table")->selectRow(0);
    settle(500);
    ok = save(&window, out.filePath(QStringLiteral("orders-tab.png"))) && ok;

    show_language(window, "zh", 0);
    ok = save(&window, out.filePath(QStringLiteral("dashboard-zh.png"))) && ok;
    // The orders tab in Chinese, sorted by total (highest first) from its header.
    show_language(window, "zh", 1);
    orders->findChild<QTableView*>("orders_table")
        ->horizontalHeader()
        ->setSortIndicator(OrdersTableModel::TOTAL, Qt::DescendingOrder);
    settle(700);
    ok = save(&window, out.filePath(QStringLiteral("orders-tab-zh.png"))) && ok;
    orders->findChild<QTableView*>("orders_table")
        ->horizontalHeader()
        ->setSortIndicator(-1, Qt::AscendingOrder);
    show_language(window, "sr", 0);
    ok = save(&window, out.filePath(QStringLiteral("dashboard-sr.png"))) && ok;

    // The products tab, every product listed, in English and Chinese; the line form completing.
    auto* products = qobject_cast<ProductsWidget*>(window.products_tab());
    if (!products) {
        return 1;
    }
    for (const char* language : {"en", "zh"}) {
        show_language(window, language, 3);
        products->findChild<QComboBox*>(QStringLiteral("shown_filter"))->setCurrentIndex(2);
        settle(500);
        products->list_view()->selectRow(1);
        settle(300);
        ok = save(&window,
                  out.filePath(
                      QStringLiteral("products-tab-%1.png").arg(QString::fromLatin1(language)))) &&
             ok;
        ok = save_completion(
                 db,
                 out.filePath(
                     QStringLiteral("line-completion-%1.png").arg(QString::fromLatin1(language))),
                 QStringLiteral("kabl")) &&
             ok;
    }

    // The real question box: grabbed once shown, then answered with Escape (No).
    show_language(window, "sr", 1);
    orders->findChild<QTableView*>("orders_table")->selectRow(0);
    MessageBox::set_test_mode(false);
    QTimer::singleShot(600, [&]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ok = save(box, out.filePath(QStringLiteral("delete-question-sr.png"))) && ok;
            box->reject();
        } else {
            ok = false;
        }
    });
    orders->delete_order();
    return ok ? 0 : 1;
}
