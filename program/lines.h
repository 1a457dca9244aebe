// Reading input a line at a time in bounded memory, whatever the input is:
// a file of records, a history, kelva-solve's positions. A file that never
// ends a line (/dev/zero), random bytes or a file of any size costs one
// line's bytes at most, and ends with one line that names the file.
#pragma once

#include <cstddef>
#include <string>

#include "failure/failure.h"
#include "platform/streams.h"

namespace kelva {

// The longest line that a file of records may have, in bytes: a record on
// one line takes a few KB (99 runs about 30 KB), the rest is room for
// notes. What a reader keeps of a line is bounded by it.
constexpr size_t LONGEST_LINE = size_t{256} << 10;

// Where the bytes come from: read fills buf with up to size bytes and
// returns how many, 0 at the end of the input, or -errno when reading
// failed. A file or standard input in the programs, a memory buffer in
// tests and the fuzzers.
struct bytesource {
  long (*read)(void* context, char* buf, size_t size);
  void* context;
};

// Why the reading stopped.
enum class linestop {
  none,     // it has not: a line was read
  end,      // at the end of the input
  failed,   // reading failed: error says why
  toolong,  // at a line longer than longest: number is its
  binary,   // at a NUL byte, which no text has: number is its line's
};

// Splits a byte source into lines. LF ends a line, and a CR just before it
// belongs to the line end (CRLF, so files from any system read alike); with
// crends a CR alone ends a line too (a CRLF split between two reads is
// still one line end). number is the line number as an editor shows it.
struct linereader {
  bytesource source{};
  size_t keep = LONGEST_LINE;     // bytes of a line kept; the rest is read and dropped
  size_t longest = LONGEST_LINE;  // a longer line stops the reading; 0 for any length
  bool textonly = true;           // a NUL byte stops the reading
  bool crends = false;
  bool skipblanks = false;  // blanks at a line's start are dropped before it is kept
  char buf[4096]{};
  size_t pos = 0;
  size_t len = 0;
  bool aftercr = false;  // the last line ended with CR: an LF next is part of it
  bool ended = false;    // the source is at its end or failed
  int error = 0;         // errno of the read that failed, 0 if none
  long number = 0;       // line number of the last line read, from 1
  bool cut = false;      // the last line was longer than keep: its first keep bytes
  linestop stop = linestop::none;
};

// Reads the next line into line, without its line end. Returns false once
// the reading stopped (in.stop says why; it stays stopped); every line
// before that was returned. A line cut off by the end of the input is a
// line; one cut off by a failed read is not.
[[nodiscard]] bool nextline(linereader& in, std::string& line);

// What a program says when the reading of path stopped before its end, one
// line naming it: "cannot read PATH: reason", "PATH: line N: longer than
// 262144 bytes", "PATH: line N: a NUL byte (not text)"; no failure at its
// end.
failure whystopped(const linereader& in, const std::string& path);

// The lines of a file (or of standard input, "-"), read as above.
struct filelines {
  filelines() = default;
  filelines(const filelines&) = delete;
  filelines& operator=(const filelines&) = delete;
  ~filelines() = default;
  infile file;
  linereader in;
};

// Opens path for its lines; the reader's limits may be changed before the
// first line. Returns 0, or the errno of the failure ("cannot read PATH:
// reason"). A FIFO waits for a writer, as a shell's redirection does.
[[nodiscard]] int openlines(filelines& f, const std::string& path);

}  // namespace kelva
