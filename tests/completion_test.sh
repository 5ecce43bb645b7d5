#!/usr/bin/env bash
# The bash completion of the kit's programs: for a command line typed up to the
# cursor, the words offered, in a folder with some test inputs and in one
# with none.
set -uo pipefail
export LC_ALL=C
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion cannot be sourced"; exit 1; }

mkdir "$scratch/empty" "$scratch/some" "$scratch/some/vysledky"
touch "$scratch/some/"{m1a.txt,m2b.txt,z6b.txt,extra.txt,reseni.py,m1a.ans} "$scratch/some/vysledky/vlastni.txt"

all_m="m1a m1b m2a m2b m3a m3b m4a m4b m5a m5b m6a m6b"
all_z="z1a z1b z2a z2b z3a z3b z4a z4b z5a z5b z6a z6b"
files="extra.txt m1a.ans m1a.txt m2b.txt reseni.py vysledky z6b.txt"
failures=0

# check FOLDER LINE EXPECTED: LINE is what was typed, split at spaces (and at
# "=", as bash splits it), the last word the one completed; EXPECTED the words
# offered in any order, or "+ WORDS" for words that must be among them.
check() {
  local folder=$1 line=$2 expected=$3 words function got want
  read -ra words <<<"${line//=/ = }"
  [[ $line == *[\ =] ]] && words+=("")
  function=$(complete -p "${words[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [ -z "$function" ]; then
    echo "FAIL: no completion for ${words[0]}"
    failures=$((failures + 1))
    return
  fi
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  (cd "$scratch/$folder" && "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}";
    printf '%s\n' "${COMPREPLY[@]}") >"$scratch/got" 2>"$scratch/errors"
  got=$(sort -u "$scratch/got" | grep -v '^$' | tr '\n' ' ')
  got=${got% }
  if [[ $expected == "+ "* ]]; then
    for want in ${expected#+ }; do
      [[ " $got " == *" $want "* ]] && continue
      echo "FAIL: in $folder, '$line' should offer $want; offered: $got"
      failures=$((failures + 1))
    done
  else
    want=$(tr ' ' '\n' <<<"$expected" | grep -v '^$' | sort -u | tr '\n' ' ')
    want=${want% }
    if [ "$got" != "$want" ]; then
      echo "FAIL: in $folder, '$line'"$'\n'"  expected: $want"$'\n'"  offered:  $got"
      failures=$((failures + 1))
    fi
  fi
  if [ -s "$scratch/errors" ]; then
    echo "FAIL: in $folder, '$line' printed: $(cat "$scratch/errors")"
    failures=$((failures + 1))
  fi
}

# checker takes nothing.
check some 'checker ' ''

# tarvik: the tests whose input is here, else all 24; then a command.
check empty 'tarvik ' "$all_m $all_z"
check empty 'tarvik z' "$all_z"
check some 'tarvik ' 'm1a m2b z6b'
check some 'tarvik m' 'm1a m2b'
check some 'tarvik m3' ''
check some 'tarvik m1a ./re' './reseni.py'
check some 'tarvik m1a ' "+ bash $files"
check some 'tarvik m1a ./reseni.py ' ''

# tarvik-vse: options anywhere, values skipped; the first other word is the
# command, the later ones tests: names, input files here, or a path.
check some 'tarvik-vse -' '-h --help --version -r --opakovani -w --cekani --json --junit --nazev --procesy --pamet --bez-izolace --vidi --skryt'
check some 'tarvik-vse --j' '--json --junit'
check some 'tarvik-vse --junit ' "$files"
check some 'tarvik-vse --junit vy' 'vysledky'
check some 'tarvik-vse --junit=' "$files"
check some 'tarvik-vse --junit=vy' 'vysledky'
check some 'tarvik-vse --nazev ' ''
check some 'tarvik-vse -r ' ''
check some 'tarvik-vse --cekani=' ''
check some 'tarvik-vse -r 3 ./re' './reseni.py'
check some 'tarvik-vse --opakovani=3 --json ./re' './reseni.py'
check some 'tarvik-vse --pamet 64 --bez-izolace ./re' './reseni.py'
check some 'tarvik-vse ./reseni.py m' "$all_m m1a.txt m2b.txt"
check some 'tarvik-vse --json ./reseni.py m1a e' 'extra.txt'
check some 'tarvik-vse ./reseni.py --ce' '--cekani'
check empty 'tarvik-vse ./reseni.py z' "$all_z"
check some 'tarvik-vse ./reseni.py vysledky/' 'vysledky/vlastni.txt'

# tarvik-stres: one command, --trida m or z.
check some 'tarvik-stres --s' '--seed --sekund --skryt'
check some 'tarvik-stres --trida ' 'm z'
check some 'tarvik-stres --trida=' 'm z'
check some 'tarvik-stres -n ' ''
check some 'tarvik-stres -n 5 --trida z ./re' './reseni.py'
check some 'tarvik-stres --procesy 8 ./re' './reseni.py'
check some 'tarvik-stres ./reseni.py ' ''
check some 'tarvik-stres -' '-h --help --version -n --testu -s --seed -m --predmetu -t --sekund -w --cekani -z --zmensovani --trida --json --procesy --pamet --bez-izolace --vidi --skryt'

# ukazkove-testy: a folder.
check some 'ukazkove-testy --' '--help --version --odpovedi --answers --prepsat'
check some 'ukazkove-testy ' 'vysledky'
check some 'ukazkove-testy --prepsat vy' 'vysledky'
check some 'ukazkove-testy vysledky ' ''

# tarvik-over: options anywhere, then any number of files.
check some 'tarvik-over -' '-h --help --version --json --odpovedi --answers --prepsat'
check some 'tarvik-over --p' '--prepsat'
check some 'tarvik-over ' "$files"
check some 'tarvik-over --json m1a.txt z' 'z6b.txt'
check some 'tarvik-over m' 'm1a.ans m1a.txt m2b.txt'

# tarvik-hodnoceni: options anywhere, a folder after --testy, then folders or files.
check some 'tarvik-hodnoceni --s' '--skryt --soubezne --spojit'
check some 'tarvik-hodnoceni --testy vy' 'vysledky'
check some 'tarvik-hodnoceni -j ' ''
check some 'tarvik-hodnoceni --json vy' 'vysledky'

if ((failures)); then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion: ok"
