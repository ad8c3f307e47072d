#pragma once

#include <QList>
#include <QWidget>

class Translator;

// One bar of the delivery chart, in whole pixels of the chart area.
struct ChartBar {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ChartBar&) const = default;
};

// The bars for `values` in a chart area of `width` x `height` pixels: a 20 px margin, bars at an
// even pitch with 4 px air on each side (at least 4 px wide), the largest value reaching the top
// margin. Each coordinate is cut to whole pixels on its own. No bars when there is nothing to
// show (no values, or all zero).
QList<ChartBar> chart_bar_geometry(const QList<double>& values, int width, int height);

// The painted bar chart of daily deliveries; shows "No data available" when there is nothing
// to draw.
class ChartAreaWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ChartAreaWidget(QWidget* parent = nullptr);

    // Keeps the values and schedules one repaint.
    void set_data(const QList<double>& values);

    QList<double> data;
    // The catalogue for the no-data text; the owner may hand another one.
    Translator* translator = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
