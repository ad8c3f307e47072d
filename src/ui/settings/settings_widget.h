#pragma once

#include <QMetaObject>
#include <QStringList>
#include <QWidget>

class BookChoiceGroup;
class BusinessDetailsGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Translator;

namespace kel::storage {
class Book;
enum class FileRefusal;
}  // namespace kel::storage

// The settings tab: interface language, display currency, the business's default payment
// terms and backup on exit (each stored at once), backup and restore of the database file, deleting
// all business data, and the maintenance tools (demo data, the key-figure check window).
class SettingsWidget : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsWidget(kel::storage::Book& book, QWidget* parent = nullptr);
    ~SettingsWidget() override;

    // The tab shows no data of its own; present so that every tab answers the same calls.
    void refresh_data() {}
    void refresh_ui_texts();
    // Shows the stored settings in the controls (the seller's details among them).
    void load_settings();
    void refresh_language_combo();

  signals:
    void language_changed();
    // Demo data generated in full.
    void data_generated();
    void data_deleted();
    // Rows were added by a run that did not complete (demo data that failed in whole or in
    // part): the data tabs reload without further notice.
    void data_changed();
    // Another file was put in the book's place (a restore): every tab, the settings included,
    // reads it anew.
    void book_restored();

  public slots:
    void on_language_changed();
    void on_currency_changed();
    // Stores the default payment terms typed, or tells why they are refused and shows the
    // stored ones again.
    void on_payment_terms_edited();
    void on_auto_backup_changed(bool checked);
    void backup_now();
    void restore_backup();
    void delete_all_data();
    void generate_demo_data();
    void open_kpi_window();

  private:
    void init_ui();
    void attach_language_handler();
    // Makes the backups folder ready if it is not yet; false (logged, with `backup_error`
    // saying why) when it cannot be used.
    bool backups_ready();
    // Stores one setting of the tab unless it holds that value already.
    void store_setting(const QString& key, const QString& value);
    // The box text for a refused restore.
    QString refusal_text(kel::storage::FileRefusal refusal, const QString& detail) const;

    kel::storage::Book& book_;
    Translator& translator;
    QString backup_error;
    QMetaObject::Connection language_connection_;

    QGroupBox* language_group = nullptr;
    QLabel* language_label = nullptr;
    QComboBox* language_combo = nullptr;
    QGroupBox* currency_group = nullptr;
    QLabel* currency_label = nullptr;
    QComboBox* currency_combo = nullptr;
    // The business's default payment terms in days: empty for none.
    QLabel* payment_terms_label = nullptr;
    QLineEdit* payment_terms_edit = nullptr;
    QString stored_payment_terms_;
    BusinessDetailsGroup* business_group = nullptr;
    BookChoiceGroup* book_choice_group = nullptr;
    QGroupBox* backup_group = nullptr;
    QPushButton* backup_now_btn = nullptr;
    QPushButton* restore_btn = nullptr;
    QCheckBox* auto_backup_check = nullptr;
    QGroupBox* data_group = nullptr;
    QPushButton* delete_all_btn = nullptr;
    QLabel* delete_warning_label = nullptr;
    QPushButton* generate_demo_btn = nullptr;
    // Present only when the key-figure window is part of the build.
    QPushButton* kpi_btn = nullptr;
};
