#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class KPIValueLabel;

// A key-figure card: accent bar on the left, optional icon, title, the large number with a
// short note beside it, and an optional subtitle and badge. Optional parts are decided once,
// when the card is built. A long figure never widens the window.
class PremiumStatCard : public QFrame {
    Q_OBJECT
  public:
    PremiumStatCard(const QString& title, const QString& value, const QString& subtitle = QString(),
                    const QString& icon = QString(),
                    const QString& accent_color = QStringLiteral("#007acc"),
                    const QString& badge_text = QString(), QWidget* parent = nullptr);

    void set_value(const QString& value);
    // A short remark beside the number (what the figure mixes, or why it is not shown); an
    // empty note hides it.
    void set_note(const QString& note);
    void set_title(const QString& title);
    // Both do nothing on a card built without that part.
    void set_subtitle(const QString& subtitle);
    void set_badge(const QString& badge_text);

    QString accent_color;
    QString badge_text;
    QLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    KPIValueLabel* value_label = nullptr;
    QLabel* subtitle_label = nullptr;
    QLabel* badge_label = nullptr;
    QLabel* note_label = nullptr;
};
