/*
 * Lays out a key-figure card: icon, title and badge in the top row, the large value with a side
 * note below, then an optional subtitle. Icon, badge and subtitle labels are made in the
 * constructor only when their text is not empty, and the setters later change existing labels
 * without adding new ones. The note differs: its label is present from the start and is shown or
 * hidden with its text.
 */
#include "ui/dashboard/premium_stat_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/styles.h"
#include "ui/dashboard/kpi_value_label.h"

namespace {
constexpr int kContentMargin = 20;
// Upper limit for the note's width; longer text wraps onto further lines.
constexpr int kNoteWidth = 220;
}  // namespace

PremiumStatCard::PremiumStatCard(const QString& title, const QString& value,
                                 const QString& subtitle, const QString& icon,
                                 const QString& accent, const QString& badge, QWidget* parent)
    : QFrame(parent), accent_color(accent), badge_text(badge) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // Both %1 marks are replaced by the one arg call. The hover rule sets border-left-color again
    // because the border-color before it changes all four sides and would grey out the accent.
    setStyleSheet(QStringLiteral("PremiumStatCard {\n"
                                 "    background-color: #252526;\n"
                                 "    border: 1px solid #3c3c3c;\n"
                                 "    border-left: 4px solid %1;\n"
                                 "    border-radius: 12px;\n"
                                 "    padding: 0px;\n"
                                 "    min-height: 160px;\n"
                                 "}\n"
                                 "PremiumStatCard:hover {\n"
                                 "    background-color: #2d2d30;\n"
                                 "    border-color: #4a4a4a;\n"
                                 "    border-left-color: %1;\n"
                                 "}")
                      .arg(accent_color));

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QVBoxLayout();
    content->setSpacing(0);
    content->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    outer->addLayout(content);
    // Spare height goes below the content, so the rows stay at the top when the card is stretched.
    outer->addStretch();

    auto* top_row = new QHBoxLayout();
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(12);
    if (!icon.isEmpty()) {
        icon_label = new QLabel(icon, this);
        icon_label->setFont(sized_font(20, false));
        top_row->addWidget(icon_label);
    }
    title_label = new QLabel(title, this);
    title_label->setFont(sized_font(12, false));
    title_label->setStyleSheet(QStringLiteral("color: #a0a0a0;"));
    top_row->addWidget(title_label);
    top_row->addStretch();
    // The badge has to be added after the stretch above to sit at the right edge. With an empty
    // text it is not made at all.
    if (!badge_text.isEmpty()) {
        badge_label = new QLabel(badge_text, this);
        badge_label->setFont(sized_font(9, true));
        // The two suffixes make eight-digit colours, which Qt reads as alpha first.
        badge_label->setStyleSheet(QStringLiteral("background-color: ") + accent_color +
                                   QStringLiteral("30;\ncolor: ") + accent_color +
                                   QStringLiteral(";\nborder: 1px solid ") + accent_color +
                                   QStringLiteral("60;\nborder-radius: 4px;\npadding: 2px 8px;"));
        top_row->addWidget(badge_label);
    }
    content->addLayout(top_row);
    content->addSpacing(8);

    auto* value_row = new QHBoxLayout();
    value_row->setContentsMargins(0, 0, 0, 0);
    value_row->setSpacing(12);
    value_label = new KPIValueLabel(value, this);
    // The card's width decides the figure's, never the other way round: a figure wider than
    // the card is cut (sums that large show the overflow mark instead).
    value_label->setMinimumWidth(1);
    value_row->addWidget(value_label);
    note_label = new QLabel(this);
    note_label->setObjectName(QStringLiteral("note_label"));
    note_label->setFont(sized_font(10, false));
    note_label->setStyleSheet(QStringLiteral("color: #c0c0c0;"));
    note_label->setWordWrap(true);
    note_label->setMaximumWidth(kNoteWidth);
    note_label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Hidden until set_note gives it a text, so that it takes no room beside the value.
    note_label->hide();
    value_row->addWidget(note_label, 0, Qt::AlignVCenter);
    value_row->addStretch();
    content->addLayout(value_row);

    if (!subtitle.isEmpty()) {
        content->addSpacing(4);
        subtitle_label = new QLabel(subtitle, this);
        subtitle_label->setFont(sized_font(11, false));
        subtitle_label->setStyleSheet(QStringLiteral("color: #808080;"));
        content->addWidget(subtitle_label);
    } else {
        content->addStretch();
    }
}

void PremiumStatCard::set_value(const QString& value) {
    value_label->set_value(value);
}

// An empty note hides the label, which gives its space back to the row; a later text brings it
// back.
void PremiumStatCard::set_note(const QString& note) {
    note_label->setText(note);
    note_label->setVisible(!note.isEmpty());
}

void PremiumStatCard::set_title(const QString& title) {
    title_label->setText(title);
}

// A card built without a subtitle has no label for it, and the call then does nothing.
void PremiumStatCard::set_subtitle(const QString& subtitle) {
    if (subtitle_label) {
        subtitle_label->setText(subtitle);
    }
}

// badge_text changes here only together with the label, so the two stay in step. On a card built
// without a badge the call leaves both as they were.
void PremiumStatCard::set_badge(const QString& text) {
    if (badge_label) {
        badge_text = text;
        badge_label->setText(text);
    }
}
