#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;
class Translator;

// The bar above the orders list while the list shows one customer's orders (chosen by the
// customer's key, so namesakes and longer names that contain this one stay out): "Customer:
// Acme Corp" and a ✕ that shows every customer's orders again. Hidden while no customer is
// chosen.
class CustomerFilterBar : public QFrame {
    Q_OBJECT
  public:
    explicit CustomerFilterBar(QWidget* parent = nullptr);

    // Limits the list to this customer's orders; the bar names the customer.
    void show_customer(long long customer_id, const QString& company_name);
    // The chosen customer's key; 0 while every customer's orders are listed.
    long long customer_id() const { return customer_id_; }
    // Escape in `search` drops a chosen customer as the ✕ does (and does nothing else then).
    void clear_on_escape_in(QLineEdit* search);
    void refresh_ui_texts();

    QLabel* label = nullptr;
    QToolButton* clear_btn = nullptr;

  public slots:
    // Drops the chosen customer and hides the bar; announces `cleared` when one was chosen.
    void clear();

  signals:
    void cleared();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Translator& translator_;
    long long customer_id_ = 0;
    QString company_name_;
    QLineEdit* search_ = nullptr;
};
