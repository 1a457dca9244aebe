# What the terminal tests read off a screen, for sh scripts to source.
#
# onscreen COMMAND: runs the sh COMMAND with a pseudo-terminal from
# script(1) as its standard input, output and error (what reaches the
# terminal comes out on script's own output, kept in $dir/tty), sets screen
# to that text with its carriage returns shown as |, and shows its start.
# Says the exit status and fails when COMMAND did not end with 0.
onscreen() {
  script -qec "$1" /dev/null </dev/null >"$dir/tty"
  rc=$?
  screen=$(tr '\r' '|' <"$dir/tty")
  echo "$screen" | cut -c 1-300
  [ "$rc" -eq 0 ] || { echo "exit status $rc"; return 1; }
}

# rewritten PATTERN TEXT: TEXT (a terminal's line, its carriage returns
# shown as |) is updates of a line rewritten in place, each after a return
# and matching the extended regular expression PATTERN, then their
# clearing: a return, as many blanks as the last update was long, and a
# return. Says what is wrong otherwise, and fails.
rewritten() {
  echo "$2" | grep -qE "^(\\|$1 *)+\\| *\\|\$" ||
    { echo "not updates like \"$1\", cleared at the end: $2" | cut -c 1-400; return 1; }
  echo "$2" | awk -F'|' '{
      text = $(NF - 2); sub(/ +$/, "", text)
      if (length($(NF - 1)) != length(text)) { print "the clearing is not as long as the line"; exit 1 }
    }'
}
