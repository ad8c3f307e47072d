/*
 * Produces an order confirmation as a PDF or on paper while the window stays responsive. An action
 * runs in stages: find the selected order, read it through read_document(), settle the question
 * about empty business details, let the user choose a target, then write or paint under
 * ProgressTask. Reading and output are worker jobs; the questions, choosers and results stay in
 * the slots. A stage that stops the action has either told the user already or follows the user's
 * own choice, so the slots simply return, and exceptions from any stage after the selection end in
 * report_failure().
 */
#include "ui/orders/order_confirmation_button.h"

#include <QAction>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <stdexcept>

#include "core/order_confirmation_data.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "print/order_confirmation_document.h"
#include "storage/book.h"
#include "storage/order_reads.h"
#include "storage/order_store.h"
#include "storage/read_session.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/settings/business_details_group.h"

namespace {
Q_LOGGING_CATEGORY(lcConfirmation, "ui.order_confirmation")
}  // namespace

// The function is static, so a replacement applies to all buttons until it is set back. It is
// handed the printer already set up with page and name, and returning false ends the print without
// a message.
std::function<bool(QPrinter&, QWidget*)> OrderConfirmationButton::choose_printer =
    [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };

OrderConfirmationButton::OrderConfirmationButton(
    kel::storage::Book& book, std::function<std::optional<long long>()> selected_order,
    QWidget* parent)
    : QPushButton(parent),
      book_(book),
      translator_(get_translator()),
      selected_order_(std::move(selected_order)) {
    setObjectName(QStringLiteral("print_btn"));
    // The parent frees the menu with the button, since setMenu() does not take ownership.
    actions_menu = new QMenu(this);
    save_pdf_action = actions_menu->addAction(QString());
    save_pdf_action->setObjectName(QStringLiteral("save_pdf_action"));
    print_action = actions_menu->addAction(QString());
    print_action->setObjectName(QStringLiteral("print_action"));
    actions_menu->addSeparator();
    include_notes_action = actions_menu->addAction(QString());
    include_notes_action->setObjectName(QStringLiteral("include_notes_action"));
    // This action has no slot: read_document() looks at its tick when it builds a document. It
    // starts unticked with each new button, so notes have to be asked for.
    include_notes_action->setCheckable(true);
    include_notes_action->setChecked(false);
    setMenu(actions_menu);
    connect(save_pdf_action, &QAction::triggered, this, &OrderConfirmationButton::save_pdf);
    connect(print_action, &QAction::triggered, this, &OrderConfirmationButton::print);
    // Comes last because it writes to all three actions, which were created with empty texts. It
    // can be called again whenever the language changes.
    refresh_ui_texts();
}

OrderConfirmationButton::~OrderConfirmationButton() = default;

void OrderConfirmationButton::refresh_ui_texts() {
    setText(translator_.t(QStringLiteral("print_pdf"), QStringLiteral("Print / PDF")));
    save_pdf_action->setText(
        translator_.t(QStringLiteral("save_as_pdf"), QStringLiteral("Save as PDF...")));
    print_action->setText(translator_.t(QStringLiteral("print"), QStringLiteral("Print...")));
    include_notes_action->setText(
        translator_.t(QStringLiteral("include_notes"), QStringLiteral("Include notes")));
}

std::optional<long long> OrderConfirmationButton::order_or_warn() {
    const std::optional<long long> order_id = selected_order_();
    // An id of 0 is treated like no selection at all, so a returned value can be used as a key.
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
    // The log keeps fixed English wording and the box is translated; the reason from the exception
    // is the same in both.
    kel::log::error(lcConfirmation, QStringLiteral("Error creating order confirmation: ") + reason);
    MessageBox::critical(this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                         translator_.t(QStringLiteral("failed_to_create_confirmation"),
                                       QStringLiteral("Failed to create the order confirmation")) +
                             QStringLiteral(": ") + reason);
}

void OrderConfirmationButton::report_cancelled() {
    // Logged as information, not as an error, because stopping the job was the user's decision.
    kel::log::info(lcConfirmation, QStringLiteral("Order confirmation cancelled"));
    MessageBox::information(
        this, translator_.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
        translator_.t(QStringLiteral("confirmation_cancelled"),
                      QStringLiteral("The order confirmation was cancelled. Nothing was written "
                                     "or printed.")));
}

std::unique_ptr<OrderConfirmationDocument> OrderConfirmationButton::read_document(
    long long order_id) {
    // The worker reads through a session of its own on the book.
    kel::storage::Book& book = book_;
    // Two levels of optional keep two outcomes apart: the outer one is empty when the job was
    // cancelled, the inner one when the job finished but found no such order.
    std::optional<std::optional<OrderConfirmationData>> data = ProgressTask::run_for(
        this,
        translator_.t(QStringLiteral("confirmation_in_progress"),
                      QStringLiteral("Preparing the order confirmation…")),
        [&book, order_id](kel::JobControl& control) {
            // The session is opened inside the job, so it is created, used and closed on the
            // worker. The lambda captures the book and the id rather than the button.
            const std::unique_ptr<kel::storage::ReadSession> session = book.open_session(false);
            return session->order_reads().order_confirmation(order_id, &control);
        });
    if (!data) {
        report_cancelled();
        return nullptr;
    }
    if (!*data) {
        // A null result means cancelled and has been reported already. A missing order throws
        // instead, so the caller's catch shows it; for id 42 the reason reads "order 42 is not
        // stored".
        throw std::runtime_error("order " + std::to_string(order_id) + " is not stored");
    }
    OrderConfirmationDocument::Options options;
    // Read after the job has returned, so the widget is touched from the window's side only.
    options.include_notes = include_notes_action->isChecked();
    return std::make_unique<OrderConfirmationDocument>(std::move(**data), translator_, options);
}

bool OrderConfirmationButton::business_details_settled(const OrderConfirmationDocument& document) {
    // The book is consulted only when the seller's block is empty. Filled details or an earlier
    // question let the confirmation go on at once.
    if (!document.business_is_empty() || book_.orders().seller_question_asked()) {
        return true;
    }
    // Asked once per book: whatever the answer, the question does not come again.
    try {
        // Recorded before the question is shown. If recording fails, that is logged and the
        // question is asked all the same; it may then come up again next time.
        book_.orders().record_seller_question_asked();
    } catch (const std::exception& e) {
        kel::log::warning(lcConfirmation, QStringLiteral("Could not record the question: ") +
                                              QString::fromUtf8(e.what()));
    }
    const QMessageBox::StandardButton answer = MessageBox::question(
        this, translator_.t(QStringLiteral("your_business"), QStringLiteral("Your business")),
        translator_.t(QStringLiteral("business_details_empty_question"),
                      QStringLiteral("Your business details are empty, so the order "
                                     "confirmation shows no seller. Fill them in now?")),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Any answer but Yes, including closing the box, goes on with a confirmation that shows no
    // seller.
    if (answer != QMessageBox::Yes) {
        return true;
    }
    if (!BusinessDetailsGroup::show_in(window())) {
        kel::log::warning(lcConfirmation,
                          QStringLiteral("The business details fields are not in this window"));
    }
    // The document in hand was read while the details were still empty, so this confirmation ends
    // here and the user starts a new one after filling them in. That holds even when the fields
    // could not be shown.
    return false;
}

void OrderConfirmationButton::save_pdf() {
    const std::optional<long long> order_id = order_or_warn();
    if (!order_id) {
        return;
    }
    try {
        const std::unique_ptr<OrderConfirmationDocument> document = read_document(*order_id);
        // The null test must come first, as the second call dereferences the document. Neither
        // case needs a message here.
        if (!document || !business_details_settled(*document)) {
            return;
        }
        // A bare file name: the dialog resolves it against the working directory.
        const QString path = MessageBox::get_save_file_name(
            this,
            translator_.t(QStringLiteral("save_confirmation_pdf"),
                          QStringLiteral("Save Order Confirmation as PDF")),
            document->file_stem() + QStringLiteral(".pdf"),
            translator_.t(QStringLiteral("pdf_files"),
                          QStringLiteral("PDF Files (*.pdf);;All Files (*)")));
        // Empty when the chooser was dismissed; nothing has been written at this point.
        if (path.isEmpty()) {
            return;
        }
        // The job captures this reference and the path by reference. Both are locals of this slot,
        // so the slot must not leave before run() has returned.
        const OrderConfirmationDocument& laid_out = *document;
        if (!ProgressTask::run(this,
                               translator_.t(QStringLiteral("confirmation_in_progress"),
                                             QStringLiteral("Preparing the order confirmation…")),
                               [&laid_out, &path](kel::JobControl& control) {
                                   laid_out.write_pdf(path, &control);
                               })) {
            // A false result from run() means cancelled. Failures arrive as exceptions and go to
            // the catch block below.
            report_cancelled();
            return;
        }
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
        const std::unique_ptr<OrderConfirmationDocument> document = read_document(*order_id);
        if (!document || !business_details_settled(*document)) {
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        // The layout is set before the chooser runs, so its dialog opens with these values. On A4,
        // 210 x 297 mm, margins of 15 mm leave 180 x 267 mm.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        printer.setDocName(document->file_stem());
        if (!choose_printer(printer, this)) {
            return;
        }
        // Qt paints on a printer from any one thread at a time: the worker lays the pages
        // out and paints them, the window waits in its own event loop meanwhile. A cancelled
        // job aborts the printer's job, so nothing half-made is printed.
        const OrderConfirmationDocument& laid_out = *document;
        if (!ProgressTask::run(this,
                               translator_.t(QStringLiteral("confirmation_in_progress"),
                                             QStringLiteral("Preparing the order confirmation…")),
                               [&laid_out, &printer](kel::JobControl& control) {
                                   laid_out.paint(printer, &control,
                                                  [&printer] { printer.abort(); });
                               })) {
            report_cancelled();
            return;
        }
        // A finished print is only logged, while a saved PDF also gets a message box with its
        // path.
        kel::log::info(
            lcConfirmation,
            QStringLiteral("Order confirmation %1 sent to the printer").arg(document->file_stem()));
    } catch (const std::exception& e) {
        report_failure(e);
    }
}
