// Linux and macOS.
#include <sys/resource.h>

#include "platform/clock.h"

int64_t millisecs() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000 + usage.ru_utime.tv_usec / 1000;
}
