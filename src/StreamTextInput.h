// SPDX-License-Identifier: MIT
// StreamTextInput.h - the reads of CTextCursor, done by a std::istream.
//
// The OBJ statement logic (ObjStatementReader.h) is written once over an
// input type; this adapter gives it a standard stream, so the same logic can
// run over std::ifstream (the benchmarks' comparison) and be held against the
// file cursor file by file in the tests. Each operation is the plain
// stream operation: formatted extraction for numbers and words,
// single-character reads without skipping for line skipping. The two
// line-bound reads the stream has no operator for work on its buffer with
// the stream's own white-space and end-of-input rules.
//
// The stream should use the classic locale and skip white space (its
// default flags); parseObjStream sees to both.
#ifndef TESSALOOM_STREAMTEXTINPUT_H
#define TESSALOOM_STREAMTEXTINPUT_H

#include "TextCursor.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

class CStreamTextInput {
public:
    static const int NO_CHAR = -1;

    explicit CStreamTextInput(std::istream& in) : m_in(in) {}

    void clear() { m_in.clear(); }

    std::int64_t tell() { return static_cast<std::int64_t>(m_in.tellg()); }

    // The view stays valid until the next readWord.
    bool readWord(std::string_view& word) {
        if (!(m_in >> m_word)) return false;
        word = m_word;
        return true;
    }
    bool readFloat(float& value) { return static_cast<bool>(m_in >> value); }
    bool readInt(int& value) { return static_cast<bool>(m_in >> value); }
    // A stream does not go back; it takes every corner slowly, read by read.
    static constexpr bool CAN_REWIND = false;
    static constexpr int CORNER = CTextCursor::CORNER;
    static constexpr int NO_CORNER = CTextCursor::NO_CORNER;
    static constexpr int READ_SLOWLY = CTextCursor::READ_SLOWLY;
    static constexpr int NOT_WRITTEN = CTextCursor::NOT_WRITTEN;
    int readCorner(int&, int&, int&) { return READ_SLOWLY; }
    // Every keyword is read as a word.
    static constexpr int OTHER_KEYWORD = CTextCursor::OTHER_KEYWORD;
    static constexpr int KEYWORD_V = CTextCursor::KEYWORD_V;
    static constexpr int KEYWORD_VT = CTextCursor::KEYWORD_VT;
    static constexpr int KEYWORD_VN = CTextCursor::KEYWORD_VN;
    static constexpr int KEYWORD_F = CTextCursor::KEYWORD_F;
    int readShortKeyword() { return OTHER_KEYWORD; }
    int peek() { return toInt(m_in.peek()); }
    int bump() { return toInt(m_in.get()); }

    void skipLine() {
        char c = 0;
        m_in >> std::noskipws;
        while (m_in >> c && c != '\n' && c != '\r') {
        }
        m_in >> std::skipws;
    }

    bool skipCommentLine() {
        for (;;) {
            char c = 0;
            if (!(m_in >> std::skipws >> c)) return false;
            m_in.unget();
            if (c != '#') return true;
            skipLine();
        }
    }

    int peekAfterBlanks() {
        if (!m_in.good()) {
            m_in.setstate(std::ios_base::failbit);
            return NO_CHAR;
        }
        std::streambuf* buffer = m_in.rdbuf();
        int c = toInt(buffer->sgetc());
        while (c != NO_CHAR && CTextCursor::isBlank(static_cast<char>(c))) c = toInt(buffer->snextc());
        if (c == NO_CHAR) m_in.setstate(std::ios_base::eofbit);
        return c;
    }

    // The view stays valid until the next readRestOfLine.
    void readRestOfLine(std::string_view& text) {
        m_line.clear();
        text = std::string_view();
        if (!m_in.good()) {
            m_in.setstate(std::ios_base::failbit);
            return;
        }
        std::streambuf* buffer = m_in.rdbuf();
        int c = toInt(buffer->sgetc());
        while (c != NO_CHAR && c != '\n' && c != '\r') {
            m_line += static_cast<char>(c);
            c = toInt(buffer->snextc());
        }
        if (c == NO_CHAR) m_in.setstate(std::ios_base::eofbit);
        text = m_line;
    }

private:
    static int toInt(std::istream::int_type c) {
        return std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof()) ? NO_CHAR
                                                                                           : static_cast<int>(c);
    }

    std::istream& m_in;
    std::string m_word;
    std::string m_line;
};

#endif
