/*
 * Builds the panel that invites the user to create a first order: a heading, a row of preview
 * cards, an optional main button and two quick-action buttons. The constructor creates the widgets
 * and then calls refresh_ui_texts, which fills in the texts the panel looks up itself. The message
 * and the main button's text belong to the owner, who renews them through set_message and
 * set_action_text. The main button runs the owner's callback, while the quick-action buttons are
 * left for the owner to connect.
 */
#include "ui/dashboard/empty_state_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/translations.h"
#include "ui/common/styles.h"
#include "ui/dashboard/placeholder_card.h"

namespace {

// The focus rule swaps padding for its border, so the button does not jump when it gets the focus:
// 14 px of padding without a border equals 12 px plus a 2 px border, and 32 px equals 30 plus 2.
const char* const kPrimaryButtonStyle =
    "QPushButton {\n"
    "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #007acc, stop:1 #005a9e);\n"
    "    color: #ffffff;\n"
    "    border: none;\n"
    "    padding: 14px 32px;\n"
    "    border-radius: 8px;\n"
    "    font-weight: 600;\n"
    "    font-size: 13pt;\n"
    "    min-width: 200px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1177bb, stop:1 #0066aa);\n"
    "}\n"
    "QPushButton:pressed {\n"
    "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #005a9e, stop:1 #004488);\n"
    "}\n"
    "QPushButton:focus {\n"
    "    border: 2px solid #9cdcfe;\n"
    "    padding: 12px 30px;\n"
    "}";

// The same balance as above, counted with the normal 1 px border: 1 + 8 equals 2 + 7, and 1 + 20
// equals 2 + 19. The focus rule stands last so that its border also wins over the hover colour.
const char* const kSecondaryButtonStyle =
    "QPushButton {\n"
    "    background-color: #2d2d30;\n"
    "    color: #d4d4d4;\n"
    "    border: 1px solid #3c3c3c;\n"
    "    padding: 8px 20px;\n"
    "    border-radius: 6px;\n"
    "    font-weight: 500;\n"
    "    font-size: 10pt;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background-color: #3e3e42;\n"
    "    border-color: #4a4a4a;\n"
    "}\n"
    "QPushButton:pressed {\n"
    "    background-color: #252526;\n"
    "}\n"
    "QPushButton:focus {\n"
    "    border: 2px solid #9cdcfe;\n"
    "    padding: 7px 19px;\n"
    "}";
}  // namespace

EmptyStateWidget::EmptyStateWidget(const QString& message, const QString& action_text,
                                   std::function<void()> callback, Translator* catalogue,
                                   QWidget* parent)
    : QFrame(parent), action_callback(std::move(callback)), translator(catalogue) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // The class selector keeps the border and the rounded corners on the panel; without it the
    // labels and frames inside would take them too.
    setStyleSheet(
        QStringLiteral("EmptyStateWidget {\n"
                       "    background-color: #252526;\n"
                       "    border: 1px solid #3c3c3c;\n"
                       "    border-radius: 16px;\n"
                       "    padding: 0px;\n"
                       "}"));
    // No fixed least height: it would override what the contents need, and a low window would
    // lay the button over the preview cards. The dashboard scrolls instead.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    // This stretch and the one after the inner frame share the spare height, which keeps the
    // contents in the middle.
    layout->addStretch();
    auto* inner = new QFrame(this);
    // Without a selector the rule also reaches the widgets inside, so the panel's colour shows
    // through wherever a child sets no background of its own.
    inner->setStyleSheet(QStringLiteral("background-color: transparent;"));
    layout->addWidget(inner, 0, Qt::AlignCenter);
    layout->addStretch();

    auto* content = new QVBoxLayout(inner);
    content->setSpacing(24);
    content->setContentsMargins(40, 40, 40, 40);

    auto* header = new QVBoxLayout();
    header->setSpacing(12);
    header->setAlignment(Qt::AlignCenter);
    icon_label = new QLabel(QStringLiteral("📊"), inner);
    icon_label->setFont(sized_font(56, false));
    icon_label->setAlignment(Qt::AlignCenter);
    header->addWidget(icon_label);
    message_label = new QLabel(message, inner);
    message_label->setFont(sized_font(18, true));
    message_label->setStyleSheet(QStringLiteral("color: #ffffff;"));
    message_label->setAlignment(Qt::AlignCenter);
    header->addWidget(message_label);
    // Left without text, like the other labels below that are created empty; refresh_ui_texts
    // fills them at the end.
    sub_message_label = new QLabel(inner);
    sub_message_label->setFont(sized_font(12, false));
    sub_message_label->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    sub_message_label->setAlignment(Qt::AlignCenter);
    header->addWidget(sub_message_label);
    content->addLayout(header);

    preview_label = new QLabel(inner);
    preview_label->setFont(sized_font(11, true));
    preview_label->setStyleSheet(QStringLiteral("color: #808080; padding-top: 20px;"));
    preview_label->setAlignment(Qt::AlignCenter);
    content->addWidget(preview_label);

    auto* preview_row = new QHBoxLayout();
    preview_row->setSpacing(16);
    preview_row->setContentsMargins(0, 0, 0, 0);
    // The preview cards carry fixed zeros as samples and are not tied to the real figures. Looking
    // up their titles here works because the catalogue was set in the initializer list.
    open_orders_preview =
        new PlaceholderCard(text(QStringLiteral("open_orders"), QStringLiteral("Open Orders")),
                            QStringLiteral("0"), QStringLiteral("📋"), inner);
    open_value_preview =
        new PlaceholderCard(text(QStringLiteral("open_value"), QStringLiteral("Open Value")),
                            QStringLiteral("0.00"), QStringLiteral("💰"), inner);
    delivered_preview = new PlaceholderCard(
        text(QStringLiteral("delivered_this_month"), QStringLiteral("Delivered This Month")),
        QStringLiteral("0.00"), QStringLiteral("✅"), inner);
    preview_row->addWidget(open_orders_preview);
    preview_row->addWidget(open_value_preview);
    preview_row->addWidget(delivered_preview);
    content->addLayout(preview_row);

    // The button needs both a text and something to call. Without either it is not created, and
    // set_action_text has to cope with that.
    if (!action_text.isEmpty() && action_callback) {
        auto* action_row = new QHBoxLayout();
        action_row->setAlignment(Qt::AlignCenter);
        action_btn = new QPushButton(action_text, inner);
        action_btn->setObjectName(QStringLiteral("action_btn"));
        action_btn->setStyleSheet(QString::fromUtf8(kPrimaryButtonStyle));
        action_btn->setCursor(Qt::PointingHandCursor);
        // Naming this widget as the context ends the connection together with it, so the lambda
        // cannot run on a destroyed panel.
        connect(action_btn, &QPushButton::clicked, this, [this]() {
            if (action_callback) {
                action_callback();
            }
        });
        action_row->addWidget(action_btn);
        content->addLayout(action_row);
    }

    quick_actions_label = new QLabel(inner);
    quick_actions_label->setFont(sized_font(10, false));
    quick_actions_label->setStyleSheet(QStringLiteral("color: #808080; padding-top: 8px;"));
    quick_actions_label->setAlignment(Qt::AlignCenter);
    content->addWidget(quick_actions_label);

    auto* quick_row = new QHBoxLayout();
    quick_row->setSpacing(12);
    quick_row->setAlignment(Qt::AlignCenter);
    // No click is connected here; the owner reaches the two buttons as members and decides where
    // they lead.
    customers_btn = new QPushButton(inner);
    customers_btn->setObjectName(QStringLiteral("customers_btn"));
    customers_btn->setStyleSheet(QString::fromUtf8(kSecondaryButtonStyle));
    reports_btn = new QPushButton(inner);
    reports_btn->setObjectName(QStringLiteral("reports_btn"));
    reports_btn->setStyleSheet(QString::fromUtf8(kSecondaryButtonStyle));
    quick_row->addWidget(customers_btn);
    quick_row->addWidget(reports_btn);
    content->addLayout(quick_row);

    // Has to stay at the end: it writes to the labels, preview cards and buttons created above
    // without testing the pointers.
    refresh_ui_texts();
}

// Without a catalogue the panel falls back to the default texts.
QString EmptyStateWidget::text(const QString& key, const QString& default_text) const {
    return translator ? translator->t(key, default_text) : default_text;
}

void EmptyStateWidget::set_message(const QString& message) {
    message_label->setText(message);
}

void EmptyStateWidget::set_action_text(const QString& action_text) {
    // Without a main button the new text is dropped.
    if (action_btn) {
        action_btn->setText(action_text);
    }
}

// Leaves out the message and the main button's text, because their keys are known to the owner
// alone.
void EmptyStateWidget::refresh_ui_texts() {
    sub_message_label->setText(text(QStringLiteral("add_first_order_message"),
                                    QStringLiteral("Add your first order to see statistics")));
    preview_label->setText(text(QStringLiteral("preview"), QStringLiteral("Preview")));
    // The preview titles use the same keys as the dashboard's real cards, so both carry the same
    // names in each language.
    open_orders_preview->title_label->setText(
        text(QStringLiteral("open_orders"), QStringLiteral("Open Orders")));
    open_value_preview->title_label->setText(
        text(QStringLiteral("open_value"), QStringLiteral("Open Value")));
    delivered_preview->title_label->setText(
        text(QStringLiteral("delivered_this_month"), QStringLiteral("Delivered This Month")));
    quick_actions_label->setText(
        text(QStringLiteral("quick_actions"), QStringLiteral("Quick Actions")));
    customers_btn->setText(text(QStringLiteral("customers"), QStringLiteral("Customers")));
    reports_btn->setText(text(QStringLiteral("reports"), QStringLiteral("Reports")));
}
