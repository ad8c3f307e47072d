/*
 * Turns the order chosen elsewhere in the window into a confirmation and either writes it as a PDF
 * or paints it on a printer. Both menu actions take the same path: ask the callback for an order,
 * load its data into a document, let the user choose a target, then produce the output by a direct
 * call from the slot. Dismissing the chooser ends the action silently, while an exception on the
 * way ends in report_failure().
 */
#include "ui/order_confirmation_button.h"

#include <QAction>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <stdexcept>

#include "database/db_manager.h"
#include "documents/order_confirmation_data.h"
#include "documents/print/order_confirmation_document.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "ui/message_box.h"

namespace {
Q_LOGGING_CATEGORY(lcConfirmation, "ui.order_confirmation")

OrderConfirmationDocument confirmation_of(DatabaseManager& db, long long order_id,
                                          const Translator& translator) {
    std::optional<OrderConfirmationData> data = load_order_confirmation(db, order_id);
    if (!data) {
        // A missing order is thrown rather than returned, so it reaches the same catch blocks as a
        // failed read. For id 42 the error box ends in "order 42 is not stored".
        throw std::runtime_error("order " + std::to_string(order_id) + " is not stored");
    }
    return OrderConfirmationDocument(std::move(*data), translator);
}
}  // namespace

OrderConfirmationButton::OrderConfirmationButton(
    DatabaseManager& db_manager, std::function<std::optional<long long>()> selected_order,
    QWidget* parent)
    : QPushButton(parent),
      db_manager_(db_manager),
      translator_(get_translator()),
      selected_order_(std::move(selected_order)) {
    setObjectName(QStringLiteral("print_btn"));
    // setMenu() does not take ownership, so the parent given here is what frees the menu together
    // with the button.
    actions_menu = new QMenu(this);
    save_pdf_action = actions_menu->addAction(QString());
    save_pdf_action->setObjectName(QStringLiteral("save_pdf_action"));
    print_action = actions_menu->addAction(QString());
    print_action->setObjectName(QStringLiteral("print_action"));
    setMenu(actions_menu);
    connect(save_pdf_action, &QAction::triggered, this, &OrderConfirmationButton::save_pdf);
    connect(print_action, &QAction::triggered, this, &OrderConfirmationButton::print);
    // Has to follow the creation of both actions: they start with empty texts, and
    // refresh_ui_texts() writes to them without a null check.
    refresh_ui_texts();
}

void OrderConfirmationButton::refresh_ui_texts() {
    setText(translator_.t(QStringLiteral("print_pdf"), QStringLiteral("Print / PDF")));
    save_pdf_action->setText(
        translator_.t(QStringLiteral("save_as_pdf"), QStringLiteral("Save as PDF...")));
    print_action->setText(translator_.t(QStringLiteral("print"), QStringLiteral("Print...")));
}

std::optional<long long> OrderConfirmationButton::order_or_warn() {
    const std::optional<long long> order_id = selected_order_();
    // An id of 0 counts as no selection, just like an empty optional, so callers that get a value
    // can use it as a key.
    if (!order_id || *order_id == 0) {
        MessageBox::warning(this,
                            translator_.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                            translator_.t(QStringLiteral("please_select_order"),
                                          QStringLiteral("Please select an order")));
        return std::nullopt;
    }
    return order_id;
}

void OrderConfirmationButton::report_failure(const std::exception& failure) {
    const QString reason = QString::fromUtf8(failure.what());
    // The log line keeps fixed English wording, while the box shows the translated text; both
    // carry the same reason.
    kel::log::error(lcConfirmation, QStringLiteral("Error creating order confirmation: ") + reason);
    MessageBox::critical(this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                         translator_.t(QStringLiteral("failed_to_create_confirmation"),
                                       QStringLiteral("Failed to create the order confirmation")) +
                             QStringLiteral(": ") + reason);
}

void OrderConfirmationButton::save_pdf() {
    const std::optional<long long> order_id = order_or_warn();
    if (!order_id) {
        return;
    }
    try {
        // Loaded before the file chooser opens, because the proposed name comes from the document
        // and a missing order should fail before the user picks a place for it.
        const OrderConfirmationDocument document =
            confirmation_of(db_manager_, *order_id, translator_);
        // A bare file name: the dialog resolves it against the working directory.
        const QString path = MessageBox::get_save_file_name(
            this,
            translator_.t(QStringLiteral("save_confirmation_pdf"),
                          QStringLiteral("Save Order Confirmation as PDF")),
            document.file_stem() + QStringLiteral(".pdf"),
            translator_.t(QStringLiteral("pdf_files"),
                          QStringLiteral("PDF Files (*.pdf);;All Files (*)")));
        // An empty path means the chooser was dismissed, which is neither an error nor worth a
        // message.
        if (path.isEmpty()) {
            return;
        }
        document.write_pdf(path);
        MessageBox::information(this,
                                translator_.t(QStringLiteral("success"), QStringLiteral("Success")),
                                translator_
                                    .t(QStringLiteral("confirmation_saved_to"),
                                       QStringLiteral("Order confirmation saved to {path}"))
                                    .replace(QStringLiteral("{path}"), path));
    } catch (const std::exception& e) {
        report_failure(e);
    }
}

void OrderConfirmationButton::print() {
    const std::optional<long long> order_id = order_or_warn();
    if (!order_id) {
        return;
    }
    try {
        const OrderConfirmationDocument document =
            confirmation_of(db_manager_, *order_id, translator_);
        QPrinter printer(QPrinter::HighResolution);
        // Set before the dialog opens, so the dialog starts from these values. A4 is 210 x 297 mm,
        // so margins of 15 mm leave 180 x 267 mm to paint on.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        printer.setDocName(document.file_stem());
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        // Painting uses the printer as the dialog left it, including what the user changed there.
        document.paint(printer);
    } catch (const std::exception& e) {
        report_failure(e);
    }
}
