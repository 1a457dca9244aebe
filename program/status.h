// The exit statuses of the programs, all of them in one place. An interrupt
// or termination signal N ends a program with 128 + N (handletermination,
// platform/io.h).
#pragma once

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
