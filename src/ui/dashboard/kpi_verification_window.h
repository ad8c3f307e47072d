#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

#include "storage/sqlite/currency_breakdown.h"

class BookReader;
class DatabaseManager;
class QLabel;
class QPushButton;
class QTableWidget;

// A window that lists the dashboard's key figures beside plain counts of the data, so the
// dashboard's numbers can be checked against them. Escape closes it.
class KpiVerificationWindow : public QWidget {
    Q_OBJECT
  public:
    explicit KpiVerificationWindow(DatabaseManager& db_manager, QWidget* parent = nullptr);

    // Runs every query first, off the window's thread, and refills the table only when all of
    // them succeeded.
    void refresh_data();
    // Puts the title, headers, labels and button into the current language.
    void refresh_ui_texts();

    // The program's one key-figures window, whichever button or shortcut opens it: created on
    // first use (a window of its own that never keeps the program running), refreshed and
    // brought to the front when opened again.
    static KpiVerificationWindow* show_shared(DatabaseManager& db_manager);
    // The shared window once it has been opened, otherwise nullptr.
    static KpiVerificationWindow* shared();

    DatabaseManager& db_manager;
    QTableWidget* summary_table = nullptr;
    // Open orders, open value and weighted forecast of each currency.
    QTableWidget* currency_table = nullptr;
    QLabel* title_label = nullptr;
    QLabel* currency_title_label = nullptr;
    QPushButton* refresh_button = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The figures as label and value rows, and the open figures per currency; throws when a
    // query fails.
    static void read_figures(SQLite::Database& db, std::vector<std::pair<QString, QString>>& rows,
                             QList<CurrencyFigures>& by_currency);
    void show_figures(const std::vector<std::pair<QString, QString>>& rows,
                      const QList<CurrencyFigures>& by_currency);

    BookReader* reader_ = nullptr;
};
