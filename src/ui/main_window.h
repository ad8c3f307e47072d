#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

class BookReader;
class HelpWindow;
class QAction;
class QMenu;
class DatabaseManager;
class QCloseEvent;
class QTabWidget;
class Translator;

// The program's one top-level window: the five tabs of the order book in a tab widget, the
// notifications between them, the start sequence (first load, stored language, insights) and
// the automatic backup on closing.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(DatabaseManager& db_manager, QWidget* parent = nullptr);

    DatabaseManager& db_manager;
    Translator& translator;
    QTabWidget* tabs = nullptr;
    // Each holds the real tab, or an empty page when building the tab failed.
    QWidget* dashboard = nullptr;
    QWidget* orders = nullptr;
    QWidget* customers = nullptr;
    QWidget* reports = nullptr;
    QWidget* settings = nullptr;

    // Called with "dashboard", "orders", "customers", "reports" or "settings" just before that
    // tab is built; a test makes a tab fail to build by throwing from it.
    static std::function<void(const QString& tab)> tab_build_hook;

  public slots:
    void on_language_changed(bool reload_data = true);
    void on_data_generated();
    void on_data_deleted();
    void deferred_refresh();
    void load_settings();
    void show_health_check();
    // The README's help in a window of its own (F1), and the About box.
    void show_help();
    void show_about();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void init_ui();
    void build_help_menu();
    void set_help_menu_texts();
    QString ready_text() const;
    void build_tabs();
    void wire_notifications();
    void set_tab_titles();
    // refresh_data of the dashboard, the orders tab and the customers tab, in this order.
    void refresh_working_tabs();

    // Adds the orders of an older book to the search index, beside the window.
    void fill_search_index();

    // Reads the start-up counts off the window's thread.
    BookReader* health_reader_ = nullptr;
    BookReader* index_filler_ = nullptr;

    QMenu* help_menu = nullptr;
    QAction* help_action = nullptr;
    QAction* about_action = nullptr;
    QPointer<HelpWindow> help_window_;
    // The idle text of the status bar as last put into words.
    QString ready_shown_;
};
