// libFuzzer target: kelva-solve's whole input path. The first byte chooses
// how many bytes each read returns, the rest is the input: the line reader
// (buffering, line ends, line numbers) splits it, and each line's position
// word is read as a position. Lines and numbers must match a plain split of
// the input; an accepted position must replay to the same board by plain
// moves and keep the board's invariants; a refused one must say which move
// is at fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/movetext.h"
#include "solve/input.h"
#include "tests/memoryinput.h"

namespace kelva {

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

// The lines of data the simple way: LF, CR or CRLF end a line.
std::vector<std::string_view> plainsplit(std::string_view data) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t k = 0; k < data.size(); k++) {
    if (data[k] == '\n' || data[k] == '\r') {
      lines.push_back(data.substr(start, k - start));
      if (data[k] == '\r' && k + 1 < data.size() && data[k + 1] == '\n') {
        k++;
      }
      start = k + 1;
    }
  }
  if (start < data.size()) {
    lines.push_back(data.substr(start));
  }
  return lines;
}

void checkposition(std::string_view token) {
  if (const failure f = setposition(token)) {
    require(f.why().compare(0, 5, "move ") == 0);
    return;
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
}

}  // namespace

int fuzzone(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  memoryinput m{input, static_cast<size_t>(data[0] % 16) + 1};
  linereader in{};
  in.source = {readmemory, &m};
  forpositions(in);
  const std::vector<std::string_view> expected = plainsplit(input);
  std::string line;
  size_t count = 0;
  while (nextline(in, line)) {
    require(count < expected.size() && in.number == static_cast<long>(count + 1));
    std::string_view plain = expected[count++];
    while (!plain.empty() &&
           (plain[0] == ' ' || plain[0] == '\t' || plain[0] == '\v' || plain[0] == '\f')) {
      plain.remove_prefix(1);
    }
    require(line == plain.substr(0, LINE_KEEP));
    checkposition(firsttoken(line));
  }
  require(count == expected.size() && in.error == 0);
  return 0;
}

}  // namespace kelva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelva::fuzzone(data, size);
}
