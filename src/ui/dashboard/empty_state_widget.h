#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class PlaceholderCard;
class Translator;

// The panel that stands in for the key figures while the order book is empty: a message, a
// preview of the cards, an optional main action and quick links to customers and reports.
class EmptyStateWidget : public QFrame {
    Q_OBJECT
  public:
    // The action button exists only with both an action text and a callback. Without a
    // translator, the texts the panel looks up itself are its English defaults.
    EmptyStateWidget(const QString& message, const QString& action_text,
                     std::function<void()> action_callback = {}, Translator* translator = nullptr,
                     QWidget* parent = nullptr);

    // The owner's texts, for a change of language.
    void set_message(const QString& message);
    void set_action_text(const QString& action_text);
    // Looks up the panel's own texts again.
    void refresh_ui_texts();

    std::function<void()> action_callback;
    Translator* translator = nullptr;

    QLabel* icon_label = nullptr;
    QLabel* message_label = nullptr;
    QLabel* sub_message_label = nullptr;
    QLabel* preview_label = nullptr;
    PlaceholderCard* open_orders_preview = nullptr;
    PlaceholderCard* open_value_preview = nullptr;
    PlaceholderCard* delivered_preview = nullptr;
    QPushButton* action_btn = nullptr;
    QLabel* quick_actions_label = nullptr;
    QPushButton* customers_btn = nullptr;
    QPushButton* reports_btn = nullptr;

  private:
    QString text(const QString& key, const QString& default_text) const;
};
