#pragma once

#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>

#include "storage/order_store.h"

namespace kel::storage {
class Book;
}
class OrderConfirmationDocument;
class QAction;
class QMenu;
class QPrinter;
class Translator;

// The orders tab's "Print / PDF" button: its menu saves the selected order's confirmation as
// a PDF file (the file chooser of the message-box seam) or sends it to a printer through the
// platform's print dialog. A tick in the menu adds the order's notes, which are otherwise
// kept off the customer's copy.
//
// The order is read, laid out and written (or painted on the printer) on a worker thread
// under a progress dialog with Cancel; the window only asks its questions and shows the
// outcome. When the seller's block ("Your business") is empty, the first confirmation asks,
// once per book, whether to fill it in, and Yes leads straight to its fields.
class OrderConfirmationButton : public QPushButton {
    Q_OBJECT
  public:
    // `selected_order` names the order the tab has chosen, or nothing.
    OrderConfirmationButton(kel::storage::Book& book,
                            std::function<std::optional<long long>()> selected_order,
                            QWidget* parent = nullptr);
    ~OrderConfirmationButton() override;

    void refresh_ui_texts();

    QMenu* actions_menu = nullptr;
    QAction* save_pdf_action = nullptr;
    QAction* print_action = nullptr;
    QAction* include_notes_action = nullptr;

    // The setting that records that the empty seller's block was asked about.
    static constexpr const char* kAskedSetting = kel::storage::OrderStore::kSellerAskedSetting;

    // --- test seam ---
    // Stands in for the platform's print dialog: sets up `printer` and says whether to print.
    static std::function<bool(QPrinter&, QWidget*)> choose_printer;

  public slots:
    void save_pdf();
    void print();

  private:
    // The chosen order, or nothing after telling the user to choose one.
    std::optional<long long> order_or_warn();
    // The chosen order's document, read on a worker; nothing when the user cancelled or the
    // order is gone (the user has been told).
    std::unique_ptr<OrderConfirmationDocument> read_document(long long order_id);
    // False when the user chose to fill in the seller's details first.
    bool business_details_settled(const OrderConfirmationDocument& document);
    void report_failure(const std::exception& failure);
    void report_cancelled();

    kel::storage::Book& book_;
    Translator& translator_;
    std::function<std::optional<long long>()> selected_order_;
};
