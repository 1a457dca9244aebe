/*
 * Sets how lines are read and cuts each one down to its position word.
 */
#include "solve/input.h"

namespace kelva {

namespace {

bool isblank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

void forpositions(linereader& in) {
  in.keep = LINE_KEEP;
  in.longest = 0;
  in.textonly = false;
  in.crends = true;
  in.skipblanks = true;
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
  // On a blank line start and end both reach the size, so the token is empty and must be tested
  // before token[0].
  if (!token.empty() && token[0] == '#') {
    return {};
  }
  return token;
}

}  // namespace kelva
