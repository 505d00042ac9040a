// The text cursor against std::istringstream, read for read.
//
// The input is a short program and a text: byte 0 gives the number of
// operations, the next bytes choose them, the rest is the text. Each
// operation runs on the cursor and, as the OBJ reader would do it, on a
// stream over the same text. Any difference in the result, the value
// stored, the characters consumed or the end and fail states traps.
#include "StreamTextInput.h"
#include "TextCursor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

enum EOperation {
    Word,
    Float,
    Int,
    Peek,
    Bump,
    Tell,
    Clear,
    SkipLine,
    SkipCommentLine,
    PeekAfterBlanks,
    RestOfLine,
    OperationCount
};

const char* const kNames[OperationCount] = {"readWord", "readFloat", "readInt",
                                            "peek", "bump", "tell", "clear",
                                            "skipLine", "skipCommentLine", "peekAfterBlanks", "readRestOfLine"};

[[noreturn]] void differ(int step, EOperation operation, const char* what) {
    std::fprintf(stderr, "cursor and stream differ at operation %d (%s): %s\n", step, kNames[operation], what);
    __builtin_trap();
}

unsigned streamState(const std::istream& in) {
    return (in.eof() ? CTextCursor::END_STATE : 0u) | (in.fail() ? CTextCursor::FAIL_STATE : 0u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 48 + 1, size - 1);
    const std::uint8_t* program = data + 1;
    const char* text = reinterpret_cast<const char*>(data + 1 + count);
    const std::size_t length = size - 1 - count;

    // The cursor reads a copy of exactly the text, so that reading one
    // byte past it is an overflow the sanitizer sees.
    std::string owned(text, length);
    const char* begin = owned.data();
    CTextCursor cursor(begin, begin + length);
    std::istringstream stream(std::string(text, length));
    // The reference: the stream's own operators, and for the reader's line
    // operations the adapter the stream load runs on.
    CStreamTextInput input(stream);

    for (std::size_t step = 0; step < count; ++step) {
        const EOperation operation = static_cast<EOperation>(program[step] % OperationCount);
        const int at = static_cast<int>(step);
        switch (operation) {
        case Word: {
            std::string_view word("unchanged");
            std::string streamWord = "unchanged";
            const bool ok = cursor.readWord(word);
            const bool streamOk = static_cast<bool>(stream >> streamWord);
            if (ok != streamOk) differ(at, operation, "result");
            if (std::string(word) != streamWord) differ(at, operation, "word");
            break;
        }
        case Float: {
            float value = 12345.5f;
            float streamValue = 12345.5f;
            const bool ok = cursor.readFloat(value);
            const bool streamOk = static_cast<bool>(stream >> streamValue);
            if (ok != streamOk) differ(at, operation, "result");
            if (std::memcmp(&value, &streamValue, sizeof value) != 0) {
                std::fprintf(stderr, "cursor %.9g, stream %.9g\n", value, streamValue);
                differ(at, operation, "value");
            }
            break;
        }
        case Int: {
            int value = 777;
            int streamValue = 777;
            const bool ok = cursor.readInt(value);
            const bool streamOk = static_cast<bool>(stream >> streamValue);
            if (ok != streamOk) differ(at, operation, "result");
            if (value != streamValue) {
                std::fprintf(stderr, "cursor %d, stream %d\n", value, streamValue);
                differ(at, operation, "value");
            }
            break;
        }
        case Peek:
            if (cursor.peek() != stream.peek()) differ(at, operation, "character");
            break;
        case Bump:
            if (cursor.bump() != stream.get()) differ(at, operation, "character");
            break;
        case Tell:
            if (cursor.tell() != static_cast<std::int64_t>(stream.tellg())) differ(at, operation, "position");
            break;
        case Clear:
            cursor.clear();
            stream.clear();
            break;
        case SkipLine:
            cursor.skipLine();
            input.skipLine();
            break;
        case SkipCommentLine:
            if (cursor.skipCommentLine() != input.skipCommentLine()) differ(at, operation, "result");
            break;
        case PeekAfterBlanks:
            if (cursor.peekAfterBlanks() != input.peekAfterBlanks()) differ(at, operation, "character");
            break;
        case RestOfLine: {
            std::string_view rest;
            std::string_view streamRest;
            cursor.readRestOfLine(rest);
            input.readRestOfLine(streamRest);
            if (rest != streamRest) differ(at, operation, "text");
            break;
        }
        case OperationCount:
            break;
        }
        if (cursor.state() != streamState(stream)) {
            std::fprintf(stderr, "cursor state %u, stream state %u\n", cursor.state(), streamState(stream));
            differ(at, operation, "state");
        }
        // Characters consumed, whatever the state.
        const std::int64_t consumed = cursor.current() - begin;
        const std::int64_t streamConsumed =
            static_cast<std::int64_t>(stream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
        if (consumed != streamConsumed) {
            std::fprintf(stderr, "cursor consumed %lld, stream %lld\n", static_cast<long long>(consumed),
                         static_cast<long long>(streamConsumed));
            differ(at, operation, "characters consumed");
        }
    }
    return 0;
}
