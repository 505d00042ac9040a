// SPDX-License-Identifier: MIT
// ReadForRead.h - the text cursor and std::istringstream, read for read.
//
// One operation at a time on both readers over the same text; each run
// gives what the read did (its result, the value it left in its target,
// which starts at a sentinel so that "stored nothing" shows, the fail and
// end states afterwards, the characters consumed in all). The reference is
// the standard stream in the classic locale, through the adapter the
// stream load runs on (nothing but standard operations); the subject is
// CTextCursor over an exactly sized copy of the text, so that a read one
// byte past it is an overflow the sanitizer sees. Used by the cursor's
// tests and its fuzz target; needs no test framework.
#ifndef TESSALOOM_TEST_READFORREAD_H
#define TESSALOOM_TEST_READFORREAD_H

#include "StreamTextInput.h"
#include "TextCursor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

enum EReadOperation {
    WORD,
    FLOAT,
    INT,
    PEEK,
    BUMP,
    TELL,
    SKIP_LINE,
    SKIP_COMMENT_LINE,
    PEEK_AFTER_BLANKS,
    REST_OF_LINE,
    CLEAR,
    OPERATION_COUNT
};

inline const char* operationName(EReadOperation operation) {
    static const char* const kNames[OPERATION_COUNT] = {
        "word",       "float", "int", "peek", "bump", "tell", "skipLine", "skipCommentLine", "peekAfterBlanks",
        "restOfLine", "clear"};
    return operation < OPERATION_COUNT ? kNames[operation] : "none";
}

const float kFloatSentinel = 12345.5f;
const int kIntSentinel = 777;

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The text with line ends, tabs, bytes outside printable ASCII and
// backslashes escaped.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c >= 127 || c == '\\') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// What one read did.
struct SReadOutcome {
    bool ok = false;
    std::string text;
    std::uint32_t floatBits = 0;
    long long number = 0;
    bool fail = false;
    bool eof = false;
    long long consumed = 0;

    bool operator==(const SReadOutcome& other) const {
        return ok == other.ok && text == other.text && floatBits == other.floatBits && number == other.number &&
               fail == other.fail && eof == other.eof && consumed == other.consumed;
    }
    bool operator!=(const SReadOutcome& other) const { return !(*this == other); }

    std::string describe() const {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%x", floatBits);
        return "{ok=" + std::to_string(ok) + " text=\"" + escaped(text) + "\" floatBits=0x" + bits +
               " number=" + std::to_string(number) + " fail=" + std::to_string(fail) + " eof=" + std::to_string(eof) +
               " consumed=" + std::to_string(consumed) + "}";
    }
};

// The operation on an input with CTextCursor's reads (the cursor itself, or
// the stream adapter), leaving the state fields to the caller.
template <typename Input>
SReadOutcome runRead(Input& input, EReadOperation operation) {
    SReadOutcome outcome;
    switch (operation) {
    case WORD: {
        std::string_view word = "sentinel";
        outcome.ok = input.readWord(word);
        outcome.text = std::string(word);
        break;
    }
    case FLOAT: {
        float value = kFloatSentinel;
        outcome.ok = input.readFloat(value);
        outcome.floatBits = bitsOf(value);
        break;
    }
    case INT: {
        int value = kIntSentinel;
        outcome.ok = input.readInt(value);
        outcome.number = value;
        break;
    }
    case PEEK: outcome.number = input.peek(); break;
    case BUMP: outcome.number = input.bump(); break;
    case TELL: outcome.number = input.tell(); break;
    case SKIP_LINE: input.skipLine(); break;
    case SKIP_COMMENT_LINE: outcome.ok = input.skipCommentLine(); break;
    case PEEK_AFTER_BLANKS: outcome.number = input.peekAfterBlanks(); break;
    case REST_OF_LINE: {
        std::string_view text = "sentinel";
        input.readRestOfLine(text);
        outcome.text = std::string(text);
        break;
    }
    case CLEAR: input.clear(); break;
    case OPERATION_COUNT: break;
    }
    return outcome;
}

class CStreamReference {
public:
    explicit CStreamReference(const std::string& text) : m_in(text), m_adapter(m_in) {
        m_in.imbue(std::locale::classic());
    }

    SReadOutcome run(EReadOperation operation) {
        SReadOutcome outcome = runRead(m_adapter, operation);
        outcome.fail = m_in.fail();
        outcome.eof = m_in.eof();
        outcome.consumed = static_cast<long long>(m_in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
        return outcome;
    }

private:
    std::istringstream m_in;
    CStreamTextInput m_adapter;
};

class CCursorSubject {
public:
    explicit CCursorSubject(const std::string& text)
        : m_text(text.begin(), text.end()), m_cursor(m_text.data(), m_text.data() + m_text.size()) {}

    SReadOutcome run(EReadOperation operation) {
        SReadOutcome outcome = runRead(m_cursor, operation);
        outcome.fail = m_cursor.fail();
        outcome.eof = m_cursor.eof();
        outcome.consumed = static_cast<long long>(m_cursor.current() - m_text.data());
        return outcome;
    }

private:
    std::vector<char> m_text;
    CTextCursor m_cursor;
};

// Runs the operations on both; empty when every outcome is the same, else
// the input, the operations up to the first difference and both outcomes.
inline std::string readForReadDifference(const std::string& text, const std::vector<EReadOperation>& operations) {
    CStreamReference reference(text);
    CCursorSubject subject(text);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const SReadOutcome expected = reference.run(operations[i]);
        const SReadOutcome actual = subject.run(operations[i]);
        if (expected != actual) {
            std::string sequence;
            for (std::size_t j = 0; j <= i; ++j)
                sequence += (j ? ", " : "") + std::string(operationName(operations[j]));
            return "input \"" + escaped(text) + "\", operations [" + sequence + "]: stream " + expected.describe() +
                   ", cursor " + actual.describe();
        }
    }
    return std::string();
}

#endif
