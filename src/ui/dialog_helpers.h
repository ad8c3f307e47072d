#pragma once

#include <QString>
#include <functional>

class QBoxLayout;
class QDialog;
class QTableView;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;
class Translator;

// Pieces shared by the record forms (customer, order, order line) and the lists.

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

// Lets a click on a column header of `table` sort the list by that column, ascending then
// descending; `on_sort` is told the column and the order (the list asks its database). No
// column is marked until the first click: the list keeps its own order until then.
void sort_by_header(QTableView* table, QObject* context,
                    std::function<void(int column, Qt::SortOrder order)> on_sort);
