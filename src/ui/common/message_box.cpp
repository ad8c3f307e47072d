/*
 * Puts one seam between the program and Qt's dialogs, so that tests can answer boxes without a
 * window. Each call that opens a box first records it in the shared `Seam`; then test mode answers
 * from the queues, while otherwise the real dialog runs. The three kinds of question meet in
 * `ask`, which settles what Enter and Escape mean. The state is shared by the whole process and
 * has no lock, so a test sets test mode and fills the queues before the code under test asks, and
 * calls `clear` so that nothing is left for the next test.
 */
#include "ui/common/message_box.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QQueue>
#include <QVBoxLayout>

#include "ui/shell/window_state.h"

namespace {

// Each queue is first in, first out and knows nothing of which box an entry was meant for, so
// tests must queue in the order the boxes open. `items` serves both the picker and the password,
// `file_names` both file choosers.
struct Seam {
    bool test_mode = false;
    QQueue<QMessageBox::StandardButton> answers;
    // An entry without a value stands for a cancel, the same result an empty queue gives; queue
    // one to cancel the first of several pickers.
    QQueue<std::optional<QString>> items;
    QQueue<bool> remember_ticks;
    QQueue<QString> file_names;
    QQueue<std::function<void()>> meanwhile;
    // Filled outside test mode as well, and it grows until `clear`.
    QList<MessageBox::Shown> shown;
};

// Built on first use, so it is ready whenever the first box is asked for.
Seam& seam() {
    static Seam s;
    return s;
}

// Called before the box opens, so code that runs while it is open already finds it in `shown`. The
// values in braces must follow the order of the members of `Shown`.
void record(MessageBox::Icon icon, const QString& title, const QString& text,
            const QString& detail = QString(), QMessageBox::StandardButtons buttons = {}) {
    seam().shown.append({icon, title, text, detail, buttons});
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
    record(Icon::Information, title, text);
    if (!seam().test_mode) {
        QMessageBox::information(parent, title, text);
    }
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
    record(Icon::Warning, title, text);
    if (!seam().test_mode) {
        QMessageBox::warning(parent, title, text);
    }
}

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
    record(Icon::Critical, title, text);
    if (!seam().test_mode) {
        QMessageBox::critical(parent, title, text);
    }
}

namespace {

// The button Enter presses: the one asked for, or when none is asked for the one Qt picks
// itself, the first button that accepts (Yes before No).
QMessageBox::StandardButton enter_button(QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) {
    // A default that is not among `buttons` is passed over. Yes|No with No gives No; Yes|No with
    // `NoButton` goes on to the list below and gives Yes.
    if (default_button != QMessageBox::NoButton && buttons.testFlag(default_button)) {
        return default_button;
    }
    for (const auto accepting : {QMessageBox::Ok, QMessageBox::Save, QMessageBox::Open,
                                 QMessageBox::Yes, QMessageBox::YesToAll, QMessageBox::Apply}) {
        if (buttons.testFlag(accepting)) {
            return accepting;
        }
    }
    return QMessageBox::NoButton;
}

// The button Escape presses: Cancel when there is one, otherwise No.
QMessageBox::StandardButton escape_button(QMessageBox::StandardButtons buttons) {
    if (buttons.testFlag(QMessageBox::Cancel)) {
        return QMessageBox::Cancel;
    }
    if (buttons.testFlag(QMessageBox::No)) {
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// Puts the question and returns the button pressed. It does not record the box: each caller does
// that first, with the icon and detail it wants listed.
QMessageBox::StandardButton ask(
    QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
    const QString& detail = QString(),
    const QList<QPair<QMessageBox::StandardButton, QString>>& button_texts = {}) {
    if (seam().test_mode) {
        // One queued happening runs per question, and it leaves the queue before it runs, so a
        // question it raises itself does not start it again. It runs before the answers are looked
        // at and may therefore still queue the answer to this question.
        if (!seam().meanwhile.isEmpty()) {
            seam().meanwhile.dequeue()();
        }
        // A queued answer is the button the test presses; none queued is a press of Enter.
        return seam().answers.isEmpty() ? enter_button(buttons, default_button)
                                        : seam().answers.dequeue();
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (!detail.isEmpty()) {
        box.setDetailedText(detail);
    }
    for (const auto& [button, button_text] : button_texts) {
        // `button` returns null for a standard button the box does not have, so a text for one
        // that is not offered is skipped.
        if (QAbstractButton* shown = box.button(button)) {
            shown->setText(button_text);
        }
    }
    // The same function picks the answer in test mode when none is queued, which keeps both modes
    // in step.
    const QMessageBox::StandardButton enter = enter_button(buttons, default_button);
    if (enter != QMessageBox::NoButton) {
        box.setDefaultButton(enter);
    }
    // Also the result when the box closes without a button: Yes|No then gives No, Yes|No|Cancel
    // gives Cancel.
    const QMessageBox::StandardButton escape = escape_button(buttons);
    if (escape != QMessageBox::NoButton) {
        box.setEscapeButton(escape);
    }
    const int pressed = box.exec();
    // A box closed without a button (the window manager's close) counts as Escape.
    return pressed == QMessageBox::NoButton ||
                   !buttons.testFlag(static_cast<QMessageBox::StandardButton>(pressed))
               ? escape
               : static_cast<QMessageBox::StandardButton>(pressed);
}

}  // namespace

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) {
    record(Icon::Question, title, text);
    return ask(QMessageBox::Question, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton MessageBox::warning_question(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    record(Icon::Warning, title, text);
    return ask(QMessageBox::Warning, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton MessageBox::warning_question_with_detail(
    QWidget* parent, const QString& title, const QString& text, const QString& detail,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
    const QList<QPair<QMessageBox::StandardButton, QString>>& button_texts) {
    // Of the three questions, this one alone records its detail and buttons; the other two leave
    // both empty in `shown`.
    record(Icon::Warning, title, text, detail, buttons);
    return ask(QMessageBox::Warning, parent, title, text, buttons, default_button, detail,
               button_texts);
}

std::optional<QString> MessageBox::get_item(QWidget* parent, const QString& title,
                                            const QString& label, const QStringList& items,
                                            int current) {
    record(Icon::Question, title, label);
    if (seam().test_mode) {
        // A queued item is returned as it is, without a check that it is one of `items`.
        return seam().items.isEmpty() ? std::nullopt : seam().items.dequeue();
    }
    bool ok = false;
    // The `false` makes the list not editable, so the user can only pick from `items`. `ok` tells
    // a cancel from a picked item that is an empty text.
    const QString item = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return item;
}

QString MessageBox::get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    // Records `dir` as the caller gave it, not the folder the chooser really starts in, which
    // `chooser_start` works out below.
    record(Icon::Question, caption, dir);
    if (seam().test_mode) {
        return seam().file_names.isEmpty() ? QString() : seam().file_names.dequeue();
    }
    const QString key = kel::ui::chooser_key(QStringLiteral("save"), filter);
    const QString chosen =
        QFileDialog::getSaveFileName(parent, caption, kel::ui::chooser_start(key, dir), filter);
    // Reached after a cancel too, with `chosen` empty. The key must be the one given to
    // `chooser_start`, so that the folder kept and the folder looked up belong together.
    kel::ui::remember_chooser_folder(key, chosen);
    return chosen;
}

QString MessageBox::get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    record(Icon::Question, caption, dir);
    if (seam().test_mode) {
        return seam().file_names.isEmpty() ? QString() : seam().file_names.dequeue();
    }
    // Differs from the key for saving by its first part, even when the filter is the same.
    const QString key = kel::ui::chooser_key(QStringLiteral("open"), filter);
    const QString chosen =
        QFileDialog::getOpenFileName(parent, caption, kel::ui::chooser_start(key, dir), filter);
    kel::ui::remember_chooser_folder(key, chosen);
    return chosen;
}

// Switches the mode only; queued answers and recorded boxes stay.
void MessageBox::set_test_mode(bool on) {
    seam().test_mode = on;
}
bool MessageBox::test_mode() {
    return seam().test_mode;
}
void MessageBox::queue_answer(QMessageBox::StandardButton answer) {
    // The answer is not checked against the buttons the question offers.
    seam().answers.enqueue(answer);
}
std::optional<QString> MessageBox::get_password(QWidget* parent, const QString& title,
                                                const QString& label, const QString& remember_text,
                                                bool* remember) {
    // Only title and label go into `shown`; the password itself is not recorded.
    record(Icon::Question, title, label);
    // Set before any return, so after a cancel in the real dialog the caller finds false and not
    // an old value.
    if (remember != nullptr) {
        *remember = false;
    }
    if (seam().test_mode) {
        // A tick is taken from the queue only when the caller asked for one; otherwise it waits
        // for the next call that does.
        if (remember != nullptr && !seam().remember_ticks.isEmpty()) {
            *remember = seam().remember_ticks.dequeue();
        }
        return seam().items.isEmpty() ? std::nullopt : seam().items.dequeue();
    }
    // The label is the line's buddy: an "&" of its text (in an address) would mark a shortcut.
    QString shown = label;
    // Qt draws "&&" as a single "&", so "a&b" is still read as "a&b".
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Without a tick to ask for, Qt's own input dialog is enough; it has no place for a check box,
    // so the other case builds its dialog by hand.
    if (remember == nullptr) {
        bool ok = false;
        const QString password =
            QInputDialog::getText(parent, title, shown, QLineEdit::Password, QString(), &ok);
        if (!ok) {
            return std::nullopt;
        }
        return password;
    }
    // Lives on the stack and owns the widgets below, so the tick and the text must be read before
    // this function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(shown, &dialog);
    text->setWordWrap(true);
    auto* line = new QLineEdit(&dialog);
    line->setEchoMode(QLineEdit::Password);
    text->setBuddy(line);
    auto* keep = new QCheckBox(remember_text, &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(line);
    layout->addWidget(keep);
    layout->addWidget(buttons);
    line->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    *remember = keep->isChecked();
    return line->text();
}

void MessageBox::queue_remember(bool ticked) {
    seam().remember_ticks.enqueue(ticked);
}

void MessageBox::queue_item(std::optional<QString> item) {
    seam().items.enqueue(std::move(item));
}
void MessageBox::queue_file_name(const QString& file_name) {
    seam().file_names.enqueue(file_name);
}
void MessageBox::queue_meanwhile(std::function<void()> happening) {
    seam().meanwhile.enqueue(std::move(happening));
}
// The reference is to the live list: later boxes add to it and `clear` empties it, so copy it to
// keep a state.
const QList<MessageBox::Shown>& MessageBox::shown() {
    return seam().shown;
}
// Leaves `test_mode` as it is. An answer left in a queue would otherwise go to the next question
// that comes up.
void MessageBox::clear() {
    seam().shown.clear();
    seam().answers.clear();
    seam().items.clear();
    seam().remember_ticks.clear();
    seam().file_names.clear();
    seam().meanwhile.clear();
}
