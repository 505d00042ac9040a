#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a temporary prefix and checks the package:
# the files and links that land, what the shared library exports, that every
# public header compiles on its own, and that hosts build and run against the
# installed copy (the C example and the C++ consumer through pkg-config; the
# consumer project through find_package(Tessaloom) and through pkg-config).
# Then makes the Debian packages (cpack -G DEB), checks what each holds and
# depends on, unpacks them into a scratch root and builds the same hosts
# against that root. The README's C and C++ examples are compiled against the
# installed headers too.
#
# usage: package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
BUILD=$1
SOURCE=$2
WORK=$3
VERSION=$4
MAJOR=${VERSION%%.*}
# Flags of the build under test (a sanitizer build passes its own).
CFLAGS=${TESSALOOM_CFLAGS:-}
CXXFLAGS=${TESSALOOM_CXXFLAGS:-}
LDFLAGS=${TESSALOOM_LDFLAGS:-}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_file() { [ -e "$1" ] || fail "not installed: ${1#$PREFIX/}"; }
# The libtessaloom file a program loads, with links resolved.
loaded_library() { env -u LD_LIBRARY_PATH ldd "$1" | awk '/libtessaloom/ {print $3}' | xargs -r realpath; }

rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.log"

# Directories as GNUInstallDirs chose them for this prefix.
LIBDIR=$(cd "$PREFIX" && dirname "$(find . -name "libtessaloom.so.$VERSION" | head -n 1)")
LIBDIR=${LIBDIR#./}
[ -n "$LIBDIR" ] && [ "$LIBDIR" != "." ] || { echo "FAIL: libtessaloom.so.$VERSION not installed" >&2; exit 1; }
LIB=$PREFIX/$LIBDIR

echo "-- files and links"
[ "$(readlink "$LIB/libtessaloom.so")" = "libtessaloom.so.$MAJOR" ] || fail "libtessaloom.so does not link to the SONAME"
[ "$(readlink "$LIB/libtessaloom.so.$MAJOR")" = "libtessaloom.so.$VERSION" ] || fail "the SONAME does not link to the library"
soname=$(objdump -p "$LIB/libtessaloom.so.$VERSION" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libtessaloom.so.$MAJOR" ] || fail "SONAME is '$soname'"
# Exactly the public headers land: the build tree's include/tessaloom/ holds
# one entry per public header (the library's list of them) and nothing else.
installed_headers=$(cd "$PREFIX/include/tessaloom" && ls)
public_headers=$(cd "$BUILD/include/tessaloom" && ls)
[ -n "$public_headers" ] || fail "the build tree shows no public header"
[ "$installed_headers" = "$public_headers" ] \
  || fail "installed headers differ from the public ones: $(diff <(echo "$public_headers") <(echo "$installed_headers") | grep '^[<>]' | tr '\n' ' ')"
[ -z "$(find "$PREFIX/include" -mindepth 1 -maxdepth 1 ! -name tessaloom)" ] || fail "headers installed outside include/tessaloom/"
for internal in TextCursor.h StreamTextInput.h ObjStatementReader.h MtlGrammar.h MtlActions.h MtlMapManager.h \
                InputFile.h FileWindow.h ObjPieceLoad.h PathRules.h; do
  [ ! -e "$PREFIX/include/tessaloom/$internal" ] || fail "internal header installed: $internal"
  [ ! -e "$BUILD/include/tessaloom/$internal" ] || fail "internal header visible in the build tree: $internal"
done
for program in tessaloom-view tessaloom-thumbnailer; do
  check_file "$PREFIX/bin/$program"
  check_file "$PREFIX/share/man/man1/$program.1.gz"
done
check_file "$PREFIX/share/thumbnailers/tessaloom.thumbnailer"
check_file "$PREFIX/share/applications/tessaloom-view.desktop"
for program in tessaloom-view tessaloom-thumbnailer; do
  check_file "$PREFIX/share/bash-completion/completions/$program"
done
check_file "$LIB/pkgconfig/tessaloom.pc"
for file in TessaloomConfig.cmake TessaloomConfigVersion.cmake TessaloomTargets.cmake; do
  check_file "$LIB/cmake/Tessaloom/$file"
done
# The version file accepts requests of the same major version up to ours.
for request in "$MAJOR.0:TRUE" "$VERSION:TRUE" "$((MAJOR + 1)).0:FALSE" "$MAJOR.999:FALSE"; do
  wanted=${request%%:*}
  expected=${request##*:}
  cat > "$WORK/version-check.cmake" <<CHECK
set(PACKAGE_FIND_VERSION "$wanted")
string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "$wanted")
include("$LIB/cmake/Tessaloom/TessaloomConfigVersion.cmake")
if(PACKAGE_VERSION_COMPATIBLE)
  message("TRUE")
else()
  message("FALSE")
endif()
CHECK
  answer=$(cmake -P "$WORK/version-check.cmake" 2>&1)
  [ "$answer" = "$expected" ] || fail "version $VERSION answers $answer to a request for $wanted"
done
grep -q '^libdir=${prefix}/' "$LIB/pkgconfig/tessaloom.pc" || fail "tessaloom.pc does not name libdir through \${prefix}"
grep -q '^includedir=${prefix}/' "$LIB/pkgconfig/tessaloom.pc" || fail "tessaloom.pc does not name includedir through \${prefix}"
# roff escapes the dashes of option names.
gzip -dc "$PREFIX/share/man/man1/tessaloom-view.1.gz" | grep -qF -- '\-\-output' || fail "the man page does not list --output"
for program in tessaloom-view tessaloom-thumbnailer; do
  page=$(gzip -dc "$PREFIX/share/man/man1/$program.1.gz")
  for section in ENVIRONMENT FILES '"EXIT STATUS"' '"SEE ALSO"'; do
    grep -qx "\.SH $section" <<< "$page" || fail "the $program man page has no $section section"
  done
done
# Each key of the window is an item of its own: the line after each .TP.
items=$(gzip -dc "$PREFIX/share/man/man1/tessaloom-view.1.gz" | sed -n '/^\.SS "Keys and mouse in the window:"/,/^\.SS/p' \
        | awk 'tp { print; tp = 0 } /^\.TP$/ { tp = 1 }')
keys=$(env EGL_PLATFORM=surfaceless "$BUILD/programs/tessaloom-view" --help | sed -n '/^Keys and mouse in the window:/,/^$/p' \
       | sed -nE 's/^  ([^ ]( ?[^ ])*)  .*/\1/p' | sed 's/-/\\-/g')
[ -n "$keys" ] || fail "--help lists no keys"
[ "$(wc -l <<< "$keys")" -ge 15 ] || fail "--help lists fewer keys than the window has"
[ "$items" = "$keys" ] || fail "the man page's keys are not one an item:
$items
--help lists:
$keys"
for file in icons/hicolor/scalable/apps/tessaloom-view.svg metainfo/org.tessaloom.viewer.metainfo.xml \
            zsh/vendor-completions/_tessaloom-view zsh/vendor-completions/_tessaloom-thumbnailer \
            fish/vendor_completions.d/tessaloom-view.fish fish/vendor_completions.d/tessaloom-thumbnailer.fish; do
  check_file "$PREFIX/share/$file"
done
# Both desktop entries of the viewer name the installed icon, and the
# AppStream file launches the installed desktop entry.
grep -qx 'Icon=tessaloom-view' "$PREFIX/share/applications/tessaloom-view.desktop" || fail "the desktop entry names no icon"
grep -q '^Keywords=.*OBJ;' "$PREFIX/share/applications/tessaloom-view.desktop" || fail "the desktop entry has no Keywords="
grep -q '^# .*TESSALOOM_UP=' "$PREFIX/share/thumbnailers/tessaloom.thumbnailer" \
  || fail "the thumbnailer entry does not say how to set a default up axis"
# Opened from the desktop nobody reads the error stream: the window says why.
grep -qx 'Exec=tessaloom-view --wait-on-error %f' "$PREFIX/share/applications/tessaloom-view.desktop" \
  || fail "the desktop entry does not keep the window open on an error"
grep -q '<launchable type="desktop-id">tessaloom-view.desktop</launchable>' \
  "$PREFIX/share/metainfo/org.tessaloom.viewer.metainfo.xml" || fail "the metainfo file launches no desktop entry"
if command -v appstreamcli > /dev/null; then
  echo "-- appstreamcli validate"
  if ! appstreamcli validate --no-net --pedantic "$PREFIX/share/metainfo/org.tessaloom.viewer.metainfo.xml" \
       > "$WORK/appstream.log" 2>&1 || grep -qE '^[EWIP]: ' "$WORK/appstream.log"; then
    cat "$WORK/appstream.log" >&2
    fail "appstreamcli does not accept the metainfo file"
  fi
else
  echo "-- appstreamcli not installed (scripts/setup installs it): skipped"
fi
# The library goes to the multi-arch directory on a multi-arch system.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
if [ -n "$arch" ] && [ -e /etc/debian_version ]; then
  [ "$LIBDIR" = "lib/$arch" ] || fail "the library is installed to $LIBDIR, not lib/$arch"
fi
# Each package's copyright file and changelog; the changelog's first entry
# is this version.
for package in libtessaloom0 libtessaloom-dev tessaloom-tools; do
  check_file "$PREFIX/share/doc/$package/copyright"
  check_file "$PREFIX/share/doc/$package/changelog.gz"
done
changelog_version=$(gzip -dc "$PREFIX/share/doc/libtessaloom0/changelog.gz" | sed -n '1s/^tessaloom (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$VERSION" ] || fail "the changelog's first entry is '$changelog_version', not $VERSION"
grep -q '^License: MIT$' "$PREFIX/share/doc/libtessaloom0/copyright" || fail "the copyright file names no MIT licence"
cmp -s "$SOURCE/LICENSE" /dev/null && fail "LICENSE is empty"
grep -q '^MIT License$' "$SOURCE/LICENSE" || fail "LICENSE is not the MIT licence"

echo "-- installed programs run from the prefix"
for program in tessaloom-view tessaloom-thumbnailer; do
  out=$(env -u LD_LIBRARY_PATH "$PREFIX/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $VERSION" ] || fail "$program --version says '$out'"
  [ "$(loaded_library "$PREFIX/bin/$program")" = "$(realpath "$LIB/libtessaloom.so.$MAJOR")" ] \
    || fail "$program does not load the installed library"
done

echo "-- exported symbols"
# Defined dynamic symbols: the C functions, and members, vtables and type
# information of the exported classes; no std:: or boost:: template code
# instantiated for them (the version script keeps it local).
exported_classes='CException|CFileNotFoundException|CFileChangedException|CEmptyFileException|CParseErrorException|CImageLoadException|CLoadMemoryException'
exported_classes+='|CLogger|CMesh|SVertex|SPolygonFace|SMaterial|CObjMeshParser|CMtlParser|CImage|CTexture'
exported_classes+='|CSceneObject|SCamera|CMeshViewer|SMeshHandle|SCGLContext|CMeshRenderer|SMaterialRun'
# the kept material statements and the line elements
exported_classes+='|SMaterialExtras|STextureOptions|STextureMap|SLineElement|CTextureSearch|SDirectoryListing|SMaterialLibraryFailure'
# records nested in CMeshRenderer
exported_classes+='|SGroup|STextureFailure|SVertexData'
# The C functions are the ones the installed headers declare with the export
# macro at the start of a line (class members are indented).
c_functions=$(grep -hoE '^TESSALOOM_API [^(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*)\(' "$PREFIX"/include/tessaloom/*.h \
              | sed -E 's/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)\($/\1/' | sort -u | paste -sd '|')
[ -n "$c_functions" ] || fail "the installed headers declare no C function"
nm -D --defined-only "$LIB/libtessaloom.so.$VERSION" | awk '{print $NF}' | c++filt > "$WORK/symbols.txt"
[ -s "$WORK/symbols.txt" ] || fail "no exported symbols"
while IFS= read -r symbol; do
  case "$symbol" in
    _init | _fini | _edata | _end | __bss_start) continue ;;
    __odr_asan* | __asan* | __ubsan* | __sancov*) continue ;; # sanitizer builds
  esac
  if [[ "$symbol" =~ ^($c_functions)$ ]]; then continue; fi
  bare=${symbol#vtable for }
  bare=${bare#typeinfo for }
  bare=${bare#typeinfo name for }
  bare=${bare#guard variable for }
  bare=${bare#VTT for }
  bare=${bare#non-virtual thunk to }
  # Every C- or S-prefixed class name in the symbol must be an exported one.
  for name in $(grep -oE '\b[CS][A-Z][A-Za-z0-9]*' <<< "$bare" | sort -u); do
    [[ "$name" =~ ^($exported_classes)$ ]] || { fail "exports an internal name ($name): $symbol"; continue 2; }
  done
  if [[ "$bare" =~ ^($exported_classes)(::|$) ]]; then continue; fi
  fail "exports something outside the public interface: $symbol"
done < "$WORK/symbols.txt"
for function in ${c_functions//|/ }; do
  grep -qx "$function" "$WORK/symbols.txt" || fail "does not export $function"
done
grep -q "^typeinfo for CFileNotFoundException$" "$WORK/symbols.txt" \
  || fail "does not export the type information hosts need to catch CFileNotFoundException"

echo "-- every public header compiles on its own, as <tessaloom/NAME.h>"
# A host with headers of the same names (its own Logger.h, Mesh.h, ...) on
# its include path before ours must still get ours from inside our headers.
mkdir -p "$WORK/host-headers"
for header in "$PREFIX"/include/tessaloom/*.h; do
  echo '#error "a host header was picked up instead of the library'"'"'s own"' > "$WORK/host-headers/$(basename "$header")"
done
for header in "$PREFIX"/include/tessaloom/*.h; do
  name=$(basename "$header")
  echo "#include <tessaloom/$name>" > "$WORK/header.cpp"
  c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$WORK/host-headers" -I"$PREFIX/include" "$WORK/header.cpp" \
    || fail "$name does not compile alone"
done
for header in Tessaloom.h GlContext.h Export.h Version.h; do
  printf '#include <tessaloom/%s>\ntypedef int headerCompiled; /* no empty unit */\n' "$header" > "$WORK/header.c"
  cc -std=c99 -pedantic-errors -fsyntax-only -Wall -Wextra -Werror -I"$WORK/host-headers" -I"$PREFIX/include" \
     "$WORK/header.c" || fail "$header does not compile as C"
done

echo "-- the README's examples compile against the installed headers"
# Each fenced C or C++ block of the README, its includes at the top and the
# rest as the body of a function (so that "return 1;" and a frame's
# "elapsed" make sense), is one unit.
readme_units=$(awk -v dir="$WORK/readme" '
  BEGIN { system("mkdir -p " dir) }
  /^```(c|cpp)$/ { lang = substr($0, 4); n++; inBlock = 1; includes = ""; body = ""; next }
  /^```/ && inBlock {
    file = dir "/example" n "." lang
    if (lang == "c") print "#include <stdio.h>\n" includes "int readmeExample(void) {\n" body "return 0;\n}" > file
    else print "#include <iostream>\n" includes "int readmeExample(float elapsed) {\n" body "return 0;\n}" > file
    close(file); print file; inBlock = 0; next
  }
  inBlock && /^#include/ { includes = includes $0 "\n"; next }
  inBlock { body = body $0 "\n" }
' "$SOURCE/README.md")
[ -n "$readme_units" ] || fail "the README has no C or C++ example"
for unit in $readme_units; do
  case "$unit" in
    *.c) cc -std=c99 -fsyntax-only -Wall -Wextra -Werror -Wno-unused -I"$PREFIX/include" "$unit" ;;
    *) c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-unused -I"$PREFIX/include" "$unit" ;;
  esac || fail "a README example does not compile: $(basename "$unit")"
done

MODEL=$SOURCE/examples/cube.obj
[ -f "$MODEL" ] || { MODEL=$WORK/cube.obj; printf 'v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n' > "$MODEL"; }

# build_hosts NAME PREFIX LIB: builds and runs the hosts against the copy in
# PREFIX (library in LIB) with only what pkg-config (as set up by the
# caller) and find_package give: the C example and the C++ consumer on the
# command line, and the consumer project through find_package and through
# pkg-config. The run path is the hosts' own choice, not a link flag.
build_hosts() {
  local name=$1 prefix=$2 lib=$3 out=$WORK/hosts-$1
  mkdir -p "$out"

  echo "-- $name: the C example, with pkg-config on the command line"
  # shellcheck disable=SC2046,SC2086
  cc -std=c99 -Wall -Wextra -Werror $CFLAGS "$SOURCE/examples/host.c" $(pkg-config --cflags --libs tessaloom) $LDFLAGS \
     -Wl,-rpath,"$lib" -lEGL -lGL -o "$out/host" \
    || fail "$name: examples/host.c does not build"
  if [ -x "$out/host" ]; then
    "$out/host" "$MODEL" 2>> "$WORK/hosts.log" || fail "$name: examples/host.c did not draw $MODEL"
    if "$out/host" "$WORK/no-such-model.obj" > /dev/null 2>&1; then fail "$name: host drew a missing model"; fi
  fi

  # What the library opens itself when it first draws: named, not linked.
  [ "$(pkg-config --variable=runtime_libraries tessaloom)" = "libOpenGL.so.0 libGLU.so.1 libSDL-1.2.so.0 libSDL_image-1.2.so.0 libpng16.so.16 libjpeg.so.62 libgif.so.7" ] \
    || fail "$name: the pkg-config file does not name the libraries opened at run time"
  # shellcheck disable=SC2046
  ! grep -qE -- '-l(GL|OpenGL|GLU|SDL|SDL_image|EGL|png16|jpeg|gif)( |$)' <<< "$(pkg-config --libs tessaloom)" \
    || fail "$name: pkg-config links a library that the library opens itself"

  echo "-- $name: the C++ consumer, with pkg-config on the command line"
  # Nothing but what pkg-config gives: no GL, no Boost flags of our own.
  # shellcheck disable=SC2046,SC2086
  c++ -std=c++17 -Wall -Wextra -Werror $CXXFLAGS "$SOURCE/tests/consumer/consumer.cpp" \
      $(pkg-config --cflags --libs tessaloom) $LDFLAGS -Wl,-rpath,"$lib" -o "$out/consumer" \
    || fail "$name: the C++ consumer does not build with pkg-config's flags alone"
  if [ -x "$out/consumer" ]; then
    "$out/consumer" "$MODEL" 2>> "$WORK/hosts.log" || fail "$name: the C++ consumer (pkg-config command line) failed"
  fi

  local way use_pc dir
  for way in find_package pkg-config; do
    echo "-- $name: the consumer project through $way"
    use_pc=OFF
    [ "$way" = "pkg-config" ] && use_pc=ON
    dir=$out/consumer-$way
    if cmake -S "$SOURCE/tests/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_USE_PKG_CONFIG=$use_pc \
         -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
         -DTESSALOOM_EXAMPLES_DIR="$SOURCE/examples" -DCMAKE_BUILD_RPATH="$lib" > "$dir.log" 2>&1 \
       && cmake --build "$dir" >> "$dir.log" 2>&1; then
      "$dir/consumer" "$MODEL" 2>> "$WORK/hosts.log" || fail "$name: the consumer ($way) failed"
      "$dir/host" "$MODEL" 2>> "$WORK/hosts.log" || fail "$name: the host ($way) failed"
      [ "$(loaded_library "$dir/consumer")" = "$(realpath "$lib/libtessaloom.so.$MAJOR")" ] \
        || fail "$name: the consumer ($way) does not use the library in $lib"
    else
      cat "$dir.log" >&2
      fail "$name: the consumer project does not build through $way"
    fi
  done
}

PKG_CONFIG_PATH=$LIB/pkgconfig build_hosts install-tree "$PREFIX" "$LIB"

echo "-- Debian packages"
DEBS=$WORK/debs
ROOT=$WORK/debian-root
if (cd "$BUILD" && cpack -G DEB -B "$DEBS") > "$WORK/cpack.log" 2>&1; then
  # What each package holds (paths under the root, as extended patterns) and
  # what its Depends must name.
  declare -A holds=(
    [libtessaloom0]="^usr/lib/(.+/)?libtessaloom\.so\.$MAJOR$ ^usr/lib/(.+/)?libtessaloom\.so\.$VERSION$"
    [libtessaloom-dev]="^usr/include/tessaloom/Tessaloom\.h$ ^usr/include/tessaloom/Version\.h$ ^usr/lib/(.+/)?libtessaloom\.so$
                        ^usr/lib/(.+/)?pkgconfig/tessaloom\.pc$ ^usr/lib/(.+/)?cmake/Tessaloom/TessaloomConfig\.cmake$"
    [tessaloom-tools]="^usr/bin/tessaloom-view$ ^usr/bin/tessaloom-thumbnailer$ ^usr/share/man/man1/tessaloom-view\.1\.gz$
                       ^usr/share/man/man1/tessaloom-thumbnailer\.1\.gz$ ^usr/share/thumbnailers/tessaloom\.thumbnailer$
                       ^usr/share/applications/tessaloom-view\.desktop$
                       ^usr/share/icons/hicolor/scalable/apps/tessaloom-view\.svg$
                       ^usr/share/metainfo/org\.tessaloom\.viewer\.metainfo\.xml$
                       ^usr/share/zsh/vendor-completions/_tessaloom-view$
                       ^usr/share/fish/vendor_completions\.d/tessaloom-view\.fish$
                       ^usr/share/bash-completion/completions/tessaloom-view$
                       ^usr/share/bash-completion/completions/tessaloom-thumbnailer$"
    [python3-tessaloom]="^usr/lib/python3/dist-packages/tessaloom/__init__\.py$ ^usr/lib/python3/dist-packages/tessaloom/__init__\.pyi$
                         ^usr/lib/python3/dist-packages/tessaloom/batch\.py$
                         ^usr/lib/python3/dist-packages/tessaloom/_tessaloom\..+\.so$"
  )
  # Nothing of another package's kind: no headers outside -dev, no programs
  # outside -tools, no shared library outside libtessaloom0.
  declare -A lacks=(
    [libtessaloom0]="^usr/include/ ^usr/bin/ \.so$ pkgconfig cmake"
    [libtessaloom-dev]="^usr/bin/ \.so\.[0-9]"
    [tessaloom-tools]="^usr/include/ ^usr/lib/"
    [python3-tessaloom]="^usr/include/ ^usr/bin/ \.so\.[0-9]"
  )
  declare -A depends=(
    [libtessaloom0]="libc6"
    [libtessaloom-dev]="libtessaloom0 (= $VERSION)|libboost-dev|libboost-filesystem-dev"
    [tessaloom-tools]="libtessaloom0 (= $VERSION)|libpng16-16|libegl1|libx11-6|libglx0|libopengl0|libglu1|libsdl1.2debian|libsdl-image1.2|libjpeg62-turbo|libgif7"
    [python3-tessaloom]="libtessaloom0 (= $VERSION)|python3-numpy|python3 (>= 3|libegl1|libopengl0|libglu1|libsdl1.2debian|libsdl-image1.2"
  )
  # The library opens GL, GLU, SDL, SDL_image and the decoders' libraries
  # when it first draws or decodes a texture: a host that only loads needs none of them, a host
  # that draws all, so the library recommends them and the programs, which
  # draw, depend on them. The library itself must not depend on them.
  declare -A recommends=(
    [libtessaloom0]="libopengl0|libglu1|libsdl1.2debian|libsdl-image1.2|libpng16-16|libjpeg62-turbo|libgif7"
  )
  declare -A avoids=(
    [libtessaloom0]="libopengl0|libglu1|libsdl1.2debian|libsdl-image1.2|libegl1|libgl1|libpng16-16|libjpeg62-turbo|libgif7"
  )
  packages=(libtessaloom0 libtessaloom-dev tessaloom-tools)
  # The Python package, where the build made the module.
  if grep -q '^TESSALOOM_BUILD_PYTHON:BOOL=ON$' "$BUILD/CMakeCache.txt"; then packages+=(python3-tessaloom); fi
  rm -rf "$ROOT"
  for package in "${packages[@]}"; do
    deb=$(find "$DEBS" -maxdepth 1 -name "${package}_${VERSION}_*.deb" | head -n 1)
    if [ -z "$deb" ]; then fail "cpack made no $package package"; continue; fi
    contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$')
    for pattern in ${holds[$package]}; do
      grep -qE "$pattern" <<< "$contents" || fail "$package lacks $pattern"
    done
    for pattern in ${lacks[$package]}; do
      ! grep -qE "$pattern" <<< "$contents" || fail "$package holds $(grep -E "$pattern" <<< "$contents" | head -n 1)"
    done
    for doc in copyright changelog.gz; do
      grep -qx "usr/share/doc/$package/$doc" <<< "$contents" || fail "$package lacks usr/share/doc/$package/$doc"
    done
    field=$(dpkg-deb -f "$deb" Depends)
    IFS='|' read -r -a wanted <<< "${depends[$package]}"
    for dependency in "${wanted[@]}"; do
      grep -qF -- "$dependency" <<< "$field" || fail "$package does not depend on $dependency: $field"
    done
    if [ -n "${avoids[$package]:-}" ]; then
      IFS='|' read -r -a unwanted <<< "${avoids[$package]}"
      for dependency in "${unwanted[@]}"; do
        ! grep -qF -- "$dependency" <<< "$field" || fail "$package depends on $dependency: $field"
      done
    fi
    if [ -n "${recommends[$package]:-}" ]; then
      field=$(dpkg-deb -f "$deb" Recommends)
      IFS='|' read -r -a wanted <<< "${recommends[$package]}"
      for dependency in "${wanted[@]}"; do
        grep -qF -- "$dependency" <<< "$field" || fail "$package does not recommend $dependency: $field"
      done
    fi
    dpkg -x "$deb" "$ROOT" || fail "dpkg -x $package failed"
  done
  deb=$(find "$DEBS" -maxdepth 1 -name "libtessaloom0_${VERSION}_*.deb" | head -n 1)
  if [ -n "$deb" ]; then
    # While the version is 0.x any release may change the ABI: packages built
    # against this one depend on exactly it.
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null | grep -qx "libtessaloom $MAJOR libtessaloom0 (= $VERSION)" \
      || fail "libtessaloom0 has no exact shlibs entry for libtessaloom.so.$MAJOR"
    # The dynamic linker's cache is refreshed by dpkg's trigger, not by
    # maintainer scripts; the package installs beside other architectures'.
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers 2>/dev/null | grep -qx "activate-noawait ldconfig" \
      || fail "libtessaloom0 has no ldconfig trigger"
    for script in postinst postrm preinst prerm; do
      ! dpkg-deb --ctrl-tarfile "$deb" | tar -t 2>/dev/null | grep -qx "./$script" || fail "libtessaloom0 has a $script"
    done
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "libtessaloom0 is not Multi-Arch: same"
  fi
  if [[ " ${packages[*]} " == *" python3-tessaloom "* ]]; then
    echo "-- debian-root: the Python package imports, finds its library and renders"
    EGL_PLATFORM=surfaceless PYTHONPATH="$ROOT/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, tessaloom
assert tessaloom.__file__.startswith(sys.argv[1]), tessaloom.__file__
image = tessaloom.render(sys.argv[2], size=32)
assert image.shape == (32, 32, 4) and image[..., 3].any()
' "$ROOT" "$SOURCE/examples/cube.obj" || fail "the packaged Python module does not render"
    # Byte-compiled on installation and cleaned on removal, as Debian's
    # Python packages are.
    deb=$(ls "$DEBS"/python3-tessaloom_"$VERSION"_*.deb)
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q "py3compile -p python3-tessaloom" \
      || fail "python3-tessaloom does not byte-compile its modules on installation"
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./prerm | grep -q "py3clean -p python3-tessaloom" \
      || fail "python3-tessaloom leaves its compiled modules behind"
  fi
  for package in "${packages[@]}"; do
    maintainer=$(dpkg-deb -f "$DEBS/${package}_${VERSION}"_*.deb Maintainer)
    [[ "$maintainer" =~ ^[^@]+\ \<[^@\>]+@[^@\>]+\>$ && "$maintainer" != *example.* ]] \
      || fail "$package has no real maintainer: $maintainer"
  done
  # Debian's own checker, pedantic tags included, where scripts/setup
  # installed it. (As root it says so on standard error; that is no tag.)
  if command -v lintian > /dev/null; then
    echo "-- lintian --pedantic"
    if ! lintian --pedantic --fail-on error,warning,pedantic "$DEBS"/*.deb > "$WORK/lintian.log" 2>&1; then
      cat "$WORK/lintian.log" >&2
      fail "lintian finds errors, warnings or pedantic tags"
    fi
  else
    echo "-- lintian not installed (scripts/setup installs it): skipped"
  fi
  [ "$(cd "$ROOT/usr/include/tessaloom" 2>/dev/null && ls)" = "$public_headers" ] \
    || fail "libtessaloom-dev does not hold exactly the public headers"

  DEB_LIB=$(dirname "$(find "$ROOT/usr" -name "libtessaloom.so.$VERSION" | head -n 1)")
  for program in tessaloom-view tessaloom-thumbnailer; do
    out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/$program" --version) || fail "unpacked $program --version failed"
    [ "$out" = "$program $VERSION" ] || fail "unpacked $program --version says '$out'"
    [ "$(loaded_library "$ROOT/usr/bin/$program")" = "$(realpath "$DEB_LIB/libtessaloom.so.$MAJOR")" ] \
      || fail "unpacked $program does not load the unpacked library"
  done
  # The .pc names /usr, where the packages install; the scratch root stands in.
  PKG_CONFIG_SYSROOT_DIR=$ROOT PKG_CONFIG_PATH=$DEB_LIB/pkgconfig build_hosts debian-root "$ROOT/usr" "$DEB_LIB"
else
  cat "$WORK/cpack.log" >&2
  fail "cpack -G DEB failed"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
