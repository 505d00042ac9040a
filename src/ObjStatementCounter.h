// SPDX-License-Identifier: MIT
// ObjStatementCounter.h - a quick pass that counts an OBJ file's geometry
// statements, so that a load can size its arrays before reading.
#ifndef TESSALOOM_OBJSTATEMENTCOUNTER_H
#define TESSALOOM_OBJSTATEMENTCOUNTER_H

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>

// How many statements of each kind a file holds, judged from the first bytes
// of its lines. It only sizes the arrays before reading (exact for files
// written line by line; wrong guesses cost a reallocation or slack, never a
// result), so that a load neither copies arrays while they grow nor needs
// a copy when they are trimmed.
struct SObjStatementCounts {
    std::uint64_t vertices = 0;
    std::uint64_t texCoords = 0;
    std::uint64_t normals = 0;
    std::uint64_t faces = 0;

    SObjStatementCounts& operator+=(const SObjStatementCounts& more) {
        vertices += more.vertices;
        texCoords += more.texCoords;
        normals += more.normals;
        faces += more.faces;
        return *this;
    }
};

// Counts the lines that begin with the keyword v, vt, vn or f followed by a
// blank or a line end. Fed the file in pieces of any size; the counts do not
// depend on where the pieces are cut. The scan is branch-free per line: a
// line feed is found sixty-four bytes at a time, and the three bytes after it
// decide the count.
class CObjStatementCounter {
public:
    void feed(const char* begin, const char* end) {
        const char* p = begin;
        // A line start whose bytes straddle pieces, or lie at the very end,
        // goes through the exact state machine.
        while (p != end && m_state != IN_LINE) step(*p++);
        if (end - p > static_cast<std::ptrdiff_t>(LOOK_AHEAD)) {
            const char* const fastEnd = end - LOOK_AHEAD;
            p = countLineStarts(p, fastEnd);
            // Every line start up to fastEnd is counted; a line feed at or
            // after it is the state machine's again.
            m_state = IN_LINE;
            p = fastEnd;
        }
        while (p != end) {
            if (m_state != IN_LINE) {
                step(*p++);
                continue;
            }
            while (p != end && *p != '\n') ++p;
            if (p == end) return;
            ++p;
            m_state = LINE_START;
        }
    }

    // The counts, including a keyword that ends the input.
    SObjStatementCounts counts() const {
        SObjStatementCounts counts = m_counts;
        switch (m_state) {
        case AFTER_V: ++counts.vertices; break;
        case AFTER_VT: ++counts.texCoords; break;
        case AFTER_VN: ++counts.normals; break;
        case AFTER_F: ++counts.faces; break;
        default: break;
        }
        return counts;
    }

private:
    enum EState { LINE_START, AFTER_V, AFTER_VT, AFTER_VN, AFTER_F, IN_LINE };
    static const std::size_t LOOK_AHEAD = 3;
    static const std::uint64_t KEYWORD_ENDS = (1ull << ' ') | (1ull << '\t') | (1ull << '\r') | (1ull << '\n');

    static unsigned endsKeyword(char c) {
        const unsigned u = static_cast<unsigned char>(c);
        return static_cast<unsigned>((KEYWORD_ENDS >> (u & 63u)) & 1u) & static_cast<unsigned>(u < 64u);
    }

    // The line starting at p (p[0], p[1] and p[2] readable), as step() would.
    void countLineAt(const char* p) {
        const unsigned isV = p[0] == 'v';
        const unsigned ends1 = endsKeyword(p[1]);
        const unsigned ends2 = endsKeyword(p[2]);
        m_counts.vertices += isV & ends1;
        m_counts.faces += static_cast<unsigned>(p[0] == 'f') & ends1;
        m_counts.texCoords += isV & static_cast<unsigned>(p[1] == 't') & ends2;
        m_counts.normals += isV & static_cast<unsigned>(p[1] == 'n') & ends2;
    }

    // Counts the lines after every line feed in [p, fastEnd).
    const char* countLineStarts(const char* p, const char* fastEnd) {
#ifdef __SSE2__
        const __m128i lineFeed = _mm_set1_epi8('\n');
        while (fastEnd - p >= 64) {
            std::uint64_t found = 0;
            for (int part = 0; part < 4; ++part) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
                const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
                found |= static_cast<std::uint64_t>(bits) << (16 * part);
            }
            while (found != 0) {
                countLineAt(p + __builtin_ctzll(found) + 1);
                found &= found - 1;
            }
            p += 64;
        }
#endif
        for (; p != fastEnd; ++p)
            if (*p == '\n') countLineAt(p + 1);
        return p;
    }

    void step(char c) {
        switch (m_state) {
        case LINE_START:
            if (c == 'v')
                m_state = AFTER_V;
            else if (c == 'f')
                m_state = AFTER_F;
            else if (c != '\n')
                m_state = IN_LINE;
            return;
        case AFTER_V:
            if (c == 't') {
                m_state = AFTER_VT;
                return;
            }
            if (c == 'n') {
                m_state = AFTER_VN;
                return;
            }
            m_counts.vertices += endsKeyword(c);
            break;
        case AFTER_VT: m_counts.texCoords += endsKeyword(c); break;
        case AFTER_VN: m_counts.normals += endsKeyword(c); break;
        case AFTER_F: m_counts.faces += endsKeyword(c); break;
        case IN_LINE: break;
        }
        m_state = c == '\n' ? LINE_START : IN_LINE;
    }

    EState m_state = LINE_START;
    SObjStatementCounts m_counts;
};

#endif
