/*
 * Stacks a bold title over a painted chart area inside a dark card and passes the numbers straight
 * to that area, keeping no copy of them here.
 */
#include "ui/dashboard/simple_chart_widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/dashboard/chart_area_widget.h"

SimpleChartWidget::SimpleChartWidget(const QString& chart_title, const QList<double>& data,
                                     QWidget* parent)
    : QFrame(parent), title(chart_title) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // The rule is keyed on the class name, so its border and padding do not spread to the title
    // label inside.
    setStyleSheet(
        QStringLiteral("SimpleChartWidget {\n"
                       "    background-color: #252526;\n"
                       "    border: 1px solid #3c3c3c;\n"
                       "    border-radius: 12px;\n"
                       "    padding: 20px;\n"
                       "    min-height: 200px;\n"
                       "}"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    title_label = new QLabel(title, this);
    QFont title_font;
    title_font.setPointSize(12);
    title_font.setBold(true);
    title_label->setFont(title_font);
    title_label->setStyleSheet(QStringLiteral("color: #ffffff;"));
    layout->addWidget(title_label);

    chart_area = new ChartAreaWidget(this);
    layout->addWidget(chart_area);
    // An empty list leaves the chart area as its constructor set it up; a later set_data() fills
    // it.
    if (!data.isEmpty()) {
        set_data(data);
    }
}

void SimpleChartWidget::set_data(const QList<double>& values) {
    chart_area->set_data(values);
}
