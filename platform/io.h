// What the programs need from the operating system for their input and
// output: standard streams that carry bytes unchanged, whole writes,
// terminals, a ticker for progress lines and termination signals.
// io_posix.cpp implements it for Linux and macOS, io_windows.cpp for
// Windows.
#pragma once

#include <cstddef>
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

// A file written whole or not at all: the text goes to a new file beside
// path, made when it is opened (so a path that cannot be written fails at
// once), which takes path's place in one step once it holds all of it.
struct newfile {
  std::string path;
  std::string temp;
  FILE* f = nullptr;
};

// Returns 0, or the errno of the failure.
int opennewfile(newfile& nf, const std::string& path);
// Writes text, then puts the file in path's place; on failure the new file
// goes and path is as it was. Returns 0, or the errno of the failure.
int commitnewfile(newfile& nf, std::string_view text);
// Removes the new file: path is as it was.
void dropnewfile(newfile& nf);

// Writes text to standard error at once, unbuffered; safe inside a tick and
// inside a termination handler.
void writeerr(std::string_view text);

// Calls tick every period_ms milliseconds of wall time until stopticker().
// tick may run in a signal handler or on another thread: it may only write
// to a descriptor (writeerr) and read plain numbers. One ticker at a time.
void startticker(void (*tick)(), int period_ms);
void stopticker();

// Makes an interrupt (Ctrl-C, SIGINT) or a termination request (SIGTERM;
// on Windows closing the console, logging off, shutting down) end the
// process with status 128 + the signal's number on every system, after the
// cleanup that onterminate sets. An interrupt or termination that the
// process inherited as ignored stays ignored, as shells start background
// jobs.
void handletermination();

// The cleanup for handletermination, which may only do what a tick may.
void onterminate(void (*cleanup)());
