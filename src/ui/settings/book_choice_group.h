#pragma once

#include <QGroupBox>

#include "ui/settings/book_choice.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QThread;

namespace kel::storage {
class Book;
}

// The "Book" group of the settings tab: whether the program opens the file on this computer or
// a book on a server (host, port, database, user, encryption) when it starts without
// --database. Each change is remembered at once (per user, never a password) and takes effect
// at the next start. "Test connection" tries the server on a worker thread and says how it went.
class BookChoiceGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit BookChoiceGroup(kel::storage::Book& book, QWidget* parent = nullptr);
    ~BookChoiceGroup() override;

    // Shows the stored choice.
    void load();
    void refresh_ui_texts();
    // The choice as the controls show it.
    kel::ui::BookChoice shown_choice() const;
    // Starts a connection test (as the button does); nothing while one runs.
    void test_connection();

  signals:
    // A connection test ended; `ok` when the server answered. The box was shown.
    void tested(bool ok);

  private:
    void store();
    void show_enabled();
    void finish_test(bool ok, const QString& text, const std::string& shown);

    kel::storage::Book& book_;
    bool loading_ = false;
    QRadioButton* file_radio_ = nullptr;
    QRadioButton* server_radio_ = nullptr;
    QLabel* host_label_ = nullptr;
    QLineEdit* host_edit_ = nullptr;
    QLabel* port_label_ = nullptr;
    QSpinBox* port_spin_ = nullptr;
    QLabel* database_label_ = nullptr;
    QLineEdit* database_edit_ = nullptr;
    QLabel* user_label_ = nullptr;
    QLineEdit* user_edit_ = nullptr;
    QLabel* tls_label_ = nullptr;
    QComboBox* tls_combo_ = nullptr;
    QLabel* in_force_label_ = nullptr;
    QPushButton* test_btn_ = nullptr;
    QLabel* note_label_ = nullptr;
    QThread* tester_ = nullptr;
};
