#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, leak checking on. Any report fails the stage:
# ASan and LSan end the test program with an error, UBSan is made fatal at
# compile time. The >2 GiB file test (label "big") already ran in the normal
# build and is left out here: under ASan it only costs time.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD="$ROOT/build-asan"
JOBS=${JOBS:-$(nproc)}

# In force for the test runs and for the case listing during the build.
# allocator_may_return_null: a failed allocation must reach the code as
# std::bad_alloc or a null pointer, as it does without ASan, instead of
# ending the process (the image loader is handed absurd sizes on purpose).
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The Python module is left out: an extension built with ASan cannot be
# loaded into an interpreter that was not.
SANITIZE="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$ROOT" -B "$BUILD" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTESSALOOM_BUILD_TESTS=ON -DTESSALOOM_BUILD_PROGRAMS=ON \
  -DTESSALOOM_BUILD_BENCHMARKS=OFF -DTESSALOOM_BUILD_FUZZERS=OFF -DTESSALOOM_BUILD_PYTHON=OFF
cmake --build "$BUILD" -j "$JOBS"
# eglTerminate unloads Mesa's driver, and LeakSanitizer, which looks for
# leaks after that at exit, no longer sees the driver's static data and
# reports the blocks only that data still points to (128 bytes at every
# terminated display). Loaded before the program, the driver stays for the
# life of the process; ASan then must accept not coming first.
DRIVER=$(find /usr/lib -name swrast_dri.so -path '*dri*' 2>/dev/null | head -n 1 || true)
(
  cd "$BUILD"
  if [ -n "$DRIVER" ]; then
    export LD_PRELOAD="$DRIVER"
    export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
  fi
  "$ROOT/scripts/run-ctest" "$JOBS" big
)
