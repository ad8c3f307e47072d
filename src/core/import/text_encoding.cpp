/*
 * Tells how the bytes of a text are encoded and decodes them to a QString. One check accepts or
 * rejects bytes as UTF-8, one guess picks between two single-byte code pages by scoring the
 * characters each would give, and decoding takes the encoding as an argument. The guess and the
 * decoding share the same two tables, so a change to a table alters both.
 */
#include "core/import/text_encoding.h"

#include <QStringDecoder>
#include <array>

namespace kel::import {

namespace {

// What the bytes 0x80 to 0xFF stand for in each code page (U+FFFD: undefined there).
constexpr std::array<char16_t, 128> kWindows1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  //
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Indexed by byte minus 0x80, like the table above; the order of the entries is the mapping
// itself.
constexpr std::array<char16_t, 128> kWindows1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  //
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  //
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  //
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  //
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  //
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  //
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The letters and punctuation that text of the business's languages is made of.
bool likely(char16_t c) {
    static const QString kLikely = QStringLiteral(
        "čćđšžČĆĐŠŽ"      // Serbian and Croatian (Latin script)
        "äöüßÄÖÜ"         // German
        "áéíóúñÁÉÍÓÚÑ¿¡"  // Spanish
        "€„“”‘’–—…«»°\u00A0");
    return kLikely.contains(QChar(c));
}

// Bytes below 0x80 mean the same in both code pages and are skipped. Byte 0xE8 is "č" in
// Windows-1250, which scores 1, but "è" in Windows-1252, which scores 0; byte 0xF1 is "ń" against
// "ñ" and favours 1252.
int score(std::string_view bytes, const std::array<char16_t, 128>& table) {
    int total = 0;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            continue;
        }
        const char16_t c = table[u - 0x80];
        // An undefined byte outweighs several likely letters, as real text in that code page
        // should not hold one.
        total += c == 0xFFFD ? -5 : likely(c) ? 1 : 0;
    }
    return total;
}

}  // namespace

// Walks the bytes one character at a time, reading the length from the lead byte. Empty and pure
// ASCII input count as valid.
bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF
        // decodes to 0x2F, below 0x80, and is refused.
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
            least = 0x10000;
        } else {
            // A continuation byte with no lead before it, or a lead byte of 0xF8 and above.
            return false;
        }
        // Keeps the loop below from reading past the end. A character cut short makes the whole
        // input invalid: E2 82 at the end leaves two bytes where three are needed. A sample must
        // therefore be cut between characters.
        if (end - p <= more) {
            return false;
        }
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: for C4 8D, 4 shifted by six is 0x100, and 0x0D
            // makes it 0x10D, "č".
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Surrogates are halves of UTF-16 pairs and are not characters in UTF-8.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += more + 1;
    }
    return true;
}

Encoding guess_code_page(std::string_view bytes) {
    // A tie goes to Windows-1250. Text whose only special letters are German umlauts ties, as both
    // tables hold them at the same bytes, and so reads the same either way.
    return score(bytes, kWindows1252) > score(bytes, kWindows1250) ? Encoding::Windows1252
                                                                   : Encoding::Windows1250;
}

QString decode_text(std::string_view bytes, Encoding encoding) {
    // Detect is not resolved here: it is decoded as UTF-8, so a caller that wants a code page must
    // name it.
    if (encoding == Encoding::Utf8 || encoding == Encoding::Detect) {
        // A byte order mark inside the text is a character of the cell (QString::fromUtf8
        // would drop one at the start of each cell).
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                           QStringConverter::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    const auto& table = encoding == Encoding::Windows1250 ? kWindows1250 : kWindows1252;
    // One byte gives exactly one UTF-16 unit, so the size is known beforehand. The string starts
    // uninitialized, and the loop must fill every position. Bytes undefined in the code page come
    // out as U+FFFD.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* at = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *at++ = QChar(u < 0x80 ? char16_t(u) : table[u - 0x80]);
    }
    return out;
}

}  // namespace kel::import
