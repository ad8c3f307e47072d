#pragma once

#include <QString>

class QTranslator;

namespace kel::ui {

// Qt's own texts (standard buttons such as Yes, No, OK, Cancel, Save, Open; the file chooser;
// the edit menu of text fields) in the catalogue's current language. The catalogue answers
// first, for the texts it holds in every language; Qt's shipped translations
// (qtbase_<lang>.qm, where Debian ships one) answer for the rest. Called once the Qt
// application exists and again after every change of language; safe to call repeatedly.
void install_qt_texts();

// The catalogue key under which Qt's text `source` of `context` is kept; empty for a text the
// catalogue does not carry.
QString qt_text_key(const char* context, const char* source);

// The file of Qt's shipped translations loaded for the current language; empty when there is
// none (Serbian, English).
QString loaded_qt_translation_file();

}  // namespace kel::ui
