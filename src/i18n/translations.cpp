/*
 * Loads the interface texts from JSON files, one flat table per language, and answers lookups from
 * a copy of the selected table. Constructing a Translator reads the folder and then selects a
 * language; a later set_language only switches between tables already in memory. A file that fails
 * to load is logged and skipped, so the others stay usable. The free functions at the end pass
 * their calls to one catalogue shared by the process.
 */
#include "i18n/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>

#include "platform/app_paths.h"
#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "i18n.translations")

// Reads one language file; throws with the reason when it cannot be used.
Translator::TextTable read_language_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse_error);
    // A failed parse also yields a document that is not an object, so this check comes first to
    // report the reason and offset.
    if (parse_error.error != QJsonParseError::NoError) {
        throw std::runtime_error(QStringLiteral("%1 at offset %2")
                                     .arg(parse_error.errorString())
                                     .arg(parse_error.offset)
                                     .toStdString());
    }
    if (!doc.isObject()) {
        throw std::runtime_error("the top level is not a JSON object");
    }
    Translator::TextTable table;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Only texts are usable; a member of any other kind is left out.
        if (it.value().isString()) {
            table.insert(it.key(), it.value().toString());
        }
    }
    return table;
}
}  // namespace

Translator::Translator(const QString& language_code, const QString& folder)
    : language(language_code), folder_(folder.isEmpty() ? kel::i18n_dir() : folder) {
    load_translations();
}

void Translator::load_translations() {
    const QDir dir(folder_);
    // Every file named *.json (exact case: "EN2.JSON" is no language file), readable or not:
    // one that cannot be read is reported below like any other failure.
    const QStringList files =
        dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QString& name : files) {
        const QString path = dir.absoluteFilePath(name);
        try {
            // Only the last suffix is cut: "pt.br.json" gets the code "pt.br". The table is read
            // before the insert, so on a repeated load a file that now fails leaves its earlier
            // table in place.
            translations.insert(QFileInfo(name).completeBaseName(), read_language_file(path));
        } catch (const std::exception& e) {
            kel::log::error(
                lcTranslations,
                QStringLiteral("Error loading %1: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    // The current table is a copy, so it has to be selected again before newly read texts show.
    set_language(language);
}

void Translator::set_language(const QString& code) {
    // The requested code is kept even when the English table or an empty one stands in, so a later
    // load can still pick up its file.
    language = code;
    if (translations.contains(code)) {
        current_translations = translations.value(code);
    } else if (translations.contains(QStringLiteral("en"))) {
        current_translations = translations.value(QStringLiteral("en"));
    } else {
        current_translations.clear();
    }
}

QString Translator::translate(const QString& key) const {
    return translate(key, key);
}

QString Translator::translate(const QString& key, const QString& default_text) const {
    // Searching for the entry tells a missing key from an empty text, which is returned as it is.
    // A missing key goes straight to the default, without a look in the English table.
    const auto it = current_translations.constFind(key);
    return it != current_translations.constEnd() ? it.value() : default_text;
}

QList<Translator::Language> Translator::languages() const {
    struct Entry {
        Language language;
        bool placed = false;
        double place = 0.0;
    };
    QList<Entry> entries;
    for (auto it = translations.cbegin(); it != translations.cend(); ++it) {
        Entry entry;
        entry.language.code = it.key();
        entry.language.name = it.value().value(QStringLiteral("language_name")).trimmed();
        if (entry.language.name.isEmpty()) {
            entry.language.name = it.key().toUpper();
        }
        entry.place = it.value().value(QStringLiteral("language_order")).toDouble(&entry.placed);
        // "nan" and "inf" convert successfully, but a NaN would break the ordering the sort relies
        // on, so such entries count as unplaced.
        entry.placed = entry.placed && std::isfinite(entry.place);
        entries.append(entry);
    }
    // The map gives the files in order of their codes; a stable sort keeps that among equals.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.placed != b.placed) {
            return a.placed;
        }
        // Two unplaced entries compare as equal. With de at 2, en unplaced and sr at 1, the result
        // is sr, de, en.
        return a.placed && a.place < b.place;
    });
    QList<Language> result;
    for (const Entry& entry : entries) {
        result.append(entry.language);
    }
    return result;
}

Translator& get_translator() {
    // Built on the first call, with the default arguments, so the first caller decides when the
    // files are read.
    static Translator shared;
    return shared;
}

void set_language(const QString& code) {
    get_translator().set_language(code);
}

QString t(const QString& key) {
    return get_translator().translate(key);
}

QString t(const QString& key, const QString& default_text) {
    return get_translator().translate(key, default_text);
}
