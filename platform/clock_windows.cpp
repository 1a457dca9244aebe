// Windows: the process's times as the system accounts them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/clock.h"

namespace kelva {

namespace {

// A FILETIME's 100 ns units in milliseconds.
int64_t millis(const FILETIME& t) {
  return static_cast<int64_t>(((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
                              10000);
}

}  // namespace

int64_t millisecs() { return processtimes().user_ms; }

cputime processtimes() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) == 0) {
    return {};
  }
  return {millis(user), millis(kernel)};
}

int64_t monotonicms() {
  LARGE_INTEGER count{};
  LARGE_INTEGER frequency{};
  if (QueryPerformanceCounter(&count) == 0 || QueryPerformanceFrequency(&frequency) == 0 ||
      frequency.QuadPart <= 0) {
    return 0;
  }
  // In two parts, which do not overflow.
  const int64_t hz = frequency.QuadPart;
  return count.QuadPart / hz * 1000 + count.QuadPart % hz * 1000 / hz;
}

}  // namespace kelva
