#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time from its
# seed corpus. Any crash, sanitizer report, leak, timeout or out-of-memory is
# a finding and fails the stage; libFuzzer leaves the input as
# build-fuzz/findings/<target>/crash-* (or leak-, timeout-, oom-), and the
# stage prints it.
#
# A timeout of the target that reads a file in pieces on several threads
# (fuzz_obj_pieces) always fails the stage: a hang there that does not come
# back when the input runs again is what a lost wake-up looks like. For the
# other targets, whose code runs on one thread, a timeout input is run again
# alone, many times over: one that times out again fails the stage; one
# that runs within the limit every time (the times are printed) is taken
# for a stall of the machine, which makes a timeout of any input, and kept
# as stalled-*.
#
# What stays behind is small: the scratch corpus is removed after each
# target, and a target's log is cut to its summary when the run passed, to
# its last lines when it did not.
# FUZZ_SECONDS sets the time per target (default 30), FUZZ_TIMEOUT the limit
# of one input in seconds (default 10), FUZZ_REPLAYS the runs of a timeout
# input (default 50).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD="$ROOT/build-fuzz"
JOBS=${JOBS:-$(nproc)}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
TARGETS=(fuzz_obj_reader fuzz_obj_pieces fuzz_mtl_parser fuzz_text_cursor fuzz_whole_path)
# Targets that also start from another target's seeds and dictionary.
declare -A SHARES=([fuzz_obj_pieces]=fuzz_obj_reader)
# Targets whose every timeout is a finding.
declare -A ALWAYS_FAILS_ON_TIMEOUT=([fuzz_obj_pieces]=1)
# How often a timeout input of another target runs again alone, and the
# limit of one run in seconds (FUZZ_TIMEOUT).
REPLAYS=${FUZZ_REPLAYS:-50}
TIMEOUT=${FUZZ_TIMEOUT:-10}

cmake -S "$ROOT" -B "$BUILD" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALOOM_BUILD_FUZZERS=ON \
  -DTESSALOOM_BUILD_TESTS=OFF -DTESSALOOM_BUILD_PROGRAMS=OFF -DTESSALOOM_BUILD_BENCHMARKS=OFF -DTESSALOOM_BUILD_PYTHON=OFF
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

# A log cut to its last keep lines, or to libFuzzer's summary when keep is 0.
trimLog() {
  local log=$1 keep=$2
  [ -f "$log" ] || return 0
  if [ "$keep" = 0 ]; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|Done [0-9]+ runs)' "$log" >"$log.kept" || true
  else
    tail -n "$keep" "$log" >"$log.kept"
  fi
  mv "$log.kept" "$log"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${TARGETS[@]}"; do
  findings="$BUILD/findings/$target"
  work="$BUILD/corpus-work/$target"
  rm -rf "$findings" "$work"
  mkdir -p "$findings" "$work"
  dict=()
  [ -f "$ROOT/fuzz/$target.dict" ] && dict=(-dict="$ROOT/fuzz/$target.dict")
  seeds=("$ROOT/fuzz/corpus/$target")
  if [ -n "${SHARES[$target]:-}" ]; then
    seeds+=("$ROOT/fuzz/corpus/${SHARES[$target]}")
    [ -f "$ROOT/fuzz/${SHARES[$target]}.dict" ] && dict=(-dict="$ROOT/fuzz/${SHARES[$target]}.dict")
  fi
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  # New inputs go to the scratch corpus (first directory); the committed
  # seeds are only read.
  failed=0
  if ! "$BUILD/fuzz/$target" "$work" "${seeds[@]}" \
      "${dict[@]}" -max_total_time="$SECONDS_PER_TARGET" -timeout="$TIMEOUT" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" \
      >"$findings/log.txt" 2>&1; then
    failed=1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|SUMMARY|==[0-9]+==ERROR)' "$findings/log.txt" || tail -n 12 "$findings/log.txt"
  # A timeout is measured in wall time, so a machine that stalls the process
  # (a busy host, a paused virtual machine) can make one out of any input.
  # The input is printed, so that a finding on a machine out of reach can be
  # replayed.
  stalled=0
  for input in "$findings"/timeout-*; do
    [ -e "$input" ] || continue
    echo "fuzz: $target timed out on this input (base64):"
    base64 -w 76 "$input"
    if [ -n "${ALWAYS_FAILS_ON_TIMEOUT[$target]:-}" ]; then
      echo "fuzz: $target reads on several threads: a timeout there may be a lost wake-up, so it fails the stage"
      continue
    fi
    # REPLAYS runs of the input alone, each under the same limit.
    if "$BUILD/fuzz/$target" -timeout="$TIMEOUT" -rss_limit_mb=2048 -malloc_limit_mb=2048 -runs="$REPLAYS" "$input" \
        >"$findings/again.txt" 2>&1; then
      took=$(sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' "$findings/again.txt" | tail -n 1)
      echo "fuzz: $target: the input ran $REPLAYS times alone within the limit (${took:-?} ms in all," \
           "$(( ${took:-0} / REPLAYS )) ms a run); the timeout is taken for a stall of the machine"
      mv "$input" "$findings/stalled-${input##*/timeout-}"
      stalled=1
    else
      tail -n 20 "$findings/again.txt"
    fi
  done
  if compgen -G "$findings/crash-*" >/dev/null || compgen -G "$findings/leak-*" >/dev/null \
     || compgen -G "$findings/timeout-*" >/dev/null || compgen -G "$findings/oom-*" >/dev/null; then
    echo "fuzz: $target found a fault; the input is in $findings" >&2
    status=1
    keep=2000
  elif [ "$failed" = 1 ] && [ "$stalled" = 0 ]; then
    echo "fuzz: $target ended with a failure; see $findings/log.txt" >&2
    status=1
    keep=2000
  else
    keep=0
  fi
  rm -rf "$work"
  trimLog "$findings/log.txt" "$keep"
  if [ "$keep" = 0 ]; then rm -f "$findings/again.txt"; fi
done
exit $status
