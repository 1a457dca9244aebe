// What the programs need from the operating system, behind one small
// interface: the CPU clock, broken pipes, terminals, whole writes, a timer
// for progress lines, termination signals and a description of the
// machine. posix.cpp implements it for Linux and macOS, windows.cpp for
// Windows; nothing else in the programs depends on the system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// User CPU time consumed by the process so far, in milliseconds (system time
// not counted).
int64_t usermillis();

// Makes a write to a pipe whose reader has gone fail with an error instead of
// ending the process, so that it can be reported.
void ignorebrokenpipe();

// Reads up to size bytes of standard input into buf, waiting while none are
// ready (a non-blocking descriptor, an interrupted read). Returns how many,
// 0 at the end of the input, or -errno when reading failed.
long readstdin(char* buf, size_t size);

// Makes standard input, output and error carry bytes unchanged, so that the
// programs write "\n" line ends and read their input on every system as on
// Linux. (Windows' C library otherwise writes "\r\n" for "\n" and takes a
// Ctrl-Z byte in input for its end.) Call it before any other use of them.
void binarystdio();

// True when f is a terminal.
bool isterminal(FILE* f);

// Writes text to f as one piece: flushes f, then hands the whole text to
// the system in one write (a pipe takes all of a text shorter than its
// atomic size or none of it). When f is a regular file that took only part,
// the file is cut back to where the text began, so it holds all of it or
// none. Returns 0, or the errno of the failure.
int writewhole(FILE* f, std::string_view text);

// Calls tick every period_ms milliseconds of wall time until stopticker().
// tick may run in a signal handler or on another thread: it may only write
// to a descriptor (writeerr) and read plain numbers. One ticker at a time.
void startticker(void (*tick)(), int period_ms);
void stopticker();

// Writes text to standard error at once, unbuffered; safe inside tick and
// inside a termination handler.
void writeerr(std::string_view text);

// On an interrupt or termination request, calls cleanup (which may only do
// what tick may) and then ends the process as the signal would have, with
// the conventional status 128 + signal number.
void onterminate(void (*cleanup)());

// The machine, as the system describes it.
struct machine {
  std::string cpu;        // processor model ("" when the system does not say)
  int logicalcpus;        // logical processors, 0 when unknown
  std::string os;         // system name and release
  std::string hugepages;  // Linux's transparent huge page setting, "" elsewhere
};
machine describemachine();
