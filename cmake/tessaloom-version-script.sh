#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the linker version script of libtessaloom.so from its objects, just
# before it is linked (see TessaloomExports.cmake):
#   tessaloom-version-script.sh NM OUTPUT "CLASSES" "FUNCTIONS" OBJECT...
# Exported: the C functions, and every defined symbol whose demangled name
# is a member of an exported class (its qualified name stands first: no
# blank before its parameter list outside template arguments and operator
# names), the class's vtable, type information and thunks, or a static local
# of one of its members. Everything else, the std:: and boost:: template
# code instantiated for our types included, stays local. The script is
# rewritten only when it changes.
set -eu
nm=$1 output=$2 classes=$3 functions=$4
shift 4
tmp="$output.tmp.$$"
trap 'rm -f "$tmp" "$tmp.m" "$tmp.d"' EXIT
: > "$tmp.m"
: > "$tmp.d"
for object in "$@"; do
  "$nm" --defined-only --extern-only --no-sort "$object" >> "$tmp.m"
  "$nm" --defined-only --extern-only --no-sort --demangle "$object" >> "$tmp.d"
done
[ "$(wc -l < "$tmp.m")" -eq "$(wc -l < "$tmp.d")" ] || { echo "$0: nm listed the objects differently demangled" >&2; exit 1; }
{
  echo "/* Written by cmake/tessaloom-version-script.sh from the library's objects. */"
  echo "{"
  echo "  global:"
  paste -d '\t' "$tmp.m" "$tmp.d" | awk -F '\t' -v classes="$classes" -v functions="$functions" '
    BEGIN {
      n = split(classes, c, " ")
      split(functions, f, " ")
      for (i in f) isFunction[f[i]] = 1
    }
    function starts(text, prefix) { return substr(text, 1, length(prefix)) == prefix }
    {
      mangled = $1; sub(/^[0-9a-fA-F]* [A-Za-z] /, "", mangled)
      readable = $2; sub(/^[0-9a-fA-F]* [A-Za-z] /, "", readable)
      if (mangled in isFunction) { print "    " mangled ";"; next }
      for (i = 1; i <= n; i++) {
        k = c[i]
        if (starts(readable, "vtable for " k) || starts(readable, "typeinfo for " k) ||
            starts(readable, "typeinfo name for " k) || starts(readable, "non-virtual thunk to " k "::") ||
            starts(readable, "virtual thunk to " k "::") || starts(readable, "guard variable for " k "::")) {
          print "    " mangled ";"; next
        }
        if (starts(readable, k "::")) {
          name = readable
          while (gsub(/<[^<>]*>/, "", name)) {}
          gsub(/operator[^(]*/, "operator", name)
          p = index(name, "(")
          if (p > 0) name = substr(name, 1, p - 1)
          if (index(name, " ") == 0) print "    " mangled ";"
          next
        }
      }
    }' | sort -u
  echo "  local:"
  echo "    *;"
  echo "};"
} > "$tmp"
if [ -f "$output" ] && cmp -s "$tmp" "$output"; then exit 0; fi
mv "$tmp" "$output"
