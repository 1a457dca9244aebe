# bash completion for Benchmark_KELVA, kelva-solve, kelva-calibrate,
# kelva-run and kelva-check: their options, kelva-calibrate's commands, the
# words an option takes, and files where an option or argument is one.
# Installed once per program (bash-completion loads a command's file when
# it is first completed); each copy completes all five.

# _kelva_words WORDS: the words of WORDS that start with the current one.
_kelva_words() {
  local found
  found=$(compgen -W "$1" -- "${COMP_WORDS[COMP_CWORD]}")
  local IFS=$'\n'
  COMPREPLY=($found)
}

# _kelva_files: file names, as bash completes them.
_kelva_files() {
  local found
  found=$(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
  local IFS=$'\n'
  COMPREPLY=($found)
  compopt -o filenames 2>/dev/null
}

_kelva_calibrate() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" k
  for ((k = 1; k < COMP_CWORD; k++)); do
    case ${COMP_WORDS[k]} in
      compare | history | summarize | probe) command=${COMP_WORDS[k]}; break ;;
    esac
  done
  case $prev in
    --record | --append | --svg) _kelva_files; return ;;
    --format) _kelva_words "text markdown csv json"; return ;;
    --runs | --precision | --max-runs | --note | --margin | --fail-if-slower) COMPREPLY=(); return ;;
  esac
  local runs="--precision --max-runs --runs --json --record --append --note"
  case $command in
    compare)
      [[ $cur == -* ]] && { _kelva_words "--margin --fail-if-slower --format"; return; }
      _kelva_files ;;
    history)
      [[ $cur == -* ]] && { _kelva_words "--margin --format --svg"; return; }
      _kelva_files ;;
    summarize)
      [[ $cur == -* ]] && { _kelva_words "$runs"; return; }
      _kelva_files ;;
    probe) COMPREPLY=() ;;
    *)
      if [[ $cur == -* ]]; then
        _kelva_words "$runs --check --help --version"
      else
        _kelva_words "compare history summarize probe"
      fi ;;
  esac
}

_kelva_run() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} k
  # After --, the command and its own arguments.
  for ((k = 1; k < COMP_CWORD; k++)); do
    if [[ ${COMP_WORDS[k]} == -- ]]; then
      if ((k == COMP_CWORD - 1)); then
        local found
        found=$(compgen -c -- "$cur")
        local IFS=$'\n'
        COMPREPLY=($found)
      else
        _kelva_files
      fi
      return
    fi
  done
  case $prev in
    --calibration | --report | --record) _kelva_files; return ;;
    --nurses | --ms | --grace) COMPREPLY=(); return ;;
  esac
  _kelva_words "--nurses --calibration --report --ms --record --wall --grace --any-host --adjust
--print-limit --help --version --"
}

_kelva_check() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --calibration) _kelva_files; return ;;
    --format) _kelva_words "text markdown csv json"; return ;;
    --speed-margin) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    _kelva_words "--calibration --any-host-ok --format --speed-margin --help --version"
  else
    _kelva_files
  fi
}

_kelva_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  case ${1##*/} in
    kelva-calibrate) _kelva_calibrate ;;
    kelva-run) _kelva_run ;;
    kelva-check) _kelva_check ;;
    kelva-solve | Benchmark_KELVA)
      if [[ $cur == -* ]]; then
        _kelva_words "--help --version"
      else
        COMPREPLY=()
      fi ;;
  esac
}

complete -F _kelva_complete Benchmark_KELVA kelva-solve kelva-calibrate kelva-run kelva-check
