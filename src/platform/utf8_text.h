#pragma once

#include <string>
#include <string_view>

// Texts read from the book are meant to be UTF-8, but another program may have stored bytes
// of another encoding (a Latin-1 "Müller"). Files the program writes for others (CSV, XLSX)
// must be well-formed UTF-8 all the same.
namespace kel {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Where the first ill-formed byte of `text` is (an overlong form, a surrogate, a code point
// above U+10FFFF, a stray or missing continuation byte); text.size() when there is none.
std::size_t first_invalid_utf8(std::string_view text);

// When `text` is not well-formed UTF-8: sets `mended` to it with every ill-formed sequence
// replaced by U+FFFD (one per maximal ill-formed part, the way Unicode recommends: "M\xFCller"
// gives "M\uFFFDller") and returns true. A well-formed text gives false and `mended` is left
// as it was.
bool mend_utf8(std::string_view text, std::string& mended);

}  // namespace kel
