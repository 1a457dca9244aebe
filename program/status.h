// The exit statuses of the programs, all of them in one place. An interrupt
// or termination signal N ends a program with STATUS_SIGNALLED + N
// (handletermination, platform/signals.h).
#pragma once

namespace kelva {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;  // said on standard error, with nothing partial on stdout
constexpr int STATUS_USAGE = 2;   // bad arguments
// kelva-calibrate: --check found the machine not ready; compare found NEW
// slower than --fail-if-slower allows.
constexpr int STATUS_NOT_READY = 3;
constexpr int STATUS_SLOWER = 4;
// compare and history: written from the records read, after lines of a log
// that were not records were passed over, each named on standard error
// (STATUS_SLOWER goes first).
constexpr int STATUS_SKIPPED = 5;

// kelva-check: a run used more than its limit; else a run is not shown to
// be within its limit (not checkable, interrupted or not run).
constexpr int STATUS_OVER_LIMIT = 3;
constexpr int STATUS_UNCHECKED = 4;

// kelva-run, as GNU timeout: any status below these is the solver's own,
// but for STATUS_UNRECORDED: the command ran, but its record could not be
// written (the disk filled while it ran); the message says how the command
// ended.
constexpr int STATUS_UNRECORDED = 123;
// The limit was reached and the tree ended after TERM; kelva-run itself
// failed (bad usage included, which would otherwise look like a solver's
// 2); the command was found but cannot be run; it was not found.
constexpr int STATUS_TIMED_OUT = 124;
constexpr int STATUS_RUNNER_FAILED = 125;
constexpr int STATUS_CANNOT_RUN = 126;
constexpr int STATUS_NOT_FOUND = 127;

// 128 + N: ended by signal N, the program's own or, from kelva-run, the
// solver's (a solver killed by its signal N, or the tree interrupted with
// signal N); STATUS_KILLED when the tree had to be killed after the grace.
constexpr int STATUS_SIGNALLED = 128;
constexpr int STATUS_KILLED = STATUS_SIGNALLED + 9;

}  // namespace kelva
