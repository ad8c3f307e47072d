#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QTextBrowser;

// What the program is and where it keeps things: its version and licence, the folders of the
// order book, the backups and the log (each with a button that opens it in the desktop's file
// manager), and the versions of Qt and SQLite it runs with.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    struct Places {
        QString book_file;
        QString backup_dir;
        QString log_dir;  // empty when the program writes no log file
        QString engine;   // the engine that keeps the book, with its version
    };
    AboutDialog(const Places& places, QWidget* parent = nullptr);

    // Opens a folder in the desktop's file manager; a test replaces it to see what was asked.
    static std::function<void(const QString& folder)> open_folder;

    QLabel* version_label = nullptr;
    QLabel* book_label = nullptr;
    QLabel* backups_label = nullptr;
    QLabel* log_label = nullptr;
    QLabel* libraries_label = nullptr;
};

// The program's help: the README that comes with it, shown in a window of its own.
class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The help text as shipped inside the program, empty when this build has none.
    static QString help_markdown();

    QTextBrowser* browser = nullptr;
};
