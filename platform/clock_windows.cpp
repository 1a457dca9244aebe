// Windows: the process's user time, as the system accounts it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/clock.h"

int64_t millisecs() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) == 0) {
    return 0;
  }
  // In units of 100 ns.
  const uint64_t ticks = (static_cast<uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000);
}
