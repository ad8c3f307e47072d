#include "ui/settings/settings_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/demo_data_generator.h"
#include "core/order.h"
#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/book_reader.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"
#include "ui/common/message_box.h"
#include "ui/common/progress_task.h"
#include "ui/settings/business_details_group.h"

#if __has_include("ui/dashboard/kpi_verification_window.h")
#include "ui/dashboard/kpi_verification_window.h"
#define KEL_HAS_KPI_WINDOW 1
#if __has_include("ui/common/styles.h")
#include "ui/common/styles.h"
#define KEL_HAS_DARK_STYLE 1
#endif
#endif

const QStringList LANGUAGE_CODES = {QStringLiteral("sr"), QStringLiteral("en"),
                                    QStringLiteral("de"), QStringLiteral("es"),
                                    QStringLiteral("zh")};

namespace {
Q_LOGGING_CATEGORY(lcSettings, "ui.settings_widget")

const char* const kLanguageNameKeys[] = {"language_serbian", "language_english", "language_german",
                                         "language_spanish", "language_chinese"};

// One row per setting; the key is fixed text, the value always a bound parameter.
constexpr const char* kStoreLanguage =
    "INSERT OR REPLACE INTO settings (setting_key, setting_value, updated_at) "
    "VALUES ('language', ?, CURRENT_TIMESTAMP)";
constexpr const char* kStoreCurrency =
    "INSERT OR REPLACE INTO settings (setting_key, setting_value, updated_at) "
    "VALUES ('currency', ?, CURRENT_TIMESTAMP)";
constexpr const char* kStoreAutoBackup =
    "INSERT OR REPLACE INTO settings (setting_key, setting_value, updated_at) "
    "VALUES ('auto_backup', ?, CURRENT_TIMESTAMP)";

const char* const kDeleteButtonStyle =
    "QPushButton { background-color: #dc3545; color: white; border: none; padding: 8px 16px; "
    "border-radius: 4px; font-weight: 600; } "
    "QPushButton:hover { background-color: #c82333; } "
    "QPushButton:pressed { background-color: #bd2130; }";

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Group titles, buttons and check boxes read "&" as a shortcut marker; a text's own
// ampersand ("Backup & Restore") must show as written.
QString shown_as_is(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

SettingsWidget::SettingsWidget(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_manager(db), translator(get_translator()) {
    // A backups folder that cannot be made (a file of that name) must not cost the whole
    // tab: the backup actions report it when used.
    ensure_backup_manager();
    init_ui();
    load_settings();
}

BackupManager* SettingsWidget::ensure_backup_manager() {
    if (!backup_manager) {
        try {
            backup_manager = std::make_unique<BackupManager>();
            backup_error.clear();
        } catch (const std::exception& e) {
            backup_error = what(e);
            kel::log::error(lcSettings, QStringLiteral("Backups unavailable: ") + backup_error);
        }
    }
    return backup_manager.get();
}

bool SettingsWidget::store_setting(const char* sql, const QString& key, const QString& value) {
    // A value already stored is not written again: a write waits for the write lock, which
    // another program may hold for a long time.
    const std::optional<QString> stored = db_manager.get_setting(key);
    if (stored && *stored == value) {
        return false;
    }
    db_manager.execute(sql, value);
    db_manager.commit();
    return true;
}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    language_group = new QGroupBox(this);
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
    currency_combo->addItems(CURRENCIES);
    currency_row->addWidget(currency_label);
    currency_row->addWidget(currency_combo);
    currency_row->addStretch();
    layout->addWidget(currency_group);
    business_group = new BusinessDetailsGroup(db_manager, this);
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
#ifdef KEL_HAS_KPI_WINDOW
    kpi_btn = new QPushButton(data_group);
    kpi_btn->setObjectName(QStringLiteral("kpi_btn"));
    tools_row->addWidget(kpi_btn);
    connect(kpi_btn, &QPushButton::clicked, this, &SettingsWidget::open_kpi_window);
#endif
    tools_row->addStretch();
    data_layout->addLayout(tools_row);
    layout->addWidget(data_group);

    layout->addStretch();

    for (int i = 0; i < LANGUAGE_CODES.size(); ++i) {
        language_combo->addItem(QString(), LANGUAGE_CODES.at(i));
    }
    attach_language_handler();
    connect(currency_combo, &QComboBox::currentIndexChanged, this,
            &SettingsWidget::on_currency_changed);
    connect(auto_backup_check, &QCheckBox::toggled, this, &SettingsWidget::on_auto_backup_changed);
    connect(backup_now_btn, &QPushButton::clicked, this, &SettingsWidget::backup_now);
    connect(restore_btn, &QPushButton::clicked, this, &SettingsWidget::restore_backup);
    connect(delete_all_btn, &QPushButton::clicked, this, &SettingsWidget::delete_all_data);
    connect(generate_demo_btn, &QPushButton::clicked, this, &SettingsWidget::generate_demo_data);

    refresh_ui_texts();
}

void SettingsWidget::attach_language_handler() {
    language_connection_ = connect(language_combo, &QComboBox::currentIndexChanged, this,
                                   &SettingsWidget::on_language_changed);
}

void SettingsWidget::refresh_ui_texts() {
    const QString language = translator.t(QStringLiteral("language"), QStringLiteral("Language"));
    language_group->setTitle(shown_as_is(language));
    language_label->setText(language + QStringLiteral(":"));
    const QString currency = translator.t(QStringLiteral("currency"), QStringLiteral("Currency"));
    currency_group->setTitle(shown_as_is(currency));
    currency_label->setText(currency + QStringLiteral(":"));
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
    refresh_language_combo();
}

// Rebuilds the items in the current language with the handler detached, so a rebuild never
// stores or announces anything.
void SettingsWidget::refresh_language_combo() {
    const QString selected = language_combo->currentData().toString();
    disconnect(language_connection_);
    language_combo->clear();
    // Each language is named in its own words (Deutsch, English, Español, Srpski, 中文), so a
    // reader finds theirs whatever language is shown now; its own file gives the name.
    for (int i = 0; i < LANGUAGE_CODES.size(); ++i) {
        const QString& code = LANGUAGE_CODES.at(i);
        const QString key = QString::fromLatin1(kLanguageNameKeys[i]);
        const QString own_name = translator.translations.value(code).value(key);
        language_combo->addItem(own_name.isEmpty() ? translator.t(key, code.toUpper()) : own_name,
                                code);
    }
    const int index = language_combo->findData(selected);
    if (index >= 0) {
        language_combo->setCurrentIndex(index);
    }
    attach_language_handler();
}

// Each control that changes runs its own handler, which writes the value back.
void SettingsWidget::load_settings() {
    try {
        const std::optional<QString> language = db_manager.get_setting(QStringLiteral("language"));
        if (language && !language->isEmpty()) {
            const int index = language_combo->findData(*language);
            if (index >= 0) {
                language_combo->setCurrentIndex(index);
            }
        }
        const std::optional<QString> currency = db_manager.get_setting(QStringLiteral("currency"));
        if (currency && !currency->isEmpty()) {
            const int index =
                currency_combo->findText(*currency, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) {
                currency_combo->setCurrentIndex(index);
            }
        }
        const std::optional<QString> auto_backup =
            db_manager.get_setting(QStringLiteral("auto_backup"), QStringLiteral("0"));
        auto_backup_check->setChecked(auto_backup && *auto_backup == QStringLiteral("1"));
    } catch (const std::exception& e) {
        kel::log::error(lcSettings, QStringLiteral("Error loading settings: ") + what(e));
    }
}

void SettingsWidget::on_language_changed() {
    try {
        const QString code = language_combo->currentData().toString();
        store_setting(kStoreLanguage, QStringLiteral("language"), code);
        translator.set_language(code);
        refresh_language_combo();
        emit language_changed();
    } catch (const std::exception& e) {
        db_manager.rollback();
        kel::log::error(lcSettings, QStringLiteral("Error saving language: ") + what(e));
    }
}

void SettingsWidget::on_currency_changed() {
    try {
        store_setting(kStoreCurrency, QStringLiteral("currency"), currency_combo->currentText());
    } catch (const std::exception& e) {
        db_manager.rollback();
        kel::log::error(lcSettings, QStringLiteral("Error saving currency: ") + what(e));
    }
}

void SettingsWidget::on_auto_backup_changed(bool checked) {
    try {
        store_setting(kStoreAutoBackup, QStringLiteral("auto_backup"),
                      checked ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception& e) {
        db_manager.rollback();
        kel::log::error(lcSettings, QStringLiteral("Error saving auto_backup: ") + what(e));
    }
}

void SettingsWidget::backup_now() {
    if (ensure_backup_manager() == nullptr) {
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_create_backup"),
                                          QStringLiteral("Failed to create backup")) +
                                 QStringLiteral(": ") + backup_error);
        return;
    }
    try {
        // The copy runs on a worker thread with its own connection to the book.
        BackupManager* manager = backup_manager.get();
        const std::optional<std::optional<QString>> made = ProgressTask::run_for(
            this,
            translator.t(QStringLiteral("backup_in_progress"), QStringLiteral("Creating backup…")),
            [manager](kel::JobControl& control) { return manager->create_backup(&control); });
        if (!made) {
            MessageBox::information(
                this, translator.t(QStringLiteral("cancelled"), QStringLiteral("Cancelled")),
                translator.t(QStringLiteral("backup_cancelled"),
                             QStringLiteral("Backup cancelled. No backup was made.")));
            return;
        }
        const std::optional<QString>& path = *made;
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

void SettingsWidget::restore_backup() {
    const QString failed = translator.t(QStringLiteral("failed_to_restore_backup"),
                                        QStringLiteral("Failed to restore backup"));
    const QString error_title = translator.t(QStringLiteral("error"), QStringLiteral("Error"));
    if (ensure_backup_manager() == nullptr) {
        MessageBox::critical(this, error_title, failed + QStringLiteral(": ") + backup_error);
        return;
    }
    // The chooser opens in the backups folder, but any file may be chosen (a copy of the book
    // brought from elsewhere), also while that folder is still empty.
    const QString path = MessageBox::get_open_file_name(
        this,
        translator.t(QStringLiteral("select_backup_file"), QStringLiteral("Select Backup File")),
        backup_manager->backup_dir,
        translator.t(QStringLiteral("database_files"),
                     QStringLiteral("Database Files (*.db);;All Files (*)")));
    if (path.isEmpty()) {
        return;
    }
    // A file that is not a whole order book of this program is refused before anything is
    // asked or changed.
    const auto tell_cancelled = [this] {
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
    const std::optional<BackupManager::Refusal> checked = ProgressTask::run_for(
        this,
        translator.t(QStringLiteral("restore_checking"),
                     QStringLiteral("Checking the backup file…")),
        [&path, &detail](kel::JobControl& control) {
            return BackupManager::check_database_file(path, &detail, &control);
        });
    if (!checked) {
        tell_cancelled();
        return;
    }
    const BackupManager::Refusal unfit = *checked;
    if (unfit != BackupManager::Refusal::None) {
        kel::log::error(lcSettings, QStringLiteral("Restore refused for %1: %2").arg(path, detail));
        MessageBox::critical(this, error_title, refusal_text(static_cast<int>(unfit), detail));
        return;
    }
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
    BookReader::close_all(db_manager.db_path());
    db_manager.close();
    struct Reopen {
        const std::string& path;
        ~Reopen() { BookReader::open_all(path); }
    };
    bool restored = false;
    {
        const Reopen reopen{db_manager.db_path()};
        try {
            // The checks and the copies run on the worker thread; the GUI's connection stays
            // closed meanwhile.
            BackupManager* manager = backup_manager.get();
            const std::optional<bool> done =
                ProgressTask::run_for(this,
                                      translator.t(QStringLiteral("restore_in_progress"),
                                                   QStringLiteral("Restoring backup…")),
                                      [manager, &path](kel::JobControl& control) {
                                          return manager->restore_backup(path, &control);
                                      });
            if (!done) {
                tell_cancelled();
                // The readers' loads were stopped: the tabs read the unchanged book again.
                emit data_changed();
                return;
            }
            restored = *done;
        } catch (const std::exception& e) {
            kel::log::error(lcSettings, QStringLiteral("Error restoring backup: ") + what(e));
        }
    }
    if (restored) {
        // Every tab shows the restored book before the box is read.
        emit book_restored();
        QString text = translator.t(QStringLiteral("restore_done_reloaded"),
                                    QStringLiteral("The order book was restored from {file}. "
                                                   "Every tab now shows the restored book."));
        text.replace(QStringLiteral("{file}"), QFileInfo(path).fileName());
        if (backup_manager->search_index_made_anew) {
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
    emit data_changed();
    if (backup_manager->last_refusal != BackupManager::Refusal::Failed &&
        backup_manager->last_refusal != BackupManager::Refusal::None) {
        MessageBox::critical(this, error_title,
                             refusal_text(static_cast<int>(backup_manager->last_refusal),
                                          backup_manager->last_detail));
    } else {
        MessageBox::critical(this, error_title, failed);
    }
}

QString SettingsWidget::refusal_text(int refusal, const QString& detail) const {
    QString text;
    switch (static_cast<BackupManager::Refusal>(refusal)) {
        case BackupManager::Refusal::InUse:
            text = translator.t(QStringLiteral("restore_refused_in_use"),
                                QStringLiteral("The order book is open in another program. "
                                               "Close it there, then restore again."));
            break;
        case BackupManager::Refusal::NotFound:
        case BackupManager::Refusal::NotADatabase:
            text = translator.t(QStringLiteral("restore_refused_not_database"),
                                QStringLiteral("The chosen file is not a database."));
            break;
        case BackupManager::Refusal::Damaged:
            text = translator.t(QStringLiteral("restore_refused_damaged"),
                                QStringLiteral("The chosen file is damaged or incomplete."));
            break;
        case BackupManager::Refusal::WrongShape:
            text = translator.t(QStringLiteral("restore_refused_wrong_shape"),
                                QStringLiteral("The chosen file is not an order book of this "
                                               "program: tables or columns are missing."));
            break;
        case BackupManager::Refusal::ForeignObjects:
            text = translator.t(QStringLiteral("restore_refused_foreign_objects"),
                                QStringLiteral("The chosen file contains triggers or views that "
                                               "this program does not make."));
            break;
        case BackupManager::Refusal::Newer:
            text = translator.t(QStringLiteral("restore_refused_newer"),
                                QStringLiteral("The chosen backup was made by a newer version of "
                                               "the program (order book version {version}; this "
                                               "version reads up to {current}). Restore it with "
                                               "the newer program."));
            text.replace(QStringLiteral("{version}"), detail);
            text.replace(QStringLiteral("{current}"),
                         QString::number(kel::migrations::current_version()));
            break;
        case BackupManager::Refusal::None:
        case BackupManager::Refusal::Failed:
            text = translator.t(QStringLiteral("failed_to_restore_backup"),
                                QStringLiteral("Failed to restore backup"));
            break;
    }
    text += QStringLiteral("\n\n") +
            translator.t(QStringLiteral("restore_nothing_changed"),
                         QStringLiteral("Nothing was restored; the current order book is "
                                        "unchanged."));
    if (!detail.isEmpty() &&
        static_cast<BackupManager::Refusal>(refusal) != BackupManager::Refusal::Newer) {
        text += QStringLiteral("\n\n(") + detail + QLatin1Char(')');
    }
    return text;
}

void SettingsWidget::delete_all_data() {
    const QString title =
        translator.t(QStringLiteral("delete_all_data"), QStringLiteral("Delete All Data"));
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
                                        "all your data.\n\nThis cannot be undone. Are you sure?")),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    try {
        // One immediate transaction: everything goes, or nothing does.
        db_manager.connect().exec("BEGIN IMMEDIATE");
        db_manager.execute("DELETE FROM order_status_history");
        kel::log::info(lcSettings, QStringLiteral("Deleted all order status history"));
        db_manager.execute("DELETE FROM order_items");
        kel::log::info(lcSettings, QStringLiteral("Deleted all order items"));
        // The search index goes with the orders and comes back empty in the same transaction.
        const bool indexed = kel::order_search::drop(db_manager.connect());
        db_manager.execute("DELETE FROM orders");
        if (indexed) {
            kel::order_search::create(db_manager.connect());
        }
        kel::log::info(lcSettings, QStringLiteral("Deleted all orders"));
        db_manager.execute("DELETE FROM customers");
        kel::log::info(lcSettings, QStringLiteral("Deleted all customers"));
        // New ids in the four tables start again at 1.
        db_manager.execute(
            "DELETE FROM sqlite_sequence WHERE name IN "
            "('customers', 'orders', 'order_items', 'order_status_history')");
        db_manager.commit();
        MessageBox::information(
            this, translator.t(QStringLiteral("success"), QStringLiteral("Success")),
            translator.t(QStringLiteral("all_data_deleted"),
                         QStringLiteral("All data has been successfully deleted.\n\nThe "
                                        "application will now refresh to show empty state.")));
        emit data_deleted();
    } catch (const std::exception& e) {
        db_manager.rollback();
        kel::log::error_with_trace(lcSettings,
                                   QStringLiteral("Error deleting all data: ") + what(e), e);
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_delete_data"),
                                          QStringLiteral("Failed to delete all data")) +
                                 QStringLiteral(": ") + what(e));
    }
}

// Adds the generator's default set (50 customers, 200 orders with their lines) to the data.
void SettingsWidget::generate_demo_data() {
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
        const std::string db_path = db_manager.db_path();
        result = ProgressTask::run_for(this,
                                       translator.t(QStringLiteral("demo_data_in_progress"),
                                                    QStringLiteral("Generating demo data…")),
                                       [&db_path](kel::JobControl& control) {
                                           DatabaseManager own(db_path);
                                           GenerateResult generated =
                                               DemoDataGenerator(own, &control).generate_all();
                                           if (!generated.success) {
                                               own.rollback();
                                           }
                                           return generated;
                                       })
                     .value_or(GenerateResult{});
    } catch (const std::exception& e) {
        result = GenerateResult{};
        result.error = what(e);
        kel::log::error(lcSettings, QStringLiteral("Error generating demo data: ") + what(e));
    }
    const auto counts = [&result](QString text) {
        return text.replace(QStringLiteral("{customers}"), QString::number(result.customers))
            .replace(QStringLiteral("{orders}"), QString::number(result.orders))
            .replace(QStringLiteral("{items}"), QString::number(result.items));
    };
    const long long failed = result.failed_customers + result.failed_orders;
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
        text.replace(QStringLiteral("{failed_customers}"), QString::number(result.failed_customers))
            .replace(QStringLiteral("{failed_orders}"), QString::number(result.failed_orders));
        MessageBox::warning(
            this, translator.t(QStringLiteral("warning"), QStringLiteral("Warning")), counts(text));
    } else {
        MessageBox::critical(this, translator.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator.t(QStringLiteral("failed_to_generate_demo_data"),
                                          QStringLiteral("Failed to generate demo data")) +
                                 QStringLiteral(": ") + result.error);
    }
    // Rows may have been stored even by a failed run: the tabs reload, without the note that
    // follows a successful run.
    emit data_changed();
}

void SettingsWidget::open_kpi_window() {
#ifdef KEL_HAS_KPI_WINDOW
    KpiVerificationWindow::show_shared(db_manager);
#endif
}
