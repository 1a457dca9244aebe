#!/bin/bash
# The manual pages (man/) against the programs' own help. For each program:
# the options its --help lists are those its page's OPTIONS describes (the
# tag of each item, .TP or .TQ, subsections included); the options of its
# help's synopsis are those of its page's SYNOPSIS, form by form for each
# of kelva-calibrate's commands (compare, history, summarize, probe, and
# the calibration before any); and the help's synopsis names every option
# the help lists but --help, -h and --version. Then each check is tried on
# a page with an option taken out, which it must find.
# Usage: manual_test.sh MAN BENCHMARK SOLVE CALIBRATE RUN CHECK
set -u
man=$1
shift
status=0

# helped PROGRAM: the options of its --help's option lines, "  --name"
# and "  --name, -x", one a line.
helped() {
  "$1" --help | sed -nE 's/^  (--[a-z][a-z-]*)(, (-[a-z]))?( .*)?$/\1\n\3/p' | grep -v '^$' |
    sort -u
}

# unescaped PAGE: the page with its \- as -.
unescaped() { sed 's/\\-/-/g' "$1"; }

# manned PAGE: the options in the tags of the items of its OPTIONS.
manned() {
  unescaped "$1" | awk '
    /^\.SH/ { options = $0 == ".SH OPTIONS"; next }
    options && tag { print; tag = 0; next }
    options && /^\.T[PQ]/ { tag = 1 }' |
    grep -oE -- '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u
}

# bare: its input without --help, -h and --version.
bare() { grep -vxE -- '--help|-h|--version'; }

# keyed: the options of forms, one a line as "COMMAND" then its words,
# as "COMMAND OPTION" lines; COMMAND is the word after the program's name
# where it is one, "-" for the forms of no command.
keyed() {
  while read -r key words; do
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$words"); do
      echo "$key $option"
    done
  done | sort -u
}

# synopsis PROGRAM: its help's synopsis, keyed: the lines up to the first
# that starts neither with "usage: " nor with a blank, a form from each
# line that starts with the program's name.
synopsis() {
  local name=${1##*/}
  "$1" --help | awk -v name="$name" '
    !/^(usage: | )/ { exit }
    { sub(/^usage: /, "") }
    $1 == name { if (form != "") print form; form = ($2 ~ /^[a-z]+$/ ? $2 : "-") " " $0; next }
    { form = form " " $0 }
    END { if (form != "") print form }' | keyed
}

# mansynopsis PAGE: its SYNOPSIS, keyed: a form from each part between
# .br, whose "output-options" are those that the paragraph after .PP names.
mansynopsis() {
  unescaped "$1" | awk '
    BEGIN { n = 0 }
    /^\.SH/ { if (synopsis) exit; synopsis = $0 == ".SH SYNOPSIS"; next }
    !synopsis { next }
    /^\.PP/ { defining = 1; next }
    defining { defined = defined " " $0; next }
    /^\.br/ { n++; next }
    { text[n] = text[n] " " $0 }
    END {
      for (k = 0; k <= n; k++) {
        split(text[k], w, " ")
        form = text[k]
        if (form ~ /output-options/) form = form " " defined
        print (w[3] ~ /^[a-z]+$/ ? w[3] : "-") " " form
      }
    }' | keyed
}

# compare WHAT EXPECTED ACTUAL: says what differs.
compare() {
  [ "$2" = "$3" ] && return 0
  echo "$1:"
  diff <(echo "$2") <(echo "$3") | sed -n 's/^</  only in the first:/p; s/^>/  only in the second:/p'
  return 1
}

# checkpage PROGRAM PAGE: the three checks, silent when each holds.
checkpage() {
  local name=${1##*/} failed=0
  local help
  help=$(helped "$1")
  compare "$name: --help (first) against the OPTIONS of $2" "$help" "$(manned "$2")" || failed=1
  compare "$name: the synopsis of --help (first) against the SYNOPSIS of $2" \
    "$(synopsis "$1")" "$(mansynopsis "$2" | grep -vE -- ' (--help|-h|--version)$')" || failed=1
  compare "$name: the options of --help (first) against those of its synopsis" \
    "$(bare <<<"$help")" "$(synopsis "$1" | cut -d' ' -f2 | sort -u)" || failed=1
  [ -n "$help" ] || { echo "$name: no options in --help"; failed=1; }
  return $failed
}

for program in "$@"; do
  checkpage "$program" "$man/${program##*/}.1" || status=1
done

# The checks find an option that one side lacks: the pages with the tag of
# their first option taken out, and with the first option of their
# synopsis renamed.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for program in "$@"; do
  name=${program##*/}
  page=$man/$name.1
  awk '/^\.SH OPTIONS/ { options = 1 } options && done < 1 && /^\.TP/ { skip = 2; done = 1 }
       skip > 0 { skip--; next } { print }' "$page" >"$dir/$name.1"
  if checkpage "$program" "$dir/$name.1" >/dev/null; then
    echo "$name: a page without its first option passed"
    status=1
  fi
  awk '/^\.SH/ { synopsis = $0 == ".SH SYNOPSIS" }
       synopsis && !done && /\\-\\-[a-z]/ { sub(/\\-\\-[a-z][a-z\\-]*/, "&\\-gone"); done = 1 }
       { print }' "$page" >"$dir/$name.1"
  if checkpage "$program" "$dir/$name.1" >/dev/null; then
    echo "$name: a page with the first option of its synopsis renamed passed"
    status=1
  fi
done
exit $status
