/*
 * Replays the text on the process's one board, putting each character through its checks before
 * makemove changes anything. A win is only remembered when it happens and becomes a refusal if
 * another move follows.
 */
#include "board/movetext.h"

#include "board/board.h"

namespace kelva {

namespace {

// The unsigned byte keeps values from 0x80 up from becoming negative indexes into hex; a newline
// reads "byte 0x0A".
std::string describe(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  if (byte >= 0x20 && byte < 0x7F) {
    return std::string("'") + ch + "'";
  }
  static const char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

}  // namespace

failure setposition(std::string_view text) {
  reset();
  size_t wonat = 0;  // the move that completed four, if any
  for (size_t k = 0; k < text.size(); k++) {
    const auto why = [k] { return "move " + std::to_string(k + 1); };
    const char ch = text[k];
    if (ch < '1' || ch > '7') {
      return failure::because(
          why().append(": ").append(describe(ch)).append(" is not a column (1-7)"));
    }
    // With 42 stones every column is full too, so this test comes before the column's to give the
    // broader reason.
    if (nplies == CELLS) {
      return failure::because(why().append(": more than 42 moves"));
    }
    const int c = ch - '1';
    if (wonat != 0) {
      return failure::because(why()
                                  .append(" (column ")
                                  .append(1, ch)
                                  .append("): the game was already won by move ")
                                  .append(std::to_string(wonat)));
    }
    // After six stones in column 1, height[0] is 6, a sentinel bit, so the move is refused.
    if (!islegal(uint64_t{1} << height[c])) {
      return failure::because(why()
                                  .append(" (column ")
                                  .append(1, ch)
                                  .append("): column ")
                                  .append(1, ch)
                                  .append(" is full"));
    }
    makemove(c);
    if (lastmoverwon()) {
      wonat = k + 1;
    }
  }
  return {};
}

}  // namespace kelva
