#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds tests/subproject, a host project that includes Tessaloom as part of
# its own build, with find_package barred from every package that only our
# tests, benchmarks and fuzzing use: through add_subdirectory it configures,
# builds everything (library, programs, man pages) and runs its app on a
# model; through FetchContent it configures. Then configures this project on
# its own with the peer loaders hidden: the benchmarks are skipped, with one
# line that names what is missing. The host's install holds none of
# Tessaloom's files (TESSALOOM_INSTALL is off below the top level), and a
# host that sets no build type still gets an optimised library.
#
# usage: subproject_test.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
SOURCE=$1
WORK=$2
CC_=$3
CXX_=$4
JOBS=${JOBS:-4}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

BARRED=()
for package in GTest benchmark tinyobjloader assimp X11; do
  BARRED+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done

rm -rf "$WORK"
mkdir -p "$WORK"
for way in add_subdirectory FetchContent; do
  echo "-- a host's build of Tessaloom through $way"
  fetch=OFF
  buildType=Release
  # The FetchContent host sets no build type.
  [ "$way" = FetchContent ] && { fetch=ON; buildType=; }
  dir=$WORK/$way
  if cmake -S "$SOURCE/tests/subproject" -B "$dir" -DCMAKE_C_COMPILER="$CC_" -DCMAKE_CXX_COMPILER="$CXX_" \
       -DCMAKE_BUILD_TYPE="$buildType" -DTESSALOOM_SOURCE="$SOURCE" -DSUPER_USE_FETCHCONTENT=$fetch "${BARRED[@]}" \
       > "$dir.log" 2>&1; then
    grep -m1 'Tessaloom targets' "$dir.log" || true
    grep -m1 'Benchmarks skipped' "$dir.log" && fail "$way: the benchmarks were looked for"
  else
    cat "$dir.log" >&2
    fail "$way: the host's project does not configure"
    continue
  fi
  if [ "$way" = FetchContent ]; then
    # The library's sources are compiled in the target of its objects.
    flags=$(find "$dir" -path '*/src/CMakeFiles/tessaloom*.dir/flags.make' -exec grep -l '^CXX_FLAGS' {} + | head -n 1 || true)
    [ -n "$flags" ] && grep -q '^CXX_FLAGS = .*-O2' "$flags" && grep -q '^CXX_DEFINES = .*-DNDEBUG' "$flags" \
      || fail "$way: a host without a build type gets the library unoptimised: $(grep '^CXX_FLAGS' "$flags" 2>/dev/null)"
  fi
  [ "$way" = add_subdirectory ] || continue
  if cmake --build "$dir" -j "$JOBS" >> "$dir.log" 2>&1; then
    "$dir/app" "$SOURCE/examples/cube.obj" || fail "$way: the app did not load the cube"
    for program in tessaloom-view tessaloom-thumbnailer; do
      [ -x "$dir/tessaloom/programs/$program" ] || fail "$way: $program was not built"
    done
    cmake --install "$dir" --prefix "$WORK/host-prefix" >> "$dir.log" 2>&1 || fail "$way: the host's install failed"
    leftover=$(find "$WORK/host-prefix" -ipath '*tessaloom*' 2>/dev/null | head -n 1 || true)
    [ -z "$leftover" ] || fail "$way: the host's install holds Tessaloom's $leftover"
  else
    tail -n 40 "$dir.log" >&2
    fail "$way: the host's project does not build"
  fi
done

echo "-- our own build without the peer loaders: the benchmarks are skipped with one line"
dir=$WORK/top-level
if cmake -S "$SOURCE" -B "$dir" -DCMAKE_C_COMPILER="$CC_" -DCMAKE_CXX_COMPILER="$CXX_" -DTESSALOOM_BUILD_TESTS=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_tinyobjloader=ON -DCMAKE_DISABLE_FIND_PACKAGE_assimp=ON > "$dir.log" 2>&1; then
  skipped=$(grep -c 'Benchmarks skipped' "$dir.log" || true)
  [ "$skipped" = 1 ] || fail "the benchmarks were not skipped with one line ($skipped)"
  grep -q '^-- Benchmarks skipped: tinyobjloader, assimp not found$' "$dir.log" \
    || fail "the line does not name the missing peers: $(grep 'Benchmarks' "$dir.log" || echo none)"
else
  cat "$dir.log" >&2
  fail "our own build does not configure without the peer loaders"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures subproject check(s) failed" >&2
  exit 1
fi
echo "subproject checks passed"
