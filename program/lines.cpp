#include "program/lines.h"

#include <algorithm>
#include <cstring>

namespace kelva {

namespace {

bool blank(int ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; }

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

// Adds a byte to the line read so far (length bytes long before it); false
// when the line is then too long.
bool addbyte(linereader& in, std::string& line, size_t& length, int ch) {
  length++;
  if (in.longest > 0 && length > in.longest) {
    in.stop = linestop::toolong;
    return false;
  }
  if (line.size() < in.keep) {
    line.push_back(static_cast<char>(ch));
  } else {
    in.cut = true;
  }
  return true;
}

// Adds n bytes that need no look (no line end, no CR, no NUL) at once, as
// addbyte would one by one.
bool addbytes(linereader& in, std::string& line, size_t& length, const char* bytes, size_t n) {
  length += n;
  if (in.longest > 0 && length > in.longest) {
    in.stop = linestop::toolong;
    return false;
  }
  const size_t room = line.size() < in.keep ? in.keep - line.size() : 0;
  line.append(bytes, std::min(n, room));
  in.cut = in.cut || n > room;
  return true;
}

// How many of the buffered bytes from in.pos on need no look: up to the
// first LF, CR or (for text only) NUL.
size_t plainrun(const linereader& in) {
  const char* from = in.buf + in.pos;
  size_t n = in.len - in.pos;
  for (const char stop : {'\n', '\r', '\0'}) {
    if (stop == '\0' && !in.textonly) {
      continue;
    }
    if (const void* at = memchr(from, stop, n)) {
      n = static_cast<size_t>(static_cast<const char*>(at) - from);
    }
  }
  return n;
}

long readfile(void* context, char* buf, size_t size) {
  return readin(*static_cast<infile*>(context), buf, size);
}

}  // namespace

bool nextline(linereader& in, std::string& line) {
  line.clear();
  in.cut = false;
  if (in.stop != linestop::none) {
    return false;
  }
  int ch = nextbyte(in);
  if (in.aftercr && ch == '\n') {
    ch = nextbyte(in);  // the LF of a CRLF
  }
  in.aftercr = false;
  if (ch < 0) {
    in.stop = in.error != 0 ? linestop::failed : linestop::end;
    return false;
  }
  in.number++;
  if (in.skipblanks) {
    while (blank(ch)) {
      ch = nextbyte(in);
    }
  }
  size_t length = 0;
  bool cr = false;  // a CR held back: the line's end if an LF (or the input's end) follows
  for (; ch >= 0 && ch != '\n'; ch = nextbyte(in)) {
    if (ch == '\r' && in.crends) {
      in.aftercr = true;
      break;
    }
    if (ch == 0 && in.textonly) {
      in.stop = linestop::binary;
      return false;
    }
    if (cr && !addbyte(in, line, length, '\r')) {
      return false;
    }
    cr = ch == '\r';
    if (!cr && !addbyte(in, line, length, ch)) {
      return false;
    }
    // The bytes after it that need no look, all at once.
    if (const size_t n = cr ? 0 : plainrun(in); n > 0) {
      if (!addbytes(in, line, length, in.buf + in.pos, n)) {
        return false;
      }
      in.pos += n;
    }
  }
  // A line cut off by a read error is not what was sent: it goes.
  if (in.error != 0) {
    in.stop = linestop::failed;
    return false;
  }
  return true;
}

failure whystopped(const linereader& in, const std::string& path) {
  const std::string where = path + ": line " + std::to_string(in.number) + ": ";
  switch (in.stop) {
    case linestop::failed:
      return failure::because("cannot read " + path + ": " + strerror(in.error));
    case linestop::toolong:
      return failure::because(where + "longer than " + std::to_string(in.longest) + " bytes");
    case linestop::binary:
      return failure::because(where + "a NUL byte (not text)");
    case linestop::none:
    case linestop::end:
      break;
  }
  return {};
}

int openlines(filelines& f, const std::string& path) {
  f.in = linereader{};
  f.in.source = {readfile, &f.file};
  return openin(f.file, path);
}

}  // namespace kelva
