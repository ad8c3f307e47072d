#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class ChartAreaWidget;

// The framed chart card: a title over the painted chart area.
class SimpleChartWidget : public QFrame {
    Q_OBJECT
  public:
    explicit SimpleChartWidget(const QString& title, const QList<double>& data = {},
                               QWidget* parent = nullptr);

    void set_data(const QList<double>& values);

    QString title;
    QLabel* title_label = nullptr;
    ChartAreaWidget* chart_area = nullptr;
};
