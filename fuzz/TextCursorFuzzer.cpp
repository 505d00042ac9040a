// SPDX-License-Identifier: MIT
// The text cursor against std::istringstream, read for read.
//
// The input is a short program and a text: byte 0 gives the number of
// operations, the next bytes choose them, the rest is the text. Each
// operation runs on the cursor and, as the OBJ reader would do it, on a
// stream over the same text (tests/support/ReadForRead.h, which the
// cursor's tests use too). Any difference in the result, the value stored,
// the characters consumed or the end and fail states traps.
#include "ReadForRead.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The order the seeds of the corpus were written for.
const EReadOperation kOperations[] = {
    WORD, FLOAT, INT, PEEK, BUMP, TELL, CLEAR, SKIP_LINE, SKIP_COMMENT_LINE, PEEK_AFTER_BLANKS, REST_OF_LINE};
const std::size_t kOperationCount = sizeof kOperations / sizeof *kOperations;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 48 + 1, size - 1);
    const std::uint8_t* program = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

    CStreamReference reference(text);
    CCursorSubject subject(text);
    for (std::size_t step = 0; step < count; ++step) {
        const EReadOperation operation = kOperations[program[step] % kOperationCount];
        const SReadOutcome expected = reference.run(operation);
        const SReadOutcome actual = subject.run(operation);
        if (expected != actual) {
            std::fprintf(stderr, "cursor and stream differ at operation %zu (%s): stream %s, cursor %s\n", step,
                         operationName(operation), expected.describe().c_str(), actual.describe().c_str());
            __builtin_trap();
        }
    }
    return 0;
}
