// SPDX-License-Identifier: MIT
// The sizing pass's statement counts: right for each kind of line start, and
// the same wherever the input is cut into pieces (the stream load feeds it
// block by block, the fast scan takes sixty-four bytes at a time and hands
// the last bytes of each piece to the exact one).
#include "ObjStatementCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Found by argument lookup next to the record, which lives in the global
// namespace.
static bool operator==(const SObjStatementCounts& a, const SObjStatementCounts& b) {
    return a.vertices == b.vertices && a.texCoords == b.texCoords && a.normals == b.normals && a.faces == b.faces;
}

static std::ostream& operator<<(std::ostream& out, const SObjStatementCounts& c) {
    return out << "{v " << c.vertices << ", vt " << c.texCoords << ", vn " << c.normals << ", f " << c.faces << "}";
}

namespace {

struct SCounterCase {
    const char* name;
    std::string text;
    SObjStatementCounts expected;
};

std::ostream& operator<<(std::ostream& out, const SCounterCase& c) { return out << c.name; }

SObjStatementCounts counts(std::uint64_t v, std::uint64_t vt, std::uint64_t vn, std::uint64_t f) {
    SObjStatementCounts result;
    result.vertices = v;
    result.texCoords = vt;
    result.normals = vn;
    result.faces = f;
    return result;
}

// Lines of every kind, repeated past several sixty-four-byte blocks.
std::string longMixedFile() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "v 1 2 3\nvt 0.5 0.5\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n# v in a comment\nvx 1\n";
    return text;
}

// Statement lines whose lengths move each line start through every offset
// of a block.
std::string shiftingLines() {
    std::string text;
    for (int i = 0; i < 130; ++i) text += std::string(i % 4 == 3 ? "f" : "v") + std::string(1 + i % 67, ' ') + "1\n";
    return text;
}

const SCounterCase kCases[] = {
    {"Empty", "", counts(0, 0, 0, 0)},
    {"EachKeyword", "v 1 2 3\nvt 1 2\nvn 0 0 1\nf 1 2 3\n", counts(1, 1, 1, 1)},
    {"KeywordsEndedByEveryBlank", "v\t1\nvt\r\nvn\nf\n", counts(1, 1, 1, 1)},
    {"KeywordAtEndOfInput", "v 1 2 3\nf", counts(1, 0, 0, 1)},
    {"TwoLetterKeywordAtEndOfInput", "vn", counts(0, 0, 1, 0)},
    {"LongerWordsAreNoKeywords", "vx 1\nvtx 1\nvnn 1\nff 1\nfv 1\nv_ 1\n", counts(0, 0, 0, 0)},
    {"OnlyAtLineStart", " v 1 2 3\n#v 1\nx v 1\n", counts(0, 0, 0, 0)},
    {"CapitalsAreNoKeywords", "V 1 2 3\nF 1 2 3\nVT 1 1\n", counts(0, 0, 0, 0)},
    {"EmptyLinesBetween", "\n\nv 1\n\n\nf 1\n\n", counts(1, 0, 0, 1)},
    {"CarriageReturnLineEnds", "v 1\r\nvt 1\r\nf 1\r\n", counts(1, 1, 0, 1)},
    // The pass looks only behind line feeds: a file of carriage returns
    // alone counts its first line, which costs room, never a result.
    {"CarriageReturnsAlone", "v 1\rv 2\rv 3\r", counts(1, 0, 0, 0)},
    {"LongMixedFile", longMixedFile(), counts(40, 40, 40, 40)},
    {"ShiftingLines", shiftingLines(), counts(98, 0, 0, 32)},
};

class ObjStatementCounter : public testing::TestWithParam<SCounterCase> {};

TEST_P(ObjStatementCounter, CountsInOnePiece) {
    const SCounterCase& c = GetParam();
    CObjStatementCounter counter;
    counter.feed(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(counter.counts(), c.expected);
}

TEST_P(ObjStatementCounter, SameCountsAtEveryCut) {
    const SCounterCase& c = GetParam();
    const char* const begin = c.text.data();
    const char* const end = begin + c.text.size();
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
        CObjStatementCounter counter;
        counter.feed(begin, begin + cut);
        counter.feed(begin + cut, end);
        EXPECT_EQ(counter.counts(), c.expected) << "cut at " << cut;
    }
}

TEST_P(ObjStatementCounter, SameCountsByteByByteAndInRandomPieces) {
    const SCounterCase& c = GetParam();
    const char* const begin = c.text.data();
    const char* const end = begin + c.text.size();
    CObjStatementCounter bytes;
    for (const char* p = begin; p != end; ++p) bytes.feed(p, p + 1);
    EXPECT_EQ(bytes.counts(), c.expected);

    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        CObjStatementCounter pieces;
        const char* p = begin;
        while (p != end) {
            const std::size_t left = static_cast<std::size_t>(end - p);
            const std::size_t length = std::min<std::size_t>(left, random() % 150);
            pieces.feed(p, p + length);
            p += length;
        }
        EXPECT_EQ(pieces.counts(), c.expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ObjStatementCounter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SCounterCase>& info) { return info.param.name; });

} // namespace
