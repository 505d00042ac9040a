// SPDX-License-Identifier: MIT
// Latin1Text.cpp - UTF-8 to the window font's characters.
#include "Latin1Text.h"

// Decodes UTF-8 by hand into one glyph code per character, stepping by the whole sequence when it
// is sound and by one byte when it is not. For "é", C3 A9, the lead byte leaves 3 and the next
// adds six bits: 3 * 64 + 41 = 233, which the font holds.
std::vector<int> latin1Glyphs(const std::string& text, int replacement) {
    std::vector<int> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned code = c;
        unsigned minimum = 0;
        if (c >= 0xC0 && c < 0xE0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if (c >= 0xE0 && c < 0xF0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if (c >= 0xF0 && c < 0xF8) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else if (c >= 0x80) {
            glyphs.push_back(replacement); // a continuation byte or no UTF-8 at all
            ++i;
            continue;
        }
        bool valid = i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // A code below minimum is an overlong form: C0 AF would give 0x2F. Stepping one byte keeps
        // what follows: in C3 41 the A is still drawn.
        if (!valid || code < minimum) {
            glyphs.push_back(replacement);
            ++i;
            continue;
        }
        const bool printable = (code >= 32 && code <= 126) || (code >= 160 && code <= 255);
        glyphs.push_back(printable ? static_cast<int>(code) : replacement);
        i += length;
    }
    return glyphs;
}
