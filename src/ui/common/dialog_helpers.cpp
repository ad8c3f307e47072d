/*
 * Builds the labels, fields and button rows of the record forms and decides when such a form may
 * close. A form makes its fields here, adds the button row and then calls `remember_fields`, which
 * stores the shown values in `unchanged_`. Save goes through `accept` and the save step; Cancel
 * goes through `reject`, which reads the fields again and compares them with that snapshot. The
 * snapshot has to come after the last field is filled, or `reject` asks about changes nobody made.
 * `sort_by_header` stands apart and serves the lists.
 */
#include "ui/common/dialog_helpers.h"

#include <QHeaderView>
#include <QTableView>
#include <utility>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>

#include "i18n/translations.h"
#include "ui/common/message_box.h"

namespace {

// The buttons belong to `dialog`, but the returned layout has no parent yet: the caller must add
// it to a layout, which then owns it.
QHBoxLayout* save_cancel_buttons(QDialog* dialog, const Translator& translator,
                                 QPushButton*& save_btn, QPushButton*& cancel_btn) {
    auto* buttons = new QHBoxLayout();
    save_btn = new QPushButton(translator.t(QStringLiteral("save")), dialog);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    cancel_btn = new QPushButton(translator.t(QStringLiteral("cancel")), dialog);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(save_btn);
    buttons->addWidget(cancel_btn);
    return buttons;
}

void connect_save_cancel(QDialog* dialog, QPushButton* save_btn, QPushButton* cancel_btn) {
    // `accept` and `reject` are virtual, so for a `RecordDialog` the clicks reach its overrides
    // although `QDialog`'s functions are named here.
    QObject::connect(save_btn, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel_btn, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

void RecordDialog::set_save_step(std::function<bool()> step) {
    save_step_ = std::move(step);
}

void RecordDialog::remember_fields() {
    unchanged_ = field_values();
}

QStringList RecordDialog::field_values() const {
    // Every field of the form in the order of its children, each by the text it shows (a
    // choice by its position): what the user sees is what counts as changed.
    // A calendar opened from a date field is a window of its own with fields of its own:
    // only the form's own window counts.
    QStringList values;
    // The search goes down through all levels, so the line edit inside a spin box is found too and
    // its text is listed twice. That does no harm, because the snapshot and the later reading are
    // built the same way and compared position by position.
    for (const QWidget* field : findChildren<QWidget*>()) {
        if (field->window() != this) {
            continue;
        }
        if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
            values << line->text();
        } else if (const auto* text = qobject_cast<const QPlainTextEdit*>(field)) {
            values << text->toPlainText();
        } else if (const auto* choice = qobject_cast<const QComboBox*>(field)) {
            values << QString::number(choice->currentIndex());
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(field)) {
            values << spin->text();
        }
    }
    return values;
}

// A value typed back to what it was counts as unchanged: "Ann" to "Anna" and back to "Ann" closes
// without a question.
bool RecordDialog::has_changes() const {
    return field_values() != unchanged_;
}

void RecordDialog::accept() {
    // With no step set the form closes at once. A step that returns false ends here, before
    // `QDialog::accept`, so the dialog stays open.
    if (save_step_ && !save_step_()) {
        return;
    }
    QDialog::accept();
}

void RecordDialog::reject() {
    if (has_changes()) {
        const Translator& translator = get_translator();
        const auto answer = MessageBox::question(
            this,
            translator.t(QStringLiteral("discard_changes_title"),
                         QStringLiteral("Discard Changes")),
            translator.t(QStringLiteral("discard_changes"),
                         QStringLiteral("Discard the changes made in this form?")));
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    QDialog::reject();
}

QString field_label(const Translator& translator, const QString& key) {
    return translator.t(key) + QStringLiteral(":");
}

QString field_label(const Translator& translator, const QString& key, const QString& default_text) {
    return translator.t(key, default_text) + QStringLiteral(":");
}

QLineEdit* make_line_field(QWidget* parent, const QString& name, const QString& value) {
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(name);
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QPlainTextEdit* make_text_area(QWidget* parent, const QString& name, const QString& value,
                               int max_height) {
    auto* edit = new QPlainTextEdit(value, parent);
    edit->setObjectName(name);
    edit->setMaximumHeight(max_height);
    edit->setTabChangesFocus(true);
    return edit;
}

QDoubleSpinBox* make_spin(QWidget* parent, const QString& name, double minimum, double maximum,
                          double value) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    // The range must be set before the value, which is clamped to it: a new spin box ends at
    // 99.99, so 250 set first would become 99.99.
    spin->setRange(minimum, maximum);
    spin->setDecimals(2);
    spin->setSingleStep(1.0);
    spin->setValue(value);
    return spin;
}

void add_save_cancel_row(QDialog* dialog, const Translator& translator, QFormLayout* form,
                         QPushButton*& save_btn, QPushButton*& cancel_btn) {
    // This call fills `save_btn` and `cancel_btn`, so it has to run before they are connected.
    form->addRow(save_cancel_buttons(dialog, translator, save_btn, cancel_btn));
    connect_save_cancel(dialog, save_btn, cancel_btn);
}

void add_save_cancel_row(QDialog* dialog, const Translator& translator, QBoxLayout* layout,
                         QPushButton*& save_btn, QPushButton*& cancel_btn) {
    layout->addLayout(save_cancel_buttons(dialog, translator, save_btn, cancel_btn));
    connect_save_cancel(dialog, save_btn, cancel_btn);
}

void sort_by_header(QTableView* table, QObject* context,
                    std::function<void(int column, Qt::SortOrder order)> on_sort) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 marks no column. It is set before the connection is made, so this first setting
    // does not call `on_sort`.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // `context` bounds the life of the connection: once it is destroyed, `on_sort` is no longer
    // called.
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, context, std::move(on_sort));
}
