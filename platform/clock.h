// The clocks: the CPU clock that times the search (the one thing the
// search needs from the operating system), the process's whole CPU time,
// and a monotonic clock for how long something took.
#pragma once

#include <cstdint>

namespace kelva {

// User CPU time consumed by the process so far, in milliseconds. System
// time is not counted.
int64_t millisecs();

// The process's CPU time so far, in milliseconds.
struct cputime {
  int64_t user_ms = 0;
  int64_t system_ms = 0;
};
cputime processtimes();

// A clock that only goes forward, in milliseconds from some fixed moment.
int64_t monotonicms();

}  // namespace kelva
