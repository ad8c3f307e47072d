#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <functional>

#include "core/import/import_fields.h"

class BookReader;
class HelpWindow;
class QLabel;
class ServerWatch;
class QAction;
class QMenu;
class QTimer;
namespace kel::storage {
class Book;
class BookChanges;
}  // namespace kel::storage
class QCloseEvent;
class QTabWidget;
class Translator;

// The program's one top-level window: the five tabs of the order book in a tab widget, the
// notifications between them, the start sequence (first load, stored language, insights) and
// the automatic backup on closing.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(kel::storage::Book& book, QWidget* parent = nullptr);

    Translator& translator;
    QTabWidget* tabs = nullptr;

    // The six tabs, in their order. The dashboard is built with the window; each other tab
    // when it is first shown or first asked for, so that a start builds only what it shows.
    enum class Tab { Dashboard, Orders, Customers, Products, Reports, Settings };
    static constexpr int kTabCount = 6;
    // The real tab, built now when it was not yet (it then takes its placeholder's place in
    // the tab widget); an empty page when building it failed.
    QWidget* tab(Tab which);
    QWidget* dashboard_tab() { return tab(Tab::Dashboard); }
    QWidget* orders_tab() { return tab(Tab::Orders); }
    QWidget* customers_tab() { return tab(Tab::Customers); }
    QWidget* products_tab() { return tab(Tab::Products); }
    QWidget* reports_tab() { return tab(Tab::Reports); }
    QWidget* settings_tab() { return tab(Tab::Settings); }
    // The tab when it has been built, else nullptr; builds nothing.
    QWidget* built_tab(Tab which) const;

    // Called with "dashboard", "orders", "customers", "products", "reports" or "settings" just
    // before that
    // tab is built; a test makes a tab fail to build by throwing from it.
    static std::function<void(const QString& tab)> tab_build_hook;
    // Called first after a restore put another file under the book's name (start-up moves the
    // book file's own lock to the new file).
    std::function<void()> book_replaced_hook;
    // Called first when the close sequence begins, once the window is gone (start-up marks
    // the book as being closed, so a copy started meanwhile waits instead of ending).
    std::function<void()> closing_hook;
    // Whether the close makes the automatic backup the settings ask for: the file book's;
    // a server book is kept by the server's own backups.
    bool backup_on_close = true;
    // On a server book: the watch that shows the server as unreachable after a lost
    // connection and reloads the lists once it answers again; nullptr on the file book.
    ServerWatch* server_watch() const { return server_watch_; }
    // On a server book: what other desks change, heard as they commit; nullptr on the file
    // book (one desk).
    kel::storage::BookChanges* book_changes() const { return changes_; }
    // How long the window gathers other desks' changes before it refreshes what they touch
    // (250 ms), so that a burst of changes costs one refresh.
    static int changes_gather_ms;

  signals:
    // A tab was built and took its place (`tab` is the real tab or the empty page of a failed
    // build): what reaches into a tab (keyboard, stored splitter sizes) is wired then.
    void tab_built(QWidget* tab);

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
    // After a restore: the settings of the restored book, then every tab and the key-figure
    // window (when open) read it anew; its search index is filled where it needs to be.
    void on_book_restored();
    // The import of customers or products from a spreadsheet (the "Import…" of the menu and
    // the tabs), `kind` chosen at first. On the file book the lists reload after an import; on
    // a server book the book's announcements of the change reload them.
    void open_import(kel::import::Kind kind);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The close sequence, once the window is gone: the automatic backup on a worker, in a
    // progress window that may cancel it (a failure is shown in a box), then the book is
    // closed and the program ends.
    void finish_closing();
    // Closes every connection of this process to the book, the readers' first, and writes the
    // log back into the book, so the closed book is the one file. Once per run; also when the
    // loop ends without the close sequence (a signal).
    void close_book();
    void init_ui();
    void build_help_menu();
    void set_help_menu_texts();
    QString ready_text() const;
    void build_tabs();
    QWidget* make_tab(Tab which);
    // Wires the notifications the tab `which` sends; receivers are looked up when they fire.
    void wire_notifications(Tab which);
    void set_tab_titles();
    // refresh_data of the dashboard, the orders, customers and products tabs, in this order.
    void refresh_working_tabs();

    // Other desks' changes: gathered, then the tab shown refreshes what they touched and the
    // other tabs refresh when next shown.
    void on_book_changed(const QString& table, const QStringList& keys);
    void apply_heard_changes();
    // A tab marked to refresh when next shown does so now.
    void refresh_if_stale(int index);

    // Adds the orders of an older book to the search index, beside the window.
    void fill_search_index();

    kel::storage::Book& book_;
    // Reads the start-up counts off the window's thread.
    BookReader* health_reader_ = nullptr;
    BookReader* index_filler_ = nullptr;

    ServerWatch* server_watch_ = nullptr;
    kel::storage::BookChanges* changes_ = nullptr;
    QTimer* changes_timer_ = nullptr;
    // Heard since the last refresh: the keys named for each table, and the tables changed in
    // rows not named; `heard_missed_` when anything may have changed.
    QHash<QString, QSet<QString>> heard_keys_;
    QSet<QString> heard_whole_;
    bool heard_missed_ = false;
    // A tab whose rows other desks changed while it was not shown.
    bool stale_[kTabCount] = {};
    QLabel* unreachable_banner_ = nullptr;
    QMenu* data_menu_ = nullptr;
    QAction* import_action_ = nullptr;
    QMenu* help_menu = nullptr;
    QAction* help_action = nullptr;
    QAction* about_action = nullptr;
    QPointer<HelpWindow> help_window_;
    // The idle text of the status bar as last put into words.
    QString ready_shown_;
    bool closing_ = false;
    bool book_closed_ = false;
    // Each tab's page: the real tab once built, its placeholder before.
    QWidget* pages_[kTabCount] = {};
    bool built_[kTabCount] = {};
    // The start's first reads were asked for: a tab built later reads at once.
    bool first_reads_done_ = false;
};
