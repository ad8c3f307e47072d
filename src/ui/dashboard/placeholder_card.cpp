/*
 * Builds a fixed card from a title, a sample value and an optional icon, with the texts and frame
 * in dark greys. Everything is laid out once in the constructor; afterwards the title stays
 * reachable through title_label, while the value and icon labels are local to the constructor.
 */
#include "ui/dashboard/placeholder_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/styles.h"

PlaceholderCard::PlaceholderCard(const QString& title, const QString& value, const QString& icon,
                                 QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // Qt honours `opacity` on tool tips only; the dim look comes from the dark greys.
    setStyleSheet(
        QStringLiteral("PlaceholderCard {\n"
                       "    background-color: #1e1e1e;\n"
                       "    border: 1px solid #2a2a2a;\n"
                       "    border-left: 4px solid #2a2a2a;\n"
                       "    border-radius: 12px;\n"
                       "    padding: 0px;\n"
                       "    min-height: 160px;\n"
                       "    opacity: 0.4;\n"
                       "}"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* top_row = new QHBoxLayout();
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(12);
    // Without an icon no label is made, so the title starts at the left margin instead of after an
    // empty gap.
    if (!icon.isEmpty()) {
        auto* icon_label = new QLabel(icon, this);
        icon_label->setFont(sized_font(20, false));
        top_row->addWidget(icon_label);
    }
    title_label = new QLabel(title, this);
    title_label->setFont(sized_font(12, false));
    title_label->setStyleSheet(QStringLiteral("color: #606060;"));
    top_row->addWidget(title_label);
    top_row->addStretch();
    layout->addLayout(top_row);

    auto* value_label = new QLabel(value, this);
    value_label->setFont(sized_font(36, true));
    value_label->setStyleSheet(QStringLiteral("color: #404040;"));
    value_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(value_label);
    // The stretch takes up spare height, so the rows stay at the top of the card.
    layout->addStretch();
}
