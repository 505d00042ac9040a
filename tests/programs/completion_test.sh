#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash, zsh and fish completions of both programs offer every option that
# --help lists, no option that it does not, and the values of the options that
# take a word.
#
# usage: completion_test.sh SOURCE_DIR VIEW_PROGRAM THUMBNAILER_PROGRAM
set -uo pipefail
SOURCE=$1
VIEW=$2
THUMBNAILER=$3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

BASH_COMPLETION=/usr/share/bash-completion/bash_completion
if [ ! -r "$BASH_COMPLETION" ]; then
  echo "bash-completion is not installed; skipped"
  exit 77
fi
# shellcheck disable=SC1090
. "$BASH_COMPLETION"
for program in tessaloom-view tessaloom-thumbnailer; do
  # shellcheck disable=SC1090
  . "$SOURCE/share/bash-completion/completions/$program"
done
# Outside a real completion there are no options of readline's to set.
compopt() { :; }

# Completes the command line as bash would with the cursor at its end.
complete_line() {
  local function=$1 line=$2
  COMP_LINE=$line
  COMP_POINT=${#line}
  # Split as readline does, '=' being a word of its own.
  local IFS=$' \t\n'
  read -r -a COMP_WORDS <<< "${line//=/ = }"
  [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sed 's/=$//' | sort -u
}

# The options of --help: every "-x" or "--name" that opens an option line.
help_options() {
  EGL_PLATFORM=surfaceless "$1" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  -' |
    sed -E 's/^  ([^ ]( ?[^ ])*)  .*/\1/' | grep -oE -- '(^|[ ,])-{1,2}[a-z][a-z-]*' | tr -d ' ,' | sort -u
}

check_options() {
  local program=$1 function=$2 prefix=$3
  local offered listed
  offered=$(complete_line "$function" "$(basename "$program") $prefix")
  listed=$(help_options "$program")
  [ "$offered" = "$listed" ] || fail "$(basename "$program"): completion offers
$offered
but --help lists
$listed"
}

check_options "$VIEW" _tessaloom_view "-"
check_options "$THUMBNAILER" _tessaloom_thumbnailer "-"

check_values() {
  local function=$1 line=$2 expected=$3
  local offered
  offered=$(complete_line "$function" "$line" | tr '\n' ' ')
  [ "$offered" = "$expected" ] || fail "'$line' completes to '$offered', not '$expected'"
}
check_values _tessaloom_view "tessaloom-view --verbose=" "info quiet warning "
check_values _tessaloom_view "tessaloom-view --verbose=w" "warning "
check_values _tessaloom_view "tessaloom-view --up=" "+X +Y +Z -X -Y -Z "
check_values _tessaloom_view "tessaloom-view --projection=o" "orthographic "
check_values _tessaloom_thumbnailer "tessaloom-thumbnailer --up=-" "-X -Y -Z "
check_values _tessaloom_view "tessaloom-view --lights=l" "library "
check_values _tessaloom_view "tessaloom-view --info=" "json text "
check_values _tessaloom_view "tessaloom-view --crease-angle=" "0 180 30 60 90 "
check_values _tessaloom_thumbnailer "tessaloom-thumbnailer --crease-angle=1" "180 "

# Models complete by their extension.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/a.obj" "$dir/b.png" "$dir/c.txt"
cd "$dir" || exit 1
check_values _tessaloom_view "tessaloom-view " "a.obj "
check_values _tessaloom_thumbnailer "tessaloom-thumbnailer -s 128 " "a.obj "
check_values _tessaloom_thumbnailer "tessaloom-thumbnailer -s 128 a.obj " "b.png "

# zsh and fish, where scripts/setup installed them: zsh's _arguments specs
# name exactly the options --help lists (read from the files: a completion
# needs zsh's line editor), fish's completion offers them.
zsh_options() {
  sed -nE "s/^  '(\([^)]*\))?//p" "$1" | sed -E 's/[=[].*//' | tr -d "'{}" | tr ',' '\n' | grep -E '^-' | sort -u
}
for program in "$VIEW" "$THUMBNAILER"; do
  name=$(basename "$program")
  listed=$(help_options "$program")
  if command -v zsh > /dev/null; then
    file=$SOURCE/share/zsh/site-functions/_$name
    zsh -n "$file" || fail "$name: the zsh completion does not parse"
    head -n 1 "$file" | grep -qx "#compdef $name" || fail "$name: the zsh completion is not for $name"
    offered=$(zsh_options "$file")
    [ "$offered" = "$listed" ] || fail "$name: the zsh completion names
$offered
but --help lists
$listed"
  fi
  if command -v fish > /dev/null; then
    file=$SOURCE/share/fish/vendor_completions.d/$name.fish
    offered=$(fish --no-config -c "source '$file'; complete -C '$name -'" | cut -f1 | sed 's/=$//' | sort -u)
    [ "$offered" = "$listed" ] || fail "$name: the fish completion offers
$offered
but --help lists
$listed"
  fi
done
if command -v fish > /dev/null; then
  offered=$(fish --no-config -c "source '$SOURCE/share/fish/vendor_completions.d/tessaloom-view.fish'; complete -C 'tessaloom-view --up='" | cut -f1 | tr '\n' ' ')
  [ "$offered" = "--up=+X --up=+Y --up=+Z --up=-X --up=-Y --up=-Z " ] || fail "fish completes --up= to '$offered'"
  offered=$(fish --no-config -c "source '$SOURCE/share/fish/vendor_completions.d/tessaloom-view.fish'; complete -C 'tessaloom-view --info='" | cut -f1 | tr '\n' ' ')
  [ "$offered" = "--info=json --info=text " ] || fail "fish completes --info= to '$offered'"
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions agree with --help"
