#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The one way the program asks the user something or tells them something in a box: message
// boxes, Yes/No questions, the picker of one item from a list and the file choosers. In the
// program each call opens the real Qt dialog. In test mode nothing is shown: every box is
// recorded, and questions, pickers and choosers take the next queued answer.
class MessageBox {
  public:
    enum class Icon { Information, Warning, Critical, Question };
    struct Shown {
        Icon icon;
        QString title;
        QString text;
    };

    static void information(QWidget* parent, const QString& title, const QString& text);
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void critical(QWidget* parent, const QString& title, const QString& text);
    // Yes/No question (or the buttons given); returns the button pressed. Every question of
    // this program deletes, overwrites or forces something when answered Yes, so No is the
    // default button (what Enter presses) and Escape answers No (or Cancel) as well.
    static QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::No);
    // The same question shown in a warning box, for answers that destroy data.
    static QMessageBox::StandardButton warning_question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::No);
    // One item picked from `items`; nothing when the user cancels.
    static std::optional<QString> get_item(QWidget* parent, const QString& title,
                                           const QString& label, const QStringList& items,
                                           int current = 0);
    // A password typed into a line that shows dots; nothing when the user cancels. In test
    // mode it takes the next queued item. With `remember`, a tick labelled `remember_text`
    // (off at first) asks whether to keep it; `remember` says whether it was ticked (in test
    // mode, the next queued tick, else off).
    static std::optional<QString> get_password(QWidget* parent, const QString& title,
                                               const QString& label,
                                               const QString& remember_text = QString(),
                                               bool* remember = nullptr);
    // A file name to save to or open; empty when the user cancels.
    static QString get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter);
    static QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter);

    // --- test seam ---
    // In test mode a question with no queued answer returns what Enter would press: its
    // default button (for NoButton, the button Qt itself would make the default).
    static void set_test_mode(bool on);
    static bool test_mode();
    static void queue_answer(QMessageBox::StandardButton answer);
    static void queue_item(std::optional<QString> item);
    static void queue_remember(bool ticked);
    static void queue_file_name(const QString& file_name);
    // Every box, question, picker and chooser opened since the last `clear`, in order
    // (choosers are recorded with their caption as title and their folder as text).
    static const QList<Shown>& shown();
    static void clear();
};
