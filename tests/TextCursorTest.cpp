// SPDX-License-Identifier: MIT
// The mapped-text cursor against std::istringstream in the classic locale:
// every read gives the same value (bit for bit), consumes the same
// characters and leaves the same fail and end-of-input state.
#include "ReadForRead.h"
#include "StreamTextInput.h"
#include "TextCursor.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using EOperation = EReadOperation;
using SOutcome = SReadOutcome;

::testing::AssertionResult sameOutcomes(const std::string& input, const std::vector<EOperation>& operations) {
    // An empty string stands for agreement. Any other text becomes the failure message, so a
    // caller can stream it or count the mismatch and carry on.
    const std::string difference = readForReadDifference(input, operations);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// --- Table: what each read does, spelled out ---------------------------------

struct SReadCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that googletest accepts in names.
    const char* name;
    std::string input;
    EOperation operation;
    // False is not proof that nothing was taken. The SkipLine, RestOfLine and PeekAfterBlanks rows
    // state false even where they consume characters.
    bool ok;
    // Counted from the start of the input with leading blanks included: " 1.5 " gives 4, the blank
    // and three characters. It is a real count even where the read fails at the end, as "3e" gives
    // 2.
    long long consumed;
    // True only when the read ran into the end of the input. "2147483647" sets it because more
    // digits might have followed; "2147483648 " does not, since the blank ends the run.
    bool eof;
};

// Without this operator googletest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const SReadCase& readCase) { return out << readCase.name; }

class ReadCaseTest : public ::testing::TestWithParam<SReadCase> {};

// Each row is judged twice: first against the figures written in the table, then against the
// stream. A mistake shared by the cursor and the comparison would still have to get past the
// written figures.
TEST_P(ReadCaseTest, MatchesStreamAndStatedBehaviour) {
    const SReadCase& readCase = GetParam();
    CCursorSubject subject(readCase.input);
    const SOutcome outcome = subject.run(readCase.operation);
    EXPECT_EQ(outcome.ok, readCase.ok);
    EXPECT_EQ(outcome.consumed, readCase.consumed);
    EXPECT_EQ(outcome.eof, readCase.eof);
    // A second read of the same kind, then a tell: identical to the stream.
    EXPECT_TRUE(sameOutcomes(readCase.input, {readCase.operation, readCase.operation, TELL}));
}

// The rows pin down what a failed read has already taken. In "1e x" the digit and the "e" are gone
// (2 characters) before the missing exponent digits make it fail, while "x1" fails with nothing
// taken. An int out of range still takes its whole digit run.
const SReadCase kReadCases[] = {
    {"FloatPlain", " 1.5 ", FLOAT, true, 4, false},
    {"FloatExponentWithoutDigitsConsumedAndFails", "1e x", FLOAT, false, 2, false},
    {"FloatExponentSignWithoutDigits", "1e+x", FLOAT, false, 3, false},
    {"FloatLoneDotConsumedAndFails", ". 5", FLOAT, false, 1, false},
    {"FloatLoneSignConsumedAndFails", "-x", FLOAT, false, 1, false},
    {"FloatLetterNotConsumed", "x1", FLOAT, false, 0, false},
    {"FloatInfinityIsNoNumber", "inf", FLOAT, false, 0, false},
    {"FloatHexStopsAfterZero", "0x1p3", FLOAT, true, 1, false},
    {"FloatSecondDotEndsNumber", "1.2.3", FLOAT, true, 3, false},
    {"FloatAtEndSucceedsWithEof", "  -2.25", FLOAT, true, 7, true},
    {"FloatEndsInsideExponent", "3e", FLOAT, false, 2, true},
    {"FloatOverflowFails", "1e39", FLOAT, false, 4, true},
    {"FloatUnderflowToZeroSucceeds", "1e-50 ", FLOAT, true, 5, false},
    {"FloatSubnormalSucceeds", "1e-40 ", FLOAT, true, 5, false},
    {"FloatOnlyBlanksFailsWithEof", " \t\r\n", FLOAT, false, 4, true},
    // Integer parts around the three digits read one by one.
    {"FloatThreeIntegerDigitsAtEnd", "123", FLOAT, true, 3, true},
    {"FloatFourIntegerDigitsAtEnd", "-1234", FLOAT, true, 5, true},
    {"FloatThreeIntegerDigitsAndFraction", " -100.000000 ", FLOAT, true, 12, false},
    {"FloatThreeZerosAndFraction", "000.5e1 ", FLOAT, true, 7, false},
    {"FloatLongMantissa", "12345678901234567890.25 ", FLOAT, true, 23, false},
    {"FloatLongMantissaAtEnd", "+123456789012.5", FLOAT, true, 15, true},
    {"FloatSmallestSubnormal", "1.4e-45 ", FLOAT, true, 7, false},
    {"FloatNanIsNoNumber", "nan", FLOAT, false, 0, false},
    {"IntPlain", "42/7", INT, true, 2, false},
    {"IntMinusAloneConsumed", "-x", INT, false, 1, false},
    {"IntDotNotConsumed", ".5", INT, false, 0, false},
    {"IntLargest", "2147483647", INT, true, 10, true},
    {"IntOverflowConsumesAllDigits", "2147483648 ", INT, false, 10, false},
    {"IntSmallest", "-2147483648 ", INT, true, 11, false},
    {"IntUnderflow", "-2147483649 ", INT, false, 11, false},
    {"IntLeadingZeros", "0000000000012 ", INT, true, 13, false},
    {"IntHugeDigitRun", "123456789012345678901234567890 ", INT, false, 30, false},
    {"WordStopsAtBlank", "\n mtllib a b", WORD, true, 8, false},
    {"WordAtEnd", "usemtl", WORD, true, 6, true},
    {"WordNothingLeft", "  ", WORD, false, 2, true},
    {"SkipLineStopsAfterCarriageReturn", "abc\rdef", SKIP_LINE, false, 4, false},
    {"SkipLineAtEndFails", "abc", SKIP_LINE, false, 3, true},
    {"SkipCommentLineStopsAtStatement", "# c\n  # d\r\nv", SKIP_COMMENT_LINE, true, 11, false},
    {"SkipCommentLineOnlyComments", "# c\n# d", SKIP_COMMENT_LINE, false, 7, true},
    {"RestOfLineKeepsBlanks", " a b \r\nx", REST_OF_LINE, false, 5, false},
    {"PeekAfterBlanksStopsAtLineEnd", " \t\f\nx", PEEK_AFTER_BLANKS, false, 3, false},
};

// The lambda names each test after its row; by default googletest would number them, and inserting
// a row would shift the names.
INSTANTIATE_TEST_SUITE_P(Reads, ReadCaseTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<SReadCase>& info) { return std::string(info.param.name); });

TEST(TextCursorValues, OverflowAndUnderflowValues) {
    // Inputs here are plain C strings measured with strlen, so none of them may contain a NUL
    // character.
    struct SValueCase {
        const char* input;
        float expected;
        bool ok;
    };
    // Values at the edges of rounding. 16777217 is 2^24 + 1, midway between 16777216 and 16777218,
    // and goes to the even one. 1 + 2^-24 is 1.000000059604644775390625, so the decimal ending in
    // 539 lies just below that midpoint and gives 1, and the one ending in 540 lies just above and
    // gives the next float. 3.40282357e38 would round past FLT_MAX, so it fails and stores the
    // limit.
    const SValueCase cases[] = {
        {"1e39", FLT_MAX, false},
        {"-1e39", -FLT_MAX, false},
        {"3.40282357e38", FLT_MAX, false},
        {"3.4028234e38", FLT_MAX, true},
        {"1e-50", 0.0f, true},
        {"-1e-50", -0.0f, true},
        {"1.4e-45", 1.4e-45f, true},
        {"x", 0.0f, false},
        {".", 0.0f, false},
        {"1e", 0.0f, false},
        {"0.1", 0.1f, true},
        {"16777217", 16777216.0f, true},
        {"-0", -0.0f, true},
        {"1.00000005960464477539", 1.0f, true},
        {"1.00000005960464477540", 1.0000001f, true},
    };
    for (const SValueCase& valueCase : cases) {
        CTextCursor cursor(valueCase.input, valueCase.input + std::strlen(valueCase.input));
        // The sentinel tells a stored zero from no store at all: "x" and "1e" must fail and yet
        // write 0.
        float value = kFloatSentinel;
        EXPECT_EQ(cursor.readFloat(value), valueCase.ok) << valueCase.input;
        // Comparing bits keeps -0 apart from 0, which == would call equal.
        EXPECT_EQ(bitsOf(value), bitsOf(valueCase.expected)) << valueCase.input << " gave " << value;
    }
}

// An int out of range fails but stores the nearest limit, INT_MAX or INT_MIN, and the cursor
// stands after the whole digit run. That is why one input can hold all five numbers.
TEST(TextCursorValues, IntClampsLikeTheStream) {
    const std::string input = "2147483648 -2147483649 99999999999999999999 -0 +5";
    CTextCursor cursor(input.data(), input.data() + input.size());
    const int expected[] = {INT_MAX, INT_MIN, INT_MAX, 0, 5};
    const bool ok[] = {false, false, false, true, true};
    for (int i = 0; i < 5; ++i) {
        int value = kIntSentinel;
        EXPECT_EQ(cursor.readInt(value), ok[i]) << i;
        EXPECT_EQ(value, expected[i]) << i;
        // Failure sticks to the cursor. Without this the first overflow would make each later read
        // fail where it stands.
        cursor.clear();
    }
}

// Reaching the end and failing are separate states. Reading "7" succeeds and sets only the end
// state, because the digit run was cut off by the end of the input; it is the next read that
// fails.
TEST(TextCursorValues, EndAfterCompleteNumberThenNextReadFails) {
    const std::string input = "7";
    CTextCursor cursor(input.data(), input.data() + input.size());
    int value = 0;
    EXPECT_TRUE(cursor.readInt(value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(cursor.eof());
    EXPECT_FALSE(cursor.fail());
    // Replaces the 7 from the first read, so that a store by the failing read could not go
    // unnoticed.
    value = kIntSentinel;
    EXPECT_FALSE(cursor.readInt(value));
    EXPECT_EQ(value, kIntSentinel); // a read that finds the end stores nothing
    // A failed cursor reports -1 as its position, as tellg does on a failed stream. Anyone who
    // wants the true position must clear first.
    EXPECT_EQ(cursor.tell(), -1);
}

// --- A face's corner at once ---------------------------------------------------

// What the reader takes for one corner read by read (ObjStatementReader.h):
// an int, then directly "/" and an optional int, then directly "/" and an
// optional int; a part not written is NOT_WRITTEN. False when an int cannot
// be read. Afterwards the input is cleared, as the reader clears it.
struct SCornerRead {
    // False also when a later part fails: "1/-" has a readable vertex but is no corner.
    bool corner = false;
    int vertex = 0;
    // NOT_WRITTEN must be in place before the reads, since an absent part is never assigned.
    int texCoord = CTextCursor::NOT_WRITTEN;
    int normal = CTextCursor::NOT_WRITTEN;
    std::int64_t position = -1;
};

// The reference for readCorner, built only from single reads, so it works with any input type that
// has readInt, peek, bump, clear and tell.
template <class TInput>
SCornerRead readCornerByReads(TInput& in) {
    SCornerRead read;
    // A sign counts as the beginning of an int, so "1/-" goes on to a read that fails, whereas
    // "5/x" simply has no texture index.
    const auto beginsInt = [](int c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; };
    // Wrapped in a lambda so that each early return still passes through the clear and tell below.
    read.corner = [&] {
        // readInt skips blanks and line ends first, so a corner may be found on a later line, as
        // in " \t\r\n 12//7".
        if (!in.readInt(read.vertex)) return false;
        if (in.peek() != '/') return true;
        in.bump();
        // The peek has to come before the read. readInt would skip the blank in "5/ 6" and take 6,
        // the next corner's vertex, as this corner's texture index.
        if (beginsInt(in.peek()) && !in.readInt(read.texCoord)) return false;
        if (in.peek() != '/') return true;
        in.bump();
        // Nothing is looked at after the third part: "1/2/3/4" is a corner that ends before the
        // last slash, at position 5.
        return !beginsInt(in.peek()) || in.readInt(read.normal);
    }();
    // Must come before tell, because a failed input would report -1 instead of the place where the
    // reads stopped.
    in.clear();
    read.position = in.tell();
    return read;
}

struct SCornerCase {
    const char* name;
    std::string input;
    // CORNER, NO_CORNER or READ_SLOWLY. The last is no verdict on the text: it tells the caller to
    // go through the separate reads.
    int found; // what readCorner says
};

std::ostream& operator<<(std::ostream& out, const SCornerCase& cornerCase) { return out << cornerCase.name; }

class CornerCaseTest : public ::testing::TestWithParam<SCornerCase> {};

// Where readCorner takes a corner (or the face's end) itself, the values and
// the position are those of the stream read by read; where it declines, it
// has taken nothing.
TEST_P(CornerCaseTest, TakesWhatTheReadsOneByOneTakeOrNothing) {
    const SCornerCase& cornerCase = GetParam();
    const std::string& input = cornerCase.input;
    CTextCursor cursor(input.data(), input.data() + input.size());
    // Starts with the same defaults as the slow reading, so a part that readCorner does not write
    // compares equal on both sides.
    SCornerRead fast;
    const int found = cursor.readCorner(fast.vertex, fast.texCoord, fast.normal);
    EXPECT_EQ(found, cornerCase.found);
    // Declining must leave no trace, neither a moved position nor a state flag, or the separate
    // reads that follow would start from the wrong place.
    if (found == CTextCursor::READ_SLOWLY) {
        EXPECT_EQ(cursor.current(), input.data());
        EXPECT_EQ(cursor.state(), 0u);
        return;
    }
    fast.corner = found == CTextCursor::CORNER;
    if (!fast.corner) fast.vertex = 0;
    // No clear comes before this tell, unlike in the slow reading. So readCorner must not leave
    // the cursor failed even for NO_CORNER: "  \r\nf 1 2 3" has to give position 4, not -1.
    fast.position = cursor.tell();

    std::istringstream stream(input);
    // A new stream takes the global locale, which could bring digit grouping into the int reads;
    // the classic one rules that out.
    stream.imbue(std::locale::classic());
    CStreamTextInput streamInput(stream);
    const SCornerRead slow = readCornerByReads(streamInput);
    EXPECT_EQ(fast.corner, slow.corner);
    // When there is no corner, only the verdict and the position count; the three values mean
    // nothing then.
    if (slow.corner) {
        EXPECT_EQ(fast.vertex, slow.vertex);
        EXPECT_EQ(fast.texCoord, slow.texCoord);
        EXPECT_EQ(fast.normal, slow.normal);
    }
    EXPECT_EQ(fast.position, slow.position);
}

// The limit is nine digits, counted as written. Nine digits always fit an int (999999999 is below
// 2147483647); ten may not, so "0000000001" is declined as well although its value is 1. Text
// whose number or blanks run up to the end of the input without a line feed after the number is
// declined too.
const SCornerCase kCornerCases[] = {
    {"AllThreeParts", "1/2/3 4\n", CTextCursor::CORNER},
    {"BlanksAndLineEndsBefore", " \t\r\n 12//7\n", CTextCursor::CORNER},
    {"VertexAlone", "5\n", CTextCursor::CORNER},
    {"SlashBeforeBlank", "5/ 6\n", CTextCursor::CORNER},
    {"TwoSlashesBeforeLineEnd", "5//\r\n", CTextCursor::CORNER},
    {"SlashBeforeLetter", "5/x\n", CTextCursor::CORNER},
    {"FourParts", "1/2/3/4\n", CTextCursor::CORNER},
    {"NumberWithFraction", "7.5\n", CTextCursor::CORNER},
    {"Signs", "-1/+2/-0\n", CTextCursor::CORNER},
    {"NineDigits", "999999999/-999999999\n", CTextCursor::CORNER},
    {"NineDigitsWithLeadingZeros", "000000001//2\n", CTextCursor::CORNER},
    {"TenDigits", "1000000000\n", CTextCursor::READ_SLOWLY},
    {"TenDigitsWithLeadingZeros", "0000000001\n", CTextCursor::READ_SLOWLY},
    {"BeyondInt", "1/2147483648\n", CTextCursor::READ_SLOWLY},
    {"SignAlone", "+ 1\n", CTextCursor::READ_SLOWLY},
    {"SignBeforeLetter", "-x\n", CTextCursor::READ_SLOWLY},
    {"SignAfterSlash", "1/-\n", CTextCursor::READ_SLOWLY},
    {"TwoSigns", "1//+-3\n", CTextCursor::READ_SLOWLY},
    {"NoLineFeedAtTheEnd", "1/2/3", CTextCursor::READ_SLOWLY},
    {"CarriageReturnAtTheEnd", "1/2/3\r", CTextCursor::READ_SLOWLY},
    {"BlanksToTheEnd", " \n ", CTextCursor::READ_SLOWLY},
    {"Letter", "x 1\n", CTextCursor::NO_CORNER},
    {"NextStatement", "  \r\nf 1 2 3\n", CTextCursor::NO_CORNER},
    {"Slash", " /1\n", CTextCursor::NO_CORNER},
    {"Comment", " # 1 2\n", CTextCursor::NO_CORNER},
    {"LineFeedAtOnce", "\n", CTextCursor::READ_SLOWLY},
};

INSTANTIATE_TEST_SUITE_P(TextCursorCorner, CornerCaseTest, ::testing::ValuesIn(kCornerCases),
                         [](const ::testing::TestParamInfo<SCornerCase>& info) {
                             return std::string(info.param.name);
                         });

// A cursor that has failed takes nothing, and one at its end neither.
TEST(TextCursorCorner, FailedOrEndedCursorTakesNothing) {
    const std::string input = "x 1/2/3\n";
    CTextCursor cursor(input.data(), input.data() + input.size());
    int value = 0;
    // Fails on the "x" without taking it, so the cursor still stands on a letter.
    EXPECT_FALSE(cursor.readInt(value));
    int vertex = 0;
    int texCoord = CTextCursor::NOT_WRITTEN;
    int normal = CTextCursor::NOT_WRITTEN;
    // On a fresh cursor a letter gives NO_CORNER, as the Letter row shows. READ_SLOWLY here proves
    // that the failed state is looked at before the text.
    EXPECT_EQ(cursor.readCorner(vertex, texCoord, normal), CTextCursor::READ_SLOWLY);
    // Begin and end are the same pointer, so there is no character that may be read.
    CTextCursor ended(input.data() + input.size(), input.data() + input.size());
    EXPECT_EQ(ended.readCorner(vertex, texCoord, normal), CTextCursor::READ_SLOWLY);
}

struct SKeywordCase {
    const char* name;
    std::string input;
    // One of the KEYWORD_ constants, or OTHER_KEYWORD when the caller has to read the word in the
    // general way.
    int found; // what readShortKeyword says
};

std::ostream& operator<<(std::ostream& out, const SKeywordCase& keywordCase) { return out << keywordCase.name; }

class KeywordCaseTest : public ::testing::TestWithParam<SKeywordCase> {};

// Where readShortKeyword takes a keyword, the word, the position and the
// state are those of the stream's word extraction; where it declines, it
// has taken nothing.
TEST_P(KeywordCaseTest, TakesWhatAWordReadTakesOrNothing) {
    const SKeywordCase& keywordCase = GetParam();
    const std::string& input = keywordCase.input;
    CTextCursor cursor(input.data(), input.data() + input.size());
    const int found = cursor.readShortKeyword();
    EXPECT_EQ(found, keywordCase.found);
    // The general word read starts over from the same place, so a decline may change neither
    // position nor state.
    if (found == CTextCursor::OTHER_KEYWORD) {
        EXPECT_EQ(cursor.current(), input.data());
        EXPECT_EQ(cursor.state(), 0u);
        return;
    }
    // Indexed by the result, so the order must follow the constants: KEYWORD_V is 1, KEYWORD_VT 2,
    // KEYWORD_VN 3 and KEYWORD_F 4. Renumbering them means reordering this list.
    const char* const words[] = {"", "v", "vt", "vn", "f"};
    std::istringstream stream(input);
    stream.imbue(std::locale::classic());
    std::string word;
    ASSERT_TRUE(static_cast<bool>(stream >> word));
    EXPECT_EQ(word, words[found]);
    EXPECT_EQ(cursor.state(), stream.eof() ? CTextCursor::END_STATE : 0u);
    EXPECT_EQ(cursor.tell(), static_cast<std::int64_t>(stream.tellg()));
}

// The shortest inputs taken have three characters: "vn\n" is taken, but "v\n" and "vn" are
// declined. Leading blanks are not skipped either, so " v 1" is declined although the stream would
// extract "v" from it.
const SKeywordCase kKeywordCases[] = {
    {"Vertex", "v 1 2 3\n", CTextCursor::KEYWORD_V},
    {"VertexBeforeTab", "v\t1\n", CTextCursor::KEYWORD_V},
    {"VertexBeforeLineEnd", "v\r\nf", CTextCursor::KEYWORD_V},
    {"TexCoord", "vt 0 1\n", CTextCursor::KEYWORD_VT},
    {"Normal", "vn 0 0 1\n", CTextCursor::KEYWORD_VN},
    {"NormalBeforeVerticalTab", "vn\v0\n", CTextCursor::KEYWORD_VN},
    {"Face", "f 1 2 3\n", CTextCursor::KEYWORD_F},
    {"FaceBeforeFormFeed", "f\f1\n", CTextCursor::KEYWORD_F},
    {"NormalBeforeTheLastLineFeed", "vn\n", CTextCursor::KEYWORD_VN},
    // Too close to the end to tell without looking past it.
    {"VertexBeforeTheLastLineFeed", "v\n", CTextCursor::OTHER_KEYWORD},
    {"NormalAtTheEnd", "vn", CTextCursor::OTHER_KEYWORD},
    {"LongerWordOfV", "vp 1\n", CTextCursor::OTHER_KEYWORD},
    {"LongerWordOfVt", "vtx 1\n", CTextCursor::OTHER_KEYWORD},
    {"LongerWordOfF", "fo 1\n", CTextCursor::OTHER_KEYWORD},
    {"KeywordWithoutBlank", "v1 2 3\n", CTextCursor::OTHER_KEYWORD},
    {"OtherKeyword", "usemtl a\n", CTextCursor::OTHER_KEYWORD},
    {"Line", "l 1 2\n", CTextCursor::OTHER_KEYWORD},
    {"BlankFirst", " v 1\n", CTextCursor::OTHER_KEYWORD},
    {"UpperCase", "V 1 2 3\n", CTextCursor::OTHER_KEYWORD},
};

INSTANTIATE_TEST_SUITE_P(TextCursorKeyword, KeywordCaseTest, ::testing::ValuesIn(kKeywordCases),
                         [](const ::testing::TestParamInfo<SKeywordCase>& info) {
                             return std::string(info.param.name);
                         });

// A cursor that has failed takes no keyword.
TEST(TextCursorKeyword, FailedCursorTakesNothing) {
    const std::string input = "x v 1 2 3\n";
    CTextCursor cursor(input.data(), input.data() + input.size());
    int value = 0;
    EXPECT_FALSE(cursor.readInt(value));
    // Must do nothing on a failed cursor. Were it to step over the "x", the position check below
    // would fail.
    cursor.bump();
    EXPECT_EQ(cursor.readShortKeyword(), CTextCursor::OTHER_KEYWORD);
    EXPECT_EQ(cursor.current(), input.data());
}

// --- Randomized differential test ---------------------------------------------

class CInputGenerator {
public:
    explicit CInputGenerator(std::uint32_t seed) : m_random(seed) {}

    // Zero to nine pieces joined without separators, so the input may be empty and neighbours may
    // merge: "1" followed by "e5" reads as one number.
    std::string input() {
        std::string text;
        const int pieces = below(10);
        for (int i = 0; i < pieces; ++i) text += piece();
        return text;
    }

    std::vector<EOperation> operations() {
        std::vector<EOperation> result;
        const int count = 1 + below(12);
        for (int i = 0; i < count; ++i) {
            // Mostly the reads the OBJ reader uses most.
            const int pick = below(20);
            // Five picks in twenty are floats and four are ints. The other eleven draw from the
            // whole list, floats and ints included; the cast needs the operations to be numbered
            // from 0 to OPERATION_COUNT - 1 without gaps.
            if (pick < 5)
                result.push_back(FLOAT);
            else if (pick < 9)
                result.push_back(INT);
            else
                result.push_back(static_cast<EOperation>(below(OPERATION_COUNT)));
        }
        return result;
    }

private:
    // Gives 0 to bound - 1. The bound must be above zero, as it is the divisor of the remainder.
    int below(int bound) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(bound)); }

    std::string digits(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + below(10));
        return text;
    }

    // One run in ten is 1 to 20 zeros with up to three digits behind them, one in ten has 12 to 31
    // digits, and the rest have 0 to 8. An empty run is wanted: it lets number() produce a lone
    // sign, a lone point or a bare exponent.
    std::string digitRun() {
        const int kind = below(10);
        if (kind == 0) return std::string(static_cast<std::size_t>(1 + below(20)), '0') + digits(below(4));
        if (kind == 1) return digits(12 + below(20));
        return digits(below(9));
    }

    std::string sign() {
        const int kind = below(6);
        return kind == 0 ? "-" : kind == 1 ? "+" : "";
    }

    std::string number() {
        std::string text = sign() + digitRun();
        if (below(3) != 0) text += "." + digitRun();
        if (below(3) == 0) {
            text += below(2) ? "e" : "E";
            text += sign();
            // One exponent in six has at most two digits and may have none, one lies between 30
            // and 49, around the limits of a float, and one has 8 to 19 digits, which may be more
            // than an int holds. The others are 0 to 11.
            const int kind = below(6);
            if (kind == 0)
                text += digits(below(3));
            else if (kind == 1)
                text += std::to_string(30 + below(20));
            else if (kind == 2)
                text += digits(8 + below(12));
            else
                text += std::to_string(below(12));
        }
        return text;
    }

    std::string piece() {
        static const char* const kFixed[] = {
            "x",
            "-x",
            "+",
            "-",
            ".",
            "..",
            "e5",
            "inf",
            "nan",
            "0x1p3",
            "/",
            "//",
            "#",
            "#c\n",
            "v",
            "vt",
            "vn",
            "f",
            "mtllib",
            "\xEF\xBB\xBF",
            "\0",
            "\x80",
            "\xFF",
            "1/2/3",
            "4//5",
            "6/7",
            "-1/-2/-3",
            "3.4028235e38",
            "3.40282357e38",
            "1.17549435e-38",
            "1.4e-45",
            "7e-46",
            "0.7e-45",
            "2147483647",
            "2147483648",
            "-2147483648",
            "-2147483649",
            "99999999999999999999",
            "16777216",
            "16777217",
            "0.1",
            "9999999",
            "123456789",
        };
        static const char* const kBlanks[] = {" ", "\t", "\v", "\f", "  ", "\n", "\r", "\r\n", "\n\r", " \n "};
        const int kind = below(10);
        if (kind < 4) return number();
        if (kind < 7) return kBlanks[below(static_cast<int>(sizeof kBlanks / sizeof *kBlanks))];
        const char* fixed = kFixed[below(static_cast<int>(sizeof kFixed / sizeof *kFixed))];
        // The "\0" entry looks like an empty C string, so it is built by hand as one NUL
        // character; converted in the ordinary way it would add nothing to the input.
        return fixed[0] == '\0' ? std::string(1, '\0') : std::string(fixed);
    }

    // One engine serves all the draws, so each draw shifts those after it. A new entry in a list
    // or a new branch changes the inputs of later rounds.
    std::mt19937 m_random;
};

TEST(TextCursorDifferential, RandomInputsAndReadSequences) {
    // The fixed seed makes a failing round come back on the next run, so the round number in the
    // message is enough to find it.
    CInputGenerator generator(20240611u);
    int failures = 0;
    // Ends after five failures, so a broken read does not flood the log with thousands of
    // messages.
    for (int round = 0; round < 60000 && failures < 5; ++round) {
        const std::string input = generator.input();
        const std::vector<EOperation> operations = generator.operations();
        const ::testing::AssertionResult result = sameOutcomes(input, operations);
        if (!result) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << result.message();
        }
    }
}

// Decimals of every length up to and past the plain form read at once (up
// to seven digits either side of the point), each with what may follow it,
// near the input's end and far from it: what is taken, the value, the state
// and the position are the stream's.
TEST(TextCursorDifferential, PlainDecimalsAndWhatFollowsThem) {
    std::mt19937 random(31u);
    const char* const after[] = {" ", "\n", "\r\n", "/", ".", ".5", "e3", "E-2", "e", "e+", "x", "\t7", "-1"};
    int failures = 0;
    for (int round = 0; round < 100000 && failures < 5; ++round) {
        std::string text;
        const int sign = static_cast<int>(random() % 4);
        if (sign == 0) text += "-";
        if (sign == 1) text += "+";
        for (int k = static_cast<int>(random() % 10); k > 0; --k) text += static_cast<char>('0' + random() % 10);
        // One time in eight the point is left out and the two digit groups run together into as
        // many as 18 digits.
        if (random() % 8 != 0) text += ".";
        for (int k = static_cast<int>(random() % 10); k > 0; --k) text += static_cast<char>('0' + random() % 10);
        text += after[random() % (sizeof after / sizeof after[0])];
        // From nothing to well past sixteen bytes after the token.
        text += std::string(random() % 24, ' ');
        // The peek and the tells check where the first float stopped, and the second float reads
        // on from there: "1.5" followed by ".5" must give two numbers.
        const ::testing::AssertionResult result = sameOutcomes(text, {FLOAT, PEEK, TELL, FLOAT, TELL});
        if (!result) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": " << result.message();
        }
    }
}

// Numbers alone, every read a float: rounding of the fast path and of the
// full conversion, over decimal forms that sit on either side of the exact
// single-precision range (mantissas near 2^24, exponents near 10).
TEST(TextCursorDifferential, FloatRounding) {
    std::mt19937 random(7u);
    int failures = 0;
    for (int round = 0; round < 200000 && failures < 5; ++round) {
        // Two rounds in three stay below 20000000, close to 2^24 = 16777216, where a float stops
        // holding each whole number; the third goes up to 10^8.
        const std::uint64_t mantissa = random() % (round % 3 == 0 ? 100000000u : 20000000u);
        const int places = static_cast<int>(random() % 14);
        std::string text = std::to_string(mantissa);
        if (places > 0) {
            // Pads with zeros so that a digit is left before the point. 42 with 5 places becomes
            // "000042", and then "0.00042".
            if (text.size() <= static_cast<std::size_t>(places))
                text = std::string(static_cast<std::size_t>(places) - text.size() + 1, '0') + text;
            text.insert(text.size() - static_cast<std::size_t>(places), ".");
        }
        if (random() % 4 == 0) text += "e" + std::to_string(static_cast<int>(random() % 25) - 12);
        if (random() % 2 == 0) text = "-" + text;
        // The blank keeps the first number from touching the end of the input. The second read
        // then finds nothing but that blank and must fail as the stream does.
        const ::testing::AssertionResult result = sameOutcomes(text + " ", {FLOAT, FLOAT});
        if (!result) {
            ++failures;
            ADD_FAILURE() << result.message();
        }
    }
}

// Every shortcut of the conversion against strtof itself: mantissas of 1 to
// 17 digits with up to 12 decimals, trailing zeros included.
TEST(TextCursorDifferential, ConversionShortcutsRoundLikeStrtof) {
    std::mt19937_64 random(99u);
    int failures = 0;
    for (int round = 0; round < 1000000 && failures < 5; ++round) {
        const int digitCount = 1 + static_cast<int>(random() % 17);
        // The first digit is never 0, so digitCount is the true number of significant digits.
        std::string text = std::to_string(random() % 9 + 1);
        for (int i = 1; i < digitCount; ++i) text += static_cast<char>('0' + random() % 10);
        if (random() % 3 == 0) text += std::string(random() % 8, '0');
        const std::size_t places = random() % 13;
        if (places > 0) {
            if (text.size() <= places) text = std::string(places - text.size() + 1, '0') + text;
            text.insert(text.size() - places, ".");
        }
        float expected = std::strtof(text.c_str(), nullptr);
        if (expected > FLT_MAX) expected = FLT_MAX;
        float actual = kFloatSentinel;
        // The text ends with the number itself, so the conversion is also tried right up against
        // the end of the input.
        CTextCursor cursor(text.data(), text.data() + text.size());
        cursor.readFloat(actual);
        if (bitsOf(actual) != bitsOf(expected)) {
            ++failures;
            ADD_FAILURE() << text << ": strtof " << expected << ", cursor " << actual;
        }
    }
}

// Decimals that lie exactly halfway between two floats (ties go to the even
// one), and their neighbours one unit of the last decimal away.
TEST(TextCursorDifferential, HalfwayValuesRoundToEven) {
    std::mt19937_64 random(5u);
    int failures = 0;
    // With at most 8 places M / 2^places is 65536 or more, so the digits always outnumber the
    // places and the point can be inserted without padding.
    for (int places = 1; places <= 8; ++places) {
        for (int sample = 0; sample < 2000 && failures < 5; ++sample) {
            // M / 2^places with M odd and of 25 bits: a halfway point.
            const std::uint64_t halfway = ((1ull << 24) + (random() % (1ull << 24))) | 1u;
            // Stays within 64 bits: M is below 2^25, and times 5^8 = 390625 that is about 1.3e13.
            std::uint64_t scaled = halfway;
            for (int i = 0; i < places; ++i) scaled *= 5; // M / 2^p == M * 5^p / 10^p
            // For M = 16777217 and one place, scaled is 83886085 and the three texts are
            // 8388608.4, 8388608.5 and 8388608.6. The first two must give 8388608, the tie going
            // to the even neighbour, and the last 8388609.
            for (int offset = -1; offset <= 1; ++offset) {
                // The cast turns -1 into the largest 64-bit value; unsigned addition wraps around,
                // so the sum is scaled - 1.
                std::string text = std::to_string(scaled + static_cast<std::uint64_t>(offset));
                text.insert(text.size() - static_cast<std::size_t>(places), ".");
                const float expected = std::strtof(text.c_str(), nullptr);
                float actual = kFloatSentinel;
                CTextCursor cursor(text.data(), text.data() + text.size());
                cursor.readFloat(actual);
                if (bitsOf(actual) != bitsOf(expected)) {
                    ++failures;
                    ADD_FAILURE() << text << ": strtof " << expected << ", cursor " << actual;
                }
            }
        }
    }
}

} // namespace
