// Pictures of the program for the README and for checking the languages by eye: builds a book
// with demo data in a temporary folder, opens the real main window on it and saves
//   orders-tab.png            the orders tab in English, first order chosen
//   dashboard-zh.png          the dashboard in Chinese
//   dashboard-sr.png          the dashboard in Serbian
//   delete-question-sr.png    the question before deleting an order, in Serbian
// usage: kel_screenshots OUT_DIR   (scripts/make-screenshots runs it)
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "core/demo_data_generator.h"
#include "i18n/translations.h"
#include "storage/sqlite/db_manager.h"
#include "ui/common/message_box.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"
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
