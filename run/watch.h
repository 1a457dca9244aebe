// kelva-run's watch over a started tree: polls it, sends TERM once its CPU
// (or wall) time has reached the limit, KILL to what is left after the
// grace, passes on a termination signal that kelva-run gets, shows the
// progress on a terminal, and comes to the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/conditions.h"
#include "run/tree.h"

namespace kelva {

// The longest wait between two looks at the tree. Under a CPU limit the
// next look comes no later than when the limit could be reached if the tree
// used every processor from now on (MIN_POLL_US at the least), so that TERM
// goes out at the first look past the limit whatever the tree does, fork
// storms included; a wall limit is looked at when it is due. Once the tree
// is asked to end, it is looked at for what it started since: at first after
// MIN_POLL_US, then twice as long each time, up to STOPPING_POLL_US.
constexpr int64_t POLL_US = 1000000;
constexpr int64_t STOPPING_POLL_US = 100000;
constexpr int64_t MIN_POLL_US = 2000;
// Nor sooner than this many times what the last look cost kelva-run, for a
// large tree.
constexpr int64_t LOOK_SHARE = 4;
// How often the progress line is redrawn.
constexpr int64_t PROGRESS_US = 500000;

// What the watch needs of the tree and the clock: tree.h's functions, or
// stand-ins in tests.
struct treeapi {
  treeusage (*sample)();
  mainexit (*main)();
  bool (*term)();
  bool (*pass)(int sig);
  bool (*signal)(int sig);
  void (*kill)();
  void (*wait)(int64_t us);
  int (*takesignal)();
  int (*takepass)();
  int64_t (*stopped)();
  void (*hold)();
  int64_t (*now)();
  // The progress line for a terminal, or nullptr for none.
  void (*show)(const std::string& line);
  // A line for standard error ("kelva-run: " comes first).
  void (*say)(const std::string& line);
  // A sample of the run's conditions, taken after a look at most once every
  // CONDITIONS_US (run/conditions.h), or nullptr for none.
  void (*conditions)();
};

treeapi realtree();

struct watchoptions {
  double limit = 0;  // seconds
  bool wall = false;
  double grace = 0;  // seconds
  int width = 0;     // of the terminal for the progress line
  // Logical processors: the fastest the tree can use CPU time, in CPU
  // seconds a second.
  int processors = 1;
  // When the tree started by the watch's clock (-1: as the watch starts).
  int64_t start = -1;
};

struct watchresult {
  treeusage usage;      // at the end
  int64_t wall_us = 0;  // from the start to the end of the tree
  bool limitreached = false;
  bool termsent = false;    // TERM went out (at the limit or passing a signal)
  int64_t termcpu_us = -1;  // the tree's CPU and wall time when the limit was reached
  int64_t termwall_us = -1;
  bool killed = false;  // KILL was needed
  int64_t killwall_us = -1;
  int signal = 0;  // a termination signal kelva-run got and passed on
  // How far past the limit the tree's CPU (or wall) time was when TERM went
  // out (termcpu_us or termwall_us less the limit), -1 when it did not.
  int64_t pastlimit_us = -1;
  // The tree used more than its limit (its CPU time, or its wall time under
  // --wall), however it ended: with limitreached, or by itself between two
  // looks, or while kelva-run was stopped.
  bool overlimit = false;
  // The signals passed on to the tree that do not end a run (SIGUSR1,
  // SIGUSR2), in the order they came.
  std::vector<int> passed;
  // How long kelva-run itself was stopped (SIGSTOP, SIGTSTP) during the run,
  // at most.
  int64_t stopped_us = 0;
  int looks = 0;  // at the tree
  mainexit main;
  int status = 0;  // kelva-run's exit status
};

// Watches the tree from its start until every process of it has ended.
watchresult watch(const watchoptions& o, const treeapi& t);

// Whether the tree used more than its limit, and the exit status, from
// r.usage and what the watch saw: once the watch ends, and again with the
// tree's usage once every process of it has been collected.
void settle(watchresult& r, const watchoptions& o);

// The progress line: "CPU 12.3 s of 152.48 s (8%), wall 13.0 s, 3 processes",
// cut to the terminal's width (one column short of it, so that no terminal
// wraps it).
std::string progressline(const watchoptions& o, const treeusage& u, int64_t wall_us);

// The line at the end on a terminal: "CPU 12.31 s, wall 13.02 s, 3
// processes; the CPU limit 152.48 s".
std::string usageline(const watchoptions& o, const treeusage& u, int64_t wall_us);

// The status as GNU timeout has it: 128 + the signal kelva-run got; at the
// limit 137 when KILL was needed, else 124, also when the tree ended by
// itself over its limit; the command's own (128 + its signal) when it ended
// by itself within it.
int runstatus(const watchresult& r);

}  // namespace kelva
