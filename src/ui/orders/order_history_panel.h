#pragma once

#include <QWidget>
#include <optional>

namespace kel::storage {
class Book;
}
class QLabel;
class QTableWidget;
class Translator;

// The "History" view of the orders tab: the status changes of the chosen order from
// `order_status_history`, newest first, each with its local time, the old and the new status,
// its note and who made it (when the book says). It reads one order's rows through their order
// index.
class OrderHistoryPanel : public QWidget {
    Q_OBJECT
  public:
    explicit OrderHistoryPanel(kel::storage::Book& book, QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QTableWidget* history_table = nullptr;

  public slots:
    // Shows the history of `order_id`, or nothing.
    void show_order(std::optional<long long> order_id);
    // Reads the shown order's history again (after a status change).
    void refresh();
    void refresh_ui_texts();

  private:
    kel::storage::Book& book_;
    Translator& translator_;
    std::optional<long long> order_id_;
};
