// A progress line on a terminal, rewritten in place while a search runs.
// Each update starts with a carriage return and covers with blanks whatever
// a longer earlier update left; clearing blanks the line out and returns to
// its start, so that the next output begins on a clean line. A line never
// takes the terminal's last column, so it never wraps onto a second line
// (which a carriage return could not go back over): what does not fit is
// left out, first the parts marked optional, then whole clauses from the
// end, and only then characters. Everything here fills fixed buffers and
// allocates nothing, so that a signal handler may build a line and write
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelva {

constexpr size_t STATUS_WIDTH = 120;   // the longest line kept, in bytes
constexpr size_t STATUS_OPTIONAL = 4;  // parts of a line that may be left out

// A line of text built piece by piece, cut at STATUS_WIDTH bytes.
struct statustext {
  char text[STATUS_WIDTH];
  size_t length;
  // Parts [from, to) that go first when the line does not fit, in order.
  struct part {
    size_t from, to;
  } optional[STATUS_OPTIONAL];
  size_t optionals;
};

struct statusline {
  char bytes[2 * STATUS_WIDTH + 2];  // what to write to the terminal next
  size_t length;                     // of bytes
  size_t shown;                      // columns of the line on the terminal now
  // The terminal's width in columns, 0 when unknown (the line is then cut
  // at STATUS_WIDTH only); with follow, read anew for every update.
  size_t columns;
  bool follow;
  statustext last;  // the text of the line shown, for a redraw
};

void add(statustext& t, std::string_view piece);
void add(statustext& t, uint64_t number);

// Marks what was added to t since its length was from as optional.
void optional(statustext& t, size_t from);

// The columns that text takes on a terminal: its bytes of UTF-8, less the
// ones that continue a character.
size_t columnsof(std::string_view text);

// Puts the bytes that show t in place of the line shown so far into s.
void show(statusline& s, const statustext& t);

// Puts the bytes that show s's line again into s, fitted to the terminal's
// width now: after the terminal changed size.
void redraw(statusline& s);

// Puts the bytes that blank the line out into s: none when nothing is shown.
void clear(statusline& s);

// Makes s follow the width of the terminal on standard error, and redraws
// it when the terminal changes size while the ticker runs (onresize).
void fitterminal(statusline& s);

inline std::string_view bytes(const statusline& s) { return {s.bytes, s.length}; }

}  // namespace kelva
