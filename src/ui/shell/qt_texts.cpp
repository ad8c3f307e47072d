/*
 * Puts the program's own wording in place of Qt's built-in texts. A fixed table ties each pair of
 * Qt context and source text to a catalogue key, and a translator object installed in the
 * application turns Qt's lookups into catalogue lookups through it. Texts without a key fall
 * through to Qt's shipped translation file, when one is loaded. Both translators live in one
 * function-local state, which each install call takes out of the application and puts back in a
 * fixed order.
 */
#include "ui/shell/qt_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "i18n/translations.h"

namespace kel::ui {
namespace {

// One row of the table. `source` has to match Qt's text to the character, mnemonic included: in
// QFileDialog "&Open" leads to qt_open_accel and "Open" to qt_open_title.
struct QtText {
    const char* context;
    const char* source;
    const char* key;
};

// The texts of Qt that this program shows, and their catalogue keys.
constexpr QtText kQtTexts[] = {
    {"QPlatformTheme", "&Yes", "qt_yes"},
    {"QPlatformTheme", "&No", "qt_no"},
    {"QPlatformTheme", "OK", "qt_ok"},
    {"QPlatformTheme", "Cancel", "qt_cancel"},
    {"QPlatformTheme", "Save", "qt_save"},
    {"QPlatformTheme", "Open", "qt_open"},
    {"QPlatformTheme", "Close", "qt_close"},
    {"QPlatformTheme", "Apply", "qt_apply"},
    {"QFileDialog", "Look in:", "qt_look_in"},
    {"QFileDialog", "File &name:", "qt_file_name"},
    {"QFileDialog", "Files of type:", "qt_files_of_type"},
    {"QFileDialog", "&Open", "qt_open_accel"},
    {"QFileDialog", "&Save", "qt_save_accel"},
    {"QFileDialog", "&Choose", "qt_choose"},
    {"QFileDialog", "Open", "qt_open_title"},
    {"QFileDialog", "Save As", "qt_save_as"},
    {"QFileDialog", "Back", "qt_back"},
    {"QFileDialog", "Forward", "qt_forward"},
    {"QFileDialog", "Parent Directory", "qt_parent_folder"},
    {"QFileDialog", "Create New Folder", "qt_create_folder"},
    {"QFileDialog", "List View", "qt_list_view"},
    {"QFileDialog", "Detail View", "qt_detail_view"},
    {"QFileDialog", "New Folder", "qt_new_folder"},
    {"QFileDialog", "&New Folder", "qt_new_folder_accel"},
    {"QFileDialog", "&Rename", "qt_rename"},
    {"QFileDialog", "&Delete", "qt_delete_accel"},
    {"QFileDialog", "Show &hidden files", "qt_show_hidden"},
    {"QFileDialog", "Recent Places", "qt_recent_places"},
    {"QFileDialog", "All Files (*)", "qt_all_files"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "qt_replace_file"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "qt_file_not_found"},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "qt_folder_not_found"},
    {"QFileSystemModel", "Name", "qt_column_name"},
    {"QFileSystemModel", "Size", "qt_column_size"},
    {"QFileSystemModel", "Type", "qt_column_type"},
    {"QFileSystemModel", "Date Modified", "qt_column_modified"},
    {"QFileSystemModel", "Computer", "qt_computer"},
    {"QLineEdit", "&Undo", "qt_undo"},
    {"QLineEdit", "&Redo", "qt_redo"},
    {"QLineEdit", "Cu&t", "qt_cut"},
    {"QLineEdit", "&Copy", "qt_copy"},
    {"QLineEdit", "&Paste", "qt_paste"},
    {"QLineEdit", "Delete", "qt_delete"},
    {"QLineEdit", "Select All", "qt_select_all"},
};

// The context is part of the id because the same text can occur in two of them: "Open" is qt_open
// under QPlatformTheme but qt_open_title under QFileDialog. The control character between the
// parts keeps their boundary unambiguous.
QString lookup_id(const char* context, const char* source) {
    return QString::fromLatin1(context) + QLatin1Char('\x1f') + QString::fromUtf8(source);
}

// Built on the first lookup and constant from then on. Should a pair be listed twice, the later
// row replaces the earlier one.
const QHash<QString, QString>& key_table() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        for (const QtText& text : kQtTexts) {
            out.insert(lookup_id(text.context, text.source), QString::fromLatin1(text.key));
        }
        return out;
    }();
    return table;
}

// Answers Qt's lookups from the shared catalogue's current language.
class CatalogueTranslator : public QTranslator {
  public:
    using QTranslator::QTranslator;
    // A QTranslator with no file loaded counts as empty, and installing an empty one sends no
    // LanguageChange event, so open widgets would not be told to fetch their texts again.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!context || !source) {
            return {};
        }
        const QString key = qt_text_key(context, source);
        // A null string makes Qt ask the next translator. The catalogue is read at each call, so
        // this object holds no language of its own. Placeholders such as %1 must survive in the
        // catalogue's text, since Qt fills them in afterwards.
        return key.isEmpty() ? QString() : get_translator().current_translations.value(key);
    }
};

// Owns the translators: the application keeps only plain pointers to them, so they have to outlive
// their installation.
struct Installed {
    std::unique_ptr<QTranslator> shipped;
    QString shipped_file;
    std::unique_ptr<CatalogueTranslator> catalogue;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

QString qt_text_key(const char* context, const char* source) {
    return key_table().value(lookup_id(context, source));
}

void install_qt_texts() {
    if (!QCoreApplication::instance()) {
        return;
    }
    Installed& state = installed();
    // Taken out even though the same object returns below: left in place, it would end up behind a
    // newly installed shipped file and lose its precedence.
    if (state.catalogue) {
        QCoreApplication::removeTranslator(state.catalogue.get());
    }
    if (state.shipped) {
        QCoreApplication::removeTranslator(state.shipped.get());
        state.shipped.reset();
        // Cleared here so that a language without a shipped file does not go on reporting the
        // previous language's.
        state.shipped_file.clear();
    }
    // Qt looks in the translator installed last first: the shipped file goes in before the
    // catalogue so the catalogue's words win where both have one.
    const QString language = get_translator().language;
    // Qt's source texts are already English, so that language needs no file.
    if (language != QLatin1String("en")) {
        auto shipped = std::make_unique<QTranslator>();
        if (shipped->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            state.shipped_file = shipped->filePath();
            QCoreApplication::installTranslator(shipped.get());
            // Moving the pointer leaves the translator at the same address, so the one the
            // application was just given stays valid. When loading fails, the local object is
            // simply dropped and `shipped_file` stays empty.
            state.shipped = std::move(shipped);
        }
    }
    if (!state.catalogue) {
        state.catalogue = std::make_unique<CatalogueTranslator>();
    }
    QCoreApplication::installTranslator(state.catalogue.get());
}

QString loaded_qt_translation_file() {
    return installed().shipped_file;
}

}  // namespace kel::ui
