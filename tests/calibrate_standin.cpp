// kelva-calibrate's calibration with stand-in runs, for the terminal test
// of its progress line: the runs are the real calibrate() with its ticker
// and its line, and each stand-in run lasts a number of the ticker's own
// ticks (an event, whatever the machine's speed) with half the work's
// stores, and takes the same time. The probe's stand-in takes no time: its
// k-th reading is 250 + k ms, so run k's is 250 + k ms (half up).
//
// Usage: calibrate_standin RUNS TICKS [RUN COLUMNS]
// With RUN and COLUMNS, run RUN makes the terminal on standard error
// COLUMNS wide halfway (as a user resizing its window would) and writes
// ESC ] W ; COLUMNS BEL there first, for the test's terminal to follow, and
// ESC ] R BEL once the resize's signal has been handled.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "calibration/calibrate.h"
#include "platform/streams.h"
#include "program/program.h"
#include "table/table.h"
#include "workload/workload.h"

namespace kelva {

namespace {

int ticks = 0;  // of each run
int resizedrun = 0;
int columns = 0;
int runs = 0;

void resize() {
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &winch, &before);  // the marker goes before the redraw
  winsize size{};
  ioctl(2, TIOCGWINSZ, &size);
  size.ws_col = static_cast<unsigned short>(columns);
  const std::string marker = "\033]W;" + std::to_string(columns) + "\a";
  writeerr(marker);
  ioctl(2, TIOCSWINSZ, &size);
  sigprocmask(SIG_SETMASK, &before, nullptr);  // the SIGWINCH it sent is handled here
  writeerr("\033]R\a");
}

bool standinrun(runoutcome& o) {
  runs++;
  posed = WORKLOAD_STORES / 2;
  // Each pause returns after a signal's handler: a tick, or the resize's.
  for (int k = 0; k < ticks; k++) {
    if (runs == resizedrun && k == ticks / 2) {
      resize();
    }
    pause();
  }
  o.timed = timing{};
  o.timed.ms = 20000 + 100 * runs;
  o.timed.user_ms = o.timed.ms + 40;
  o.timed.system_ms = 30;
  o.timed.wall_ms = o.timed.ms + 75;
  o.score = WORKLOAD_SCORE;
  o.stores = WORKLOAD_STORES;
  return true;
}

int readings = 0;

bool standinprobe(probereading& p) {
  const int32_t median = 250 + readings++;
  p = probereading{{median, median, median}, median, {}};
  return true;
}

machine standinmachine() {
  machine m;
  m.cpu = "Some CPU";
  return m;
}

readiness standinconditions() { return readiness{}; }

// A whole number argument, 0 when it is none.
int number(const char* text) {
  char* end = nullptr;
  const long n = strtol(text, &end, 10);
  return *end == '\0' && n > 0 && n < 1000 ? static_cast<int>(n) : 0;
}

}  // namespace

int programmain(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    return STATUS_USAGE;
  }
  startprogram("kelva-calibrate");
  options o;
  o.runs = number(argv[1]);
  ticks = number(argv[2]);
  if (argc == 5) {
    resizedrun = number(argv[3]);
    columns = number(argv[4]);
  }
  if (o.runs == 0 || ticks == 0 || (argc == 5 && (resizedrun == 0 || columns == 0))) {
    return STATUS_USAGE;
  }
  return calibrate(o, {standinrun, standinmachine, standinconditions, standinprobe}, stdout,
                   stderr);
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
