// The CPU clock that times the search: the one thing the search needs from
// the operating system.
#pragma once

#include <cstdint>

// User CPU time consumed by the process so far, in milliseconds. System
// time is not counted.
int64_t millisecs();
