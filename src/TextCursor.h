// SPDX-License-Identifier: MIT
// TextCursor.h - formatted reads over bytes in memory, with exactly the
// results of std::istream's extraction operators in the classic locale.
//
// The OBJ reader's behaviour on malformed text is defined by what a standard
// input stream does: which characters a failing read consumes, what value it
// stores, when the end of input counts as success. CTextCursor reproduces
// that read by read over a range in memory, without a stream buffer, a locale
// look-up or a string per number:
//
//   read          istream equivalent        on a token that is no number
//   readWord      in >> std::string         -
//   readFloat     in >> float               stores 0, fails; "1e", "-", "."
//                                           are consumed, "x" is not
//   readInt       in >> int                 stores 0, fails; "-x" consumes "-"
//   peek, bump    in.peek(), in.get()
//   readShortKeyword  readWord, where the word is one of the frequent
//                 keywords, or nothing (see there)
//   tell          in.tellg()
//   readCorner    a face's corner at once, as the reader's reads of it one
//                 by one would take it, or nothing (see there)
//   mark, rewind  back to an earlier place in the same range
//
// Overflow stores +-FLT_MAX (INT_MAX, INT_MIN) and fails; a float underflow
// stores what strtof gives and succeeds. A read that ends at the end of the
// input after a complete token succeeds and sets the end state; the next
// read then fails. A read that finds the cursor failed or at its end stores
// nothing. The reader's line skipping (skipLine, skipCommentLine) and the
// two line-bound reads it needs (peekAfterBlanks, readRestOfLine) are here
// too; StreamTextInput.h defines them over a std::istream, and the tests
// hold the two against each other and against std::istringstream.
//
// The range need not hold the whole input: a cursor given a CTextSource
// asks it for more when white space runs to the end of the range, and only
// there. A source hands out ranges that end just behind a line feed (or at
// the real end), so every other read stops at that line feed before the end
// and only the skipping of white space can reach it.
#ifndef TESSALOOM_TEXTCURSOR_H
#define TESSALOOM_TEXTCURSOR_H

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <system_error>

// The reads are the reader's inner loop; inlined into it they keep the
// cursor in registers.
#if defined(__GNUC__) || defined(__clang__)
#define TESSALOOM_ALWAYS_INLINE inline __attribute__((always_inline))
#define TESSALOOM_NOINLINE __attribute__((noinline))
#else
#define TESSALOOM_ALWAYS_INLINE inline
#define TESSALOOM_NOINLINE
#endif

class CTextCursor;

// Gives a cursor the next range of its input; see CTextCursor::setRange.
class CTextSource {
public:
    // Called when the cursor stands at the end of its range. Either moves the
    // cursor on to a range that holds at least one more byte and returns
    // true, or returns false at the end of the input. May throw.
    virtual bool more(CTextCursor& cursor) = 0;

protected:
    ~CTextSource() = default;
};

// The classic locale's white space by character: 9 to 13 (tab, line feed,
// vertical tab, form feed, carriage return) and 32 (space). One load and
// compare a character, where a test by shifts took three times the
// instructions in the loops that skip white space and take words.
struct STextSpaceTable {
    bool isSpace[256];
    constexpr STextSpaceTable() : isSpace() {
        for (int c = 9; c <= 13; ++c) isSpace[c] = true;
        isSpace[32] = true;
    }
};
inline constexpr STextSpaceTable TEXT_SPACE_TABLE = STextSpaceTable();

class CTextCursor {
public:
    // State bits, as the stream's eofbit and failbit.
    static const unsigned END_STATE = 1;
    static const unsigned FAIL_STATE = 2;
    // What peek returns when there is no character (the stream's eof()).
    static const int NO_CHAR = -1;

    // Reads [begin, end); positions count from origin (the start of the
    // file, which may lie before begin when a byte-order mark is skipped).
    CTextCursor(const char* begin, const char* end) : CTextCursor(begin, begin, end) {}
    CTextCursor(const char* origin, const char* begin, const char* end)
        : m_origin(origin), m_originOffset(0), m_p(begin), m_end(end), m_state(0), m_source(nullptr) {}
    // Reads [begin, end), the bytes from offset on, and then whatever source
    // gives when the range is used up.
    CTextCursor(const char* begin, const char* end, std::int64_t offset, CTextSource& source)
        : m_origin(begin), m_originOffset(offset), m_p(begin), m_end(end), m_state(0), m_source(&source) {}

    // For a source: the cursor goes on at begin, which holds the input from
    // offset on; nothing before begin is read again.
    void setRange(const char* begin, const char* end, std::int64_t offset) {
        m_origin = begin;
        m_originOffset = offset;
        m_p = begin;
        m_end = end;
    }

    bool fail() const { return (m_state & FAIL_STATE) != 0; }
    bool eof() const { return (m_state & END_STATE) != 0; }
    unsigned state() const { return m_state; }
    void clear() { m_state = 0; }

    const char* current() const { return m_p; }

    const char* end() const { return m_end; }

    // The classic locale's white space, and the part of it that ends no line.
    static bool isSpace(char c) { return TEXT_SPACE_TABLE.isSpace[static_cast<unsigned char>(c)]; }
    static bool isBlank(char c) { return isSpace(c) && c != '\n' && c != '\r'; }

    // tellg: the position, or -1 (and the fail state) when not good.
    std::int64_t tell() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return -1;
        }
        return m_originOffset + static_cast<std::int64_t>(m_p - m_origin);
    }

    TESSALOOM_ALWAYS_INLINE bool readWord(std::string_view& word) {
        if (!skipSpace()) return false;
        const char* start = m_p;
        const char* p = m_p;
        while (p != m_end && !isSpace(*p)) ++p;
        if (p == m_end) m_state |= END_STATE;
        m_p = p;
        word = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
    }

    TESSALOOM_ALWAYS_INLINE int peek() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return NO_CHAR;
        }
        if (m_p == m_end) {
            m_state |= END_STATE;
            return NO_CHAR;
        }
        return static_cast<unsigned char>(*m_p);
    }

    // get(): takes one character.
    TESSALOOM_ALWAYS_INLINE int bump() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return NO_CHAR;
        }
        if (m_p == m_end) {
            m_state |= END_STATE | FAIL_STATE;
            return NO_CHAR;
        }
        return static_cast<unsigned char>(*m_p++);
    }

    TESSALOOM_ALWAYS_INLINE bool readInt(int& value) {
        if (!skipSpace()) return false;
        const char* p = m_p;
        const char* const end = m_end;
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }
        const char* const digits = p;
        // Digits keep coming after the value is known to overflow; they are
        // consumed all the same (the value saturates far above 2^31).
        std::uint64_t magnitude = 0;
        bool saturated = false;
        p = scanDigits(p, end, magnitude, saturated);
        m_p = p;
        if (p == end) m_state |= END_STATE;
        if (p == digits) {
            value = 0;
            m_state |= FAIL_STATE;
            return false;
        }
        if (saturated) magnitude = ~0ull;
        if (negative) {
            if (magnitude > 2147483648ull) {
                value = INT_MIN;
                m_state |= FAIL_STATE;
                return false;
            }
            value = static_cast<int>(-static_cast<std::int64_t>(magnitude));
        } else {
            if (magnitude > static_cast<std::uint64_t>(INT_MAX)) {
                value = INT_MAX;
                m_state |= FAIL_STATE;
                return false;
            }
            value = static_cast<int>(magnitude);
        }
        return true;
    }

    // A place to come back to: the position and state at a point of the
    // current range.
    struct SMark {
        const char* p;
        std::int64_t rangeOffset;
        unsigned state;
    };
    // This cursor can go back (rewind), a stream cannot.
    static constexpr bool CAN_REWIND = true;
    SMark mark() const { return SMark{m_p, m_originOffset, m_state}; }
    // Goes back to mark and true, or false (and nothing done) when the reads
    // since went on into another range of the source.
    bool rewind(const SMark& mark) {
        if (mark.rangeOffset != m_originOffset) return false;
        m_p = mark.p;
        m_state = mark.state;
        return true;
    }

    // What readShortKeyword took.
    static constexpr int OTHER_KEYWORD = 0; // nothing: readWord decides
    static constexpr int KEYWORD_V = 1;
    static constexpr int KEYWORD_VT = 2;
    static constexpr int KEYWORD_VN = 3;
    static constexpr int KEYWORD_F = 4;

    // The keyword of the most frequent statements, "v", "vt", "vn" or "f"
    // followed by white space, taken as readWord would take it (the cursor
    // good, the white space not the range's last character, so that the
    // end state stays as it is); OTHER_KEYWORD, with nothing taken, for
    // anything else.
    TESSALOOM_ALWAYS_INLINE int readShortKeyword() {
        const char* const p = m_p;
        if (m_state != 0 || m_end - p < 3) return OTHER_KEYWORD;
        if (p[0] == 'f') {
            if (!isSpace(p[1])) return OTHER_KEYWORD;
            m_p = p + 1;
            return KEYWORD_F;
        }
        if (p[0] != 'v') return OTHER_KEYWORD;
        if (isSpace(p[1])) {
            m_p = p + 1;
            return KEYWORD_V;
        }
        if (!isSpace(p[2])) return OTHER_KEYWORD;
        if (p[1] == 't') {
            m_p = p + 2;
            return KEYWORD_VT;
        }
        if (p[1] == 'n') {
            m_p = p + 2;
            return KEYWORD_VN;
        }
        return OTHER_KEYWORD;
    }

    // What readCorner found.
    static constexpr int CORNER = 0;      // a corner, and the cursor behind it
    static constexpr int NO_CORNER = 1;   // white space and then no int: the face ends there
    static constexpr int READ_SLOWLY = 2; // nothing taken: readInt, peek and bump decide
    // What readCorner leaves in a part that the corner does not write.
    static constexpr int NOT_WRITTEN = INT_MIN;

    // A face's next corner, "v", "v/t", "v//n" or "v/t/n" after white space,
    // taken at once where that gives exactly what the reader's reads one by
    // one give (ObjStatementReader.h): the cursor good, its range ending in a
    // line feed, so that every scan here stops before the end, and each index
    // of at most nine digits after an optional sign. vertex is the first
    // int; texCoord and normal are set only where the corner writes them.
    // NO_CORNER: what follows the white space is no int (the cursor stands
    // there, as a failed readInt would leave it). READ_SLOWLY (nothing taken)
    // for every other case: the end of the range, a sign without digits, a
    // long index.
    TESSALOOM_ALWAYS_INLINE int readCorner(int& vertex, int& texCoord, int& normal) {
        const char* p = m_p;
        if (m_state != 0 || p == m_end || m_end[-1] != '\n') return READ_SLOWLY;
        while (*p == ' ') ++p;
        if (!beginsIndex(*p)) {
            while (p != m_end && isSpace(*p)) ++p;
            if (p == m_end) return READ_SLOWLY;
            if (!beginsIndex(*p)) {
                m_p = p;
                return NO_CORNER;
            }
        }
        p = scanIndex(p, vertex);
        if (p == nullptr) return READ_SLOWLY;
        if (*p == '/') {
            ++p;
            if (beginsIndex(*p)) {
                p = scanIndex(p, texCoord);
                if (p == nullptr) return READ_SLOWLY;
            }
            if (*p == '/') {
                ++p;
                if (beginsIndex(*p)) {
                    p = scanIndex(p, normal);
                    if (p == nullptr) return READ_SLOWLY;
                }
            }
        }
        m_p = p;
        return CORNER;
    }

    // The token is what the stream's number scanner takes: a sign, digits
    // with at most one '.', then, after at least one digit, 'e' or 'E' with
    // an optional sign and digits. It is a number when it has a digit before
    // the exponent and, if an exponent letter was taken, a digit after it.
    TESSALOOM_ALWAYS_INLINE bool readFloat(float& value) {
        if (!skipSpace()) return false;
        const char* p = m_p;
        const char* const end = m_end;
        const char* const start = p;
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }

        // mantissa holds every digit of the token unless it grew too long
        // (inexact); fractionDigits counts the digits after the point.
        std::uint64_t mantissa = 0;
        bool inexact = false;
        int fractionDigits = 0;
        int exponent = 0;
        if (!readPlainDecimal(p, end, mantissa, fractionDigits)) {
            const char* const integerDigits = p;
            // Up to three integer digits one by one (most coordinates have one
            // to three, and the loop's branches learn how many a file writes),
            // the rest eight at a time; far below the limit of an exact
            // mantissa either way.
            for (int k = 0; k < 3 && p != end && isDigit(*p); ++k, ++p)
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            if (p - integerDigits == 3) p = scanDigits(p, end, mantissa, inexact);
            bool digitSeen = p != integerDigits;
            if (p != end && *p == '.') {
                ++p;
                const char* const fraction = p;
                p = scanDigits(p, end, mantissa, inexact);
                fractionDigits = static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, 1000000));
                digitSeen = digitSeen || p != fraction;
            }
            bool exponentValid = true;
            if (digitSeen && p != end && (*p == 'e' || *p == 'E')) {
                ++p;
                bool exponentNegative = false;
                if (p != end && (*p == '+' || *p == '-')) {
                    exponentNegative = *p == '-';
                    ++p;
                }
                const char* const exponentDigits = p;
                while (p != end && isDigit(*p)) {
                    if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
                    ++p;
                }
                exponentValid = p != exponentDigits;
                if (exponentNegative) exponent = -exponent;
            }
            m_p = p;
            if (p == end) m_state |= END_STATE;

            if (!digitSeen || !exponentValid) {
                value = 0.0f;
                m_state |= FAIL_STATE;
                return false;
            }
        } else {
            m_p = p;
            if (mantissa <= (1u << 24)) {
                // The first conversion below, for at most seven decimals (an
                // all-zero mantissa gives the zero of the token's sign too).
                const float result =
                    static_cast<float>(static_cast<double>(mantissa) * INVERSE_POWERS_OF_TEN[fractionDigits]);
                value = negative ? -result : result;
                return true;
            }
        }

        if (!inexact && mantissa == 0) {
            // All digits zero: zero of the token's sign, whatever the exponent.
            value = negative ? -0.0f : 0.0f;
            return true;
        }
        int decimalExponent = exponent - fractionDigits;
        if (!inexact && mantissa > (1u << 24)) {
            // Trailing zeros of the fraction ("-100.000000") only widen the
            // mantissa; without them most such numbers take the paths below.
            while (decimalExponent < 0 && mantissa % 10 == 0) {
                mantissa /= 10;
                ++decimalExponent;
            }
        }
        if (!inexact && mantissa <= (1u << 24) && decimalExponent >= -10 && decimalExponent <= 10) {
            // A mantissa up to 2^24 and a power of ten up to 10^10 are exact
            // in single precision, so one rounding remains. Up to seven
            // decimals the quotient is a double product instead of a
            // division: its error (below 2^-52) is smaller than the distance
            // from any such quotient to a point halfway between two floats
            // (above 2^-49; none lies on one), so it rounds to the same float.
            float result;
            if (decimalExponent >= 0)
                result = static_cast<float>(mantissa) * POWERS_OF_TEN[decimalExponent];
            else if (decimalExponent >= -7)
                result = static_cast<float>(static_cast<double>(mantissa) * INVERSE_POWERS_OF_TEN[-decimalExponent]);
            else
                result = static_cast<float>(mantissa) / POWERS_OF_TEN[-decimalExponent];
            value = negative ? -result : result;
            return true;
        }
        if (!inexact && mantissa <= (1ull << 53) && decimalExponent < 0 && decimalExponent >= -8 &&
            mantissa < (static_cast<std::uint64_t>(1u << 24) * DECIMAL_SHIFTS[-decimalExponent])) {
            // Below 2^24 with up to eight decimals: the double quotient is
            // within 2^-53 of the value, and no such value lies nearer than
            // 2^-52 to a halfway point unless it is one (then the quotient
            // is exact), so rounding it to float is exact rounding.
            const float result =
                static_cast<float>(static_cast<double>(mantissa) / DOUBLE_POWERS_OF_TEN[-decimalExponent]);
            value = negative ? -result : result;
            return true;
        }
        return convertSlowly(*start == '+' ? start + 1 : start, p, value);
    }

    // Discards up to and including the next line feed or carriage return,
    // as single-character reads without skipping would.
    void skipLine() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return;
        }
        const char* p = m_p;
        const char* const end = m_end;
        while (p != end) {
            const char c = *p++;
            if (c == '\n' || c == '\r') {
                m_p = p;
                return;
            }
        }
        m_p = p;
        m_state |= END_STATE | FAIL_STATE;
    }

    // Skips white space and "#" comments. True when a statement follows;
    // false at the end of the input or when the cursor has failed.
    bool skipCommentLine() {
        for (;;) {
            if (!skipSpace()) return false;
            if (*m_p != '#') return true;
            ++m_p;
            skipLine();
        }
    }

    // Skips blanks that end no line and peeks at what follows.
    int peekAfterBlanks() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return NO_CHAR;
        }
        const char* p = m_p;
        while (p != m_end && isBlank(*p)) ++p;
        m_p = p;
        if (p == m_end) {
            m_state |= END_STATE;
            return NO_CHAR;
        }
        return static_cast<unsigned char>(*p);
    }

    // Takes everything up to (not including) the next line end.
    void readRestOfLine(std::string_view& text) {
        text = std::string_view();
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return;
        }
        const char* const start = m_p;
        const char* p = m_p;
        while (p != m_end && *p != '\n' && *p != '\r') ++p;
        m_p = p;
        if (p == m_end) m_state |= END_STATE;
        text = std::string_view(start, static_cast<std::size_t>(p - start));
    }

private:
    // Beyond this a value takes no more digits: it is saturated (ints) or
    // inexact (float mantissas). Below it, eight more digits still fit.
    static const std::uint64_t DIGITS_LIMIT = 10000000000ull;
    static constexpr float POWERS_OF_TEN[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static constexpr double INVERSE_POWERS_OF_TEN[8] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
    static constexpr double DOUBLE_POWERS_OF_TEN[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    static constexpr std::uint64_t DECIMAL_SHIFTS[9] = {1ull,      10ull,      100ull,      1000ull,     10000ull,
                                                        100000ull, 1000000ull, 10000000ull, 100000000ull};

    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10u; }
    static bool beginsIndex(char c) { return isDigit(c) || c == '-' || c == '+'; }

    // An optional sign and one to nine digits, as readInt reads them (no
    // such int overflows); null for anything else. The text after p holds
    // a line feed, which ends the scan at the latest. Digit by digit: the
    // indices of a file mostly have as many digits as their neighbours, which
    // the branches learn, and each digit costs a few instructions, where a
    // conversion of eight bytes at once puts a longer chain of dependent
    // instructions before the next read (measured slower).
    TESSALOOM_ALWAYS_INLINE static const char* scanIndex(const char* p, int& value) {
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit > 9) return nullptr;
        unsigned magnitude = digit;
        const char* const last = p + 9;
        for (++p; (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9; ++p) {
            if (p == last) return nullptr;
            magnitude = magnitude * 10 + digit;
        }
        value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
        return p;
    }

    // The most frequent token at once: digits, a point and digits, at most
    // seven of each and one at least, followed by a character that does not
    // go on the token (no digit, no exponent letter), with sixteen bytes
    // readable from p. mantissa gets every digit (fourteen at most, so it is
    // exact and what the digit by digit scan makes of them), p goes behind
    // the token; false, and nothing changed, for every other text.
    TESSALOOM_ALWAYS_INLINE static bool readPlainDecimal(const char*& p, const char* end, std::uint64_t& mantissa,
                                                         int& fractionDigits) {
        if (end - p < 16) return false;
        std::uint64_t integerBytes;
        std::memcpy(&integerBytes, p, 8);
        const std::uint64_t integerStops = nonDigitBytes(integerBytes);
        if (integerStops == 0) return false;
        const unsigned integerCount = static_cast<unsigned>(__builtin_ctzll(integerStops)) / 8u;
        if (p[integerCount] != '.') return false;
        const char* const fraction = p + integerCount + 1;
        std::uint64_t fractionBytes;
        std::memcpy(&fractionBytes, fraction, 8);
        const std::uint64_t fractionStops = nonDigitBytes(fractionBytes);
        if (fractionStops == 0) return false;
        const unsigned fractionCount = static_cast<unsigned>(__builtin_ctzll(fractionStops)) / 8u;
        const char next = fraction[fractionCount];
        if (integerCount + fractionCount == 0 || next == 'e' || next == 'E') return false;
        // The digits to the top bytes, zeros (leading zeros) below; a count
        // of zero leaves none, and most coordinates have one integer digit.
        const std::uint64_t integerPart =
            integerCount == 1   ? (integerBytes & 0x0F)
            : integerCount == 0 ? 0
                                : eightDigits((integerBytes << (8 * (8 - integerCount))) & 0x0F0F0F0F0F0F0F0Full);
        const std::uint64_t fractionPart =
            fractionCount == 0 ? 0 : eightDigits((fractionBytes << (8 * (8 - fractionCount))) & 0x0F0F0F0F0F0F0F0Full);
        mantissa = integerPart * DECIMAL_SHIFTS[fractionCount] + fractionPart;
        fractionDigits = static_cast<int>(fractionCount);
        p = fraction + fractionCount;
        return true;
    }

    // A high bit in each byte that is no decimal digit; the lowest such byte
    // is always marked (a carry or borrow only reaches the bytes after it).
    TESSALOOM_ALWAYS_INLINE static std::uint64_t nonDigitBytes(std::uint64_t bytes) {
        return ((bytes + 0x4646464646464646ull) | (bytes - 0x3030303030303030ull)) & 0x8080808080808080ull;
    }

    // Consumes a run of decimal digits and appends them to value; when value
    // would pass DIGITS_LIMIT it stops taking digits and sets overflow. Eight
    // bytes are tested and converted at once where eight can be read.
    TESSALOOM_ALWAYS_INLINE static const char* scanDigits(const char* p, const char* end, std::uint64_t& value,
                                                          bool& overflow) {
        while (end - p >= 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p, 8);
            const std::uint64_t nonDigits =
                ((bytes + 0x4646464646464646ull) | (bytes - 0x3030303030303030ull)) & 0x8080808080808080ull;
            const unsigned count = nonDigits == 0 ? 8u : static_cast<unsigned>(__builtin_ctzll(nonDigits)) / 8u;
            if (count == 0) return p;
            if (value < DIGITS_LIMIT) {
                // The digits to the top bytes, zeros (leading zeros) below.
                const std::uint64_t digits = (bytes << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0Full;
                const std::uint64_t run = eightDigits(digits);
                value = value == 0 ? run : value * DECIMAL_SHIFTS[count] + run;
            } else {
                overflow = true;
            }
            p += count;
            if (count < 8) return p;
        }
        for (; p != end && isDigit(*p); ++p) {
            if (value < DIGITS_LIMIT)
                value = value * 10 + static_cast<unsigned>(*p - '0');
            else
                overflow = true;
        }
        return p;
    }

    // Eight digit values (0 to 9) in little-endian byte order, the first
    // the most significant, as one number.
    TESSALOOM_ALWAYS_INLINE static std::uint64_t eightDigits(std::uint64_t digits) {
        digits = (digits * 10) + (digits >> 8);
        digits = (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                  (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                 32;
        return digits;
    }

    // The stream's sentry: fails when not good, skips white space, reaches
    // the end state (and fails) when only white space is left.
    TESSALOOM_ALWAYS_INLINE bool skipSpace() {
        if (m_state != 0) {
            m_state |= FAIL_STATE;
            return false;
        }
        const char* p = m_p;
        while (p != m_end && isSpace(*p)) ++p;
        m_p = p;
        if (p == m_end) return skipSpaceIntoMore();
        return true;
    }

    // The end of the range: white space goes on in the source's next range,
    // if there is one.
    TESSALOOM_NOINLINE bool skipSpaceIntoMore() {
        while (m_source != nullptr && m_source->more(*this)) {
            const char* p = m_p;
            while (p != m_end && isSpace(*p)) ++p;
            m_p = p;
            if (p != m_end) return true;
        }
        m_state = END_STATE | FAIL_STATE;
        return false;
    }

    // A well-formed token that the exact fast path cannot convert.
    // from_chars rounds exactly; where it reports the result out of range it
    // cannot say what the stream stores (zero or a subnormal on underflow),
    // so strtof in the C locale decides, as it does inside the stream.
    TESSALOOM_NOINLINE bool convertSlowly(const char* first, const char* last, float& value) {
        float result = 0.0f;
        const std::from_chars_result parsed = std::from_chars(first, last, result);
        if (parsed.ec == std::errc() && parsed.ptr == last) {
            value = result;
            return true;
        }
        const std::size_t length = static_cast<std::size_t>(last - first);
        std::string copy(first, length);
        result = ::strtof_l(copy.c_str(), nullptr, classicLocale());
        if (result > FLT_MAX) {
            value = FLT_MAX;
            m_state |= FAIL_STATE;
            return false;
        }
        if (result < -FLT_MAX) {
            value = -FLT_MAX;
            m_state |= FAIL_STATE;
            return false;
        }
        value = result;
        return true;
    }

    static locale_t classicLocale() {
        static const locale_t theLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return theLocale;
    }

    const char* m_origin; // the byte at m_originOffset of the input
    std::int64_t m_originOffset;
    const char* m_p;
    const char* m_end;
    unsigned m_state;
    CTextSource* m_source; // null: the range is the whole input
};

#endif
