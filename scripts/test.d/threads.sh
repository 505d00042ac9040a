#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Loads on many threads under ThreadSanitizer: builds the library and the two
# test programs that use threads, instrumented, and runs the concurrent
# loads (many loads at once) and the differential cases that read files in
# pieces (up to 64 threads on one load) against the one-thread load. Any
# report fails the stage. Only what those tests need is built, so the stage
# stays short.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD="$ROOT/build-tsan"
JOBS=${JOBS:-$(nproc)}

# Reports go to files: the test captures the standard error stream to
# check the log, and a report written there would be swallowed.
REPORTS="$BUILD/reports"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$REPORTS/tsan"

SANITIZE="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DTESSALOOM_BUILD_TESTS=ON -DTESSALOOM_BUILD_PROGRAMS=OFF \
  -DTESSALOOM_BUILD_BENCHMARKS=OFF -DTESSALOOM_BUILD_FUZZERS=OFF -DTESSALOOM_BUILD_PYTHON=OFF
cmake --build "$BUILD" -j "$JOBS" --target concurrency_test reader_test
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
status=0
"$BUILD/tests/concurrency_test" || status=$?
# The cases of the reader that load in pieces: generated, continued-line,
# corpus and sample files.
"$BUILD/tests/reader_test" --gtest_filter='ObjDifferentialTest.*:Files/ObjContinuationTest.*-ObjDifferentialTest.BenchmarkFiles' || status=$?
if compgen -G "$REPORTS/tsan*" >/dev/null; then
  cat "$REPORTS"/tsan*
  status=1
fi
exit "$status"
