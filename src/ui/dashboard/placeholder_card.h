#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// A dimmed, inert card that previews a key figure in the empty dashboard.
class PlaceholderCard : public QFrame {
    Q_OBJECT
  public:
    PlaceholderCard(const QString& title, const QString& value, const QString& icon = QString(),
                    QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
};
