// Reading kelva-solve's input: lines from a byte source, and the position
// word of each line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the bytes come from: read fills buf with up to size bytes and
// returns how many, 0 at the end of the input, or -errno when reading
// failed. Standard input in the tool, a memory buffer in tests and the
// fuzzer.
struct bytesource {
  long (*read)(void* context, char* buf, size_t size);
  void* context;
};

// Splits a byte source into lines. LF, CR and CRLF each end a line (a CRLF
// split between two reads is still one line end), so files from any system
// keep their line numbers.
struct linereader {
  bytesource source;
  char buf[4096];
  size_t pos = 0;
  size_t len = 0;
  bool aftercr = false;  // the last line ended with CR: an LF next is part of it
  bool ended = false;    // the source is at its end or failed
  int error = 0;         // errno of the read that failed, 0 if none
  long number = 0;       // line number of the last line read, from 1
};

// Reads the next line into line, without its line end and leading blanks,
// keeping at most LINE_KEEP bytes: enough for any valid position and for the
// first fault of any invalid one, however long the line. Returns false at
// the end of the input or when reading failed (then in.error says why);
// every line before that was returned.
constexpr size_t LINE_KEEP = 256;
bool nextline(linereader& in, std::string& line);

// The first whitespace-separated token of a line; empty for a blank line or
// a comment (first token starting with '#').
std::string_view firsttoken(std::string_view line);
