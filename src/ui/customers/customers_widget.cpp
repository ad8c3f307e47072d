/*
 * Lists customers and runs the add, edit and delete commands on them. Typing in the search field,
 * a header click or a finished change leads to refresh_data, which posts a read to the BookReader;
 * the delivered step then swaps the rows in, fits the columns, restores a pending selection and
 * updates the summary, in that order. The commands write to the store directly and end in
 * finish_change, which leaves the id to select in pending_select_id_ for the next delivery.
 * Failures of the commands are caught here and go through report_failure.
 */
#include "ui/customers/customers_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <string>

#include "core/customer.h"
#include "core/duplicate_detector.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/book_reader.h"
#include "storage/conflict.h"
#include "storage/customer_list.h"
#include "storage/customer_store.h"
#include "storage/read_session.h"
#include "ui/common/book_busy.h"
#include "ui/common/conflict_box.h"
#include "ui/common/dialog_helpers.h"
#include "ui/common/message_box.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customer_summary_panel.h"
#include "ui/customers/customers_table_model.h"

namespace {
Q_LOGGING_CATEGORY(lcCustomers, "ui.customers_widget")

// A column fitted to a very long text (a pasted letter in the notes) would push the others out
// of sight; no column grows wider than this when fitted.
constexpr int kMaxFittedColumnWidth = 400;
// Rows measured when fitting the columns to their contents: the visible ones first, then
// others up to this many. Measuring every row of a long list would cost more than loading it.
constexpr int kFitSampleRows = 50;

// "- Name (ID: 7)" lines of the duplicate question, in the detector's order.
QString candidate_lines(const QList<DuplicateCandidate>& candidates) {
    QStringList lines;
    for (const DuplicateCandidate& candidate : candidates) {
        lines.append(QStringLiteral("- ") + candidate.company_name + QStringLiteral(" (ID: ") +
                     QString::number(candidate.customer_id) + QStringLiteral(")"));
    }
    // Two candidates give two lines with a break between them and none after the last, so the
    // caller adds its own spacing.
    return lines.join(QLatin1Char('\n'));
}

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// The book is held by reference and handed on to the reader and the summary panel, so it must
// outlive this widget.
CustomersWidget::CustomersWidget(kel::storage::Book& book, QWidget* parent)
    : QWidget(parent), book_(book), translator(get_translator()) {
    init_ui();
}

void CustomersWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout();
    search_edit = new QLineEdit(this);
    search_edit->setObjectName(QStringLiteral("search_edit"));
    new_btn = new QPushButton(this);
    new_btn->setObjectName(QStringLiteral("new_btn"));
    edit_btn = new QPushButton(this);
    edit_btn->setObjectName(QStringLiteral("edit_btn"));
    delete_btn = new QPushButton(this);
    delete_btn->setObjectName(QStringLiteral("delete_btn"));
    toolbar->addWidget(search_edit);
    toolbar->addWidget(new_btn);
    toolbar->addWidget(edit_btn);
    toolbar->addWidget(delete_btn);
    import_btn = new QPushButton(this);
    import_btn->setObjectName(QStringLiteral("import_btn"));
    toolbar->addWidget(import_btn);
    layout->addLayout(toolbar);

    table_model = new CustomersTableModel(this);
    customers_table = new QTableView(this);
    customers_table->setObjectName(QStringLiteral("customers_table"));
    customers_table->setModel(table_model);
    customers_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    customers_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    customers_table->setSelectionMode(QAbstractItemView::SingleSelection);
    customers_table->setAlternatingRowColors(true);
    customers_table->horizontalHeader()->setStretchLastSection(true);
    customers_table->horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    // A click on a column header sorts the list by that column (the database sorts); until
    // then it is sorted by company name.
    sort_by_header(customers_table, this, [this](int column, Qt::SortOrder order) {
        // The choice is kept in members, so later reloads, such as one after a save or a new
        // search text, keep the same order.
        sort_column_ = column;
        sort_order_ = order;
        refresh_data();
    });
    // The reader must exist before any refresh_data call, since that posts to it without a null
    // check.
    reader_ = new BookReader(book_, this);
    layout->addWidget(customers_table);
    summary_panel = new CustomerSummaryPanel(book_.customers(), this);
    layout->addWidget(summary_panel);
    connect(summary_panel, &CustomerSummaryPanel::show_orders_requested, this,
            &CustomersWidget::show_orders_requested);
    // setModel gives the view its selection model, so this connection has to come after it; a
    // later setModel would replace the selection model and leave the panel connected to the old
    // one.
    connect(customers_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { summary_panel->show_customer(get_selected_customer_id()); });

    // Every change of the text starts a reload, including the clear() in select_pending_customer,
    // which relies on this connection.
    connect(search_edit, &QLineEdit::textChanged, this, &CustomersWidget::refresh_data);
    connect(new_btn, &QPushButton::clicked, this, &CustomersWidget::add_customer);
    connect(edit_btn, &QPushButton::clicked, this, &CustomersWidget::edit_customer);
    connect(delete_btn, &QPushButton::clicked, this, &CustomersWidget::delete_customer);
    connect(import_btn, &QPushButton::clicked, this, &CustomersWidget::import_requested);

    // Sets texts on the buttons, the model and the summary panel, so it runs once all of them
    // exist.
    refresh_ui_texts();
}

void CustomersWidget::refresh_ui_texts() {
    search_edit->setPlaceholderText(
        translator.t(QStringLiteral("search"), QStringLiteral("Search...")));
    new_btn->setText(translator.t(QStringLiteral("new_customer")));
    edit_btn->setText(translator.t(QStringLiteral("edit_customer")));
    delete_btn->setText(translator.t(QStringLiteral("delete_customer")));
    import_btn->setText(translator.t(QStringLiteral("import_menu"), QStringLiteral("Import…")));
    // The model assigns headers by position, so this order must match its columns: the id first,
    // then the seven texts in the order of the row's fields.
    table_model->set_headers(
        {QStringLiteral("ID"), translator.t(QStringLiteral("company_name")),
         translator.t(QStringLiteral("contact_person")), translator.t(QStringLiteral("phone")),
         translator.t(QStringLiteral("email")), translator.t(QStringLiteral("address")),
         translator.t(QStringLiteral("tags")), translator.t(QStringLiteral("notes"))});
    summary_panel->refresh_ui_texts();
}

void CustomersWidget::refresh_data() {
    // The query is filled here, while still in the window's thread, and copied into the read step,
    // which therefore never touches the search field or the sort members.
    kel::storage::CustomerListQuery query;
    // Spaces around the text do not count: " acme " searches for "acme", and a field of spaces
    // alone gives an empty search.
    query.search = search_edit->text().trimmed();
    query.sort_column = sort_column_;
    query.sort_order = sort_order_;
    // The rows of the load before the one shown lend their memory to this one.
    std::shared_ptr<CustomersTableModel::Rows> rows =
        spare_rows_ ? std::move(spare_rows_) : std::make_shared<CustomersTableModel::Rows>();
    // Read off the window's thread; a newer keystroke supersedes the read of an older one.
    reader_->post(
        [this, query, rows](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            // This part runs in the reader's step and uses only its captured query and rows.
            // Everything that touches widgets or members of this class belongs inside deliver,
            // apart from the failure log below.
            try {
                session.customer_list().read(query, *rows);
                ticket.deliver([this, rows] {
                    // After the swap `rows` holds what the table showed until now. With load A on
                    // screen, delivering load B puts A's buffers into spare_rows_, and the next
                    // refresh fills them again.
                    table_model->show_rows(*rows);
                    spare_rows_ = rows;
                    fit_columns();
                    // The pending selection goes before the summary, which reads the current row.
                    select_pending_customer();
                    // Resetting the model drops the current row without a currentRowChanged
                    // signal, so the panel is told here. With nothing selected it receives no id
                    // and hides.
                    summary_panel->show_customer(get_selected_customer_id());
                });
            } catch (const std::exception& e) {
                // A read that has been superseded may fail without a log entry, as its result is
                // no longer wanted.
                if (!ticket.stale()) {
                    kel::log::error(lcCustomers,
                                    QStringLiteral("Error refreshing customers: ") + error_text(e));
                }
            }
        });
}

// Fits first and trims afterwards: a column measured at 900 pixels is set back to 400, while one
// of 120 keeps its width.
void CustomersWidget::fit_columns() {
    customers_table->resizeColumnsToContents();
    QHeaderView* header = customers_table->horizontalHeader();
    for (int column = 0; column < CustomersTableModel::kColumnCount; ++column) {
        if (header->sectionSize(column) > kMaxFittedColumnWidth) {
            header->resizeSection(column, kMaxFittedColumnWidth);
        }
    }
}

std::optional<long long> CustomersWidget::get_selected_customer_id() {
    // Goes by the view's current index, the same one whose row changes drive the summary panel.
    const QModelIndex current = customers_table->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    return table_model->customer_id_at(current.row());
}

std::optional<long long> CustomersWidget::selected_customer_or_warn() {
    const std::optional<long long> customer_id = get_selected_customer_id();
    // 0 is treated like no selection, in line with pending_select_id_, where 0 means that no
    // customer is waiting.
    if (!customer_id || *customer_id == 0) {
        MessageBox::warning(this,
                            translator.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                            translator.t(QStringLiteral("please_select_customer"),
                                         QStringLiteral("Please select a customer")));
        return std::nullopt;
    }
    return customer_id;
}

void CustomersWidget::finish_change(long long customer_id) {
    // Set before the reload is posted, because the delivered step looks for it. Passing 0 also
    // drops an id still waiting from an earlier change.
    pending_select_id_ = customer_id;
    refresh_data();
    // The reload has only been posted at this point, so receivers of the signal may run before the
    // table shows the change.
    emit customer_changed();
}

void CustomersWidget::select_pending_customer() {
    // Most reloads come from typing or sorting and have nothing waiting; they leave the selection
    // alone.
    if (pending_select_id_ == 0) {
        return;
    }
    for (int row = 0; row < table_model->rowCount(); ++row) {
        if (table_model->customer_id_at(row) == pending_select_id_) {
            // Forgotten as soon as the row is found, so that later reloads do not jump back to
            // this customer.
            pending_select_id_ = 0;
            customers_table->selectRow(row);
            customers_table->scrollTo(table_model->index(row, 0));
            return;
        }
    }
    if (!search_edit->text().trimmed().isEmpty()) {
        // The search hides the customer just saved: it goes, and the reload selects it.
        search_edit->clear();
        return;
    }
    // Not in the list even without a search, for example because it was deleted meanwhile. The id
    // is dropped, or a much later reload could suddenly select it.
    pending_select_id_ = 0;
}

void CustomersWidget::report_failure(QWidget* parent, const QString& log_prefix,
                                     const QString& failure_key, const QString& failure_default,
                                     const std::exception& e) {
    // Logged before any box opens, so the reason is recorded for a busy book too.
    kel::log::error(lcCustomers, log_prefix + error_text(e));
    // A busy book gets its own message, and the general failure box is then skipped so that the
    // user sees one box, not two.
    if (kel::ui::tell_if_book_busy(parent, e)) {
        return;
    }
    MessageBox::critical(
        parent, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
        translator.t(failure_key, failure_default) + QStringLiteral(": ") + error_text(e));
}

bool CustomersWidget::confirm_duplicates(QWidget* parent, const Customer& customer,
                                         std::optional<long long> customer_id) {
    DuplicateDetector detector(book_.customers());
    // When editing, the customer's own id is passed along so that it is not reported as a
    // duplicate of itself; a new customer has none. Errors from the search are not caught here but
    // reach the try block of the calling save step.
    const QList<DuplicateCandidate> duplicates = detector.find_duplicate_customers(
        customer.company_name, customer.email, customer.phone, customer_id);
    if (duplicates.isEmpty()) {
        return true;
    }
    const QString text =
        translator
            .t(QStringLiteral("found_duplicates"),
               QStringLiteral("Found {count} potential duplicate(s)"))
            .replace(QStringLiteral("{count}"), QString::number(duplicates.size())) +
        QStringLiteral(":\n\n") + candidate_lines(duplicates) + QStringLiteral("\n\n") +
        translator.t(QStringLiteral("continue_anyway"),
                     QStringLiteral("Do you want to continue anyway?"));
    // Only an explicit Yes goes on; closing the box counts as No.
    return MessageBox::question(parent,
                                translator.t(QStringLiteral("potential_duplicate"),
                                             QStringLiteral("Potential Duplicate")),
                                text) == QMessageBox::Yes;
}

void CustomersWidget::add_customer() {
    CustomerDialog dialog(std::nullopt, this);
    // Filled by the save step and read after the form has closed. The step captures it and the
    // dialog by reference, which holds because exec() returns before either goes out of scope.
    long long saved_id = 0;
    // Saved from inside the form: No to the duplicate question or a failed insert leaves the
    // form open with everything typed.
    dialog.set_save_step([this, &dialog, &saved_id] {
        const Customer customer = dialog.get_customer();
        try {
            // Boxes opened during the save take the form as parent, not this widget, so they
            // appear above the form that is still open.
            if (!confirm_duplicates(&dialog, customer, std::nullopt)) {
                return false;
            }
            saved_id = book_.customers().add(customer);
            return true;
        } catch (const std::exception& e) {
            report_failure(&dialog, QStringLiteral("Error adding customer: "),
                           QStringLiteral("failed_to_add_customer"),
                           QStringLiteral("Failed to add customer"), e);
            return false;
        }
    });
    // Reloading waits until the form is closed and accepted; a cancelled form changes nothing and
    // announces nothing.
    if (dialog.exec() == QDialog::Accepted) {
        finish_change(saved_id);
    }
}

void CustomersWidget::edit_customer() {
    const std::optional<long long> customer_id = selected_customer_or_warn();
    if (!customer_id) {
        return;
    }
    std::optional<Customer> stored;
    try {
        // Read from the store rather than taken from the table, whose rows may be older and hold
        // only display fields. The form starts from this copy.
        stored = book_.customers().find(*customer_id);
    } catch (const std::exception& e) {
        report_failure(this, QStringLiteral("Error editing customer: "),
                       QStringLiteral("failed_to_edit_customer"),
                       QStringLiteral("Failed to edit customer"), e);
        return;
    }
    if (!stored) {
        return;
    }
    CustomerDialog dialog(stored, this);
    // The id is copied into the step, while the dialog is captured by reference and outlives every
    // call made during exec().
    dialog.set_save_step([this, &dialog, id = *customer_id] {
        Customer customer = dialog.get_customer();
        try {
            if (!confirm_duplicates(&dialog, customer, id)) {
                return false;
            }
            // Written only over the version the form shows.
            return kel::ui::write_or_ask(
                       &dialog, book_, customer, kel::ui::ConflictAction::Save,
                       [&] { book_.customers().update(id, customer); }, {},
                       [this, &dialog](const kel::storage::Conflict& conflict) {
                           // On a conflict the form is refilled with the stored customer, if there
                           // still is one. If not, nothing is left to edit and the form closes as
                           // rejected, so finish_change is not reached. Either way the list is
                           // reloaded, since it shows outdated data.
                           if (conflict.stored_customer()) {
                               dialog.show_customer(*conflict.stored_customer());
                           } else {
                               dialog.done(QDialog::Rejected);
                           }
                           // Any result other than Written returns false and counts as not saved.
                           refresh_data();
                       }) == kel::ui::WriteResult::Written;
        } catch (const std::exception& e) {
            report_failure(&dialog, QStringLiteral("Error editing customer: "),
                           QStringLiteral("failed_to_edit_customer"),
                           QStringLiteral("Failed to edit customer"), e);
            return false;
        }
    });
    if (dialog.exec() == QDialog::Accepted) {
        finish_change(*customer_id);
    }
}

void CustomersWidget::delete_customer() {
    const std::optional<long long> customer_id = selected_customer_or_warn();
    if (!customer_id) {
        return;
    }
    try {
        // The customer as it is when the user chooses to delete it: the deletion takes only
        // that version.
        const std::optional<Customer> chosen = book_.customers().find(*customer_id);
        // Read afresh for the order count and the name, so orders added since the panel's last
        // refresh are counted as well.
        const CustomerSummary summary = book_.customers().summary(*customer_id);
        // A pasted letter as a company name is named by its start.
        const QString name = kel::cut_text(summary.company_name, kel::kCellChars);
        if (summary.order_count > 0) {
            // A customer's orders are never deleted or moved from here: say so before asking.
            MessageBox::warning(
                this,
                translator.t(QStringLiteral("cannot_delete"), QStringLiteral("Cannot Delete")),
                translator
                    .t(QStringLiteral("customer_has_orders"),
                       QStringLiteral("\"{name}\" has {count} order(s) and cannot be deleted."))
                    .replace(QStringLiteral("{name}"), name)
                    .replace(QStringLiteral("{count}"), QString::number(summary.order_count)));
            return;
        }
        const auto answer = MessageBox::question(
            this, translator.t(QStringLiteral("confirm_delete"), QStringLiteral("Confirm Delete")),
            translator
                .t(QStringLiteral("confirm_delete_named_customer"),
                   QStringLiteral("Are you sure you want to delete the customer \"{name}\"?"))
                .replace(QStringLiteral("{name}"), name));
        if (answer != QMessageBox::Yes) {
            return;
        }
        // The book refuses the deletion as well when an order arrived since the count.
        Customer removed = chosen.value_or(Customer{});
        const auto written = kel::ui::write_or_ask(
            this, book_, removed, kel::ui::ConflictAction::Delete,
            [&] { book_.customers().remove(*customer_id, removed.row_version); }, {},
            [this](const kel::storage::Conflict&) { refresh_data(); });
        // Without a completed deletion nothing is announced; after a conflict the handler above
        // has already reloaded the list.
        if (written == kel::ui::WriteResult::Written) {
            // 0 because the deleted row cannot be selected again; the reload leaves the table
            // without a current row and the summary hidden.
            finish_change(0);
        }
    } catch (const std::exception& e) {
        // Covers the two reads before the question as well as the deletion itself.
        report_failure(this, QStringLiteral("Error deleting customer: "),
                       QStringLiteral("failed_to_delete_customer"),
                       QStringLiteral("Failed to delete customer"), e);
    }
}
