/*
 * Takes a customer or product file into the book in two pages: the first reads the file and maps
 * its columns to fields, the second lists what a dry run would do with the rows and offers to
 * write them. Reading, checking and writing run as progress tasks, and the members change only
 * after a task has returned. The plan belongs to one table and one mapping, so a new file, another
 * kind or a changed column drops it, and writing needs a plan. Rows on the second page are found
 * by their index in the plan, directly or through the list of refused indexes.
 */
#include "ui/import/import_dialog.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <exception>

#include "core/import/refused_rows.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/import_store.h"
#include "storage/settings_store.h"
#include "ui/common/book_busy.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"

using kel::import::Action;
using kel::import::Field;
using kel::import::Kind;

namespace {
Q_LOGGING_CATEGORY(lcImport, "ui.import")

// The rows of the file shown under the mapping.
constexpr int kPreviewRows = 20;
// A header or cell longer than this is shown by its start.
constexpr qsizetype kShownChars = 60;
// The dialog's size where the screen has room for it (it fits a 1366×768 screen).
constexpr int kWidth = 1100;
constexpr int kHeight = 660;

// Exception texts are taken as UTF-8, for the log and the message boxes alike.
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Asks for the translator at each call, so a cell painted after a change of language gets its
// words from the translator as it is then.
QString action_text(Action action) {
    const Translator& tr = get_translator();
    switch (action) {
        case Action::Add:
            return tr.t(QStringLiteral("import_action_add"), QStringLiteral("Add"));
        case Action::Update:
            return tr.t(QStringLiteral("import_action_update"), QStringLiteral("Update"));
        case Action::Unchanged:
            return tr.t(QStringLiteral("import_action_unchanged"), QStringLiteral("Unchanged"));
        case Action::Existing:
            return tr.t(QStringLiteral("import_action_existing"),
                        QStringLiteral("Already in the book"));
        case Action::Refused:
            return tr.t(QStringLiteral("import_action_refused"), QStringLiteral("Refused"));
    }
    // The switch has no default label, so a compiler that checks enum switches can report an
    // Action added without a text. At run time such a value ends here and shows as an empty cell.
    return QString();
}

// Lets go of `held` on a worker thread: freeing the rows of a large file or of its plan (a
// hundred thousand records) would hold the window's thread for tens of milliseconds.
template <typename T>
void release_off_thread(std::shared_ptr<T>& held) {
    // Moving the pointer into the task leaves the caller's one null, and a null pointer starts no
    // task. The rows are freed on the worker only if this was the last reference: while another
    // copy exists, the freeing happens wherever that copy goes.
    if (held) {
        QThreadPool::globalInstance()->start([gone = std::move(held)]() mutable { gone.reset(); });
    }
}

// The mapping combos, the preview headings, the plan's name column and the warning in check() take
// their field names from here, so a field reads the same in all of them.
QString field_name(Field field) {
    return get_translator().t(kel::import::field_key(field),
                              kel::import::field_default_text(field));
}

}  // namespace

// The dry run's rows as the second page lists them: the row of the file, what it does, the
// record's name and why it is refused; either every row or the refused ones alone.
class ImportPlanModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Swaps the plan, the refused indexes and the filter within one model reset, because the row
    // count and the meaning of a row number change together. `refused` must hold indexes into the
    // rows of this same `plan`, as data() uses them without a range check. A null plan empties the
    // list.
    void show(std::shared_ptr<const kel::import::Plan> plan,
              std::shared_ptr<const std::vector<int>> refused, bool refused_only) {
        beginResetModel();
        plan_ = std::move(plan);
        refused_ = std::move(refused);
        refused_only_ = refused_only;
        endResetModel();
    }
    // Hands show() copies of the two shared pointers, so it can move them back into the members
    // they came from. No rows are copied or searched when the box is toggled.
    void set_refused_only(bool refused_only) { show(plan_, refused_, refused_only); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A table has no rows below a cell, so a valid parent gives zero, as does a model without
        // a plan.
        if (parent.isValid() || !plan_) {
            return 0;
        }
        // The filter works only with its index list; without one the full plan is shown. For a
        // plan of 5 rows with refused indexes {1, 4} this gives 2 with the filter on and 5 with it
        // off.
        return static_cast<int>(refused_only_ && refused_ ? refused_->size() : plan_->rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!plan_ || !index.isValid()) {
            return QVariant();
        }
        // Turns the view's row into an index in the plan. With refused indexes {1, 4}, view row 1
        // is plan row 4 under the filter and plan row 1 without it. This must agree with
        // rowCount(), or the lookup would run past the end of a vector.
        const std::size_t at =
            refused_only_ && refused_
                ? static_cast<std::size_t>((*refused_)[static_cast<std::size_t>(index.row())])
                : static_cast<std::size_t>(index.row());
        const kel::import::PlanRow& row = plan_->rows[at];
        if (role == Qt::BackgroundRole && row.action == Action::Refused) {
            return QColor(0xFF, 0xE0, 0xE0);
        }
        if (role == Qt::ForegroundRole && row.action == Action::Refused) {
            return QColor(0x80, 0x10, 0x10);
        }
        // Past the two colours of a refused row only the text is supplied; other roles fall back
        // to the view's defaults.
        if (role != Qt::DisplayRole) {
            return QVariant();
        }
        switch (index.column()) {
            case 0:
                // This number comes from the plan and not from the view, so it still points into
                // the file when the filter hides rows.
                return row.source_row;
            case 1:
                return action_text(row.action);
            case 2:
                // The required field stands for the record, the same one check() insists on having
                // mapped. The plan's own kind picks it, not the combo on the first page, and a
                // long text is cut for the cell.
                return kel::cut_text(row.record[kel::import::required_field(plan_->kind)],
                                     kel::kCellChars);
            default:
                return kel::import::refusal_text(row);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return QVariant();
        }
        const Translator& tr = get_translator();
        switch (section) {
            case 0:
                return tr.t(QStringLiteral("import_row"), QStringLiteral("Row"));
            case 1:
                return tr.t(QStringLiteral("import_action"), QStringLiteral("Action"));
            case 2:
                // The heading depends on the plan's kind, so it is empty without a plan. The model
                // reset in show() makes the view ask for it again.
                return plan_ ? field_name(kel::import::required_field(plan_->kind)) : QString();
            default:
                return tr.t(QStringLiteral("import_reason"), QStringLiteral("Reason"));
        }
    }

  private:
    // Shared with ImportDialog and const: a new check brings a new plan and does not alter this
    // one.
    std::shared_ptr<const kel::import::Plan> plan_;
    // Positions in plan_->rows of the refused rows, in rising order; replaced together with plan_.
    std::shared_ptr<const std::vector<int>> refused_;
    bool refused_only_ = false;
};

// The order of the calls matters: init_ui() creates the kind combo with two blank entries, the
// index then picks one, and refresh_ui_texts() gives them their words. Choosing products here
// already fires kind_changed(), which copes with having no file yet.
ImportDialog::ImportDialog(kel::storage::Book& book, Kind kind, QWidget* parent)
    : QDialog(parent), book_(book), translator_(get_translator()) {
    setObjectName(QStringLiteral("import_dialog"));
    init_ui();
    kind_combo_->setCurrentIndex(kind == Kind::Customers ? 0 : 1);
    refresh_ui_texts();
    QSize size(kWidth, kHeight);
    // Leaves a margin of 40 by 60 pixels on the screen. With 1366×728 available the limit is
    // 1326×668 and the full 1100×660 is kept; with 1024×700 available the limit is 984×640, and
    // the dialog takes that size.
    if (const QScreen* screen = parent != nullptr ? parent->screen() : this->screen()) {
        size = size.boundedTo(screen->availableSize() - QSize(40, 60));
    }
    resize(size);
}

// The model is emptied first, since it holds references to the plan as well. The child widgets
// still exist at this point, because the base class destructor deletes them after this body, so
// set_plan() can still use the model and the check box.
ImportDialog::~ImportDialog() {
    set_plan(nullptr, nullptr);
    release_off_thread(source_);
}

// Replaces the plan and its refused indexes in the members and in the model together, so the list
// never shows a plan other than plan_. Passing two null pointers drops the plan, after which
// import_rows() does nothing until check() has made a new one.
void ImportDialog::set_plan(std::shared_ptr<const kel::import::Plan> plan,
                            std::shared_ptr<const std::vector<int>> refused) {
    // The old pointers wait in locals until the model has let go of its copies. Released before
    // show(), they would leave the model with the last reference, and the window's thread would
    // free all the rows after all.
    std::shared_ptr<const kel::import::Plan> old_plan = std::move(plan_);
    std::shared_ptr<const std::vector<int>> old_refused = std::move(refused_rows_);
    plan_ = std::move(plan);
    refused_rows_ = std::move(refused);
    plan_model_->show(plan_, refused_rows_, refused_only_check_->isChecked());
    release_off_thread(old_plan);
    release_off_thread(old_refused);
}

// Builds both pages once and mostly without words, which refresh_ui_texts() adds. The signals are
// connected after the combos have been filled, so filling them calls no slot, and show_source()
// comes last because it uses widgets made all through this method.
void ImportDialog::init_ui() {
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    // The first page: the file, its reading, the mapping and the first rows.
    auto* first = new QWidget(pages_);
    auto* first_layout = new QVBoxLayout(first);
    auto* top = new QGridLayout();
    file_edit_ = new QLineEdit(first);
    file_edit_->setObjectName(QStringLiteral("import_file_edit"));
    file_edit_->setReadOnly(true);
    choose_btn_ = new QPushButton(first);
    choose_btn_->setObjectName(QStringLiteral("import_choose_btn"));
    kind_label_ = new QLabel(first);
    kind_combo_ = new QComboBox(first);
    kind_combo_->setObjectName(QStringLiteral("import_kind_combo"));
    // Two blank entries fix the positions: 0 is customers and 1 is products. The constructor,
    // kind() and refresh_ui_texts() all rely on this order.
    kind_combo_->addItems({QString(), QString()});
    kind_label_->setBuddy(kind_combo_);
    encoding_label_ = new QLabel(first);
    encoding_combo_ = new QComboBox(first);
    encoding_combo_->setObjectName(QStringLiteral("import_encoding_combo"));
    // Each entry carries its Encoding as data. reread() casts that back and show_source() finds
    // the entry by it, so the order of these entries does not matter.
    encoding_combo_->addItem(QStringLiteral("UTF-8"),
                             static_cast<int>(kel::import::Encoding::Utf8));
    encoding_combo_->addItem(QStringLiteral("Windows-1250"),
                             static_cast<int>(kel::import::Encoding::Windows1250));
    encoding_combo_->addItem(QStringLiteral("Windows-1252"),
                             static_cast<int>(kel::import::Encoding::Windows1252));
    encoding_label_->setBuddy(encoding_combo_);
    delimiter_label_ = new QLabel(first);
    delimiter_combo_ = new QComboBox(first);
    delimiter_combo_->setObjectName(QStringLiteral("import_delimiter_combo"));
    // The character itself is the entry's data, but the words are set by position in
    // refresh_ui_texts(). A delimiter added or moved here must be added or moved there too.
    for (const QChar c :
         {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')}) {
        delimiter_combo_->addItem(QString(), QVariant(c));
    }
    delimiter_label_->setBuddy(delimiter_combo_);
    add_only_radio_ = new QRadioButton(first);
    add_only_radio_->setObjectName(QStringLiteral("import_add_only_radio"));
    // Radio buttons with the same parent exclude each other, so these two need no button group.
    // Starting with this one checked means that stored records are updated only when the user asks
    // for it.
    add_only_radio_->setChecked(true);
    update_radio_ = new QRadioButton(first);
    update_radio_->setObjectName(QStringLiteral("import_update_radio"));

    top->addWidget(file_edit_, 0, 0, 1, 5);
    top->addWidget(choose_btn_, 0, 5);
    top->addWidget(kind_label_, 1, 0);
    top->addWidget(kind_combo_, 1, 1);
    top->addWidget(encoding_label_, 1, 2);
    top->addWidget(encoding_combo_, 1, 3);
    top->addWidget(delimiter_label_, 1, 4);
    top->addWidget(delimiter_combo_, 1, 5);
    auto* modes = new QHBoxLayout();
    modes->addWidget(add_only_radio_);
    modes->addWidget(update_radio_);
    modes->addStretch();
    top->addLayout(modes, 2, 0, 1, 6);
    first_layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, first);
    auto* mapping_side = new QWidget(splitter);
    auto* mapping_layout = new QVBoxLayout(mapping_side);
    mapping_layout->setContentsMargins(0, 0, 0, 0);
    mapping_title_ = new QLabel(mapping_side);
    mapping_layout->addWidget(mapping_title_);
    auto* scroll = new QScrollArea(mapping_side);
    // The holder grows as build_mapping_form() adds rows, and a file with many columns scrolls
    // inside this area instead of stretching the dialog.
    scroll->setWidgetResizable(true);
    mapping_holder_ = new QWidget(scroll);
    mapping_form_ = new QFormLayout(mapping_holder_);
    scroll->setWidget(mapping_holder_);
    mapping_layout->addWidget(scroll);
    auto* preview_side = new QWidget(splitter);
    auto* preview_layout = new QVBoxLayout(preview_side);
    preview_layout->setContentsMargins(0, 0, 0, 0);
    preview_title_ = new QLabel(preview_side);
    preview_layout->addWidget(preview_title_);
    preview_table_ = new QTableWidget(preview_side);
    preview_table_->setObjectName(QStringLiteral("import_preview_table"));
    preview_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_table_->setAlternatingRowColors(true);
    preview_table_->setWordWrap(false);
    preview_layout->addWidget(preview_table_);
    splitter->addWidget(mapping_side);
    splitter->addWidget(preview_side);
    // The mapping wide enough for a header and a field's name side by side.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mapping_side->setMinimumWidth(300);
    // When the dialog is widened the preview takes the extra width and the mapping keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({380, 700});
    first_layout->addWidget(splitter, 1);

    auto* first_buttons = new QHBoxLayout();
    first_buttons->addStretch();
    check_btn_ = new QPushButton(first);
    check_btn_->setObjectName(QStringLiteral("import_check_btn"));
    // Enter on the first page starts the check, which only reads the book.
    check_btn_->setDefault(true);
    close_btn_ = new QPushButton(first);
    close_btn_->setObjectName(QStringLiteral("import_close_btn"));
    first_buttons->addWidget(check_btn_);
    first_buttons->addWidget(close_btn_);
    first_layout->addLayout(first_buttons);
    pages_->addWidget(first);

    // The second page: the dry run.
    auto* second = new QWidget(pages_);
    auto* second_layout = new QVBoxLayout(second);
    summary_label_ = new QLabel(second);
    summary_label_->setObjectName(QStringLiteral("import_summary_label"));
    summary_label_->setWordWrap(true);
    second_layout->addWidget(summary_label_);
    refused_only_check_ = new QCheckBox(second);
    refused_only_check_->setObjectName(QStringLiteral("import_refused_only_check"));
    second_layout->addWidget(refused_only_check_);
    // The dialog is the model's parent because setModel() does not take ownership of a model.
    plan_model_ = new ImportPlanModel(this);
    plan_view_ = new QTableView(second);
    plan_view_->setObjectName(QStringLiteral("import_plan_view"));
    plan_view_->setModel(plan_model_);
    plan_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    plan_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    plan_view_->setWordWrap(false);
    plan_view_->verticalHeader()->hide();
    plan_view_->horizontalHeader()->setStretchLastSection(true);
    second_layout->addWidget(plan_view_, 1);
    auto* second_buttons = new QHBoxLayout();
    back_btn_ = new QPushButton(second);
    back_btn_->setObjectName(QStringLiteral("import_back_btn"));
    import_btn_ = new QPushButton(second);
    import_btn_->setObjectName(QStringLiteral("import_import_btn"));
    // Enter never writes: the import is pressed on purpose.
    import_btn_->setAutoDefault(false);
    close_btn2_ = new QPushButton(second);
    close_btn2_->setObjectName(QStringLiteral("import_close_btn2"));
    second_buttons->addWidget(back_btn_);
    second_buttons->addStretch();
    second_buttons->addWidget(import_btn_);
    second_buttons->addWidget(close_btn2_);
    second_layout->addLayout(second_buttons);
    pages_->addWidget(second);

    connect(choose_btn_, &QPushButton::clicked, this, &ImportDialog::choose_file);
    // This signal also fires when code changes the index, which is how the kind chosen in the
    // constructor reaches kind_changed().
    connect(kind_combo_, &QComboBox::currentIndexChanged, this, &ImportDialog::kind_changed);
    // Here `activated` is needed, which fires only on the user's choice. show_source() sets both
    // combos after each read, and with currentIndexChanged that would start another read from
    // within the first.
    connect(encoding_combo_, &QComboBox::activated, this, &ImportDialog::reread);
    connect(delimiter_combo_, &QComboBox::activated, this, &ImportDialog::reread);
    connect(check_btn_, &QPushButton::clicked, this, &ImportDialog::check);
    connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(close_btn2_, &QPushButton::clicked, this, &QDialog::reject);
    // Going back keeps the plan and only turns the page. The second page comes up again only
    // through show_plan(), so the user passes the check once more and changes made on the first
    // page are taken into account.
    connect(back_btn_, &QPushButton::clicked, this, [this] {
        pages_->setCurrentIndex(0);
        check_btn_->setFocus();
    });
    connect(import_btn_, &QPushButton::clicked, this, &ImportDialog::import_rows);
    connect(refused_only_check_, &QCheckBox::toggled, this,
            [this](bool on) { plan_model_->set_refused_only(on); });
    // Puts the first page into its state without a file: the encoding and delimiter combos and the
    // Check button are disabled.
    show_source();
}

// Sets the texts that do not depend on a file. The mapping combos, the preview headings and the
// plan's summary take their words when they are built, so after a change of language they keep the
// old ones until build_mapping_form(), show_preview_headers() and show_plan() run again.
void ImportDialog::refresh_ui_texts() {
    setWindowTitle(translator_.t(QStringLiteral("import_title"), QStringLiteral("Import")));
    file_edit_->setPlaceholderText(
        translator_.t(QStringLiteral("import_no_file"), QStringLiteral("No file chosen")));
    choose_btn_->setText(
        translator_.t(QStringLiteral("import_choose_file"), QStringLiteral("Choose File…")));
    kind_label_->setText(translator_.t(QStringLiteral("import_what"), QStringLiteral("Import")) +
                         QStringLiteral(":"));
    kind_combo_->setItemText(0, translator_.t(QStringLiteral("customers")));
    kind_combo_->setItemText(
        1, translator_.t(QStringLiteral("import_products"), QStringLiteral("Products")));
    encoding_label_->setText(
        translator_.t(QStringLiteral("import_encoding"), QStringLiteral("Encoding")) +
        QStringLiteral(":"));
    delimiter_label_->setText(
        translator_.t(QStringLiteral("import_delimiter"), QStringLiteral("Delimiter")) +
        QStringLiteral(":"));
    delimiter_combo_->setItemText(
        0, translator_.t(QStringLiteral("import_delimiter_comma"), QStringLiteral("Comma (,)")));
    delimiter_combo_->setItemText(1, translator_.t(QStringLiteral("import_delimiter_semicolon"),
                                                   QStringLiteral("Semicolon (;)")));
    delimiter_combo_->setItemText(
        2, translator_.t(QStringLiteral("import_delimiter_tab"), QStringLiteral("Tab")));
    delimiter_combo_->setItemText(
        3, translator_.t(QStringLiteral("import_delimiter_bar"), QStringLiteral("Bar (|)")));
    add_only_radio_->setText(
        translator_.t(QStringLiteral("import_mode_add_only"), QStringLiteral("Add new only")));
    update_radio_->setText(translator_.t(QStringLiteral("import_mode_update"),
                                         QStringLiteral("Add new and update existing")));
    mapping_title_->setText(translator_.t(QStringLiteral("import_mapping"),
                                          QStringLiteral("Which field each column fills")));
    preview_title_->setText(
        translator_.t(QStringLiteral("import_preview"), QStringLiteral("The first rows")));
    check_btn_->setText(translator_.t(QStringLiteral("import_check"), QStringLiteral("Check")));
    close_btn_->setText(translator_.t(QStringLiteral("qt_close"), QStringLiteral("Close")));
    close_btn2_->setText(translator_.t(QStringLiteral("qt_close"), QStringLiteral("Close")));
    back_btn_->setText(translator_.t(QStringLiteral("qt_back"), QStringLiteral("Back")));
    import_btn_->setText(translator_.t(QStringLiteral("import_import"), QStringLiteral("Import")));
    refused_only_check_->setText(translator_.t(QStringLiteral("import_refused_only"),
                                               QStringLiteral("Show refused rows only")));
}

// Every index but 1 counts as customers, matching the order of the entries made in init_ui().
Kind ImportDialog::kind() const {
    return kind_combo_->currentIndex() == 1 ? Kind::Products : Kind::Customers;
}

// Checking one radio button clears the other, so plan_options() has to look at only one of them.
void ImportDialog::set_mode(kel::import::Mode mode) {
    (mode == kel::import::Mode::AddOnly ? add_only_radio_ : update_radio_)->setChecked(true);
}

// Collects the choices afresh at each call. check() and import_rows() call it on the window's
// thread before their task starts, so the worker uses a fixed copy and touches no widget.
kel::import::PlanOptions ImportDialog::plan_options() const {
    kel::import::PlanOptions options;
    options.kind = kind();
    options.mode =
        update_radio_->isChecked() ? kel::import::Mode::AddAndUpdate : kel::import::Mode::AddOnly;
    const QString currency =
        book_.settings().get(QStringLiteral("currency"), QStringLiteral("EUR")).value_or(QString());
    // An empty setting does not overwrite the currency that PlanOptions starts with.
    if (!currency.isEmpty()) {
        options.default_currency = currency;
    }
    return options;
}

// The file dialog opens in the home folder at first and later in the folder of the last file that
// was read. path_ changes only after a successful read, so a file that could not be read does not
// move the starting point. Cancelling gives an empty path and changes nothing.
void ImportDialog::choose_file() {
    const QString path = MessageBox::get_open_file_name(
        this, translator_.t(QStringLiteral("import_choose_file"), QStringLiteral("Choose File…")),
        path_.isEmpty() ? QDir::homePath() : QFileInfo(path_).absolutePath(),
        translator_.t(QStringLiteral("import_file_filter"),
                      QStringLiteral("Spreadsheets (*.csv *.txt *.xlsx);;All files (*)")));
    if (!path.isEmpty()) {
        open_file(path);
    }
}

// Starts from default options and not from the combos, so an encoding or delimiter chosen for the
// previous file is not forced on this one.
bool ImportDialog::open_file(const QString& path) {
    return read_file(path, kel::import::SourceOptions{});
}

// Reads the same file again with the encoding and delimiter chosen in the combos. It does nothing
// before a file is open or for a source other than CSV, for which show_source() disables both
// combos.
void ImportDialog::reread() {
    if (path_.isEmpty() || !source_ || source_->kind != kel::import::SourceKind::Csv) {
        return;
    }
    kel::import::SourceOptions options;
    options.encoding = static_cast<kel::import::Encoding>(encoding_combo_->currentData().toInt());
    options.delimiter = delimiter_combo_->currentData().toChar();
    read_file(path_, options);
}

// Returns true only when a new table has taken the place of the old one. After an error, or a task
// that ended without a table, the former source, path, mapping and plan are all still there,
// because the members are not assigned until the table is in hand.
bool ImportDialog::read_file(const QString& path, const kel::import::SourceOptions& options) {
    std::optional<kel::import::SourceTable> table;
    try {
        table = ProgressTask::run_for(
            this,
            translator_.t(QStringLiteral("import_reading"), QStringLiteral("Reading the file…")),
            [&path, &options](kel::JobControl& control) {
                return kel::import::read_source(path, options, &control);
            });
    } catch (const kel::import::SourceError& e) {
        // One pass over the message: a file name holding "%2" stays as it is.
        const QString message = translator_.t(e.key, QString::fromUtf8(e.what()));
        QString text;
        for (qsizetype i = 0; i < message.size(); ++i) {
            // Reads one digit after the percent sign, so "%12" means argument 1 followed by a 2.
            // With the arguments "a%2.csv" and "x", the message "%1: %2" becomes "a%2.csv: x". A
            // percent sign at the very end, or with a number that has no argument, is copied as it
            // is.
            const qsizetype number = i + 1 < message.size() ? message[i + 1].digitValue() : -1;
            if (message[i] == QLatin1Char('%') && number >= 1 && number <= e.args.size()) {
                text += e.args[number - 1];
                ++i;
            } else {
                text += message[i];
            }
        }
        kel::log::warning(lcImport, QStringLiteral("The file could not be read: ") + what(e));
        MessageBox::warning(this, windowTitle(), text);
        // The earlier source is still in place, so this sets the encoding and delimiter combos
        // back to the values it was read with.
        show_source();
        return false;
    } catch (const std::exception& e) {
        kel::log::error(lcImport, QStringLiteral("The file could not be read: ") + what(e));
        MessageBox::critical(this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                             what(e));
        return false;
    }
    if (!table) {
        return false;
    }
    // Has to be worked out before path_ and source_ are replaced. Reading the same file with the
    // same headers keeps the mapping the user has made. If another delimiter splits the one header
    // "name;city" into two, the columns no longer match and the mapping is guessed anew.
    const bool same_columns = source_ && path == path_ && source_->headers == table->headers;
    path_ = path;
    std::shared_ptr<const kel::import::SourceTable> old = std::move(source_);
    release_off_thread(old);
    // The table is moved into a const object that tasks share through the pointer. A later read
    // puts a new object in its place and leaves this one unchanged for whoever still holds it.
    source_ = std::make_shared<const kel::import::SourceTable>(std::move(*table));
    if (!same_columns) {
        mapping_ = kel::import::guess_mapping(kind(), source_->headers);
    }
    // The old plan described the previous table, so it must not remain open to import.
    set_plan(nullptr, nullptr);
    show_source();
    return true;
}

// The fields on offer depend on the kind, so the mapping is guessed again and choices made by hand
// are lost. The file itself is not read again. Without a file the calls below only clear what is
// there.
void ImportDialog::kind_changed() {
    if (source_) {
        mapping_ = kel::import::guess_mapping(kind(), source_->headers);
    }
    set_plan(nullptr, nullptr);
    build_mapping_form();
    show_preview_headers();
}

// Brings the whole first page into line with source_, which may be null, and turns back to that
// page. It runs at the end of init_ui(), after a successful read and after a file that was
// refused.
void ImportDialog::show_source() {
    pages_->setCurrentIndex(0);
    const bool has_file = source_ != nullptr;
    file_edit_->setText(has_file ? QDir::toNativeSeparators(path_) : QString());
    const bool csv = has_file && source_->kind == kel::import::SourceKind::Csv;
    encoding_combo_->setEnabled(csv);
    delimiter_combo_->setEnabled(csv);
    if (csv) {
        // Shows the encoding and delimiter the table was really read with. A delimiter that is not
        // among the four entries gives index -1, which leaves the combo blank.
        encoding_combo_->setCurrentIndex(
            encoding_combo_->findData(static_cast<int>(source_->encoding)));
        delimiter_combo_->setCurrentIndex(delimiter_combo_->findData(QVariant(source_->delimiter)));
    }
    check_btn_->setEnabled(has_file);
    build_mapping_form();

    // clear() removes the cells and headings but keeps the row and column counts, so these are set
    // separately, to zero when there is no file.
    preview_table_->clear();
    if (!has_file) {
        preview_table_->setRowCount(0);
        preview_table_->setColumnCount(0);
        return;
    }
    // Only the first rows, whatever the file's length.
    const int rows = static_cast<int>(std::min<std::size_t>(source_->rows.size(), kPreviewRows));
    preview_table_->setColumnCount(static_cast<int>(source_->headers.size()));
    preview_table_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const QStringList& cells = source_->rows[static_cast<std::size_t>(row)];
        // A row may be shorter or longer than the header row. With 3 headers, a row of 5 cells
        // shows its first 3, and a row of 2 leaves the last cell empty.
        for (int column = 0; column < cells.size() && column < source_->headers.size(); ++column) {
            preview_table_->setItem(
                row, column, new QTableWidgetItem(kel::cut_text(cells[column], kShownChars)));
        }
    }
    // source_rows runs parallel to rows, so entry i is the file's own number for row i. The
    // headings use it in place of the table's default count from 1.
    QStringList numbers;
    for (int row = 0; row < rows; ++row) {
        numbers << QString::number(source_->source_rows[static_cast<std::size_t>(row)]);
    }
    preview_table_->setVerticalHeaderLabels(numbers);
    show_preview_headers();
    // Runs after the headings are set, because their text counts towards the width. The loop below
    // then caps each column: one of 400 pixels becomes 260, one of 120 stays.
    preview_table_->resizeColumnsToContents();
    for (int column = 0; column < preview_table_->columnCount(); ++column) {
        preview_table_->setColumnWidth(column, std::min(preview_table_->columnWidth(column), 260));
    }
}

void ImportDialog::build_mapping_form() {
    // removeRow() deletes the label and the combo along with the row, so the pointers in
    // field_combos_ are dead after this loop and the list is cleared at once.
    for (QComboBox* combo : field_combos_) {
        mapping_form_->removeRow(combo);
    }
    field_combos_.clear();
    if (!source_) {
        return;
    }
    // Gives every column an entry, so the indexing below stays in range: a shorter mapping is
    // filled up with unset entries and a longer one is cut.
    mapping_.resize(static_cast<std::size_t>(source_->headers.size()));
    const std::vector<Field>& fields = kel::import::fields_of(kind());
    for (qsizetype column = 0; column < source_->headers.size(); ++column) {
        auto* combo = new QComboBox(mapping_holder_);
        combo->setObjectName(QStringLiteral("import_field_combo_%1").arg(column));
        // Entry 0 carries no data, and the handler below takes the invalid value as "no field".
        // Index 0 has that meaning in set_column_field() too, so this entry must stay first.
        combo->addItem(
            translator_.t(QStringLiteral("import_not_imported"), QStringLiteral("(not imported)")));
        for (const Field field : fields) {
            combo->addItem(field_name(field), kel::import::index_of(field));
        }
        const std::optional<Field>& chosen = mapping_[static_cast<std::size_t>(column)];
        combo->setCurrentIndex(chosen ? combo->findData(kel::import::index_of(*chosen)) : 0);
        // `activated` fires only on the user's choice, so set_column_field() can change this and
        // other combos without ending up here again. The combo captured here is the sender itself,
        // so it exists whenever the handler runs.
        connect(combo, &QComboBox::activated, this, [this, combo, column](int index) {
            const QVariant data = combo->itemData(index);
            set_column_field(static_cast<int>(column),
                             data.isValid() ? std::optional<Field>(static_cast<Field>(data.toInt()))
                                            : std::nullopt);
        });
        QString header = source_->headers[column].trimmed();
        // A blank header is named by its position counted from one: the column at index 2 reads
        // "Column 3" in the default text.
        if (header.isEmpty()) {
            header = translator_.t(QStringLiteral("import_column"), QStringLiteral("Column {n}"))
                         .replace(QStringLiteral("{n}"), QString::number(column + 1));
        }
        // The column's header, then the field it goes to.
        auto* label =
            new QLabel(kel::cut_text(header, kShownChars) + QStringLiteral("  →"), mapping_holder_);
        label->setBuddy(combo);
        mapping_form_->addRow(label, combo);
        // A combo's position in this list is its column number, which set_column_field() relies
        // on.
        field_combos_.push_back(combo);
    }
}

// Sets the field of one column, or clears it when `field` is empty, and keeps the combos and the
// preview headings in step. A column number outside the mapping is ignored.
void ImportDialog::set_column_field(int column, std::optional<Field> field) {
    if (column < 0 || static_cast<std::size_t>(column) >= mapping_.size()) {
        return;
    }
    // A field comes from one column: the column that had it gives it up.
    for (std::size_t other = 0; other < mapping_.size(); ++other) {
        // With the fields {A, B, none}, giving A to column 2 leaves {none, B, A}. An empty choice
        // takes nothing from another column, so several columns can be left out of the import.
        if (field && other != static_cast<std::size_t>(column) && mapping_[other] == field) {
            mapping_[other].reset();
            if (other < field_combos_.size()) {
                field_combos_[other]->setCurrentIndex(0);
            }
        }
    }
    mapping_[static_cast<std::size_t>(column)] = field;
    if (static_cast<std::size_t>(column) < field_combos_.size()) {
        QComboBox* combo = field_combos_[static_cast<std::size_t>(column)];
        // After a choice by the user this repeats what the combo shows already; when the method is
        // called from code it makes the combo follow.
        combo->setCurrentIndex(field ? combo->findData(kel::import::index_of(*field)) : 0);
    }
    // The plan was made with the former mapping, so a new check is needed before anything can be
    // written.
    set_plan(nullptr, nullptr);
    show_preview_headers();
}

void ImportDialog::show_preview_headers() {
    if (!source_) {
        return;
    }
    QStringList headers;
    for (qsizetype column = 0; column < source_->headers.size(); ++column) {
        // A column beyond the end of the mapping counts as not mapped. The conditional makes a
        // temporary optional, which the const reference keeps alive to the end of the loop body.
        const std::optional<Field>& field = static_cast<std::size_t>(column) < mapping_.size()
                                                ? mapping_[static_cast<std::size_t>(column)]
                                                : std::nullopt;
        // Each heading has two lines, the file's header above the field it goes to. An unmapped
        // column headed "Fax" shows "Fax" over "→ —".
        headers << kel::cut_text(source_->headers[column], kShownChars) + QStringLiteral("\n→ ") +
                       (field ? field_name(*field) : QStringLiteral("—"));
    }
    preview_table_->setHorizontalHeaderLabels(headers);
}

// Makes the dry run and opens the second page with it. Returns true only when a plan was made and
// shown. It needs a source and a column mapped to the required field, and when it fails, any
// earlier plan stays as it was.
bool ImportDialog::check() {
    if (!source_) {
        return false;
    }
    const Field required = kel::import::required_field(kind());
    if (std::find(mapping_.begin(), mapping_.end(), std::optional<Field>(required)) ==
        mapping_.end()) {
        MessageBox::warning(this, windowTitle(),
                            translator_
                                .t(QStringLiteral("import_name_not_mapped"),
                                   QStringLiteral("Choose the column that holds the field "
                                                  "\"{field}\": every row needs it."))
                                .replace(QStringLiteral("{field}"), field_name(required)));
        return false;
    }
    const kel::import::PlanOptions options = plan_options();
    // Both results leave the task in one value. The refused indexes are gathered on the worker as
    // well, so the window's thread need not walk through a large plan when the filter is switched
    // on.
    struct Checked {
        std::shared_ptr<const kel::import::Plan> plan;
        std::shared_ptr<const std::vector<int>> refused;
    };
    std::optional<Checked> checked;
    try {
        // Read through a connection of the worker's own; nothing is written.
        std::unique_ptr<kel::storage::Book> own = book_.open_for_worker();
        // The task works on its own reference to the table and its own copy of the mapping, so
        // neither depends on what happens to the members while it runs.
        const std::shared_ptr<const kel::import::SourceTable> source = source_;
        const kel::import::Mapping mapping = mapping_;
        checked = ProgressTask::run_for(
            this,
            translator_.t(QStringLiteral("import_checking"), QStringLiteral("Checking the rows…")),
            [&](kel::JobControl& control) {
                const std::unique_ptr<kel::storage::ImportStore> store =
                    kel::storage::open_import_store(*own);
                // make_plan() is given this list and no store, so what the dry run knows of the
                // book is what was read here, at this moment.
                const std::vector<kel::import::StoredRecord> stored =
                    store->read_stored(options.kind, &control);
                auto plan = std::make_shared<kel::import::Plan>(kel::import::make_plan(
                    options, mapping, source->rows, source->source_rows, stored, &control));
                auto refused = std::make_shared<std::vector<int>>();
                // Keeps the position in the plan and not the file's row number, since the model
                // uses it as an index. The actions Add, Refused, Update, Refused give {1, 3}.
                for (std::size_t at = 0; at < plan->rows.size(); ++at) {
                    if (plan->rows[at].action == Action::Refused) {
                        refused->push_back(static_cast<int>(at));
                    }
                }
                return Checked{std::move(plan), std::move(refused)};
            });
    } catch (const std::exception& e) {
        kel::log::error(lcImport, QStringLiteral("Error checking an import: ") + what(e));
        // A true result means the user has already been told that the book is busy, so the general
        // message is left out.
        if (!kel::ui::tell_if_book_busy(this, e)) {
            MessageBox::critical(this,
                                 translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                                 translator_.t(QStringLiteral("import_check_failed"),
                                               QStringLiteral("The rows could not be checked")) +
                                     QStringLiteral(": ") + what(e));
        }
        return false;
    }
    // The task ended without an error and without a result; the first page stays as it is and no
    // message appears.
    if (!checked) {
        return false;
    }
    set_plan(std::move(checked->plan), std::move(checked->refused));
    show_plan();
    return true;
}

// Fills the second page from plan_ and turns to it. plan_ must not be null: check() and
// import_rows() both call set_plan() just before. After an import the same page shows what was
// stored.
void ImportDialog::show_plan() {
    const kel::import::PlanCounts& counts = plan_->counts;
    // Replacing one placeholder after another works here because the inserted texts are plain
    // numbers, which cannot contain a later placeholder.
    QString text = translator_
                       .t(QStringLiteral("import_plan_summary"),
                          QStringLiteral("{total} rows: {added} to add, {updated} to update, "
                                         "{unchanged} unchanged, {existing} already in the book, "
                                         "{refused} refused."))
                       .replace(QStringLiteral("{total}"), QString::number(plan_->rows.size()))
                       .replace(QStringLiteral("{added}"), QString::number(counts.added))
                       .replace(QStringLiteral("{updated}"), QString::number(counts.updated))
                       .replace(QStringLiteral("{unchanged}"), QString::number(counts.unchanged))
                       .replace(QStringLiteral("{existing}"), QString::number(counts.existing))
                       .replace(QStringLiteral("{refused}"), QString::number(counts.refused));
    if (counts.added + counts.updated == 0) {
        text += QStringLiteral(" ") + translator_.t(QStringLiteral("import_nothing_to_write"),
                                                    QStringLiteral("Nothing would be written."));
    }
    summary_label_->setText(text);
    // Widths from the font, not from the rows (measuring rows would cost with their number).
    const QFontMetrics metrics = plan_view_->fontMetrics();
    plan_view_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("0000000")) + 16);
    plan_view_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("M")) * 14);
    // The reason column gets no width of its own: as the last section it stretches over what is
    // left.
    plan_view_->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("M")) * 24);
    // Only additions and updates change the book. A plan with 40 unchanged and 2 refused rows
    // therefore leaves the button disabled.
    import_btn_->setEnabled(counts.added + counts.updated > 0);
    pages_->setCurrentIndex(1);
    plan_view_->setFocus();
}

// Writes the rows to the book. apply() gets the rows and the mapping and not plan_, which here
// only shows that a check has been made; the plan it returns tells what was stored. Returns true
// once the rows are stored, even if the list of refused rows could not be saved.
bool ImportDialog::import_rows() {
    if (!source_ || !plan_) {
        return false;
    }
    const kel::import::PlanOptions options = plan_options();
    const QString title = windowTitle();
    // Filled by the task and read after it, so these live outside the try block. `written` is
    // still null if the task did not get through apply(), which is why it is used only after the
    // test of `finished`.
    std::shared_ptr<kel::import::Plan> written;
    auto refused = std::make_shared<std::vector<int>>();
    QString refused_path;
    QString refused_failure;
    bool finished = false;
    try {
        // One transaction on the worker's own connection: everything is stored, or nothing.
        std::unique_ptr<kel::storage::Book> own = book_.open_for_worker();
        const std::shared_ptr<const kel::import::SourceTable> source = source_;
        const kel::import::Mapping mapping = mapping_;
        const QString path = path_;
        finished = ProgressTask::run(
            this, translator_.t(QStringLiteral("import_writing"), QStringLiteral("Importing…")),
            [&](kel::JobControl& control) {
                const std::unique_ptr<kel::storage::ImportStore> store =
                    kel::storage::open_import_store(*own);
                written = std::make_shared<kel::import::Plan>(
                    store->apply(options, mapping, source->rows, source->source_rows, &control));
                for (std::size_t at = 0; at < written->rows.size(); ++at) {
                    if (written->rows[at].action == Action::Refused) {
                        refused->push_back(static_cast<int>(at));
                    }
                }
                // Without refused rows no list is written beside the file, and refused_path stays
                // empty.
                if (written->counts.refused == 0) {
                    return;
                }
                // The import is stored; the list of refused rows beside it is a help, and a
                // folder that takes no file is told afterwards.
                refused_path = kel::import::refused_rows_path(path);
                // An exception leaving the task at this point would reach the outer handler, which
                // reports that nothing was written although the rows are already stored. The inner
                // handler keeps only the text, and the window's thread shows it later.
                try {
                    kel::import::write_refused_rows(refused_path, source->headers, source->rows,
                                                    *written, source->delimiter);
                } catch (const std::exception& e) {
                    refused_failure = what(e);
                }
            });
    } catch (const std::exception& e) {
        kel::log::error(lcImport, QStringLiteral("Error importing: ") + what(e));
        if (!kel::ui::tell_if_book_busy(this, e)) {
            MessageBox::critical(this,
                                 translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                                 translator_.t(QStringLiteral("import_failed"),
                                               QStringLiteral("The import failed and nothing "
                                                              "was written")) +
                                     QStringLiteral(": ") + what(e));
        }
        return false;
    }
    if (!finished) {
        MessageBox::information(
            this, title,
            translator_.t(QStringLiteral("import_cancelled"),
                          QStringLiteral("The import was cancelled. Nothing was written.")));
        return false;
    }
    // The list changes from what the check foresaw to what was stored; the two can differ if the
    // book changed in between. The pointers are copied and not moved, because `written` is still
    // needed below for the counts and for saving the refused rows.
    set_plan(written, refused);
    const kel::import::PlanCounts& counts = written->counts;
    kel::log::info(lcImport, QStringLiteral("Imported %1: %2 added, %3 updated, %4 unchanged, "
                                            "%5 already stored, %6 refused")
                                 .arg(options.kind == Kind::Customers ? "customers" : "products")
                                 .arg(counts.added)
                                 .arg(counts.updated)
                                 .arg(counts.unchanged)
                                 .arg(counts.existing)
                                 .arg(counts.refused));
    // The signal goes out before the message box is shown, and only when a record was added or
    // updated. An import that found everything unchanged or refused sends none.
    if (counts.added + counts.updated > 0) {
        emit imported(options.kind);
    }
    QString text = translator_
                       .t(QStringLiteral("import_done"),
                          QStringLiteral("Import finished: {added} added, {updated} updated, "
                                         "{unchanged} unchanged, {existing} already in the book, "
                                         "{refused} refused."))
                       .replace(QStringLiteral("{added}"), QString::number(counts.added))
                       .replace(QStringLiteral("{updated}"), QString::number(counts.updated))
                       .replace(QStringLiteral("{unchanged}"), QString::number(counts.unchanged))
                       .replace(QStringLiteral("{existing}"), QString::number(counts.existing))
                       .replace(QStringLiteral("{refused}"), QString::number(counts.refused));
    // refused_file_ is set only when the list has really been written, either here or in
    // save_refused_rows().
    if (counts.refused > 0 && refused_failure.isEmpty()) {
        refused_file_ = refused_path;
        // The path goes into a sentence of its own, added after the counts have been filled in, so
        // a folder named "{added}" would stay as it is.
        text += QStringLiteral("\n\n") +
                translator_
                    .t(QStringLiteral("import_refused_saved"),
                       QStringLiteral("The refused rows and their reasons were saved to {path}."))
                    .replace(QStringLiteral("{path}"), QDir::toNativeSeparators(refused_path));
    }
    MessageBox::information(this, title, text);
    if (!refused_failure.isEmpty()) {
        kel::log::warning(
            lcImport, QStringLiteral("The refused rows could not be saved: ") + refused_failure);
        MessageBox::warning(
            this, title,
            translator_
                .t(QStringLiteral("import_refused_not_saved"),
                   QStringLiteral("The refused rows could not be saved beside the file "
                                  "({reason}). Choose where to save them."))
                .replace(QStringLiteral("{reason}"), refused_failure));
        // Nothing is returned from here: the import counts as done whether the user saves the
        // list, cancels or meets another error.
        save_refused_rows(*written);
    }
    // show_plan() enables the Import button when the counts contain additions or updates, so it
    // has to run before the line that disables the button.
    show_plan();
    // What the list shows is stored: importing it again takes a new check.
    import_btn_->setEnabled(false);
    return true;
}

// Asks where to put the refused rows and writes them there. `plan` must come from the table in
// source_, as the two are passed on together. Cancelling the file dialog writes nothing and leaves
// refused_file_ unchanged.
void ImportDialog::save_refused_rows(const kel::import::Plan& plan) {
    // Suggests the file name that would have been used beside the source, but in the home folder,
    // since saving beside the source has just failed.
    const QString path = MessageBox::get_save_file_name(
        this,
        translator_.t(QStringLiteral("import_save_refused"),
                      QStringLiteral("Save the Refused Rows")),
        QDir(QDir::homePath())
            .filePath(QFileInfo(kel::import::refused_rows_path(path_)).fileName()),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    try {
        const std::shared_ptr<const kel::import::SourceTable> source = source_;
        // The task cannot be stopped, so it ends either with the file written or with an
        // exception, and its return value is not looked at. `plan` is used by reference and must
        // stay alive until the task ends; import_rows() holds it in `written`.
        ProgressTask::run(
            this,
            translator_.t(QStringLiteral("import_save_refused"),
                          QStringLiteral("Save the Refused Rows")),
            [&](kel::JobControl&) {
                kel::import::write_refused_rows(path, source->headers, source->rows, plan,
                                                source->delimiter);
            },
            ProgressTask::Stoppable::No);
        // Reached only when the write threw nothing, so a failed attempt does not leave its path
        // behind.
        refused_file_ = path;
    } catch (const std::exception& e) {
        kel::log::error(lcImport,
                        QStringLiteral("The refused rows could not be saved: ") + what(e));
        MessageBox::critical(this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator_.t(QStringLiteral("import_refused_not_saved_again"),
                                           QStringLiteral("The refused rows could not be saved")) +
                                 QStringLiteral(": ") + what(e));
    }
}
