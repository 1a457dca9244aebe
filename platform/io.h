// What the programs need from the operating system for their input and
// output: standard streams that carry bytes unchanged, whole writes,
// outputs replaced whole, files to read, terminals, a ticker for progress
// lines and termination signals.
// io_posix.cpp implements it for Linux and macOS, io_windows.cpp for
// Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Reads up to size bytes of standard input into buf, waiting while none are
// ready (a non-blocking descriptor, an interrupted read). Returns how many,
// 0 at the end of the input, or -errno when reading failed.
long readstdin(char* buf, size_t size);

// True when f is a terminal.
bool isterminal(FILE* f);

// The width of the terminal f is, in columns; 0 when it is none or does
// not say.
int terminalwidth(FILE* f);

// True when a and b are the same regular file (cat refuses to read a file
// into itself: with both ends on one file the input never ends).
bool samefile(FILE* a, FILE* b);

// 0 when f is open for writing as far as can be told without writing to it:
// EBADF when it is not open or open only for reading, EPIPE when it is a
// pipe whose reader has gone.
int canwrite(FILE* f);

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
int writewhole(FILE* f, std::string_view text);

// Like writewhole, for a line added to a file of lines (a history that
// grows a record at a time): when f is a regular file whose last byte is
// not a line end, a line end goes first, so that the text never continues
// a line that another writer left unfinished. The look at that byte
// happens under the same lock as the write; a file opened without read
// access gets no look. Returns 0, or the errno of the failure.
int appendwhole(FILE* f, std::string_view text);

// An output written as a careful tool writes one. A regular file, or one
// that a symbolic link names (the link stays), is replaced whole: the text
// goes to a new file beside it, made when the output is opened (so that a
// path that cannot be written fails before any work), which takes its
// place in one step once it holds all of it, with the replaced file's
// permissions. A device, FIFO or socket is written to as it is, as a
// shell's redirection would, never replaced. A new file that was not put
// in place goes: when its outfile goes, and when the process ends on an
// interrupt, a termination request or a hangup (handletermination).
struct outfile {
  outfile() = default;
  outfile(const outfile&) = delete;
  outfile& operator=(const outfile&) = delete;
  outfile(outfile&& other) noexcept;
  outfile& operator=(outfile&& other) noexcept;
  ~outfile();
  std::string path;    // as named
  std::string target;  // the file that is replaced: path with its links followed
  std::string temp;    // the new file beside target; "" for a stream
  FILE* f = nullptr;   // open until committed or dropped
  int slot = -1;       // where the termination handler finds temp
};

// Why path cannot be an output, found without changing anything: 0 when
// it can be written, else the errno that opening it would give: ENOENT
// for an empty path or a missing folder, EISDIR for a directory, EACCES
// for a file or folder that may not be written, and so on.
int checkout(const std::string& path);

// Opens path as an output: makes the new file beside it, or opens the
// device or FIFO (a FIFO waits for a reader, as a shell's redirection
// does). Returns 0, or the errno of the failure (as checkout names them).
int openout(outfile& o, const std::string& path);

// Writes text, then puts the new file in path's place; on failure the new
// file goes and path is as it was. A stream gets the text as writewhole
// writes it. Returns 0, or the errno of the failure.
int commitout(outfile& o, std::string_view text);

// Closes o without writing: a new file goes, and path is as it was. What
// the destructor does.
void dropout(outfile& o);

// A file that lines are added to (a history of records), closed when it
// goes.
struct appendfile {
  appendfile() = default;
  appendfile(const appendfile&) = delete;
  appendfile& operator=(const appendfile&) = delete;
  appendfile(appendfile&& other) noexcept;
  appendfile& operator=(appendfile&& other) noexcept;
  ~appendfile();
  std::string path;
  FILE* f = nullptr;
};

// Opens path to add lines to, made when missing. A directory (EISDIR), a
// file that may not be written (EACCES), a missing folder or an empty path
// (ENOENT) fail here. Returns 0, or the errno of the failure.
int openappend(appendfile& a, const std::string& path);

// Adds text as appendwhole does. Returns 0, or the errno of the failure.
int appendline(appendfile& a, std::string_view text);

// Where a path's bytes go, to tell whether two paths are one file: a
// regular file by its device and inode (Windows: volume and file index),
// however it is reached (symbolic and hard links); a file not made yet by
// its folder's and its name. Anything else (a device, a FIFO, a directory,
// a path that cannot be looked at) is no place: never the same as another.
struct fileplace {
  enum class kind { none, file, unmade } what = kind::none;
  uint64_t device = 0;
  uint64_t inode = 0;  // of the file, or of the folder it would be made in
  std::string name;    // of a file not made yet, in that folder
};

fileplace placeof(const std::string& path);
fileplace placeof(FILE* f);

// True when a and b are both the same place.
bool sameplace(const fileplace& a, const fileplace& b);

// What a path names, its links followed: a regular file, a directory, a
// device (a terminal, /dev/zero; Windows: NUL, CON), a FIFO, pipe or
// socket, or none (missing, or not to be looked at).
enum class filekind { none, regular, directory, device, pipe };
filekind kindof(const std::string& path);

// True when path, its links followed, is the very file that f is open on,
// whatever its kind: the same regular file, pipe (/dev/stdout names the
// pipe that standard output is), terminal or device; never the null
// device, which any number of outputs may share. Windows: the same regular
// file.
bool samestream(const std::string& path, FILE* f);

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed (0 for reading, 1 and 2 for writing), so that a file the program
// opens never takes one of their numbers and gets what is meant for
// standard output or error. Call it first, before anything opens a file.
// Windows: nothing.
void openstandardstreams();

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
int openin(infile& in, const std::string& path);

// Reads up to size bytes of in into buf as readstdin does. Returns how
// many, 0 at the end, or -errno.
long readin(infile& in, char* buf, size_t size);

// Writes text to standard error at once, unbuffered; safe inside a tick and
// inside a termination handler.
void writeerr(std::string_view text);

// The width of the terminal on standard error in columns, 0 when it is not
// a terminal or does not say (Windows: the console's screen buffer). Safe
// inside a tick.
int terminalcolumns();

// Calls tick every period_ms milliseconds of wall time until stopticker().
// tick may run in a signal handler or on another thread: it may only write
// to a descriptor (writeerr) and read plain numbers. One ticker at a time.
// While it runs, the hook that onresize set is called when the terminal
// changes size (Linux and macOS: SIGWINCH), never at the same time as tick.
void startticker(void (*tick)(), int period_ms);
void stopticker();

// The hook for a terminal's new size, which may only do what a tick may.
void onresize(void (*resized)());

// Makes an interrupt (Ctrl-C, SIGINT), a termination request (SIGTERM; on
// Windows closing the console, logging off, shutting down), a hangup
// (SIGHUP: the terminal went) or any other signal that would end the
// process and can be caught (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
// SIGVTALRM, SIGPROF) end the process, after the ticker has stopped, the
// cleanup that onterminate sets has run and the new files of outfiles
// not committed are removed. On POSIX systems the process ends by the
// signal itself, which a shell reports as 128 + its number; on Windows,
// where nothing ends by a signal, it exits with status + the number. The
// programs give 128 (STATUS_SIGNALLED, program/status.h): the same status
// on every system. A signal that the process inherited as ignored stays
// ignored, as shells start background jobs (and nohup).
void handletermination(int status);

// The cleanup for handletermination, which may only do what a tick may.
void onterminate(void (*cleanup)());
