#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time from its
# seed corpus. Any crash, sanitizer report, leak, timeout or out-of-memory is
# a finding and fails the stage; libFuzzer leaves the input as
# build-fuzz/findings/<target>/crash-* (or leak-, timeout-, oom-). A timeout
# fails only when the input, run again alone, times out again.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD="$ROOT/build-fuzz"
JOBS=${JOBS:-$(nproc)}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
TARGETS=(fuzz_obj_reader fuzz_obj_pieces fuzz_mtl_parser fuzz_text_cursor fuzz_whole_path)
# Targets that also start from another target's seeds and dictionary.
declare -A SHARES=([fuzz_obj_pieces]=fuzz_obj_reader)

cmake -S "$ROOT" -B "$BUILD" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALOOM_BUILD_FUZZERS=ON \
  -DTESSALOOM_BUILD_TESTS=OFF -DTESSALOOM_BUILD_PROGRAMS=OFF -DTESSALOOM_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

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
      "${dict[@]}" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" \
      >"$findings/log.txt" 2>&1; then
    failed=1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|SUMMARY|==[0-9]+==ERROR)' "$findings/log.txt" || tail -n 12 "$findings/log.txt"
  # A timeout is measured in wall time, so a machine that stalls the process
  # (a busy host, a paused virtual machine) can make one out of any input.
  # The input is printed, so that a finding on a machine out of reach can be
  # replayed, and run again alone three times: a real hang times out again
  # and fails the stage; an input that runs within the limit every time is
  # reported, and the run ended by the stall counts as a pass.
  stalled=0
  for input in "$findings"/timeout-*; do
    [ -e "$input" ] || continue
    echo "fuzz: $target timed out on this input (base64):"
    base64 -w 76 "$input"
    again=0
    for attempt in 1 2 3; do
      if ! "$BUILD/fuzz/$target" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 "$input" \
          >"$findings/again-$attempt.txt" 2>&1; then
        again=1
        tail -n 20 "$findings/again-$attempt.txt"
        break
      fi
      grep -E '^Executed' "$findings/again-$attempt.txt" || true
    done
    if [ "$again" = 0 ]; then
      echo "fuzz: $target: the input ran within the limit three times alone; the timeout is taken for a stall of the machine"
      mv "$input" "$findings/stalled-${input##*/timeout-}"
      stalled=1
    fi
  done
  if compgen -G "$findings/crash-*" >/dev/null || compgen -G "$findings/leak-*" >/dev/null \
     || compgen -G "$findings/timeout-*" >/dev/null || compgen -G "$findings/oom-*" >/dev/null; then
    echo "fuzz: $target found a fault; the input is in $findings" >&2
    status=1
  elif [ "$failed" = 1 ] && [ "$stalled" = 0 ]; then
    echo "fuzz: $target ended with a failure; see $findings/log.txt" >&2
    status=1
  fi
done
exit $status
