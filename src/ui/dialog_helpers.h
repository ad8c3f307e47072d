#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;
class Translator;

// Pieces shared by the record forms (customer, order, order line).

// A form row's label: the translated field name followed by a colon.
QString field_label(const Translator& translator, const QString& key);
QString field_label(const Translator& translator, const QString& key, const QString& default_text);

// A one-line text field named `name`. Stored texts have no length limit, so neither has the
// field (QLineEdit's default of 32,767 characters would silently cut a longer text).
QLineEdit* make_line_field(QWidget* parent, const QString& name, const QString& value);

// An amount field with two decimals that steps by one.
QDoubleSpinBox* make_spin(QWidget* parent, const QString& name, double minimum, double maximum,
                          double value);

// Save and Cancel side by side as the last row of the form: Save accepts the dialog, Cancel
// rejects it. The buttons are handed back through `save_btn` and `cancel_btn`.
void add_save_cancel_row(QDialog* dialog, const Translator& translator, QFormLayout* form,
                         QPushButton*& save_btn, QPushButton*& cancel_btn);
void add_save_cancel_row(QDialog* dialog, const Translator& translator, QBoxLayout* layout,
                         QPushButton*& save_btn, QPushButton*& cancel_btn);
