#include "ui/main_window.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "database/db_manager.h"
#include "i18n/translations.h"

MainWindow::MainWindow(DatabaseManager& db, QWidget* parent)
    : QMainWindow(parent), db_manager(db), translator(get_translator()) {
    init_ui();
}

void MainWindow::init_ui() {
    setWindowTitle(translator.t(QStringLiteral("app_title"), QStringLiteral("Quorvane - Kelwick")));
    setGeometry(100, 100, 1400, 900);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);
    setCentralWidget(central);
}
