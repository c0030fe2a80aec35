#include "ui/printable.h"

#include <cstdint>
#include <cstdio>

namespace lucentra {
namespace {

void escape(std::string& out, uint8_t byte) {
    char code[8];
    snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
}

// The length of the valid UTF-8 sequence at `s` (at most `left` bytes), 0 when
// it is not one. Overlong forms, surrogates and values above U+10FFFF are not.
size_t utf8_length(const uint8_t* s, size_t left) {
    const uint8_t b = s[0];
    size_t n;
    uint32_t min, value;
    if (b >= 0xC2 && b <= 0xDF) n = 2, min = 0x80, value = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, min = 0x800, value = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, min = 0x10000, value = b & 0x07;
    else return 0;
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (s[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escape(out, b);
            else
                out += (char)b;
            ++i;
            continue;
        }
        size_t n = utf8_length(s + i, text.size() - i);
        // C1 controls (U+0080 to U+009F) act on terminals as their escapes do.
        if (n == 0 || (n == 2 && b == 0xC2 && s[i + 1] < 0xA0)) {
            escape(out, b);
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

}  // namespace lucentra
