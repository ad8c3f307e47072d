#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QBoxLayout;
class QDialog;
class QTableView;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class Translator;

// Pieces shared by the record forms (customer, order, order line) and the lists.

// A record form. Save first runs the form's save step (when one is set) and closes only when
// that succeeds, so a refused save leaves every field as typed. Cancel, Escape and the
// window's close button throw the form away at once when no field was changed, and otherwise
// ask first; the question's default (Enter) keeps the form open.
class RecordDialog : public QDialog {
    Q_OBJECT
  public:
    using QDialog::QDialog;

    // Run by Save; the form closes only when it returns true. The step tells the user itself
    // why it refused.
    void set_save_step(std::function<bool()> step);
    // True when some field differs from what it showed when the form was built.
    bool has_changes() const;

  public slots:
    void accept() override;
    void reject() override;

  protected:
    // Takes what the fields show now as the unchanged form; the forms call it once built.
    void remember_fields();

  private:
    QStringList field_values() const;

    QStringList unchanged_;
    std::function<bool()> save_step_;
};

// A form row's label: the translated field name followed by a colon.
QString field_label(const Translator& translator, const QString& key);
QString field_label(const Translator& translator, const QString& key, const QString& default_text);

// A one-line text field named `name`. Stored texts have no length limit, so neither has the
// field (QLineEdit's default of 32,767 characters would silently cut a longer text).
QLineEdit* make_line_field(QWidget* parent, const QString& name, const QString& value);

// A multi-line text field named `name`. Tab and Shift+Tab move to the next and the previous
// field, as in the one-line fields, so no tab character can be typed into it (nor with Ctrl+Tab).
QPlainTextEdit* make_text_area(QWidget* parent, const QString& name, const QString& value,
                               int max_height);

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
