#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

#include "core/import/source_table.h"

// The encodings a CSV file from a business's own computers comes in: UTF-8, or one of the two
// Windows code pages of the regions the program serves (Central European 1250 for Serbian and
// Croatian, Western 1252 for German, Spanish and English).
namespace kel::import {

bool is_valid_utf8(std::string_view bytes);

// For text that is not UTF-8: the code page that reads it as the likelier letters. Every byte
// from 0x80 up scores for each code page by what it reads as there: a letter of Serbian,
// Croatian, German or Spanish (č ć đ š ž, ä ö ü ß, á é í ó ú ñ ¿ ¡) or common punctuation
// (€ „ “ ” ‘ ’ – — … «» °, no-break space) scores 1, a byte the code page leaves undefined
// scores -5, anything else 0. Bytes that read the same in both (š, ž, ä, é, ...) score alike
// and so decide nothing; the ones that differ decide (0xE8 is č in 1250 but è in 1252, 0xF1
// is ń in 1250 but ñ in 1252). The higher total wins; a tie goes to 1250, the code page of the
// business's home region.
Encoding guess_code_page(std::string_view bytes);

// `bytes` read in `encoding` (not Detect). Ill-formed UTF-8 and undefined bytes become U+FFFD.
QString decode_text(std::string_view bytes, Encoding encoding);

}  // namespace kel::import
