// Termination signals and the cleanup before the process ends on one, and
// the ticker that redraws a progress line, which runs on a signal (Linux
// and macOS) or a timer's thread (Windows) and stops when the process
// terminates (signals.cpp, over the system calls of io_posix.cpp and
// io_windows.cpp).
#pragma once

namespace kelva {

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

}  // namespace kelva
