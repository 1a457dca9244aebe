#!/bin/bash
# The completions (completions/) against the programs' own help: for each
# program, the options bash and fish complete are the options its --help
# lists (kelva-calibrate's at the top and in its commands together), so that
# neither lacks one the other has, and zsh's file names each of them; and,
# in bash, the words and files an option takes (--format's those its --help
# lists), the commands, and kelva-run's command after --. A shell that is not installed is said and
# left out.
# Usage: completion_test.sh COMPLETIONS BENCHMARK SOLVE CALIBRATE RUN CHECK
set -u
completions=$1
shift
status=0
. "$completions/kelva.bash"

# completed WORD...: what completing the last of WORD... gives, sorted.
completed() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kelva_complete "$1"
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

# helped PROGRAM: the options of the lines of its --help that start with one.
helped() {
  "$1" --help | grep -oE -- '^ +--[a-z-]+' | tr -d ' ' | sort -u
}

# formats PROGRAM: the words of its --help's --format line, sorted:
# "text, markdown (tables), csv (a row per run) or json".
formats() {
  "$1" --help | sed -n 's/^ *--format F *//p' | sed 's/([^)]*)//g; s/,/ /g; s/ or / /g' |
    tr -s ' ' '\n' | grep -v '^$' | sort -u
}

same() {  # NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || {
    echo "$1: completed"
    diff <(echo "$2") <(echo "$3")
    status=1
  }
}

for program in "$@"; do
  name=${program##*/}
  case $name in
    kelva-calibrate)
      got=$( (completed "$name" -; completed "$name" compare -; completed "$name" history -;
              completed "$name" summarize -) | sort -u) ;;
    kelva-run) got=$(completed "$name" - | grep -vx -- --) ;;
    *) got=$(completed "$name" -) ;;
  esac
  same "$name" "$(helped "$program")" "$got"
done

# fish's, where fish is: what it completes after "PROGRAM [COMMAND] --".
if command -v fish >/dev/null; then
  fished() {
    fish -c "source '$completions/kelva.fish'; complete -C '$*--'" | cut -f1 | sort -u
  }
  for program in "$@"; do
    name=${program##*/}
    case $name in
      kelva-calibrate)
        got=$( (fished "$name "; fished "$name compare "; fished "$name history ";
                fished "$name summarize ") | sort -u) ;;
      *) got=$(fished "$name ") ;;
    esac
    same "fish: $name" "$(helped "$program")" "$got"
  done
  same "fish: calibrate's commands" "$(printf '%s\n' compare history probe summarize)" \
    "$(fish -c "source '$completions/kelva.fish'; complete -C 'kelva-calibrate '" | cut -f1 | sort)"
else
  echo "no fish here: its completion not tried"
fi

# zsh's, where zsh is: well formed, and naming every option of each program.
if command -v zsh >/dev/null; then
  zsh -n "$completions/_kelva" || { echo "zsh: _kelva does not parse"; status=1; }
  for program in "$@"; do
    for option in $(helped "$program"); do
      grep -qE -- "['\"*]$option\[" "$completions/_kelva" ||
        { echo "zsh: ${program##*/}'s $option is not in _kelva"; status=1; }
    done
  done
else
  echo "no zsh here: its completion not tried"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/fleet.jsonl" "$dir/run.json"
cd "$dir" || exit 1
same "calibrate's commands" "$(printf '%s\n' compare history probe summarize)" \
  "$(completed kelva-calibrate '')"
for program in "$@"; do
  case ${program##*/} in
    kelva-calibrate) calibrate=$program ;;
    kelva-check) check=$program ;;
  esac
done
same "compare --format" "$(formats "$calibrate")" "$(completed kelva-calibrate compare --format '')"
same "history --format" "$(formats "$calibrate")" "$(completed kelva-calibrate history --format '')"
same "check --format" "$(formats "$check")" "$(completed kelva-check --format '')"
[ "$(formats "$calibrate" | wc -l)" -eq 4 ] || { echo "no formats in --help"; status=1; }
same "--record's file" "run.json" "$(completed kelva-run --nurses 60 --record r)"
same "history's files" "fleet.jsonl" "$(completed kelva-calibrate history f)"
same "a number" "" "$(completed kelva-run --nurses '')"
same "the command after --" "true" "$(completed kelva-run --ms 10 -- tru | grep -x true)"
same "the command's own arguments" "run.json" "$(completed kelva-run -- ls r)"
exit $status
