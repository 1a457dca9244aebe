#include "solve/input.h"

namespace {

bool isblank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// The next byte, or -1 at the end of the input or on a read error.
int nextbyte(linereader& in) {
  if (in.pos == in.len) {
    if (in.ended) {
      return -1;
    }
    const long n = in.source.read(in.source.context, in.buf, sizeof in.buf);
    if (n <= 0) {
      in.ended = true;
      in.error = n < 0 ? static_cast<int>(-n) : 0;
      return -1;
    }
    in.pos = 0;
    in.len = static_cast<size_t>(n);
  }
  return static_cast<unsigned char>(in.buf[in.pos++]);
}

}  // namespace

bool nextline(linereader& in, std::string& line) {
  line.clear();
  int ch = nextbyte(in);
  if (in.aftercr && ch == '\n') {
    ch = nextbyte(in);  // the LF of a CRLF
  }
  in.aftercr = false;
  if (ch < 0) {
    return false;
  }
  in.number++;
  while (ch >= 0 && ch != '\n' && ch != '\r' && isblank(static_cast<char>(ch))) {
    ch = nextbyte(in);
  }
  for (; ch >= 0 && ch != '\n' && ch != '\r'; ch = nextbyte(in)) {
    if (line.size() < LINE_KEEP) {
      line.push_back(static_cast<char>(ch));
    }
  }
  in.aftercr = ch == '\r';
  // A line cut off by a read error is not what was sent: drop it.
  return in.error == 0;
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
