/*
 * Reads lines from a stream and takes the first word of a line, with a word that starts with '#'
 * counting as none.
 */
#include "tools/input.h"

namespace {

bool isblank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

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
  // Only an end before the first byte returns false, so a last line without a newline is still
  // delivered.
  if (ch == EOF) {
    return false;
  }
  while (ch != EOF && ch != '\n' && isblank(static_cast<char>(ch))) {
    ch = getc(in);
  }
  for (; ch != EOF && ch != '\n'; ch = getc(in)) {
    // Bytes past the limit are read but dropped, so they never start the next line.
    if (line.size() < LINE_KEEP) {
      line.push_back(static_cast<char>(ch));
    }
  }
  return true;
}
