#pragma once

#include <QPushButton>
#include <functional>
#include <optional>

class DatabaseManager;
class QAction;
class QMenu;
class Translator;

// The orders tab's "Print / PDF" button: its menu saves the selected order's confirmation as
// a PDF file (the file chooser of the message-box seam) or sends it to a printer through the
// platform's print dialog.
class OrderConfirmationButton : public QPushButton {
    Q_OBJECT
  public:
    // `selected_order` names the order the tab has chosen, or nothing.
    OrderConfirmationButton(DatabaseManager& db_manager,
                            std::function<std::optional<long long>()> selected_order,
                            QWidget* parent = nullptr);

    void refresh_ui_texts();

    QMenu* actions_menu = nullptr;
    QAction* save_pdf_action = nullptr;
    QAction* print_action = nullptr;

  public slots:
    void save_pdf();
    void print();

  private:
    // The chosen order, or nothing after telling the user to choose one.
    std::optional<long long> order_or_warn();
    void report_failure(const std::exception& failure);

    DatabaseManager& db_manager_;
    Translator& translator_;
    std::function<std::optional<long long>()> selected_order_;
};
