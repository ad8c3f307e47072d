#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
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
        QString detail;                          // the unfolding detail, when the box has one
        QMessageBox::StandardButtons buttons{};  // offered by a question with a detail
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
    // A question in a warning box with a detail the user can unfold and buttons in the
    // program's own words (`button_texts`, each standard button's text); Enter presses
    // `default_button`, Escape Cancel.
    static QMessageBox::StandardButton warning_question_with_detail(
        QWidget* parent, const QString& title, const QString& text, const QString& detail,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
        const QList<QPair<QMessageBox::StandardButton, QString>>& button_texts);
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
    // In test mode the next question runs `happening` while it is open, before its answer is
    // given: what another desk does while the user reads the question.
    static void queue_meanwhile(std::function<void()> happening);
    // Every box, question, picker and chooser opened since the last `clear`, in order
    // (choosers are recorded with their caption as title and their folder as text).
    static const QList<Shown>& shown();
    static void clear();
};
