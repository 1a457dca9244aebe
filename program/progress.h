// A progress line on a terminal, rewritten in place while a search runs.
// Each update starts with a carriage return and covers with blanks whatever
// a longer earlier update left; clearing blanks the line out and returns to
// its start, so that the next output begins on a clean line. Everything
// here fills a fixed buffer and allocates nothing, so that a signal handler
// may build a line and write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t STATUS_WIDTH = 120;  // the longest line kept

struct statusline {
  char bytes[2 * STATUS_WIDTH + 2];  // what to write to the terminal next
  size_t length;                     // of bytes
  size_t shown;                      // width of the line on the terminal now
};

// A line of text built piece by piece, cut at STATUS_WIDTH.
struct statustext {
  char text[STATUS_WIDTH];
  size_t length;
};

void add(statustext& t, std::string_view piece);
void add(statustext& t, uint64_t number);

// Puts the bytes that show t in place of the line shown so far into s.
void show(statusline& s, const statustext& t);

// Puts the bytes that blank the line out into s: none when nothing is shown.
void clear(statusline& s);

inline std::string_view bytes(const statusline& s) { return {s.bytes, s.length}; }
