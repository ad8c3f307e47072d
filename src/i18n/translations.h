#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// The catalogue of interface texts: one table per language file read from the program's
// language folder (kel::i18n_dir). A lookup answers from the current language's table, else with
// the caller's default, else with the key itself.
class Translator {
  public:
    using TextTable = QHash<QString, QString>;

    // Reads every language file of `folder` (the program's language folder when empty) and
    // selects `language`.
    explicit Translator(const QString& language = QStringLiteral("sr"),
                        const QString& folder = QString());

    void load_translations();
    void set_language(const QString& code);

    // Without a default the key itself stands in for a missing entry.
    QString translate(const QString& key) const;
    QString translate(const QString& key, const QString& default_text) const;
    QString t(const QString& key) const { return translate(key); }
    QString t(const QString& key, const QString& default_text) const {
        return translate(key, default_text);
    }

    // A language the interface can be shown in: its code (the name of its file) and its name
    // in its own words.
    struct Language {
        QString code;
        QString name;
    };
    // The languages of the files read. Each file names its own language under "language_name"
    // (the code in capitals stands in when it does not) and gives its place in the list under
    // "language_order" (a number; files without one come last); equal places go by code. A new
    // language is one more file in the folder.
    QList<Language> languages() const;

    QString language;
    QMap<QString, TextTable> translations;
    TextTable current_translations;

  private:
    QString folder_;
};

// The one shared catalogue of the process.
Translator& get_translator();
void set_language(const QString& code);
QString t(const QString& key);
QString t(const QString& key, const QString& default_text);
