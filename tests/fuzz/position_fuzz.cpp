// libFuzzer target: one input line, read as kelva-solve reads it. An
// accepted position must replay to the same board by plain moves and keep
// the board's invariants; a refused one must say which move is at fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/movetext.h"
#include "tools/input.h"

namespace {

void require(bool ok) {
  if (!ok) {
    abort();
  }
}

int popcount(uint64_t b) {
  int n = 0;
  for (; b != 0; b &= b - 1) {
    n++;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string_view token = firsttoken(line);
  const std::string error = setposition(token);
  if (!error.empty()) {
    require(error.compare(0, 5, "move ") == 0);
    return 0;
  }
  const uint64_t c0 = color[0];
  const uint64_t c1 = color[1];
  const int n = nplies;
  require(static_cast<size_t>(n) == token.size() && n <= CELLS);
  require((c0 & c1) == 0 && islegal(c0 | c1) && ((c0 | c1) >> BOARD_BITS) == 0);
  require(popcount(c0) - popcount(c1) == (n & 1));
  reset();
  for (const char ch : token) {
    require(ch >= '1' && ch <= '7');
    makemove(ch - '1');
  }
  require(color[0] == c0 && color[1] == c1 && nplies == n);
  for (int c = 0; c < COLUMNS; c++) {
    // height[c] is the marker of column c in the stones plus the bottom row.
    require(((c0 | c1) + BOTTOM_BITS) >> height[c] & 1);
  }
  return 0;
}
