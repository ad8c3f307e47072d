/*
 * Holds the customer that the orders list is limited to and shows the name in a bar. A nonzero key
 * means a customer is chosen, and the bar's visibility follows it. The clear button and Escape in
 * the watched search field both end in clear, which tells listeners through a signal; choosing a
 * customer sends no signal, so the caller updates the list itself.
 */
#include "ui/customers/customer_filter_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "i18n/translations.h"
#include "platform/text_format.h"

CustomerFilterBar::CustomerFilterBar(QWidget* parent)
    : QFrame(parent), translator_(get_translator()) {
    setObjectName(QStringLiteral("customer_filter_bar"));
    setFrameShape(QFrame::StyledPanel);
    // One line high: the list below keeps the room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("customer_filter_label"));
    // Plain text keeps a company name with markup characters, such as "<b>Acme", from being read
    // as formatting.
    label->setTextFormat(Qt::PlainText);
    // A long company name gives way (elided by the cut below) rather than widening the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clear_btn = new QToolButton(this);
    clear_btn->setObjectName(QStringLiteral("customer_filter_clear_btn"));
    clear_btn->setText(QString(QChar(0x2715)));
    clear_btn->setAutoRaise(true);
    layout->addWidget(label, 1);
    layout->addWidget(clear_btn);
    connect(clear_btn, &QToolButton::clicked, this, &CustomerFilterBar::clear);
    setVisible(false);
    refresh_ui_texts();
}

void CustomerFilterBar::show_customer(long long customer_id, const QString& company_name) {
    customer_id_ = customer_id;
    company_name_ = company_name;
    refresh_ui_texts();
    // A key of 0 hides the bar without announcing cleared, unlike clear().
    setVisible(customer_id_ != 0);
}

void CustomerFilterBar::clear() {
    // Remembered before the reset, so that clearing an empty bar stays silent. The signal goes out
    // last, when customer_id() already returns 0 to its listeners.
    const bool was_set = customer_id_ != 0;
    customer_id_ = 0;
    company_name_.clear();
    setVisible(false);
    if (was_set) {
        emit cleared();
    }
}

void CustomerFilterBar::clear_on_escape_in(QLineEdit* search) {
    // One search field is watched at a time: after a second call, Escape in the earlier field no
    // longer clears the customer.
    search_ = search;
    search_->installEventFilter(this);
}

bool CustomerFilterBar::eventFilter(QObject* watched, QEvent* event) {
    // With no customer chosen, Escape goes on to the search field and keeps its usual effect
    // there.
    if (watched == search_ && customer_id_ != 0 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        clear();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void CustomerFilterBar::refresh_ui_texts() {
    // The name is put in after translation and cut to the cell length. It is kept in company_name_
    // so the label can be rebuilt when the language changes.
    label->setText(
        translator_.t(QStringLiteral("customer_filter"), QStringLiteral("Customer: {name}"))
            .replace(QStringLiteral("{name}"), kel::cut_text(company_name_, kel::kCellChars)));
    const QString clear_text = translator_.t(QStringLiteral("clear_customer_filter"),
                                             QStringLiteral("Show the orders of every customer"));
    clear_btn->setToolTip(clear_text);
    clear_btn->setAccessibleName(clear_text);
}
