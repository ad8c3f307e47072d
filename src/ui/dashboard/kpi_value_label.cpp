/*
 * Draws a key figure as large, bold, white text: the constructor applies the font, colours and
 * alignment once, and set_value later swaps only the text, so the look stays the same for each new
 * figure.
 */
#include "ui/dashboard/kpi_value_label.h"

KPIValueLabel::KPIValueLabel(const QString& value, QWidget* parent) : QLabel(value, parent) {
    setup_style();
}

void KPIValueLabel::set_value(const QString& value) {
    setText(value);
}

void KPIValueLabel::setup_style() {
    QFont value_font;
    value_font.setPointSize(40);
    value_font.setBold(true);
    setFont(value_font);
    setStyleSheet(
        QStringLiteral("KPIValueLabel {\n"
                       "    color: #FFFFFF;\n"
                       "    margin-top: 8px;\n"
                       "    font-weight: 700;\n"
                       "    background-color: transparent;\n"
                       "}"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}
