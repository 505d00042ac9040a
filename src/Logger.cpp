/*
 * Keeps one logger writing through the buffer of std::cerr, and spells out control characters byte
 * by byte.
 */
#include "Logger.h"

#include <iostream>

CLogger::CLogger() : m_enabled(true), m_stream(std::cerr.rdbuf()) {}

CLogger& CLogger::get() {
    static CLogger theLogger;
    return theLogger;
}

std::string CLogger::escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would fail the 0x20 test.
        const unsigned char byte = static_cast<unsigned char>(c);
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
            // High half first: 0x1B gives "1", then "B".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}
