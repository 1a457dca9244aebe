// What the programs need from the operating system for their input and
// output: standard streams that carry bytes unchanged, whole writes,
// terminals, a ticker for progress lines and termination signals.
// io_posix.cpp implements it for Linux and macOS, io_windows.cpp for
// Windows.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

// Makes a write to a pipe whose reader has gone fail with an error instead of
// ending the process, so that it can be reported.
void ignorebrokenpipe();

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

// Writes text to f as one piece: flushes f, then hands the whole text to
// the system in one write (a pipe takes all of a text shorter than its
// atomic size or none of it). When f is a regular file that took only part,
// the file is cut back to where the text began, so it holds all of it or
// none. Returns 0, or the errno of the failure.
int writewhole(FILE* f, std::string_view text);

// Writes text to standard error at once, unbuffered; safe inside a tick and
// inside a termination handler.
void writeerr(std::string_view text);

// Calls tick every period_ms milliseconds of wall time until stopticker().
// tick may run in a signal handler or on another thread: it may only write
// to a descriptor (writeerr) and read plain numbers. One ticker at a time.
void startticker(void (*tick)(), int period_ms);
void stopticker();

// On an interrupt or termination request, calls cleanup (which may only do
// what a tick may) and then ends the process as the signal would have, with
// the conventional status 128 + signal number.
void onterminate(void (*cleanup)());
