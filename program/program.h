// What every program does at start and on failure: its exit statuses, the
// one line that says what failed, the table it allocates, and output that is
// delivered whole or reported as not delivered.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "table/table.h"

// Exit statuses, the same in every program. An interrupt or termination
// signal N ends a program with 128 + N (handletermination, platform/io.h).
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;  // said on standard error, with nothing partial on stdout
constexpr int STATUS_USAGE = 2;   // bad arguments

// Sets the process up for the program name, the prefix of its messages:
// standard streams that carry bytes unchanged on every system, a write to a
// reader that went away or past a file-size limit reported as a failure
// instead of ending the process silently, and an interrupt or termination
// request ending it with 128 + the signal's number on every system.
void startprogram(const char* name);

// The name startprogram was given.
const char* programname();

// "NAME: text\n" on err: a failure, or a line for someone watching.
void say(FILE* err, std::string_view text);

// Allocates the transposition table. When the memory is not there, says so
// on standard error ("cannot allocate the N-byte transposition table") and
// returns false. (Inline: each program links its own build of the table.)
inline bool allocatetable() {
  if (trans_init()) {
    return true;
  }
  say(stderr, "cannot allocate the " + std::to_string(TABLE_BYTES) + "-byte transposition table");
  return false;
}

// Writes text to out as one piece (a file or pipe gets all of it or none).
// When it could not, says "NAME: cannot write WHAT: reason" on err and
// returns false.
bool deliver(FILE* out, std::string_view text, const char* what, FILE* err = stderr);
