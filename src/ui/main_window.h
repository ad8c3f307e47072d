#pragma once

#include <QMainWindow>

class DatabaseManager;
class QTabWidget;
class Translator;

// The program's one top-level window: the five tabs of the order book in a tab widget.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(DatabaseManager& db_manager, QWidget* parent = nullptr);

    DatabaseManager& db_manager;
    Translator& translator;
    QTabWidget* tabs = nullptr;

private:
    void init_ui();
};
