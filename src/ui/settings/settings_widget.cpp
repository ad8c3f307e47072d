/*
 * Builds the settings tab, keeps its controls in step with the book's settings store, and runs the
 * backup, restore, delete and demo-data actions. The controls are created, connected and captioned
 * first and only then filled from the store; a control the user changes writes its value back
 * through store_setting. The long actions run on a worker thread through ProgressTask and tell
 * their outcome in a message box; those that touch the book's data also emit a signal, on which
 * the tabs reload. Restore and delete first make the book's readers and the window's own
 * connection let go of the book, and a small guard object opens the readers again.
 */
#include "ui/settings/settings_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/demo_data_generator.h"
#include "core/order.h"
#include "core/payment_terms.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/book.h"
#include "storage/book_maintenance.h"
#include "storage/book_reader.h"
#include "storage/demo_data_sink.h"
#include "storage/postgres/pg_connection.h"
#include "storage/settings_store.h"
#include "ui/common/book_busy.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/common/terms_field.h"
#include "ui/settings/book_choice_group.h"
#include "ui/settings/business_details_group.h"

#include "ui/dashboard/kpi_verification_window.h"

namespace {
// Messages of this tab are logged under this category name, so a Qt logging rule such as
// "ui.settings_widget.*=false" silences them without touching other parts of the program.
Q_LOGGING_CATEGORY(lcSettings, "ui.settings_widget")

const char* const kDeleteButtonStyle =
    "QPushButton { background-color: #dc3545; color: white; border: none; padding: 8px 16px; "
    "border-radius: 4px; font-weight: 600; } "
    "QPushButton:hover { background-color: #c82333; } "
    "QPushButton:pressed { background-color: #bd2130; }";

// Turns an exception's text into a QString for the log and the message boxes.
QString what(const std::exception& e) {
    // The bytes are read as UTF-8, so a path or name with letters outside ASCII keeps them,
    // provided the thrower wrote UTF-8.
    return QString::fromUtf8(e.what());
}

// Group titles, buttons and check boxes read "&" as a shortcut marker; a text's own
// ampersand ("Backup & Restore") must show as written.
QString shown_as_is(QString text) {
    // The text is taken by value, so the doubling stays in this copy and the caller's string can
    // still be used elsewhere. "Backup & Restore" becomes "Backup && Restore", which Qt draws with
    // one ampersand and no shortcut.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// The order of the three calls matters: init_ui creates the controls and fills both combo boxes,
// and load_settings looks the stored values up in them.
SettingsWidget::SettingsWidget(kel::storage::Book& book, QWidget* parent)
    : QWidget(parent), book_(book), translator(get_translator()) {
    // A backups folder that cannot be made (a file of that name) must not cost the whole
    // tab: the backup actions report it when used.
    backups_ready();
    // The handlers are connected in here, before load_settings runs, so a stored language that
    // differs from the combo's first item switches the translator as if the user had picked it.
    init_ui();
    load_settings();
}

// Asks the maintenance object to prepare the backups folder and keeps the reason of a failure in
// backup_error, which backup_now and restore_backup put into their messages. They call this again
// on each use, so a folder that has become usable since the start works without restarting the
// program.
bool SettingsWidget::backups_ready() {
    QString why;
    if (book_.maintenance().prepare_backups(&why)) {
        backup_error.clear();
        return true;
    }
    // The reason is kept as well as logged, because the constructor shows no box and the user sees
    // the text only when a backup action is tried.
    backup_error = why;
    kel::log::error(lcSettings, QStringLiteral("Backups unavailable: ") + backup_error);
    return false;
}

// Nothing is caught here: an exception from the store goes on to the calling handler. Each handler
// that calls this wraps the call in its own try block and decides whether to log only or also to
// tell the user.
void SettingsWidget::store_setting(const QString& key, const QString& value) {
    book_.settings().set(key, value);
}

// The controls need no deleting here: they were created with this widget or one of its groups as
// parent, and Qt deletes children along with their parent.
SettingsWidget::~SettingsWidget() = default;

// Creates the groups and their controls without captions, connects the handlers, then lets
// refresh_ui_texts put in the texts. A control added here needs its caption set there, or it stays
// blank.
void SettingsWidget::init_ui() {
    // Two columns, so the tab fits a small screen: the book's own settings on the left, which
    // book the program opens on the right.
    auto* columns = new QHBoxLayout(this);
    columns->setSpacing(20);
    auto* layout = new QVBoxLayout();
    layout->setSpacing(20);
    // The stretch factors 3 here and 2 for the right column share the width in that ratio: of 1000
    // free pixels about 600 go to the left and 400 to the right, as far as the minimum widths
    // allow.
    columns->addLayout(layout, 3);
    auto* right_column = new QVBoxLayout();
    right_column->setSpacing(20);
    columns->addLayout(right_column, 2);
    book_choice_group = new BookChoiceGroup(book_, this);
    right_column->addWidget(book_choice_group);
    // The stretch takes the spare height below the group, so the group stays at the top instead of
    // being spread over the column. The left column ends with one for the same reason.
    right_column->addStretch();

    language_group = new QGroupBox(this);
    // Object names let code elsewhere reach a control with findChild and let style sheets address
    // it; renaming one breaks such lookups without any compiler error.
    language_group->setObjectName(QStringLiteral("language_group"));
    auto* language_row = new QHBoxLayout(language_group);
    language_label = new QLabel(language_group);
    language_combo = new QComboBox(language_group);
    language_combo->setObjectName(QStringLiteral("language_combo"));
    language_row->addWidget(language_label);
    language_row->addWidget(language_combo);
    language_row->addStretch();
    layout->addWidget(language_group);

    currency_group = new QGroupBox(this);
    currency_group->setObjectName(QStringLiteral("currency_group"));
    auto* currency_row = new QHBoxLayout(currency_group);
    currency_label = new QLabel(currency_group);
    currency_combo = new QComboBox(currency_group);
    currency_combo->setObjectName(QStringLiteral("currency_combo"));
    // Filled before on_currency_changed is connected further down. The first item added to an
    // empty combo box becomes current and raises currentIndexChanged, which with the handler
    // attached would store the first currency over the user's own.
    currency_combo->addItems(CURRENCIES);
    currency_row->addWidget(currency_label);
    currency_row->addWidget(currency_combo);
    // The business's default terms sit beside its currency: the tab has no height to spare
    // for a group of their own on a small screen.
    currency_row->addSpacing(24);
    payment_terms_label = new QLabel(currency_group);
    payment_terms_label->setObjectName(QStringLiteral("payment_terms_label"));
    currency_row->addWidget(payment_terms_label);
    // The field is made without a value: load_settings puts in the stored terms and
    // refresh_ui_texts the placeholder in the current language.
    payment_terms_edit = make_terms_field(currency_group, QStringLiteral("payment_terms_edit"),
                                          std::nullopt, QString());
    // The buddy ties the label to the field, which also lets Qt's accessibility support name the
    // field by its label for a screen reader.
    payment_terms_label->setBuddy(payment_terms_edit);
    currency_row->addWidget(payment_terms_edit);
    currency_row->addStretch();
    layout->addWidget(currency_group);
    // This group reads and stores its own fields. The tab only passes load_settings and
    // refresh_ui_texts on to it, so a new business field needs no change here.
    business_group = new BusinessDetailsGroup(book_, this);
    layout->addWidget(business_group);

    backup_group = new QGroupBox(this);
    backup_group->setObjectName(QStringLiteral("backup_group"));
    auto* backup_layout = new QVBoxLayout(backup_group);
    auto* backup_row = new QHBoxLayout();
    backup_now_btn = new QPushButton(backup_group);
    backup_now_btn->setObjectName(QStringLiteral("backup_now_btn"));
    restore_btn = new QPushButton(backup_group);
    restore_btn->setObjectName(QStringLiteral("restore_btn"));
    backup_row->addWidget(backup_now_btn);
    backup_row->addWidget(restore_btn);
    backup_layout->addLayout(backup_row);
    auto_backup_check = new QCheckBox(backup_group);
    auto_backup_check->setObjectName(QStringLiteral("auto_backup_check"));
    backup_layout->addWidget(auto_backup_check);
    layout->addWidget(backup_group);

    data_group = new QGroupBox(this);
    data_group->setObjectName(QStringLiteral("data_group"));
    auto* data_layout = new QVBoxLayout(data_group);
    delete_all_btn = new QPushButton(data_group);
    delete_all_btn->setObjectName(QStringLiteral("delete_all_btn"));
    delete_all_btn->setStyleSheet(QString::fromLatin1(kDeleteButtonStyle));
    data_layout->addWidget(delete_all_btn);
    delete_warning_label = new QLabel(data_group);
    delete_warning_label->setObjectName(QStringLiteral("delete_warning_label"));
    delete_warning_label->setWordWrap(true);
    delete_warning_label->setStyleSheet(
        QStringLiteral("color: #ff6b6b; font-weight: bold; padding: 8px;"));
    data_layout->addWidget(delete_warning_label);
    auto* tools_row = new QHBoxLayout();
    generate_demo_btn = new QPushButton(data_group);
    generate_demo_btn->setObjectName(QStringLiteral("generate_demo_btn"));
    tools_row->addWidget(generate_demo_btn);
    kpi_btn = new QPushButton(data_group);
    kpi_btn->setObjectName(QStringLiteral("kpi_btn"));
    tools_row->addWidget(kpi_btn);
    connect(kpi_btn, &QPushButton::clicked, this, &SettingsWidget::open_kpi_window);
    tools_row->addStretch();
    data_layout->addLayout(tools_row);
    layout->addWidget(data_group);

    layout->addStretch();

    language_label->setObjectName(QStringLiteral("language_label"));
    currency_label->setObjectName(QStringLiteral("currency_label"));
    // Has to come before refresh_ui_texts at the end, which rebuilds the language combo by
    // detaching this connection and attaching it again. Attached only after that, the handler
    // would be connected twice.
    attach_language_handler();
    connect(currency_combo, &QComboBox::currentIndexChanged, this,
            &SettingsWidget::on_currency_changed);
    // editingFinished comes on Return or when the field loses focus, not on each key, so a
    // half-typed number is never judged or stored. It can come without any change to the text,
    // which the handler allows for.
    connect(payment_terms_edit, &QLineEdit::editingFinished, this,
            &SettingsWidget::on_payment_terms_edited);
    // toggled reports changes of state by the program as well as by the user, so setChecked in
    // load_settings reaches this handler too when it really ticks or clears the box.
    connect(auto_backup_check, &QCheckBox::toggled, this, &SettingsWidget::on_auto_backup_changed);
    connect(backup_now_btn, &QPushButton::clicked, this, &SettingsWidget::backup_now);
    connect(restore_btn, &QPushButton::clicked, this, &SettingsWidget::restore_backup);
    connect(delete_all_btn, &QPushButton::clicked, this, &SettingsWidget::delete_all_data);
    connect(generate_demo_btn, &QPushButton::clicked, this, &SettingsWidget::generate_demo_data);

    // Comes last because it uses the controls and groups created above. It also fills the language
    // combo for the first time, which load_settings depends on.
    refresh_ui_texts();
}

// Connects the language combo and remembers the connection so that refresh_language_combo can cut
// exactly this one. Call it only while the handler is detached: a second call would leave two
// connections with only the newer remembered, and one choice of language would run the handler
// twice.
void SettingsWidget::attach_language_handler() {
    language_connection_ = connect(language_combo, &QComboBox::currentIndexChanged, this,
                                   &SettingsWidget::on_language_changed);
}

// Sets every caption of the tab from the translator, with the English text as fallback, and passes
// the call on to the two groups that keep their own labels. It can be run again at any time after
// init_ui. on_language_changed does not call it directly: it rebuilds the combo and emits
// language_changed, and the other captions wait for a call of this method.
void SettingsWidget::refresh_ui_texts() {
    // Fetched once and used twice: with its ampersands doubled in the group title, and as it is,
    // with a colon added, in the label.
    const QString language = translator.t(QStringLiteral("language"), QStringLiteral("Language"));
    language_group->setTitle(shown_as_is(language));
    language_label->setText(language + QStringLiteral(":"));
    const QString currency = translator.t(QStringLiteral("currency"), QStringLiteral("Currency"));
    currency_group->setTitle(shown_as_is(currency));
    currency_label->setText(currency + QStringLiteral(":"));
    payment_terms_label->setText(translator.t(QStringLiteral("default_payment_terms_days"),
                                              QStringLiteral("Default payment terms (days)")) +
                                 QStringLiteral(":"));
    set_terms_placeholder(payment_terms_edit,
                          translator.t(QStringLiteral("terms_none"), QStringLiteral("None")));
    backup_group->setTitle(shown_as_is(
        translator.t(QStringLiteral("backup_restore"), QStringLiteral("Backup & Restore"))));
    backup_now_btn->setText(
        shown_as_is(translator.t(QStringLiteral("backup_now"), QStringLiteral("Backup Now"))));
    restore_btn->setText(
        shown_as_is(translator.t(QStringLiteral("restore"), QStringLiteral("Restore"))));
    auto_backup_check->setText(shown_as_is(
        translator.t(QStringLiteral("auto_backup"), QStringLiteral("Auto Backup on Exit"))));
    data_group->setTitle(shown_as_is(
        translator.t(QStringLiteral("data_management"), QStringLiteral("Data Management"))));
    delete_all_btn->setText(shown_as_is(
        translator.t(QStringLiteral("delete_all_data"), QStringLiteral("Delete All Data"))));
    delete_warning_label->setText(translator.t(
        QStringLiteral("delete_all_data_warning"),
        QStringLiteral("Warning: This will permanently delete all orders, customers, and related "
                       "data. This action cannot be undone!")));
    generate_demo_btn->setText(shown_as_is(
        translator.t(QStringLiteral("generate_demo_data"), QStringLiteral("Generate Demo Data"))));
    if (kpi_btn != nullptr) {
        kpi_btn->setText(shown_as_is(
            translator.t(QStringLiteral("kpi_verification"), QStringLiteral("KPI Verification"))));
    }
    business_group->refresh_ui_texts();
    book_choice_group->refresh_ui_texts();
    refresh_language_combo();
}

// Rebuilds the items in the current language with the handler detached, so a rebuild never
// stores or announces anything.
void SettingsWidget::refresh_language_combo() {
    // Read before clear(), which drops the items and their data. The code is kept rather than the
    // index, because the position of a language may differ in the new list. On the first call the
    // combo is empty, so no code is found below and the first item added stays current.
    const QString selected = language_combo->currentData().toString();
    // clear() sets the index to -1 and the first addItem sets it to 0, and both raise
    // currentIndexChanged. With the handler attached, clear() alone would store an empty language
    // code and hand it to the translator.
    disconnect(language_connection_);
    language_combo->clear();
    // The languages whose files were found. Each is named in its own words (Srpski, English,
    // Deutsch, Español, 中文), so a reader finds theirs whatever language is shown now.
    for (const Translator::Language& language : translator.languages()) {
        // The name is what the user sees; the code goes along as item data, and that is what gets
        // stored and what findData looks up when the settings are loaded.
        language_combo->addItem(language.name, language.code);
    }
    const int index = language_combo->findData(selected);
    if (index >= 0) {
        language_combo->setCurrentIndex(index);
    }
    // Attached again only after the old choice is back in place, since setting the index raises
    // the signal too.
    attach_language_handler();
}

// Each control that changes runs its own handler, which writes the value back.
void SettingsWidget::load_settings() {
    // One try block covers all the settings: if reading one throws, the controls after it keep
    // what they showed, the error is logged and the tab still opens.
    try {
        const std::optional<QString> language = book_.settings().get(QStringLiteral("language"));
        // A missing or empty language, or a code with no item in the combo, leaves the current
        // choice alone and writes nothing. If the stored language is the second item, the index
        // goes from 0 to 1 and on_language_changed runs; if it is the first, the index does not
        // move and no handler runs.
        if (language && !language->isEmpty()) {
            const int index = language_combo->findData(*language);
            if (index >= 0) {
                language_combo->setCurrentIndex(index);
            }
        }
        const std::optional<QString> currency = book_.settings().get(QStringLiteral("currency"));
        if (currency && !currency->isEmpty()) {
            // The match is exact, including upper and lower case, so a stored text that differs
            // from the list only in case is not found. The combo then keeps its current item and
            // the stored value is not overwritten.
            const int index =
                currency_combo->findText(*currency, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) {
                currency_combo->setCurrentIndex(index);
            }
        }
        // A missing key is read as an empty text. The value passes through from_setting and
        // field_text, so what is remembered has the same form that on_payment_terms_edited makes
        // from the user's input, and the two can be compared as plain texts.
        stored_payment_terms_ = kel::terms::field_text(
            kel::terms::from_setting(book_.settings()
                                         .get(QString::fromLatin1(kel::terms::kSettingKey))
                                         .value_or(QString())));
        // Unlike the combo boxes, this does not run a handler: setText does not raise
        // editingFinished, so loading the terms writes nothing back.
        payment_terms_edit->setText(stored_payment_terms_);
        const std::optional<QString> auto_backup =
            book_.settings().get(QStringLiteral("auto_backup"), QStringLiteral("0"));
        // Only the exact text "1" ticks the box; a missing key reads as "0", and any other text
        // also leaves it clear.
        auto_backup_check->setChecked(auto_backup && *auto_backup == QStringLiteral("1"));
        business_group->load_settings();
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error loading settings: ") + what(e));
    }
}

// Runs for a choice by the user and for one made by load_settings, but not for a rebuild of the
// list. It stores the code first: if that throws, the translator keeps its language and no signal
// goes out.
void SettingsWidget::on_language_changed() {
    try {
        const QString code = language_combo->currentData().toString();
        store_setting(QStringLiteral("language"), code);
        translator.set_language(code);
        // Must follow set_language, as the list is rebuilt from the translator's present state.
        // The rebuild detaches the handler that is running now and attaches it again, so it does
        // not call itself.
        refresh_language_combo();
        // Emitted last, so that a listener asking the translator for its texts gets them in the
        // new language.
        emit language_changed();
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error saving language: ") + what(e));
    }
}

void SettingsWidget::on_currency_changed() {
    try {
        // The visible text is stored, not the index, so reordering the list of currencies leaves
        // stored books right. load_settings finds the item again by the same text.
        store_setting(QStringLiteral("currency"), currency_combo->currentText());
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error saving currency: ") + what(e));
    }
}

// Checks the typed terms and ends in one of three ways: invalid input is put back to the last
// stored text with a warning, an unchanged value ends quietly, and a new one is stored.
// stored_payment_terms_ is the text to return to in each failure.
void SettingsWidget::on_payment_terms_edited() {
    const kel::terms::FieldValue value = kel::terms::parse_field(payment_terms_edit->text());
    if (!value.valid) {
        // Put back before the box opens: the box takes the focus from the field, which can raise
        // editingFinished once more, and that second run must not meet the rejected text and open
        // another warning.
        payment_terms_edit->setText(stored_payment_terms_);
        MessageBox::warning(
            this,
            translator.t(QStringLiteral("validation_error"), QStringLiteral("Validation Error")),
            terms_rule_text());
        return;
    }
    const QString text = kel::terms::field_text(value.days);
    // The field shows the value in its normal form even when nothing needs storing, so two ways of
    // typing the same number of days end up looking alike.
    payment_terms_edit->setText(text);
    // Leaving the field without a real change ends here and does not write to the book.
    if (text == stored_payment_terms_) {
        return;
    }
    try {
        store_setting(QString::fromLatin1(kel::terms::kSettingKey), text);
        // Set only after the write has succeeded, so it keeps matching the book. If store_setting
        // throws, this line is skipped and the catch block returns the field to the earlier value.
        stored_payment_terms_ = text;
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error saving payment terms: ") + what(e));
        payment_terms_edit->setText(stored_payment_terms_);
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_save_payment_terms"),
                                          QStringLiteral("Failed to save the payment terms")) +
                                 QStringLiteral(": ") + what(e));
    }
}

void SettingsWidget::on_auto_backup_changed(bool checked) {
    try {
        // The box is stored as "1" or "0", the form load_settings compares with. When loading
        // ticks the box, this writes the same "1" back, which changes nothing.
        store_setting(QStringLiteral("auto_backup"),
                      checked ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error saving auto_backup: ") + what(e));
    }
}

// Makes a backup on the worker thread and tells the user how it ended: made, cancelled, not made,
// or failed with a reason. The book's data is not changed, so no signal is emitted for the tabs.
void SettingsWidget::backup_now() {
    if (!backups_ready()) {
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_create_backup"),
                                          QStringLiteral("Failed to create backup")) +
                                 QStringLiteral(": ") + backup_error);
        return;
    }
    try {
        // The copy runs on a worker thread with its own connection to the book.
        kel::storage::BookMaintenance* maintenance = &book_.maintenance();
        // The two optionals mean different things. The outer one is empty when the user cancelled
        // the task; the inner one is empty when the task ran to its end without making a backup;
        // with both filled, the inner value is the path of the new file.
        const std::optional<std::optional<QString>> made = ProgressTask::run_for(
            this,
            translator.t(QStringLiteral("backup_in_progress"), QStringLiteral("Creating backup…")),
            [maintenance](kel::JobControl& control) {
                return maintenance->back_up(&control, nullptr);
            });
        if (!made) {
            MessageBox::information(
                this, translator.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
                translator.t(QStringLiteral("backup_cancelled"),
                             QStringLiteral("Backup cancelled. No backup was made.")));
            return;
        }
        const std::optional<QString>& path = *made;
        // Only the file name is shown, so a long folder path does not stretch the box.
        if (path) {
            // The key also captions the button; a language file's text serves both.
            MessageBox::information(
                this, translator.t(QStringLiteral("success"), QStringLiteral("Success")),
                translator.t(QStringLiteral("backup_now"),
                             QStringLiteral("Backup created successfully")) +
                    QStringLiteral(":\n") + QFileInfo(*path).fileName());
        } else {
            MessageBox::warning(this,
                                translator.t(QStringLiteral("warning"), QStringLiteral("Warning")),
                                translator.t(QStringLiteral("failed_to_create_backup"),
                                             QStringLiteral("Failed to create backup")));
        }
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error creating backup: ") + what(e));
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_create_backup"),
                                          QStringLiteral("Failed to create backup")) +
                                 QStringLiteral(": ") + what(e));
    }
}

// Goes from harmless to final: choose a file, check it, ask, close the book, restore. Up to the
// closing of the readers each way out leaves the book and its connections as they were; from there
// on each way out emits a signal, so that the tabs load again.
void SettingsWidget::restore_backup() {
    const QString failed = translator.t(QStringLiteral("failed_to_restore_backup"),
                                        QStringLiteral("Failed to restore backup"));
    const QString error_title = translator.t(QStringLiteral("error"), QStringLiteral("Error"));
    if (!backups_ready()) {
        MessageBox::critical(this, error_title, failed + QStringLiteral(": ") + backup_error);
        return;
    }
    // The chooser opens in the backups folder, but any file may be chosen (a copy of the book
    // brought from elsewhere), also while that folder is still empty.
    const QString path = MessageBox::get_open_file_name(
        this,
        translator.t(QStringLiteral("select_backup_file"), QStringLiteral("Select Backup File")),
        book_.maintenance().backup_folder(),
        // A server book's backups are archives of pg_dump.
        kel::pg::is_server_address(book_.book_key())
            ? translator.t(QStringLiteral("server_backup_files"),
                           QStringLiteral("Server Book Backups (*.dump);;All Files (*)"))
            : translator.t(QStringLiteral("database_files"),
                           QStringLiteral("Database Files (*.db);;All Files (*)")));
    // An empty path means the chooser was closed without a choice. Nothing has begun yet, so no
    // message is shown.
    if (path.isEmpty()) {
        return;
    }
    // A file that is not a whole order book of this program is refused before anything is
    // asked or changed.
    const auto tell_cancelled = [this] {
        // Serves two places, the stopped check and the stopped restore. Its text promises that the
        // book is unchanged, so it may only be used where that holds.
        MessageBox::information(
            this, translator.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
            translator.t(QStringLiteral("restore_cancelled"),
                         QStringLiteral("Restore cancelled.")) +
                QStringLiteral("\n\n") +
                translator.t(QStringLiteral("restore_nothing_changed"),
                             QStringLiteral("Nothing was restored; the current order book is "
                                            "unchanged.")));
    };
    // The check reads the whole file: on the worker thread.
    QString detail;
    kel::storage::BookMaintenance* maintenance = &book_.maintenance();
    // An empty optional means the user stopped the check, while FileRefusal::None inside it means
    // the file was accepted. path and detail are captured by reference: run_for hands back the
    // result only when the task is over, so detail is read here after the worker has written it.
    const std::optional<kel::storage::FileRefusal> checked =
        ProgressTask::run_for(this,
                              translator.t(QStringLiteral("restore_checking"),
                                           QStringLiteral("Checking the backup file…")),
                              [maintenance, &path, &detail](kel::JobControl& control) {
                                  return maintenance->check_file(path, &detail, &control);
                              });
    if (!checked) {
        tell_cancelled();
        return;
    }
    const kel::storage::FileRefusal unfit = *checked;
    if (unfit != kel::storage::FileRefusal::None) {
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // calls in a row, a path that itself contains "%2" would have the detail put into it.
        kel::log::error(lcSettings, QStringLiteral("Restore refused for %1: %2").arg(path, detail));
        MessageBox::critical(this, error_title, refusal_text(unfit, detail));
        return;
    }
    // Asked only once the file has passed the check, so the user never confirms a restore that is
    // bound to be refused. Any answer but Yes ends here with all connections still open.
    if (MessageBox::question(
            this,
            translator.t(QStringLiteral("confirm_restore"), QStringLiteral("Confirm Restore")),
            translator.t(
                QStringLiteral("restore_warning"),
                QStringLiteral("This will replace the current database. Are you sure?"))) !=
        QMessageBox::Yes) {
        return;
    }
    // Nothing of this program may keep the replaced file open: the readers of the tabs, of the
    // key-figure window and of the start-up counts let go of it (and open nothing until the
    // restore is over), then the window's own connection closes; the next use of each opens
    // the restored book.
    BookReader::close_all(book_.book_key());
    // This closes the window's connection, not the maintenance object: the same pointer runs the
    // restore below.
    maintenance->release();
    struct Reopen {
        const std::string& path;
        ~Reopen() { BookReader::open_all(path); }
    };
    // Declared outside the block because the code after it reads the outcome. If restore throws,
    // it keeps the state it was made with here.
    kel::storage::RestoreResult result;
    {
        // Its destructor opens the readers again however the block is left: at its end, by the
        // return after a cancel, or after an exception. The block ends before book_restored is
        // emitted, so the tabs can read the restored book when that signal reaches them.
        const Reopen reopen{book_.book_key()};
        try {
            // The checks and the copies run on the worker thread; the GUI's connection stays
            // closed meanwhile.
            const std::optional<kel::storage::RestoreResult> done =
                ProgressTask::run_for(this,
                                      translator.t(QStringLiteral("restore_in_progress"),
                                                   QStringLiteral("Restoring backup…")),
                                      [maintenance, &path](kel::JobControl& control) {
                                          return maintenance->restore(path, &control);
                                      });
            if (!done) {
                tell_cancelled();
                // The readers' loads were stopped: the tabs read the unchanged book again.
                emit data_changed();
                return;
            }
            result = *done;
        } catch (const std::exception& e) {
            // Only logged here; the code after the block shows the box, once the readers are open
            // again.
            kel::log::error(lcSettings, QStringLiteral("Error restoring backup: ") + what(e));
        }
    }
    if (result.restored) {
        // Every tab shows the restored book before the box is read.
        emit book_restored();
        QString text = translator.t(QStringLiteral("restore_done_reloaded"),
                                    QStringLiteral("The order book was restored from {file}. "
                                                   "Every tab now shows the restored book."));
        // A named placeholder rather than a joined sentence lets each translation put the file
        // name where its grammar wants it.
        text.replace(QStringLiteral("{file}"), QFileInfo(path).fileName());
        if (result.search_index_made_anew) {
            text += QStringLiteral("\n\n") +
                    translator.t(QStringLiteral("restore_search_index_rebuilt"),
                                 QStringLiteral("The search index of the restored book was "
                                                "damaged and is being made anew from the "
                                                "orders; until it is done, searches take "
                                                "longer."));
        }
        MessageBox::information(
            this, translator.t(QStringLiteral("success"), QStringLiteral("Success")), text);
        return;
    }
    // Reached when restore refused the file or threw. The closing of the readers stopped their
    // loads, so the tabs have to read the book again although it was not replaced.
    emit data_changed();
    // A refusal is still possible here although check_file accepted the file, as restore checks
    // for itself. A refusal with a name of its own gets its own text; Failed, or None without a
    // restore, gets the general message.
    if (result.refusal != kel::storage::FileRefusal::Failed &&
        result.refusal != kel::storage::FileRefusal::None) {
        MessageBox::critical(this, error_title, refusal_text(result.refusal, result.detail));
    } else {
        MessageBox::critical(this, error_title, failed);
    }
}

// Builds the message for a refused file in up to three paragraphs: the reason, the assurance that
// nothing changed, and the technical detail in brackets. Damaged with the detail "page 7" gives
// "The chosen file is damaged or incomplete.", then the assurance, then "(page 7)". It is used
// after the check and after the restore itself.
QString SettingsWidget::refusal_text(kel::storage::FileRefusal refusal,
                                     const QString& detail) const {
    using kel::storage::FileRefusal;
    QString text;
    // There is no default branch, so a compiler that warns about unhandled enum values points here
    // when a refusal is added. Without a case of its own, such a value would yield only the
    // assurance and the detail.
    switch (refusal) {
        case FileRefusal::InUse:
            text = translator.t(QStringLiteral("restore_refused_in_use"),
                                QStringLiteral("The order book is open in another program. "
                                               "Close it there, then restore again."));
            break;
        case FileRefusal::NotFound:
        case FileRefusal::NotADatabase:
            text = translator.t(QStringLiteral("restore_refused_not_database"),
                                QStringLiteral("The chosen file is not a database."));
            break;
        case FileRefusal::Damaged:
            text = translator.t(QStringLiteral("restore_refused_damaged"),
                                QStringLiteral("The chosen file is damaged or incomplete."));
            break;
        case FileRefusal::WrongShape:
            text = translator.t(QStringLiteral("restore_refused_wrong_shape"),
                                QStringLiteral("The chosen file is not an order book of this "
                                               "program: tables or columns are missing."));
            break;
        case FileRefusal::ForeignObjects:
            text = translator.t(QStringLiteral("restore_refused_foreign_objects"),
                                QStringLiteral("The chosen file contains triggers or views that "
                                               "this program does not make."));
            break;
        case FileRefusal::Newer:
            text = translator.t(QStringLiteral("restore_refused_newer"),
                                QStringLiteral("The chosen backup was made by a newer version of "
                                               "the program (order book version {version}; this "
                                               "version reads up to {current}). Restore it with "
                                               "the newer program."));
            // For Newer the detail is the version of the chosen book, not an explanation. With
            // detail "12" and a current version of 9 the text reads "order book version 12; this
            // version reads up to 9".
            text.replace(QStringLiteral("{version}"), detail);
            text.replace(QStringLiteral("{current}"),
                         QString::number(book_.maintenance().current_version()));
            break;
        // None is listed for completeness, since both callers rule it out first. Failed comes here
        // only from the check; after a restore the caller shows the general message itself.
        case FileRefusal::None:
        case FileRefusal::Failed:
            text = translator.t(QStringLiteral("failed_to_restore_backup"),
                                QStringLiteral("Failed to restore backup"));
            break;
    }
    text += QStringLiteral("\n\n") +
            translator.t(QStringLiteral("restore_nothing_changed"),
                         QStringLiteral("Nothing was restored; the current order book is "
                                        "unchanged."));
    // A newer book's version is named in the text already.
    if (!detail.isEmpty() && refusal != FileRefusal::Newer) {
        text += QStringLiteral("\n\n(") + detail + QLatin1Char(')');
    }
    return text;
}

// Asks twice, makes the rest of the program let go of the book, deletes on the worker thread and
// then reports one of three outcomes: an error, a refusal that left everything in place, or
// success, possibly with a note on the file size.
void SettingsWidget::delete_all_data() {
    const QString title =
        translator.t(QStringLiteral("delete_all_data"), QStringLiteral("Delete All Data"));
    // No is the default button in both questions, so pressing Enter twice by habit deletes
    // nothing. Closing a box counts as not saying Yes.
    if (MessageBox::question(
            this, title,
            translator.t(QStringLiteral("delete_all_data_confirmation"),
                         QStringLiteral("WARNING: This will permanently delete ALL data:\n\n- All "
                                        "orders\n- All order items\n- All customers\n- All order "
                                        "status history\n\nThis action CANNOT be undone!\n\nAre "
                                        "you absolutely sure you want to continue?")),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    if (MessageBox::warning_question(
            this, title,
            translator.t(QStringLiteral("delete_all_data_final_warning"),
                         QStringLiteral("FINAL WARNING!\n\nYou are about to PERMANENTLY DELETE "
                                        "all your data.\n\nThis cannot be undone. Are you "
                                        "sure?")) +
                QStringLiteral("\n\n") +
                translator.t(QStringLiteral("delete_all_data_cannot_stop"),
                             QStringLiteral("On a large book this takes a while, and it cannot "
                                            "be stopped once it has started.")),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // The parts in the order they are emptied, then the book made small again.
    constexpr qint64 kSteps = 5;
    // Lives outside the try block because the refusal and the success are handled after it. Those
    // tests look whether it holds a value before reading it.
    std::optional<kel::storage::DeleteAllResult> result;
    try {
        // Nothing else of this program may hold the book meanwhile: a reader that keeps an
        // older state of the book open keeps the emptied file from shrinking, and the search
        // index's filler writes beside the window. The readers of the tabs and of the
        // key-figure window let go of it (their jobs are skipped until the deletion is over)
        // and the window's own connection closes; each opens the book again on its next use.
        BookReader::close_all(book_.book_key());
        // Deleted on the worker thread through a connection of its own, in one transaction
        // that cannot be stopped half-way (everything goes, or nothing does). That connection
        // opens first (reading one setting), so that the window's is not the last one to close:
        // the last one writes the whole log back into the file, which on a big book is the
        // worker's work, not the window's.
        // A server book's worker connects on its own thread: the order of closing does not
        // matter there.
        std::unique_ptr<kel::storage::Book> own = book_.open_for_worker();
        if (!kel::pg::is_server_address(book_.book_key())) {
            own->settings().get(QStringLiteral("language"));
        }
        book_.maintenance().release();
        // Opens the readers again when the try block is left, whether normally or by an exception.
        // A local object is destroyed before a catch block runs, so on both ways the readers are
        // open before a signal makes the tabs reload.
        struct Reopen {
            const std::string& path;
            ~Reopen() { BookReader::open_all(path); }
        } reopen{book_.book_key()};
        // The task is started as not stoppable, in keeping with the second question, which told
        // the user so.
        result = ProgressTask::run_for(
            this,
            translator.t(QStringLiteral("delete_all_in_progress"),
                         QStringLiteral("Deleting all data…")),
            [&own](kel::JobControl& control) {
                control.report(0, kSteps);
                const kel::storage::DeleteAllResult deleted =
                    own->maintenance().delete_all_data([&control](kel::storage::EmptiedPart part) {
                        // Turns the part just emptied into a position on the progress bar: history
                        // 1 of 5, items 2, orders 3, customers 4, so 80 percent is shown when the
                        // last rows are gone. Rows that belong to others go first, items before
                        // their orders and orders before their customers. The log lines are
                        // written while the deletion is still running, so they alone do not prove
                        // that it was completed.
                        qint64 step = 0;
                        switch (part) {
                            case kel::storage::EmptiedPart::StatusHistory:
                                kel::log::info(lcSettings,
                                               QStringLiteral("Deleted all order status history"));
                                step = 1;
                                break;
                            case kel::storage::EmptiedPart::OrderItems:
                                kel::log::info(lcSettings,
                                               QStringLiteral("Deleted all order items"));
                                step = 2;
                                break;
                            case kel::storage::EmptiedPart::Orders:
                                kel::log::info(lcSettings, QStringLiteral("Deleted all orders"));
                                step = 3;
                                break;
                            case kel::storage::EmptiedPart::Customers:
                                kel::log::info(lcSettings, QStringLiteral("Deleted all customers"));
                                step = 4;
                                break;
                        }
                        control.report(step, kSteps);
                    });
                // The fifth step covers what delete_all_data does after the customers, chiefly
                // making the book small again. It is also reported after a refusal, which comes
                // back as a value and not as an exception.
                control.report(kSteps, kSteps);
                return deleted;
            },
            ProgressTask::Stoppable::No);
    } catch (const std::exception& e) {
        kel::log::error_with_trace(lcSettings,
                                   QStringLiteral("Error deleting all data: ") + what(e), e);
        // The readers' loads were stopped: the tabs read the unchanged book again.
        emit data_changed();
        // A busy book gets its own message from this call; the general failure box is shown only
        // when it returns false, so the user never sees two boxes for one error.
        if (!kel::ui::tell_if_book_busy(this, e)) {
            MessageBox::critical(this,
                                 translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                                 translator.t(QStringLiteral("failed_to_delete_data"),
                                              QStringLiteral("Failed to delete all data")) +
                                     QStringLiteral(": ") + what(e));
        }
        return;
    }
    if (result && result->refusal != kel::storage::DeleteAllRefusal::None) {
        // Nothing was deleted: the tabs read the unchanged book again.
        emit data_changed();
        // Only OtherDesks is tested by name, and every other refusal gets the text about the
        // owner. A refusal added to the enum needs a branch here, or it will be told as a matter
        // of ownership. With two other desks, {count} becomes "2".
        const QString refused =
            result->refusal == kel::storage::DeleteAllRefusal::OtherDesks
                ? translator
                      .t(QStringLiteral("delete_all_refused_other_desks"),
                         QStringLiteral("Nothing was deleted: the order book is open at {count} "
                                        "other desk(s) or program(s). Deleting all data needs "
                                        "everyone else to close it first."))
                      .replace(QStringLiteral("{count}"), QString::number(result->other_desks))
                : translator
                      .t(QStringLiteral("delete_all_refused_not_owner"),
                         QStringLiteral("Nothing was deleted: only the owner of the order book "
                                        "({owner}) may delete all its data, and you are signed "
                                        "in as {user}."))
                      .replace(QStringLiteral("{owner}"), result->owner)
                      .replace(QStringLiteral("{user}"), result->user);
        MessageBox::warning(this, title, refused);
        return;
    }
    QString text = translator.t(QStringLiteral("all_data_deleted"),
                                QStringLiteral("All data has been successfully deleted.\n\nThe "
                                               "application will now refresh to show empty "
                                               "state."));
    // Tested apart from the refusal because the deletion itself has succeeded: the text grows by a
    // paragraph and the box stays a success.
    if (result && !result->space_given_back) {
        // The data is gone all the same: a success, with a word on the file's size.
        kel::log::warning(
            lcSettings,
            QStringLiteral("The room of the deleted data could not be given back: ") + result->why);
        text += QStringLiteral("\n\n") +
                translator.t(QStringLiteral("delete_all_space_kept"),
                             QStringLiteral("The book's file could not be made small again "
                                            "(that needs free disk space for a copy of the "
                                            "book) and keeps its former size. To make it "
                                            "small, free some disk space, then delete all data "
                                            "once more."));
    }
    MessageBox::information(
        this, translator.t(QStringLiteral("success"), QStringLiteral("Success")), text);
    // Sent after the box has been closed, matching its words that the application will now
    // refresh. Restoring a backup does it the other way round and reloads the tabs first.
    emit data_deleted();
}

// Adds the generator's default set (50 customers, 200 orders with their lines) to the data.
void SettingsWidget::generate_demo_data() {
    // One text serves as the title of the question here; the outcome boxes further down have
    // titles of their own.
    const QString title =
        translator.t(QStringLiteral("generate_demo_data"), QStringLiteral("Generate Demo Data"));
    if (MessageBox::question(
            this, title,
            translator.t(QStringLiteral("generate_demo_data_confirm"),
                         QStringLiteral("This adds 50 demo customers and 200 demo orders with "
                                        "their items to the existing data. Nothing is "
                                        "deleted.\n\nContinue?")),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    GenerateResult result;
    try {
        // Generated on the worker thread through a connection of its own to the book; a
        // failed phase's uncommitted rows go with that connection, committed rows stay.
        std::unique_ptr<kel::storage::Book> own = book_.open_for_worker();
        // The generator reports most outcomes inside its result, including a stop by the user, so
        // the counts of a stopped run are still known. Should the task give back nothing at all,
        // value_or puts a newly made result in its place and the code below has one type to deal
        // with.
        result = ProgressTask::run_for(this,
                                       translator.t(QStringLiteral("demo_data_in_progress"),
                                                    QStringLiteral("Generating demo data…")),
                                       [&own](kel::JobControl& control) {
                                           GenerateResult generated =
                                               DemoDataGenerator(*own, &control).generate_all();
                                           // A failed run is given up on the same thread and
                                           // connection that wrote its rows, before that
                                           // connection is closed.
                                           if (!generated.success) {
                                               own->demo_data().abandon_order();
                                           }
                                           return generated;
                                       })
                     .value_or(GenerateResult{});
    } catch (const std::exception& e) {
        // Starts from an empty result so that no counts are left from a run that threw; error then
        // carries the reason to the last box of this method.
        result = GenerateResult{};
        result.error = what(e);
        kel::log::error(lcSettings, QStringLiteral("Error generating demo data: ") + what(e));
    }
    // Fills the three counts into whichever message is shown. The text is a copy, but result is
    // captured by reference, so call this only once the result is final. With 50, 200 and 600 the
    // text ends "50 customers, 200 orders and 600 order items".
    const auto counts = [&result](QString text) {
        return text.replace(QStringLiteral("{customers}"), QString::number(result.customers))
            .replace(QStringLiteral("{orders}"), QString::number(result.orders))
            .replace(QStringLiteral("{items}"), QString::number(result.items));
    };
    // Order items have no failure count of their own here. Two failed customers and three failed
    // orders make 5, which is enough to turn the success message into the partial one.
    const long long failed = result.failed_customers + result.failed_orders;
    // Tested before the failures, so a stopped run is told as cancelled even if some rows could
    // not be stored. A run without success goes on to the error box, whether it was cancelled or
    // not.
    if (result.success && result.cancelled) {
        // What the run stored before the user stopped it stays; the tabs reload.
        MessageBox::information(
            this, translator.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
            counts(translator.t(QStringLiteral("demo_data_cancelled"),
                                QStringLiteral("Demo data generation was cancelled.\n\nThe "
                                               "database now holds {customers} customers, "
                                               "{orders} orders and {items} order items."))));
        emit data_changed();
        return;
    }
    // Only a complete run emits data_generated; the other outcomes emit data_changed. A listener
    // can thus tell a full success from a mere reason to reload.
    if (result.success && failed == 0) {
        MessageBox::information(
            this, translator.t(QStringLiteral("success"), QStringLiteral("Success")),
            counts(translator.t(QStringLiteral("demo_data_generated"),
                                QStringLiteral("Demo data generated.\n\nThe database now holds "
                                               "{customers} customers, {orders} orders and "
                                               "{items} order items."))));
        emit data_generated();
        return;
    }
    if (result.success) {
        // Some rows could not be stored: say how many, and what the database really holds.
        QString text = translator.t(
            QStringLiteral("demo_data_partly_generated"),
            QStringLiteral("Demo data was generated only in part: {failed_customers} customers "
                           "and {failed_orders} orders could not be stored.\n\nThe database now "
                           "holds {customers} customers, {orders} orders and {items} order "
                           "items."));
        // These two are filled in here and the remaining three by counts(). The braces are part of
        // what is searched for, so "{customers}" does not match inside "{failed_customers}" and
        // the order of the replacements does not matter.
        text.replace(QStringLiteral("{failed_customers}"), QString::number(result.failed_customers))
            .replace(QStringLiteral("{failed_orders}"), QString::number(result.failed_orders));
        MessageBox::warning(
            this, translator.t(QStringLiteral("warning"), QStringLiteral("Warning")), counts(text));
    } else {
        // The reason comes either from the generator's own result or from the exception caught
        // above; both use the same field.
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_generate_demo_data"),
                                          QStringLiteral("Failed to generate demo data")) +
                                 QStringLiteral(": ") + result.error);
    }
    // Rows may have been stored even by a failed run: the tabs reload, without the note that
    // follows a successful run.
    emit data_changed();
}

// Hands the book to the window class and keeps no pointer to the window, so this tab has nothing
// to close or delete.
void SettingsWidget::open_kpi_window() {
    KpiVerificationWindow::show_shared(book_);
}
