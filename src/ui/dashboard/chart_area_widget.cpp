#include "ui/dashboard/chart_area_widget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "i18n/translations.h"

QList<ChartBar> chart_bar_geometry(const QList<double>& values, int width, int height) {
    QList<ChartBar> bars;
    const bool nothing = std::all_of(values.begin(), values.end(), [](double v) { return v == 0; });
    if (values.isEmpty() || nothing) {
        return bars;
    }
    constexpr double margin = 20;
    const double chart_width = width - 2 * margin;
    const double chart_height = height - 2 * margin;
    const double n = static_cast<double>(values.size());
    const double bar_width = std::max(4.0, chart_width / n - 8);
    const double top_value = *std::max_element(values.begin(), values.end());
    bars.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        double bar_height = top_value > 0 ? values[i] / top_value * chart_height : 0.0;
        // A value that is no number, or one so far below zero that it dwarfs the top bar,
        // must not reach the whole-number cast below.
        if (!std::isfinite(bar_height)) {
            bar_height = 0.0;
        }
        const double limit = std::abs(chart_height);
        bar_height = std::clamp(bar_height, -limit, limit);
        const double x = margin + static_cast<double>(i) * (bar_width + 8) + 4;
        const double y = height - margin - bar_height;
        // Each figure is cut toward zero separately, so a bar may end a pixel above the line.
        bars.append({static_cast<int>(x), static_cast<int>(y), static_cast<int>(bar_width),
                     static_cast<int>(bar_height)});
    }
    return bars;
}

ChartAreaWidget::ChartAreaWidget(QWidget* parent) : QWidget(parent), translator(&get_translator()) {
    setMinimumHeight(150);
    // Room for thirty bars of the narrowest width (4 px + 8 px gap) inside the 20 px margins.
    setMinimumWidth(30 * 12 + 40);
    // A painting widget shows its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color: #1e1e1e;\nborder-radius: 8px;"));
}

void ChartAreaWidget::set_data(const QList<double>& values) {
    data = values;
    update();
}

void ChartAreaWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<ChartBar> bars = chart_bar_geometry(data, width(), height());
    if (bars.isEmpty()) {
        painter.setPen(QPen(QColor(100, 100, 100), 1));
        painter.setFont(QFont(QStringLiteral("Arial"), 10));
        const QString text = translator ? translator->t(QStringLiteral("no_data_available"),
                                                        QStringLiteral("No data available"))
                                        : QStringLiteral("No data available");
        painter.drawText(rect(), Qt::AlignCenter, text);
        painter.end();
        return;
    }
    painter.setBrush(QColor(0, 122, 204));
    painter.setPen(QPen(QColor(0, 100, 170), 1));
    for (const ChartBar& bar : bars) {
        painter.drawRoundedRect(bar.x, bar.y, bar.width, bar.height, 4, 4);
    }
    painter.end();
}
