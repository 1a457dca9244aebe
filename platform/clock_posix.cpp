// Linux and macOS.
#include <sys/resource.h>

#include <ctime>

#include "platform/clock.h"

namespace kelva {

namespace {

int64_t millis(const timeval& t) {
  // The seconds are widened before multiplying, and the part below a millisecond is dropped: 2 s
  // and 345678 us give 2345.
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

}  // namespace

int64_t millisecs() { return processtimes().user_ms; }

cputime processtimes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return {millis(usage.ru_utime), millis(usage.ru_stime)};
}

int64_t monotonicms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace kelva
