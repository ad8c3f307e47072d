/*
 * Copies a text character by character for printing, dropping direction controls, adding break
 * points to long words and stopping at the limit. Added characters do not count towards that
 * limit.
 */
#include "core/document_text.h"

#include <algorithm>

namespace kel {

namespace {
constexpr char16_t kZeroWidthSpace = 0x200B;
constexpr char16_t kEllipsis = 0x2026;
}  // namespace

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString document_text(const QString& text, qsizetype max_chars, bool* was_cut) {
    QString result;
    result.reserve(std::min(text.size(), max_chars) + 16);
    qsizetype kept = 0;
    qsizetype word = 0;  // characters since the last place the line may break
    bool cut = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Skipped before the limit is tested, so a control after the last allowed character does
        // not count as a cut.
        if (is_bidi_control(c.unicode())) {
            continue;
        }
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (kept >= max_chars) {
            cut = true;
            break;
        }
        if (c.isSpace() || c == QLatin1Char('-') || c.unicode() == kZeroWidthSpace) {
            word = 0;
        } else if (word >= kLongWordChars) {
            result.append(QChar(kZeroWidthSpace));
            word = 1;
        } else {
            ++word;
        }
        result.append(c);
        // Both halves go in together and count as one character.
        if (pair) {
            result.append(text[++i]);
        }
        ++kept;
    }
    if (cut) {
        result.append(QChar(kEllipsis));
    }
    if (was_cut != nullptr) {
        *was_cut = cut;
    }
    return result;
}

}  // namespace kel
