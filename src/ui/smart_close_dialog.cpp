/*
 * Builds a modal-style list of orders proposed for closing and reports which ones are still
 * ticked. The constructor fills one table row per candidate and, in the same loop, stores that
 * candidate's order id in order_ids_, so row number and list position stay paired. The buttons
 * only set the dialog's result; no order is changed here. After the dialog is accepted,
 * selected_order_ids() reads the check boxes back and turns ticked rows into ids.
 */
#include "ui/smart_close_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "i18n/translations.h"
#include "platform/text_format.h"

namespace {
constexpr int kFitSampleRows = 60;

// The flags replace the default set, and leaving out Qt::ItemIsEditable is what keeps the text
// from being edited in place. The returned item has no owner until setItem() hands it to the
// table.
QTableWidgetItem* read_only_item(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}
}  // namespace

SmartCloseDialog::SmartCloseDialog(const QList<SmartCloseCandidate>& candidates, QWidget* parent)
    : QDialog(parent) {
    const Translator& translator = get_translator();
    setWindowTitle(translator.t(QStringLiteral("smart_close_suggestions"),
                                QStringLiteral("Smart Close Suggestions")));
    setMinimumSize(700, 500);

    auto* layout = new QVBoxLayout(this);
    QString found = translator.t(QStringLiteral("smart_close_found"),
                                 QStringLiteral("Found {count} order(s) suggested for closing"));
    // The count is filled in after translation, so a translated text must keep the {count} mark:
    // with 3 candidates the default becomes "Found 3 order(s) suggested for closing".
    found.replace(QStringLiteral("{count}"), QString::number(candidates.size()));
    info_label = new QLabel(
        found + QStringLiteral(":\n(") +
            translator.t(QStringLiteral("fulfillment_percent"), QStringLiteral("Fulfillment")) +
            QStringLiteral(" >= 85%, inactive 14+ days)"),
        this);
    info_label->setObjectName(QStringLiteral("info_label"));
    info_label->setTextFormat(Qt::PlainText);
    layout->addWidget(info_label);

    table = new QTableWidget(static_cast<int>(candidates.size()), 6, this);
    table->setObjectName(QStringLiteral("smart_close_table"));
    table->setHorizontalHeaderLabels({QStringLiteral("Select"), QStringLiteral("Order #"),
                                      QStringLiteral("Customer"), QStringLiteral("Fulfillment %"),
                                      QStringLiteral("Last Activity"), QStringLiteral("Status")});
    for (int row = 0; row < candidates.size(); ++row) {
        const SmartCloseCandidate& candidate = candidates.at(row);
        // Appended once per row in row order, so order_ids_.at(row) belongs to table row `row`.
        // Sorting the table or removing rows would break this pairing.
        order_ids_.append(candidate.order_id);
        auto* check = new QTableWidgetItem();
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(Qt::Checked);
        table->setItem(row, 0, check);
        table->setItem(row, 1, read_only_item(candidate.order_number));
        table->setItem(row, 2, read_only_item(candidate.company_name));
        auto* fulfillment = read_only_item(kel::format_percent(candidate.fulfillment_percent));
        // Only fully delivered orders are shown in green: 100.0 qualifies, 99.9 keeps the normal
        // colour.
        if (candidate.fulfillment_percent >= 100.0) {
            fulfillment->setForeground(QColor(Qt::darkGreen));
        }
        table->setItem(row, 3, fulfillment);
        table->setItem(row, 4, read_only_item(candidate.last_activity));
        table->setItem(row, 5, read_only_item(candidate.status));
    }
    // Thousands of candidates in a large book: the columns are fitted to the first rows rather
    // than measured over every row.
    table->horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    // Must come after the precision is set, because the fitting happens at once with whatever
    // value is in force.
    table->resizeColumnsToContents();
    layout->addWidget(table);

    auto* buttons = new QHBoxLayout();
    close_selected_btn = new QPushButton(
        translator.t(QStringLiteral("close_selected"), QStringLiteral("Close Selected")), this);
    close_selected_btn->setObjectName(QStringLiteral("close_selected_btn"));
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(close_selected_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);
    connect(close_selected_btn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the ticks as they are now and does not look at the dialog's result: after Cancel it still
// returns the ticked rows, so check for acceptance first. With rows 0 and 2 ticked out of three it
// returns the first and third ids.
QList<long long> SmartCloseDialog::selected_order_ids() const {
    QList<long long> ids;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* check = table->item(row, 0);
        if (check != nullptr && check->checkState() == Qt::Checked) {
            ids.append(order_ids_.at(row));
        }
    }
    return ids;
}
