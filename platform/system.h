// The system calls under platform/'s streams, outputs and signals, for the
// logic that every system shares (streams.cpp, outputs.cpp, signals.cpp):
// io_posix.cpp makes them for Linux and macOS, io_windows.cpp for Windows.
// Only platform/ includes this header; the programs use streams.h,
// outputs.h, places.h, terminal.h and signals.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelva {

// A file as the system knows it: a descriptor (Linux, macOS) or a HANDLE
// (Windows).
using sysfile = intptr_t;

// The system's file under the stream f.
sysfile sysfileof(FILE* f);

// The system's file of standard error; safe inside a tick and inside a
// termination handler.
sysfile standarderror();

// False when h is no file at all (a stream whose descriptor is gone).
bool isopen(sysfile h);

// True when h is a regular file (Windows: a file on a disk).
bool isregular(sysfile h);

// Writes some of the size bytes at data to h as they are, in one write of
// the system (again after an interruption): how many in wrote. Returns 0,
// or the errno of the failure (EIO for a write that took none). Safe
// inside a tick.
[[nodiscard]] int writesome(sysfile h, const char* data, size_t size, size_t& wrote);

// Writes size bytes to h as they are, going on after partial writes
// (streams.cpp). Returns 0, or the errno of the write that failed; done
// says how many bytes went out. Safe inside a tick.
[[nodiscard]] int writeall(sysfile h, const char* data, size_t size, size_t& done);

// An exclusive lock on the whole file h, waited for: false when the file
// system has none, and the file is written to without.
bool lockfile(sysfile h);
void unlockfile(sysfile h);

// The size of the file h in bytes, -1 when it cannot be told.
int64_t filesize(sysfile h);

// Reads the byte at offset at of h into byte; false when it cannot (h is
// not open for reading).
[[nodiscard]] bool readbyte(sysfile h, int64_t at, char& byte);

// Makes a whole write to the regular file h, whose size is end, start
// where an append would: at its end on Windows, where each writer's handle
// has a position of its own. Elsewhere it starts where the descriptor's
// offset is (its end when it was opened to append).
void startwrite(sysfile h, int64_t end);

// Cuts the file h back to size bytes, where its next write starts.
void cutback(sysfile h, int64_t size);

// Makes what was written to h last through a crash. Returns 0, or the
// errno of the failure.
[[nodiscard]] int syncfile(sysfile h);

// Reads up to size bytes of the C library's descriptor fd into buf,
// waiting while none are ready. Returns how many, 0 at the end, or -errno.
[[nodiscard]] long readfd(int fd, char* buf, size_t size);

// Opens path for reading on a descriptor of the C library. Returns 0, or
// the errno.
[[nodiscard]] int openread(const std::string& path, int& fd);

void closefd(int fd);

// A stream over the descriptor fd, opened with mode ("wb", "ab"), or null
// with errno set.
[[nodiscard]] FILE* fdstream(int fd, const char* mode);

// A stream over fd as fdstream makes it (streams.cpp); fd is closed when
// none can be made. Returns 0, or the errno of the failure.
[[nodiscard]] int streamof(int fd, const char* mode, FILE*& f);

// What an output path is before anything is written to it.
enum class outkind {
  file,    // a regular file, to be replaced
  unmade,  // no file yet, to be made
  stream,  // anything else that can be opened for writing
};

// What the new file of an output takes from the file it replaces (Linux and
// macOS; Windows keeps none of it).
struct filemode {
  uint32_t permissions = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// Finds what path, not empty, is as an output: kind, and in target the
// file to replace or make (path with its links followed), with the mode of
// a file to replace. Returns 0, or the errno that refuses path.
[[nodiscard]] int classify(const std::string& path, std::string& target, outkind& kind,
                           filemode& mode);

// Makes a new file beside target, one that nobody else makes, named in temp
// and open for writing on the descriptor fd. Returns 0, or the errno of the
// failure (then no file is made).
[[nodiscard]] int maketemp(const std::string& target, std::string& temp, int& fd);

// Gives the new file fd the mode of the file it replaces, or when
// replaced is null what any new file of the user gets.
void takemode(int fd, const filemode* replaced);

// Opens the device or FIFO path for writing (a FIFO waits for a reader).
// Returns 0, or the errno.
[[nodiscard]] int openwrite(const std::string& path, int& fd);

// Whether path can have lines added to it: 0, or EISDIR for a directory
// (Windows: EACCES for a read-only file). file says whether it is a file
// (regular, or none yet), which is made when missing and opened for
// reading too, or a device or FIFO.
[[nodiscard]] int appendable(const std::string& path, bool& file);

// Opens path to add to, made when missing where it is a file, and for
// reading as well with reading. Returns 0, or the errno.
[[nodiscard]] int openappending(const std::string& path, bool file, bool reading, int& fd);

// Puts the new file temp in target's place in one step. Returns 0, or the
// errno of the failure.
[[nodiscard]] int replacefile(const std::string& temp, const std::string& target);

// Removes the file path; safe inside a termination handler.
void removefile(const char* path);

// Holds the list of new files not committed yet against the termination
// handler while it changes: the handler waits, or does not run, until
// releasepending.
void holdpending();
void releasepending();

// Removes the new files of outfiles not committed yet (outputs.cpp), and
// keeps the list held: the process ends next.
void removepending();

// Runs the tick and the resize hook that startticker armed (signals.cpp);
// called by the system's timer and size change.
void runtick();
void runresize();

// Starts the system's timer for the ticker, and where resizes, the watch on
// the terminal's size; stops the timer (waiting for a tick that runs to
// return); what the system does once the ticker has stopped.
void starttimer(int period_ms, bool resizes);
void stoptimer();
void tickerstopped();

// What ends the process on the termination signal sig (signals.cpp): the
// ticker stopped, the cleanup, the new files removed, then endprocess.
void terminated(int sig);

// Ends the process as the signal sig would: by the signal itself, or (on
// Windows) with handletermination's status + sig.
void endprocess(int sig);

}  // namespace kelva
