#include "platform/utf8_text.h"

#include <utility>

namespace kel {
namespace {

// The length of the well-formed character at text[i], or 0 when none starts there; `end`
// receives where the ill-formed part ends (the first byte that cannot continue it).
std::size_t character_at(std::string_view text, std::size_t i, std::size_t& end) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        end = i + 1;
        return 1;
    }
    // The continuation bytes a lead byte needs, and the range its first one must fall in
    // (narrower after E0, ED, F0 and F4: no overlong forms, surrogates or values past
    // U+10FFFF).
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        end = i + 1;
        return 0;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 0; n < need; ++n, ++k) {
        if (k >= text.size()) {
            end = k;
            return 0;
        }
        const unsigned char next = byte(k);
        const bool fits = n == 0 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) {
            end = k;
            return 0;
        }
    }
    end = k;
    return need + 1;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    std::size_t end = 0;
    while (i < text.size()) {
        // Plain ASCII runs are the common case.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (character_at(text, i, end) == 0) {
            return i;
        }
        i = end;
    }
    return text.size();
}

bool mend_utf8(std::string_view text, std::string& mended) {
    std::size_t i = first_invalid_utf8(text);
    if (i == text.size()) {
        return false;
    }
    std::string out(text.substr(0, i));
    out.reserve(text.size() + 8);
    std::size_t end = 0;
    while (i < text.size()) {
        if (character_at(text, i, end) == 0) {
            out += kReplacementChar;
        } else {
            out.append(text, i, end - i);
        }
        i = end;
    }
    mended = std::move(out);
    return true;
}

}  // namespace kel
