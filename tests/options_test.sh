#!/usr/bin/env bash
# Every option a program accepts is found where its users look: the long ones
# in its --help, all of them in its man page, and the completion offers
# exactly these. What a program accepts is its getopt_long table and option
# string, read from its sources; a page naming an option the program does not
# take is caught too.
# Usage: options_test.sh COMPLETION MAN_FOLDER {NAME PROGRAM SOURCE_FOLDER SOURCES}...
# with SOURCES the program's source files, relative to SOURCE_FOLDER,
# separated by ":".
set -uo pipefail
export LC_ALL=C
completion=$1 man=$2
shift 2
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion cannot be sourced"; exit 1; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The words of $2 (one a line) missing from $3, each reported as "$1 WORD".
missing() {
  local word
  while IFS= read -r word; do
    [ -n "$word" ] || continue
    grep -qxF -- "$word" <<<"$3" || fail "$1 $word"
  done <<<"$2"
}

# The options the program's sources accept: --NAME from the table, -X from
# the option string; a program that adds the sandbox's options takes those
# of the kit's table that the user gives.
sandbox_table=$(dirname "$completion")/../kit/sandbox_options.cpp
accepted() {
  local folder=$1 file files=()
  IFS=: read -ra files <<<"$2"
  for file in "${files[@]}"; do
    [[ $file == /* ]] || file=$folder/$file
    [ -f "$file" ] || continue
    grep -ohE '\{"[a-z][a-z-]*", *(no|required|optional)_argument' "$file" | sed -E 's/^\{"([^"]*)".*/--\1/'
    if grep -q 'with_sandbox_options(' "$file"; then
      # Each entry: its name, the name of its value and its help text (a
      # string or nullptr each), then how getopt_long takes it and who gives it.
      grep -ohE '\{"[a-z][a-z-]*", *(nullptr|"[^"]*"), *(nullptr|"[^"]*"), *(no|required)_argument, *by_user' "$sandbox_table" |
        sed -E 's/^\{"([^"]*)".*/--\1/'
    fi
    grep -ohE 'getopt_long\([^,]*,[^,]*, *"[^"]*"' "$file" | sed -E 's/.*"([^"]*)"$/\1/' |
      tr -d ':+-' | grep -o . | sed 's/^/-/'
  done | sort -u
}

# What the completion offers after "NAME -".
offered() {
  local function
  function=$(complete -p "$1" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [ -n "$function" ] || { echo "no completion"; return; }
  COMP_WORDS=("$1" -)
  COMP_CWORD=1
  COMP_LINE="$1 -"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" - "$1"
  printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | sort -u
}

# The options a text names: --NAME, and -X standing alone.
named() {
  grep -oP -- '(?<![[:alnum:]-])(--[a-z][a-z-]*[a-z]|-[[:alpha:]](?![[:alnum:]-]))' | sort -u
}

while (($# >= 4)); do
  name=$1 program=$2 folder=$3 sources=$4
  shift 4
  options=$(accepted "$folder" "$sources")
  long=$(grep -- '^--' <<<"$options")

  got=$(offered "$name")
  missing "$name: the completion does not offer" "$options" "$got"
  missing "$name: the completion offers an option that the getopt_long table and option string of its sources ($sources) lack:" "$got" "$options"

  page=$man/$name.1
  if [ ! -f "$page" ]; then
    fail "$name has no man page $page"
  else
    # The OPTIONS section, with the roff escapes of a dash and of a font.
    section=$(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.SH /!p;}' "$page" | sed -E 's/\\-/-/g; s/\\f[BIRP]//g')
    described=$(named <<<"$section")
    missing "$name(1) does not describe" "$options" "$described"
    missing "$name(1) describes an option the program does not take:" "$described" "$options"
  fi

  # A program without options (checker, tarvik) is not asked for help: the
  # checker would judge, tarvik take it for a test name.
  if [ -n "$long" ]; then
    help=$("$program" --help 2>&1)
    status=$?
    [ "$status" = 0 ] || fail "$name --help exited $status"
    missing "$name --help does not list" "$long" "$(named <<<"$help")"
  fi
done
(($# == 0)) || fail "arguments left over: $*"

if ((failures)); then
  echo "$failures option checks failed"
  exit 1
fi
echo "options: ok"
