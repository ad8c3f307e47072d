#include "ui/orders/smart_close_dialog.h"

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

QTableWidgetItem* read_only_item(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}
}  // namespace

SmartCloseDialog::SmartCloseDialog(const QList<SmartCloseCandidate>& candidates, QWidget* parent)
    : QDialog(parent), candidates_(candidates) {
    const Translator& translator = get_translator();
    const auto tr = [&translator](const char* key, const char* english) {
        return translator.t(QString::fromLatin1(key), QString::fromUtf8(english));
    };
    setWindowTitle(tr("smart_close_suggestions", "Smart Close Suggestions"));
    setMinimumSize(700, 500);

    long long blocked = 0;
    for (const SmartCloseCandidate& candidate : candidates) {
        blocked += candidate.can_close() ? 0 : 1;
    }
    auto* layout = new QVBoxLayout(this);
    QStringList info{
        tr("smart_close_found", "Found {count} order(s) suggested for closing")
            .replace(QStringLiteral("{count}"), QString::number(candidates.size())),
        tr("smart_close_criteria", "(fulfillment 85% or more, no activity for 14 days or more)")};
    if (blocked > 0) {
        info << tr("smart_close_blocked",
                   "{count} of them cannot be closed as they stand: they are listed with the "
                   "reason and not ticked.")
                    .replace(QStringLiteral("{count}"), QString::number(blocked));
    }
    info_label = new QLabel(info.join(QLatin1Char('\n')), this);
    info_label->setObjectName(QStringLiteral("info_label"));
    info_label->setTextFormat(Qt::PlainText);
    info_label->setWordWrap(true);
    layout->addWidget(info_label);

    table = new QTableWidget(static_cast<int>(candidates.size()), COLUMNS, this);
    table->setObjectName(QStringLiteral("smart_close_table"));
    table->setHorizontalHeaderLabels({tr("smart_close_select", "Select"),
                                      tr("order_number", "Order #"), tr("customer", "Customer"),
                                      tr("fulfillment_percent", "Fulfillment %"),
                                      tr("last_activity", "Last Activity"), tr("status", "Status"),
                                      tr("smart_close_refusal", "Why it cannot be closed")});
    for (int row = 0; row < candidates.size(); ++row) {
        const SmartCloseCandidate& candidate = candidates.at(row);
        auto* check = new QTableWidgetItem();
        if (candidate.can_close()) {
            check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            check->setCheckState(Qt::Checked);
        } else {
            // Shown as an empty, greyed box: the row is there to be read, not ticked.
            check->setFlags(Qt::NoItemFlags);
            check->setCheckState(Qt::Unchecked);
        }
        table->setItem(row, TICK, check);
        table->setItem(row, NUMBER, read_only_item(candidate.order_number));
        table->setItem(row, CUSTOMER, read_only_item(candidate.company_name));
        auto* fulfillment = read_only_item(kel::format_percent(candidate.fulfillment_percent));
        if (candidate.fulfillment_percent >= 100.0) {
            fulfillment->setForeground(QColor(Qt::darkGreen));
        }
        table->setItem(row, FULFILLMENT, fulfillment);
        table->setItem(row, LAST_ACTIVITY, read_only_item(candidate.last_activity));
        table->setItem(row, STATUS, read_only_item(candidate.status));
        table->setItem(row, REFUSAL, read_only_item(candidate.refusal));
    }
    // Thousands of candidates in a large book: the columns are fitted to the first rows rather
    // than measured over every row.
    table->horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);

    auto* buttons = new QHBoxLayout();
    close_selected_btn = new QPushButton(tr("close_selected", "Close Selected"), this);
    close_selected_btn->setObjectName(QStringLiteral("close_selected_btn"));
    cancel_btn = new QPushButton(tr("cancel", "Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(close_selected_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);
    connect(close_selected_btn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == TICK) {
            update_close_button();
        }
    });
    update_close_button();
}

void SmartCloseDialog::update_close_button() {
    close_selected_btn->setEnabled(!selected().isEmpty());
}

QList<SmartCloseCandidate> SmartCloseDialog::selected() const {
    QList<SmartCloseCandidate> ticked;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* check = table->item(row, TICK);
        if (check != nullptr && check->checkState() == Qt::Checked &&
            candidates_.at(row).can_close()) {
            ticked.append(candidates_.at(row));
        }
    }
    return ticked;
}

QList<long long> SmartCloseDialog::selected_order_ids() const {
    QList<long long> ids;
    for (const SmartCloseCandidate& candidate : selected()) {
        ids.append(candidate.order_id);
    }
    return ids;
}
