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

# interruptafter COUNT PATTERN SETUP COMMAND: runs the sh SETUP (":" for
# none), then execs COMMAND (a program with its arguments and redirections,
# under the emulator, if any) with a pseudo-terminal from script(1) as its
# standard input and error, kept in $dir/tty; once what reached the
# terminal matches the extended regular expression PATTERN COUNT times, or
# the program ended, interrupts it. Sets rc to its exit status. The shell
# under script writes its pid and becomes the program, which gets the
# signal; script -e returns its status. Started with & here, the program
# would inherit interrupts ignored (as a background job does, and keeps
# them so): env gives it the default back. pid is script's while it runs,
# for a trap to kill.
interruptafter() {
  : >"$dir/tty"
  script -qec "echo \$\$ >'$dir/pid'; $3; exec env --default-signal=INT $4" /dev/null \
    </dev/null >"$dir/tty" 2>&1 &
  pid=$!
  until [ "$(grep -oE "$2" "$dir/tty" | wc -l)" -ge "$1" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$dir/pid" ] && kill -INT "$(cat "$dir/pid")"
  wait "$pid"
  rc=$?
  pid=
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

# terminal COLUMNS FILE: what a terminal COLUMNS wide shows after getting
# the bytes of FILE (a pseudo-terminal's output, its line ends "\r\n"),
# a line for each of its rows with the blanks at their ends taken off. It
# wraps as xterm does: a character written to the last column leaves the
# cursor there, the next one starts a new row; a carriage return goes back
# to the row's start. ESC ] W ; N BEL makes it N columns wide from there on
# (what a test writes where it resized the terminal); other escape
# sequences are skipped. Made narrower, it cuts its rows at the new width
# and keeps the cursor within it, as xterm does (a terminal that wraps its
# rows anew instead leaves the start of a line wider than its new width on
# the row above, where no carriage return goes back). Writes to $dir/wraps the number of wraps in rows
# that a carriage return went back over before: rewritten lines that took
# more than a row, which no carriage return can go back over.
terminal() {
  od -An -v -tu1 "$2" | tr -s ' ' '\n' | LC_ALL=C awk -v width="$1" -v wrapsfile="$dir/wraps" '
    BEGIN { row = 0; col = 0; last = 0; wraps = 0; back = 0; esc = 0 }
    $0 == "" { next }
    {
      b = $1 + 0
      if (esc) {
        if (b == 7 || (esc == 1 && b != 93)) {
          if (seq ~ /^W;[0-9]+$/) {
            width = substr(seq, 3) + 0
            for (r = 0; r <= last; r++) if (used[r] > width) used[r] = width
            if (col > width) col = width
          }
          esc = 0
        } else if (esc == 2) {
          seq = seq sprintf("%c", b)
        } else {
          esc = 2; seq = ""
        }
        next
      }
      if (b == 27) { esc = 1; next }
      if (b == 13) { col = 0; back = 1; next }
      if (b == 10) { row++; col = 0; back = 0; next }
      if (b >= 128 && b < 192) { cell[row, col - 1] = cell[row, col - 1] sprintf("%c", b); next }
      if (b < 32) { next }
      if (col >= width) { row++; col = 0; if (back) wraps++ }
      cell[row, col] = sprintf("%c", b)
      if (col + 1 > used[row]) used[row] = col + 1
      col++
      if (row > last) last = row
    }
    END {
      for (r = 0; r <= last; r++) {
        line = ""
        for (c = 0; c < used[r]; c++) line = line ((r, c) in cell ? cell[r, c] : " ")
        sub(/ +$/, "", line)
        print line
      }
      print wraps > wrapsfile
    }'
}
