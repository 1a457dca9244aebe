// Standard streams that carry bytes unchanged, reading files and standard
// input, and whole writes: what the programs need from the system for their
// input and output, alike on every system (streams.cpp, over the system
// calls of io_posix.cpp and io_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelva {

// Makes a write fail with an error instead of ending the process when its
// pipe's reader has gone (EPIPE) or it would take a file past the process's
// file-size limit (EFBIG), so that the program reports it and keeps its
// output whole.
void reportwritefailures();

// Makes standard input, output and error carry bytes unchanged, so that the
// programs write "\n" line ends and read their input on every system as on
// Linux. (Windows' C library otherwise writes "\r\n" for "\n" and takes a
// Ctrl-Z byte in input for its end.) Call it before any other use of them.
void binarystdio();

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed (0 for reading, 1 and 2 for writing), so that a file the program
// opens never takes one of their numbers and gets what is meant for
// standard output or error. Call it first, before anything opens a file.
// Windows: nothing.
void openstandardstreams();

// Reads up to size bytes of standard input into buf, waiting while none are
// ready (a non-blocking descriptor, an interrupted read). Returns how many,
// 0 at the end of the input, or -errno when reading failed.
[[nodiscard]] long readstdin(char* buf, size_t size);

// A file open for reading, closed when it goes.
struct infile {
  infile() = default;
  infile(const infile&) = delete;
  infile& operator=(const infile&) = delete;
  ~infile();
  int fd = -1;         // the C library's descriptor
  bool owned = false;  // false for standard input, which stays open
};

// Opens path for reading; "-" is standard input. Returns 0, or the errno.
[[nodiscard]] int openin(infile& in, const std::string& path);

// Reads up to size bytes of in into buf as readstdin does. Returns how
// many, 0 at the end, or -errno.
[[nodiscard]] long readin(infile& in, char* buf, size_t size);

// 0 when f is open for writing as far as can be told without writing to it:
// EBADF when it is not open or open only for reading, EPIPE when it is a
// pipe whose reader has gone.
[[nodiscard]] int canwrite(FILE* f);

// Writes text to f as one piece: flushes f, then hands the whole text to
// the system in one write (a pipe takes all of a text shorter than its
// atomic size or none of it). When f is a regular file that took only part,
// the file is cut back to where the text began, so it holds all of it or
// none. Other processes may write to the same file, as GNU parallel's jobs
// do: the write and its cut-back happen under an exclusive lock on the file
// that every writer here takes, and a cut-back only ever removes this
// write's bytes (when a writer that takes no lock wrote after them, they
// stay). On Windows a file gets the text at its end, as an append does:
// there each writer's handle has a position of its own. Returns 0, or the
// errno of the failure.
[[nodiscard]] int writewhole(FILE* f, std::string_view text);

// A text too long to be worth holding whole, written to f as writewhole
// writes one, in pieces as it is made: under the file's lock from the first
// piece to the end, and on a regular file cut back to where the text began
// when a piece fails, so that the file holds all of it or none. Pieces are
// gathered to at least GATHERED bytes (or the gathered given) before they
// go. After a failure, what is added is dropped.
class piecewriter {
 public:
  static constexpr size_t GATHERED = size_t{1} << 20;

  explicit piecewriter(FILE* f, size_t gathered = GATHERED) : f_(f), gathered_at_(gathered) {}
  ~piecewriter();
  piecewriter(const piecewriter&) = delete;
  piecewriter& operator=(const piecewriter&) = delete;

  void add(std::string_view text);
  // Writes what is gathered and ends the text: 0, or the errno of the
  // failure.
  [[nodiscard]] int finish();

 private:
  void send();

  FILE* f_;
  size_t gathered_at_;
  std::string gathered_;
  bool started_ = false;
  bool regular_ = false;
  bool locked_ = false;
  intptr_t handle_ = -1;
  int64_t before_ = -1;
  size_t done_ = 0;
  int error_ = 0;
};

// Like writewhole, for a line added to a file of lines (a history that
// grows a record at a time): when f is a regular file whose last byte is
// not a line end, a line end goes first, so that the text never continues
// a line that another writer left unfinished. The look at that byte
// happens under the same lock as the write; a file opened without read
// access gets no look. Returns 0, or the errno of the failure.
[[nodiscard]] int appendwhole(FILE* f, std::string_view text);

// Writes text to standard error at once, unbuffered; safe inside a tick and
// inside a termination handler.
void writeerr(std::string_view text);

}  // namespace kelva
