// SPDX-License-Identifier: MIT
#include "Logger.h"

#include <iostream>

// Sets up the one process-wide logger, which starts enabled and writes to standard error's buffer,
// and escapes text so that its control characters cannot break or alter a log line.
CLogger::CLogger() : m_enabled(true), m_stream(std::cerr.rdbuf()) {}

CLogger& CLogger::get() {
    static CLogger theLogger;
    return theLogger;
}

std::string CLogger::escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t shown = text.size() > MAX_LOGGED_TEXT ? MAX_LOGGED_TEXT : text.size();
    out.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const char c = text[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        // Compared as unsigned, so bytes from 0x80 up pass unchanged and UTF-8 text stays
        // readable.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // High nibble first: byte 0x1B gives the digits 1 and B.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
