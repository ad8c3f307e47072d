/*
 * Shows the status changes of one order in a read-only table of four columns, with headings and
 * known notes in the interface language. show_order stores the chosen id, and refresh then asks
 * the book's order store for that order's history and rebuilds the rows from the answer.
 * refresh_ui_texts ends in refresh as well, because some cells are translated too and would
 * otherwise keep the former language. Between calls the panel holds the id, not the changes, so a
 * refresh reads the book again.
 */
#include "ui/orders/order_history_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/order_store.h"

namespace {
Q_LOGGING_CATEGORY(lcHistory, "ui.order_history")

QTableWidgetItem* cell(const QString& text) {
    // Returned without an owner: refresh passes it straight to setItem, where the table takes it
    // over and deletes the item that stood in that place.
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
}  // namespace

OrderHistoryPanel::OrderHistoryPanel(kel::storage::Book& book, QWidget* parent)
    : QWidget(parent), book_(book), translator_(get_translator()) {
    setObjectName(QStringLiteral("history_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("history_label"));
    title_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(title_label);
    history_table = new QTableWidget(0, 4, this);
    history_table->setObjectName(QStringLiteral("history_table"));
    history_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    history_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_table->setAlternatingRowColors(true);
    history_table->verticalHeader()->setVisible(false);
    history_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(history_table);
    // Needs the label and the table, so it comes last. No order is chosen yet, so the refresh
    // inside it asks the book nothing.
    refresh_ui_texts();
}

void OrderHistoryPanel::refresh_ui_texts() {
    title_label->setText(translator_.t(QStringLiteral("history"), QStringLiteral("History")));
    history_table->setHorizontalHeaderLabels(
        {translator_.t(QStringLiteral("changed_at"), QStringLiteral("Time")),
         translator_.t(QStringLiteral("status_change"), QStringLiteral("Status")),
         translator_.t(QStringLiteral("notes"), QStringLiteral("Notes")),
         translator_.t(QStringLiteral("history_changed_by"), QStringLiteral("By"))});
    refresh();
}

void OrderHistoryPanel::show_order(std::optional<long long> order_id) {
    order_id_ = order_id;
    refresh();
}

void OrderHistoryPanel::refresh() {
    // Stays empty when no order is chosen or when the reading throws, so the table is then emptied
    // instead of still showing the order before.
    QList<kel::storage::StatusChange> changes;
    if (order_id_) {
        try {
            changes = book_.orders().history(*order_id_);
        } catch (const std::exception& e) {
            kel::log::error(lcHistory, QStringLiteral("Error loading order history: ") +
                                           QString::fromUtf8(e.what()));
        }
    }
    // Matched against the stored note as a whole: a note that differs by one letter is shown as it
    // was written.
    const QString forced = QStringLiteral("Forced by user");
    history_table->setRowCount(static_cast<int>(changes.size()));
    for (int row = 0; row < changes.size(); ++row) {
        const kel::storage::StatusChange& change = changes[row];
        // Stored in UTC; the clerk reads the local time.
        const QString time =
            change.changed_at
                ? change.changed_at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QString();
        // A change without an old status reads as a dash, the arrow and the new status.
        const QString from = change.old_status.isEmpty() ? QStringLiteral("—") : change.old_status;
        // The notes the program itself writes read in the interface language.
        QString notes = change.notes;
        if (notes == forced) {
            notes = translator_.t(QStringLiteral("forced_by_user"), forced);
        } else if (notes == kel::storage::OrderStore::kFormStatusNote) {
            notes = translator_.t(QStringLiteral("changed_in_order_form"),
                                  kel::storage::OrderStore::kFormStatusNote);
        }
        history_table->setItem(row, 0, cell(time));
        history_table->setItem(row, 1, cell(from + QStringLiteral(" → ") + change.new_status));
        history_table->setItem(row, 2, cell(notes));
        // Who made the change, when the book says (a server book names the desk's login).
        history_table->setItem(row, 3, cell(kel::cut_text(change.changed_by, kel::kCellChars)));
    }
    // Comes after the loop because the widths are measured from the cells.
    history_table->resizeColumnsToContents();
}
