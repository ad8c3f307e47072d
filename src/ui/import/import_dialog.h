#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "core/import/import_plan.h"
#include "core/import/source_table.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class Translator;
class ImportPlanModel;

namespace kel::storage {
class Book;
}

// Importing customers or products from a spreadsheet the business already keeps. The first
// page: the file (CSV or Excel), what it holds, its encoding and delimiter as found (a change
// reads it again), the first rows with the field each column goes to, and whether matches are
// updated. "Check" plans the import without writing anything and shows the second page: every
// row with what it would do and why a row is refused. "Import" writes the plan in one
// transaction; the refused rows are saved beside the file for the clerk to mend.
//
// Reading, checking and importing run on a worker with a progress window that may cancel them;
// the window's thread only ever handles the first rows and the rows shown.
class ImportDialog : public QDialog {
    Q_OBJECT
  public:
    ImportDialog(kel::storage::Book& book, kel::import::Kind kind, QWidget* parent = nullptr);
    ~ImportDialog() override;

    // The steps as the buttons run them; false when the step did not happen (cancelled, a
    // failure told in a box, nothing to do).
    bool open_file(const QString& path);
    bool check();
    bool import_rows();

    // The column's field in the mapping (nothing: left out), as the column's combo sets it.
    void set_column_field(int column, std::optional<kel::import::Field> field);
    const kel::import::Mapping& mapping() const { return mapping_; }
    void set_mode(kel::import::Mode mode);
    // The plan the second page shows: the dry run's, then the one written.
    const kel::import::Plan* plan() const { return plan_.get(); }
    // Where the refused rows were last saved; empty when none were.
    QString refused_rows_file() const { return refused_file_; }
    // The number of rows and columns of the file's preview on the first page.
    QTableWidget* preview() const { return preview_table_; }

  signals:
    // Records of `kind` were written: the lists reload.
    void imported(kel::import::Kind kind);

  private:
    void init_ui();
    void refresh_ui_texts();
    void choose_file();
    // Reads the file at `path` with `options` on a worker; true when read.
    bool read_file(const QString& path, const kel::import::SourceOptions& options);
    // The encoding or delimiter was changed: the file is read again with it.
    void reread();
    void kind_changed();
    void show_source();
    void build_mapping_form();
    void show_preview_headers();
    // Shows `plan` (nothing: none); the plan it replaces is freed off the window's thread.
    void set_plan(std::shared_ptr<const kel::import::Plan> plan,
                  std::shared_ptr<const std::vector<int>> refused);
    void show_plan();
    void save_refused_rows(const kel::import::Plan& plan);
    kel::import::PlanOptions plan_options() const;
    kel::import::Kind kind() const;

    kel::storage::Book& book_;
    Translator& translator_;

    QStackedWidget* pages_ = nullptr;
    QLineEdit* file_edit_ = nullptr;
    QPushButton* choose_btn_ = nullptr;
    QLabel* kind_label_ = nullptr;
    QComboBox* kind_combo_ = nullptr;
    QLabel* encoding_label_ = nullptr;
    QComboBox* encoding_combo_ = nullptr;
    QLabel* delimiter_label_ = nullptr;
    QComboBox* delimiter_combo_ = nullptr;
    QRadioButton* add_only_radio_ = nullptr;
    QRadioButton* update_radio_ = nullptr;
    QLabel* mapping_title_ = nullptr;
    QWidget* mapping_holder_ = nullptr;
    QFormLayout* mapping_form_ = nullptr;
    std::vector<QComboBox*> field_combos_;
    QLabel* preview_title_ = nullptr;
    QTableWidget* preview_table_ = nullptr;
    QPushButton* check_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;

    QLabel* summary_label_ = nullptr;
    QCheckBox* refused_only_check_ = nullptr;
    QTableView* plan_view_ = nullptr;
    ImportPlanModel* plan_model_ = nullptr;
    QPushButton* back_btn_ = nullptr;
    QPushButton* import_btn_ = nullptr;
    QPushButton* close_btn2_ = nullptr;

    QString path_;
    std::shared_ptr<const kel::import::SourceTable> source_;
    kel::import::Mapping mapping_;
    std::shared_ptr<const kel::import::Plan> plan_;
    // The plan's refused rows, found on the worker with the plan.
    std::shared_ptr<const std::vector<int>> refused_rows_;
    QString refused_file_;
};
