#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "storage/dashboard_figures.h"

class BookReader;
class QLabel;
class QPushButton;
class QTableWidget;
namespace kel::storage {
class Book;
}

// A window that lists the dashboard's key figures beside plain counts of the data, so the
// dashboard's numbers can be checked against them. Escape closes it.
class KpiVerificationWindow : public QWidget {
    Q_OBJECT
  public:
    explicit KpiVerificationWindow(kel::storage::Book& book, QWidget* parent = nullptr);

    // Runs every query first, off the window's thread, and refills the table only when all of
    // them succeeded.
    void refresh_data();
    // Puts the title, headers, labels and button into the current language.
    void refresh_ui_texts();

    // The program's one key-figures window, whichever button or shortcut opens it: created on
    // first use (a window of its own that never keeps the program running), refreshed and
    // brought to the front when opened again.
    static KpiVerificationWindow* show_shared(kel::storage::Book& book);
    // The shared window once it has been opened, otherwise nullptr.
    static KpiVerificationWindow* shared();
    // True when the window reads `book`.
    bool reads(const kel::storage::Book& book) const { return &book_ == &book; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void show_figures(const kel::storage::KeyFigures& figures);

    kel::storage::Book& book_;
    // Found by tests under their objectNames: "summary_table", "currency_table", "refresh_btn",
    // "title_label", "currency_title_label".
    QTableWidget* summary_table = nullptr;
    // Open orders, open value and weighted forecast of each currency.
    QTableWidget* currency_table = nullptr;
    QLabel* title_label = nullptr;
    QLabel* currency_title_label = nullptr;
    QPushButton* refresh_button = nullptr;

    BookReader* reader_ = nullptr;
};
