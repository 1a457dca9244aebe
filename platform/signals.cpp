// The ticker and the end on a termination signal, the same on every system
// over the timers and handlers of platform/system.h.
#include "platform/signals.h"

#include <atomic>
#include <cerrno>

#include "platform/system.h"

namespace kelva {

namespace {

// Set by the program, read in the signal handlers (Windows: on the timer's
// and the console handler's threads).
std::atomic<void (*)()> ticking{nullptr};
std::atomic<void (*)()> resizing{nullptr};
std::atomic<void (*)()> cleaning{nullptr};
void (*resizer)() = nullptr;  // what onresize set, armed while the ticker runs

}  // namespace

void runtick() {
  const int saved = errno;
  if (void (*tick)() = ticking.load()) {
    tick();
  }
  errno = saved;
}

void runresize() {
  const int saved = errno;
  if (void (*resized)() = resizing.load()) {
    resized();
  }
  errno = saved;
}

void startticker(void (*tick)(), int period_ms) {
  ticking = tick;
  resizing = resizer;
  starttimer(period_ms, resizer != nullptr);
}

void stopticker() {
  stoptimer();
  ticking = nullptr;
  resizing = nullptr;
  tickerstopped();
}

void onresize(void (*resized)()) { resizer = resized; }

void terminated(int sig) {
  ticking = nullptr;  // a tick that is due draws nothing after the cleanup
  resizing = nullptr;
  stoptimer();
  if (void (*cleanup)() = cleaning.load()) {
    cleanup();
  }
  removepending();
  endprocess(sig);
}

void onterminate(void (*cleanup)()) { cleaning = cleanup; }

}  // namespace kelva
