/*
 * Plays move text onto the shared board and cuts such text out of input lines. setposition checks
 * each character before playing it and numbers moves from 1 in its refusals. readline bounds a
 * line's length, and firsttoken takes the word to play from it.
 */
#include "tools/position.h"

#include "board/board.h"

namespace {

std::string describe(char ch) {
  // Unsigned, so that a byte such as 0xC3 compares above the printable range and its halves index
  // hex as 12 and 3.
  const auto byte = static_cast<unsigned char>(ch);
  if (byte >= 0x20 && byte < 0x7F) {
    return std::string("'") + ch + "'";
  }
  static const char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

bool isblank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

std::string setposition(std::string_view text) {
  reset();
  size_t wonat = 0;  // the move that completed four, if any
  for (size_t k = 0; k < text.size(); k++) {
    const auto why = [k] { return "move " + std::to_string(k + 1); };
    const char ch = text[k];
    if (ch < '1' || ch > '7') {
      return why().append(": ").append(describe(ch)).append(" is not a column (1-7)");
    }
    // Tested before the win, so a 43rd move after a win on move 42 is reported as one too many.
    if (nplies == CELLS) {
      return why().append(": more than 42 moves");
    }
    const int c = ch - '1';
    if (wonat != 0) {
      return why()
          .append(" (column ")
          .append(1, ch)
          .append("): the game was already won by move ")
          .append(std::to_string(wonat));
    }
    if (!islegal(uint64_t{1} << height[c])) {
      return why()
          .append(" (column ")
          .append(1, ch)
          .append("): column ")
          .append(1, ch)
          .append(" is full");
    }
    makemove(c);
    // makemove has advanced nplies, so the flipped parity is the side that just moved: after move
    // 1, (1 & 1) ^ 1 is 0.
    if (haswon(color[(nplies & 1) ^ 1]) != 0) {
      wonat = k + 1;
    }
  }
  return "";
}

std::string_view firsttoken(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && isblank(line[start])) {
    start++;
  }
  size_t end = start;
  while (end < line.size() && !isblank(line[end])) {
    end++;
  }
  const std::string_view token = line.substr(start, end - start);
  if (!token.empty() && token[0] == '#') {
    return {};
  }
  return token;
}

bool readline(FILE* in, std::string& line) {
  line.clear();
  int ch = getc(in);
  if (ch == EOF) {
    return false;
  }
  // Blanks are skipped before counting starts, so padding cannot use up LINE_KEEP and cut the
  // position short.
  while (ch != EOF && ch != '\n' && isblank(static_cast<char>(ch))) {
    ch = getc(in);
  }
  for (; ch != EOF && ch != '\n'; ch = getc(in)) {
    if (line.size() < LINE_KEEP) {
      line.push_back(static_cast<char>(ch));
    }
  }
  return true;
}
