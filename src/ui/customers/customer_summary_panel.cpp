/*
 * Shows order figures for the selected customer in a row of labels. Choosing a customer or showing
 * the panel again leads to refresh, which reads the summary from the store into summary_, sets the
 * visibility and has apply_figures write the labels. A language change only rewrites the labels
 * from the summary already held, without another read.
 */
#include "ui/customers/customer_summary_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/customer_store.h"

namespace {
Q_LOGGING_CATEGORY(lcCustomerSummary, "ui.customer_summary")

QString figure(const QString& label, const QString& value) {
    // Both texts are escaped because the labels render rich text: "A & B" becomes "A &amp; B" and
    // reads correctly. Passing both to one arg() call fills the places in a single pass, so a "%2"
    // inside the label is not replaced by the value.
    return QStringLiteral("%1: <b>%2</b>").arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}
}  // namespace

CustomerSummaryPanel::CustomerSummaryPanel(kel::storage::CustomerStore& customers, QWidget* parent)
    : QFrame(parent), customers_(customers), translator_(get_translator()) {
    setObjectName(QStringLiteral("customer_summary"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(18);
    name_label = new QLabel(this);
    name_label->setObjectName(QStringLiteral("summary_name_label"));
    name_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Long names and several currencies wrap onto more lines instead of widening the window.
    name_label->setWordWrap(true);
    layout->addWidget(name_label);
    // Makes one figure label and adds it to the row, so the order of the calls below is the order
    // on screen.
    const auto make_label = [this, layout](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    orders_label = make_label("orders_count_label");
    open_orders_label = make_label("open_orders_label");
    open_value_label = make_label("open_value_label");
    last_order_label = make_label("last_order_label");
    layout->addStretch();
    show_orders_btn = new QPushButton(this);
    show_orders_btn->setObjectName(QStringLiteral("show_orders_btn"));
    layout->addWidget(show_orders_btn);
    connect(show_orders_btn, &QPushButton::clicked, this, [this] {
        // The signal carries the key as well as the name, as the name alone may not identify a
        // customer.
        if (customer_id_) {
            emit show_orders_requested(*customer_id_, summary_.company_name);
        }
    });
    setVisible(false);
    // This has to come after all labels and the button are made, since it writes to each of them.
    refresh_ui_texts();
}

void CustomerSummaryPanel::refresh_ui_texts() {
    show_orders_btn->setText(
        translator_.t(QStringLiteral("show_orders"), QStringLiteral("Show orders")));
    apply_figures();
}

// Passing nothing empties the figures and hides the panel.
void CustomerSummaryPanel::show_customer(std::optional<long long> customer_id) {
    customer_id_ = customer_id;
    refresh();
}

void CustomerSummaryPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Orders may have changed on the orders tab since the last look.
    if (!event->spontaneous() && customer_id_) {
        // Spontaneous show events come from the window system, for example when a minimized window
        // is restored, and cause no new read. The setVisible call inside refresh does not lead
        // back here, because the panel already counts as shown.
        refresh();
    }
}

void CustomerSummaryPanel::refresh() {
    // Reset first, so that a failed read leaves empty figures instead of the previous customer's
    // under the new selection.
    summary_ = CustomerSummary{};
    if (customer_id_) {
        try {
            summary_ = customers_.summary(*customer_id_);
        } catch (const std::exception& e) {
            kel::log::error(lcCustomerSummary, QStringLiteral("Error loading customer summary: ") +
                                                   QString::fromUtf8(e.what()));
        }
    }
    // Visibility depends on the selection and not on the read, so the panel stays up with empty
    // figures after a logged error.
    setVisible(customer_id_.has_value());
    apply_figures();
}

void CustomerSummaryPanel::apply_figures() {
    name_label->setText(summary_.company_name);
    orders_label->setText(figure(translator_.t(QStringLiteral("orders"), QStringLiteral("Orders")),
                                 QString::number(summary_.order_count)));
    open_orders_label->setText(
        figure(translator_.t(QStringLiteral("open_orders"), QStringLiteral("Open Orders")),
               QString::number(summary_.open_count)));
    QStringList values;
    // Amounts in different currencies are listed side by side and not added up, for example
    // "1,200.00 EUR · 300.00 USD".
    for (const CustomerSummary::OpenValue& value : summary_.open_values) {
        values << kel::format_amount(value.value) + QLatin1Char(' ') + value.currency;
    }
    open_value_label->setText(
        figure(translator_.t(QStringLiteral("open_value"), QStringLiteral("Open Value")),
               values.isEmpty() ? QStringLiteral("0.00") : values.join(QStringLiteral(" · "))));
    // A customer without orders has no last date, and a dash takes its place.
    last_order_label->setText(
        figure(translator_.t(QStringLiteral("last_order_date"), QStringLiteral("Last order")),
               summary_.last_order_date ? summary_.last_order_date->toString(Qt::ISODate)
                                        : QStringLiteral("—")));
}
