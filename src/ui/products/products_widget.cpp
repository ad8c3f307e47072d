/*
 * Shows the products list with its search, filter and sorting, and carries out adding, editing,
 * archiving and deleting. Input that affects the list ends in refresh_data, which posts a read to
 * reader_ and swaps the result into table_model when it is delivered. Changes go straight to the
 * book's product store and, once written, through finish_change, which reloads the list, picks the
 * row to select and emits product_changed. Edits, archiving and deletion run inside write_or_ask,
 * which handles the case where the stored product has changed since it was read. Failures of these
 * actions meet in report_failure.
 */
#include "ui/products/products_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/book_reader.h"
#include "storage/conflict.h"
#include "storage/product_list.h"
#include "storage/product_store.h"
#include "storage/read_session.h"
#include "ui/common/book_busy.h"
#include "ui/common/conflict_box.h"
#include "ui/common/dialog_helpers.h"
#include "ui/common/message_box.h"
#include "ui/products/product_dialog.h"

namespace {
Q_LOGGING_CATEGORY(lcProducts, "ui.products_widget")

// A column fitted to a very long text would push the others out of sight.
constexpr int kMaxFittedColumnWidth = 400;
// Rows measured when fitting the columns: measuring all 50,000 would cost more than the read.
constexpr int kFitSampleRows = 50;

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

using Shown = kel::storage::ProductListQuery::Shown;

}  // namespace

ProductsWidget::ProductsWidget(kel::storage::Book& book, QWidget* parent)
    : QWidget(parent), book_(book), translator(get_translator()) {
    init_ui();
}

void ProductsWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout();
    search_edit = new QLineEdit(this);
    search_edit->setObjectName(QStringLiteral("search_edit"));
    search_edit->setClearButtonEnabled(true);
    shown_filter = new QComboBox(this);
    shown_filter->setObjectName(QStringLiteral("shown_filter"));
    // The order matters: refresh_ui_texts sets the labels by position 0, 1 and 2. The enum value
    // is kept as item data, so refresh_data reads the choice without depending on position or
    // language.
    for (const Shown shown : {Shown::Active, Shown::Archived, Shown::All}) {
        shown_filter->addItem(QString(), static_cast<int>(shown));
    }
    new_btn = new QPushButton(this);
    new_btn->setObjectName(QStringLiteral("new_btn"));
    edit_btn = new QPushButton(this);
    edit_btn->setObjectName(QStringLiteral("edit_btn"));
    archive_btn = new QPushButton(this);
    archive_btn->setObjectName(QStringLiteral("archive_btn"));
    delete_btn = new QPushButton(this);
    delete_btn->setObjectName(QStringLiteral("delete_btn"));
    toolbar->addWidget(search_edit, 1);
    toolbar->addWidget(shown_filter);
    toolbar->addWidget(new_btn);
    toolbar->addWidget(edit_btn);
    toolbar->addWidget(archive_btn);
    toolbar->addWidget(delete_btn);
    layout->addLayout(toolbar);

    table_model = new ProductsTableModel(this);
    products_table = new QTableView(this);
    products_table->setObjectName(QStringLiteral("products_table"));
    products_table->setModel(table_model);
    products_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    products_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    products_table->setSelectionMode(QAbstractItemView::SingleSelection);
    products_table->setAlternatingRowColors(true);
    products_table->horizontalHeader()->setStretchLastSection(true);
    // Fitting a column measures the rows about the visible ones, up to this many.
    products_table->horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    products_table->verticalHeader()->setResizeContentsPrecision(kFitSampleRows);
    // Rows of one height: the view then never measures the rows it does not show.
    products_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The chosen column and order are only remembered here; the sorting happens in the read, which
    // gets them through the query.
    sort_by_header(products_table, this, [this](int column, Qt::SortOrder order) {
        sort_column_ = column;
        sort_order_ = order;
        refresh_data();
    });
    layout->addWidget(products_table);
    // Created before the signals below are connected, because refresh_data posts to it.
    reader_ = new BookReader(book_, this);

    // Connected after the filter entries were added: adding the first one changes the current
    // index and would otherwise start a read while the widget is half built.
    connect(search_edit, &QLineEdit::textChanged, this, &ProductsWidget::refresh_data);
    connect(shown_filter, &QComboBox::currentIndexChanged, this, &ProductsWidget::refresh_data);
    connect(new_btn, &QPushButton::clicked, this, &ProductsWidget::add_product);
    connect(edit_btn, &QPushButton::clicked, this, &ProductsWidget::edit_product);
    connect(archive_btn, &QPushButton::clicked, this, &ProductsWidget::toggle_archived);
    connect(delete_btn, &QPushButton::clicked, this, &ProductsWidget::delete_product);
    // The view gets its selection model from setModel, so this connection has to come after that
    // call.
    connect(products_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ProductsWidget::update_archive_button);
    refresh_ui_texts();
}

// Sets the translated texts and can run again at any time: it touches labels only, keeps the
// filter choice and starts no read.
void ProductsWidget::refresh_ui_texts() {
    search_edit->setPlaceholderText(
        translator.t(QStringLiteral("search_products"), QStringLiteral("Search by code or name")));
    shown_filter->setItemText(
        0, translator.t(QStringLiteral("products_shown_active"), QStringLiteral("Active")));
    shown_filter->setItemText(
        1, translator.t(QStringLiteral("products_shown_archived"), QStringLiteral("Archived")));
    shown_filter->setItemText(
        2, translator.t(QStringLiteral("products_shown_all"), QStringLiteral("All products")));
    new_btn->setText(translator.t(QStringLiteral("new_product"), QStringLiteral("New Product")));
    edit_btn->setText(translator.t(QStringLiteral("edit_product"), QStringLiteral("Edit Product")));
    delete_btn->setText(
        translator.t(QStringLiteral("delete_product"), QStringLiteral("Delete Product")));
    // The texts go by position, so they have to stand in the order of the model's columns.
    table_model->set_headers(
        {translator.t(QStringLiteral("product_code"), QStringLiteral("Code")),
         translator.t(QStringLiteral("product_name"), QStringLiteral("Name")),
         translator.t(QStringLiteral("unit")), translator.t(QStringLiteral("price")),
         translator.t(QStringLiteral("currency")), translator.t(QStringLiteral("tax")),
         translator.t(QStringLiteral("product_state"), QStringLiteral("State")),
         translator.t(QStringLiteral("notes"))});
    table_model->set_state_texts(
        translator.t(QStringLiteral("product_active"), QStringLiteral("Active")),
        translator.t(QStringLiteral("product_archived"), QStringLiteral("Archived")));
    // The archive button's text depends on the current row, so it is chosen there and not set
    // here.
    update_archive_button();
}

void ProductsWidget::update_archive_button() {
    const QModelIndex current = products_table->currentIndex();
    // The validity check comes first because archived_at throws for a row outside the list, and an
    // invalid index has row -1.
    const bool archived = current.isValid() && table_model->archived_at(current.row());
    archive_btn->setText(
        archived ? translator.t(QStringLiteral("restore_product"), QStringLiteral("Bring Back"))
                 : translator.t(QStringLiteral("archive_product"), QStringLiteral("Archive")));
}

// Takes a snapshot of the search, filter, sorting and wanted product on the window's thread, then
// leaves the read to reader_. It returns before the list has changed; the old rows stay visible
// until the new ones are delivered.
void ProductsWidget::refresh_data() {
    kel::storage::ProductListQuery query;
    query.search = search_edit->text().trimmed();
    query.shown = static_cast<Shown>(shown_filter->currentData().toInt());
    query.sort_column = sort_column_;
    query.sort_order = sort_order_;
    // Reuses the memory of the rows shown before last, if free. Moving empties spare_rows_, so two
    // reads under way never share a buffer: after typing "a" and then "ab" quickly, the first read
    // takes the spare one and the second allocates its own.
    std::shared_ptr<ProductsTableModel::Rows> rows =
        spare_rows_ ? std::move(spare_rows_) : std::make_shared<ProductsTableModel::Rows>();
    // The product to select once the list shows it: one just saved, else the one selected now.
    const long long wanted =
        pending_select_id_ != 0 ? pending_select_id_ : selected_product_id().value_or(0);
    // Cleared once taken, so a later refresh follows the user's own selection again instead of
    // jumping back to the saved product.
    pending_select_id_ = 0;
    // Read off the window's thread, where the wanted row is looked for as well; a newer
    // keystroke supersedes the read of an older one.
    reader_->post([this, query, rows, wanted](kel::storage::ReadSession& session,
                                              const BookReader::Ticket& ticket) {
        try {
            session.product_list().read(query, *rows);
            int wanted_row = -1;
            // A wanted id of 0 skips the search altogether. An id that the filter or search leaves
            // out ends with wanted_row still -1, and then no row is selected.
            for (std::size_t i = 0; wanted != 0 && i < rows->rows.size(); ++i) {
                if (rows->rows[i].product_id == wanted) {
                    wanted_row = static_cast<int>(i);
                    break;
                }
            }
            ticket.deliver([this, rows, wanted_row] {
                // The swap leaves the previously shown rows in this buffer, which is why it
                // becomes the spare one on the next line.
                table_model->show_rows(*rows);
                spare_rows_ = rows;
                fit_columns();
                if (wanted_row >= 0) {
                    products_table->selectRow(wanted_row);
                    products_table->scrollTo(table_model->index(wanted_row, 0));
                }
                // The model reset clears the current row without emitting currentRowChanged, so
                // the button is updated by hand; otherwise it could keep the text of a row that is
                // gone.
                update_archive_button();
            });
        } catch (const std::exception& e) {
            // The failure of a superseded read is of no interest, since a newer one decides what
            // is shown. Any other failure is logged and the list keeps its present rows.
            if (!ticket.stale()) {
                kel::log::error(lcProducts,
                                QStringLiteral("Error refreshing products: ") + error_text(e));
            }
        }
    });
}

// Fits the columns to the sampled rows first and then cuts back the wide ones: a column fitted to
// 900 pixels ends at 400, one fitted to 120 stays.
void ProductsWidget::fit_columns() {
    products_table->resizeColumnsToContents();
    QHeaderView* header = products_table->horizontalHeader();
    for (int column = 0; column < ProductsTableModel::kColumnCount; ++column) {
        if (header->sectionSize(column) > kMaxFittedColumnWidth) {
            header->resizeSection(column, kMaxFittedColumnWidth);
        }
    }
}

// Goes by the view's current row in the rows shown now, so the product may already have changed or
// gone in the book. The actions therefore look it up again before they use it.
std::optional<long long> ProductsWidget::selected_product_id() const {
    const QModelIndex current = products_table->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    return table_model->product_id_at(current.row());
}

std::optional<long long> ProductsWidget::selected_product_or_warn() {
    const std::optional<long long> product_id = selected_product_id();
    if (!product_id) {
        MessageBox::warning(this,
                            translator.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                            translator.t(QStringLiteral("please_select_product"),
                                         QStringLiteral("Please select a product")));
    }
    return product_id;
}

// The id is set before the refresh, which consumes it. With 0 the refresh falls back on the
// current row. The signal goes out without waiting for the list's read, so a listener can't rely
// on the list showing the change yet.
void ProductsWidget::finish_change(long long product_id) {
    pending_select_id_ = product_id;
    refresh_data();
    emit product_changed();
}

// Logs the failure, then tells the user in the most specific way that fits: a code already in use,
// a busy book, or the general message built from failure_key. The parent is the window the message
// belongs to, so a failed save passes its open form.
void ProductsWidget::report_failure(QWidget* parent, const QString& log_prefix,
                                    const QString& failure_key, const QString& failure_default,
                                    const std::exception& e) {
    kel::log::error(lcProducts, log_prefix + error_text(e));
    // The callers catch by const reference, which keeps the exception's real type, so the cast can
    // recognise a taken code and reach the details of the other product.
    if (const auto* taken = dynamic_cast<const kel::storage::CodeTaken*>(&e)) {
        MessageBox::warning(
            parent, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
            translator
                .t(QStringLiteral("product_code_taken"),
                   QStringLiteral("The code \"{code}\" is already used by the product \"{name}\" "
                                  "(ID: {id}). Give this product another code or none."))
                .replace(QStringLiteral("{code}"), kel::cut_text(taken->code(), kel::kCellChars))
                .replace(QStringLiteral("{name}"),
                         kel::cut_text(taken->other_name(), kel::kCellChars))
                .replace(QStringLiteral("{id}"), QString::number(taken->other_id())));
        return;
    }
    if (kel::ui::tell_if_book_busy(parent, e)) {
        return;
    }
    MessageBox::critical(
        parent, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
        translator.t(failure_key, failure_default) + QStringLiteral(": ") + error_text(e));
}

bool ProductsWidget::name_given(QWidget* parent, const Product& product) {
    // Products checked here come from get_product, which trims, so a name of only spaces arrives
    // empty and is refused.
    if (!product.name.isEmpty()) {
        return true;
    }
    MessageBox::warning(
        parent,
        translator.t(QStringLiteral("validation_error"), QStringLiteral("Validation Error")),
        translator.t(QStringLiteral("product_name_required"),
                     QStringLiteral("The product needs a name")));
    return false;
}

void ProductsWidget::add_product() {
    ProductDialog dialog(std::nullopt, this);
    long long saved_id = 0;
    // Saved from inside the form: a refused save leaves the form open with everything typed.
    dialog.set_save_step([this, &dialog, &saved_id] {
        const Product product = dialog.get_product();
        if (!name_given(&dialog, product)) {
            return false;
        }
        try {
            saved_id = book_.products().add(product);
            return true;
        } catch (const std::exception& e) {
            report_failure(&dialog, QStringLiteral("Error adding product: "),
                           QStringLiteral("failed_to_save_product"),
                           QStringLiteral("Failed to save product"), e);
            return false;
        }
    });
    if (dialog.exec() == QDialog::Accepted) {
        // The new id makes the refreshed list select the product, provided the filter and search
        // let it through; with the filter on archived products it would not appear.
        finish_change(saved_id);
    }
}

void ProductsWidget::edit_product() {
    const std::optional<long long> product_id = selected_product_or_warn();
    if (!product_id) {
        return;
    }
    std::optional<Product> stored;
    try {
        // The form starts from the book's current version and not from the list row, which may be
        // older and lacks the row version the save needs.
        stored = book_.products().find(*product_id);
    } catch (const std::exception& e) {
        report_failure(this, QStringLiteral("Error editing product: "),
                       QStringLiteral("failed_to_save_product"),
                       QStringLiteral("Failed to save product"), e);
        return;
    }
    // The product has been removed since the list was read, so the list is brought up to date and
    // no form opens.
    if (!stored) {
        refresh_data();
        return;
    }
    ProductDialog dialog(stored, this);
    dialog.set_save_step([this, &dialog, id = *product_id] {
        // A fresh copy for each attempt. It is captured by reference below, so changes made to it
        // while a conflict is settled reach the update.
        Product product = dialog.get_product();
        if (!name_given(&dialog, product)) {
            return false;
        }
        try {
            // Written only over the version the form shows; an overwrite keeps the stored
            // product's archived mark, which the form does not show.
            return kel::ui::write_or_ask(
                       &dialog, book_, product, kel::ui::ConflictAction::Save,
                       [&] { book_.products().update(id, product); },
                       [&product](const kel::storage::Conflict& conflict) {
                           product.archived = conflict.stored_product()->archived;
                       },
                       [this, &dialog](const kel::storage::Conflict& conflict) {
                           // The user takes the stored version: the form is refilled with it and
                           // stays open for further editing. If the product no longer exists there
                           // is nothing left to edit, and the form closes as rejected, so
                           // finish_change is not called.
                           if (conflict.stored_product()) {
                               dialog.show_product(*conflict.stored_product());
                           } else {
                               dialog.done(QDialog::Rejected);
                           }
                           refresh_data();
                       }) == kel::ui::WriteResult::Written;
        } catch (const std::exception& e) {
            report_failure(&dialog, QStringLiteral("Error editing product: "),
                           QStringLiteral("failed_to_save_product"),
                           QStringLiteral("Failed to save product"), e);
            return false;
        }
    });
    if (dialog.exec() == QDialog::Accepted) {
        finish_change(*product_id);
    }
}

void ProductsWidget::toggle_archived() {
    const std::optional<long long> product_id = selected_product_or_warn();
    if (!product_id) {
        return;
    }
    try {
        const std::optional<Product> chosen = book_.products().find(*product_id);
        if (!chosen) {
            refresh_data();
            return;
        }
        Product wanted = *chosen;
        // The new state is the opposite of what the book holds, not of what the button said. If
        // the list still shows a product as active that was archived elsewhere, this brings it
        // back.
        wanted.archived = !chosen->archived;
        const auto written = kel::ui::write_or_ask(
            this, book_, wanted, kel::ui::ConflictAction::Save,
            [&] {
                // Only the mark and the version are passed, so the other fields of the product are
                // not part of this write. The version is read from wanted when the write runs,
                // because the lambda captures it by reference.
                book_.products().set_archived(*product_id, wanted.archived, wanted.row_version);
            },
            {}, [this](const kel::storage::Conflict&) { refresh_data(); });
        if (written == kel::ui::WriteResult::Written) {
            finish_change(*product_id);
        }
    } catch (const std::exception& e) {
        report_failure(this, QStringLiteral("Error archiving product: "),
                       QStringLiteral("failed_to_archive_product"),
                       QStringLiteral("Failed to archive product"), e);
    }
}

void ProductsWidget::delete_product() {
    const std::optional<long long> product_id = selected_product_or_warn();
    if (!product_id) {
        return;
    }
    try {
        // The product as it is when the user chooses to delete it: only that version goes.
        const std::optional<Product> chosen = book_.products().find(*product_id);
        if (!chosen) {
            refresh_data();
            return;
        }
        // Taken before the removal because both the question and the later message need it, and
        // cut so that a long name can't blow up the box.
        const QString name = kel::cut_text(chosen->name, kel::kCellChars);
        const auto answer = MessageBox::question(
            this, translator.t(QStringLiteral("confirm_delete"), QStringLiteral("Confirm Delete")),
            translator
                .t(QStringLiteral("confirm_delete_named_product"),
                   QStringLiteral("Are you sure you want to delete the product \"{name}\"?"))
                .replace(QStringLiteral("{name}"), name));
        if (answer != QMessageBox::Yes) {
            return;
        }
        Product removed = *chosen;
        // Filled in by the write below. The store decides whether the product is deleted or, being
        // on order lines, only archived.
        auto removal = kel::storage::ProductStore::Removal::Deleted;
        const auto written = kel::ui::write_or_ask(
            this, book_, removed, kel::ui::ConflictAction::Delete,
            [&] { removal = book_.products().remove(*product_id, removed.row_version); }, {},
            [this](const kel::storage::Conflict&) { refresh_data(); });
        // Without a write there is nothing to announce; a conflict that ended in a reload has
        // already refreshed the list.
        if (written != kel::ui::WriteResult::Written) {
            return;
        }
        const bool archived = removal == kel::storage::ProductStore::Removal::Archived;
        // An archived product still exists and can be selected again if the filter shows it. After
        // a real deletion 0 is passed: the refresh then looks for the current row's id, doesn't
        // find the deleted product, and selects nothing.
        finish_change(archived ? *product_id : 0);
        // Shown after finish_change, so the refresh is already under way while the user reads why
        // the product was kept.
        if (archived) {
            MessageBox::information(
                this,
                translator.t(QStringLiteral("product_kept_archived"),
                             QStringLiteral("Product Archived")),
                translator
                    .t(QStringLiteral("product_archived_instead"),
                       QStringLiteral("\"{name}\" is on order lines and was archived: a product "
                                      "used on orders is archived, never deleted."))
                    .replace(QStringLiteral("{name}"), name));
        }
    } catch (const std::exception& e) {
        report_failure(this, QStringLiteral("Error deleting product: "),
                       QStringLiteral("failed_to_delete_product"),
                       QStringLiteral("Failed to delete product"), e);
    }
}
