#pragma once

#include <QLabel>

// The large number of a key-figure card: white, bold, left-aligned.
class KPIValueLabel : public QLabel {
    Q_OBJECT
  public:
    explicit KPIValueLabel(const QString& value = QStringLiteral("0"), QWidget* parent = nullptr);

    void set_value(const QString& value);

  private:
    void setup_style();
};
