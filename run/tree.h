// The process tree of the command kelva-run runs: started, followed,
// measured, signalled and waited for, one tree per process.
// tree_linux.cpp follows it as its subreaper through /proc, tree_macos.cpp
// as a process group, tree_windows.cpp as a job object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "failure/failure.h"

namespace kelva {

// The tree as measured: processes that ended are counted with those alive.
struct treeusage {
  int64_t user_us = 0;  // CPU time of all its processes so far
  int64_t system_us = 0;
  int64_t maxrssbytes = -1;  // the largest resident set of any of them, -1 unknown
  int processes = 0;         // processes seen so far, the command's own included
  int alive = 0;             // processes of the tree now
  // The tree is to be looked at again within this many microseconds, to
  // count what may otherwise escape (0: no such need).
  int64_t soon_us = 0;
  // kelva-run's own CPU time that this reading took, -1 unknown.
  int64_t cost_us = -1;
  // Why some CPU time of the tree may have escaped the count ("" when none
  // can have): the accounting the run's record states.
  std::string incomplete;
};

// How the command's own process ended.
struct mainexit {
  bool ended = false;
  bool signalled = false;  // killed by signal code (POSIX)
  int code = 0;            // its exit status, or the signal's number
};

// Sets kelva-run up to follow a tree; call it first, before startprogram
// (it notes the signal dispositions that the command is to inherit).
// Returns no failure, or why this system cannot follow one here.
failure preparetree();

// Makes a signal that ends a run (interrupt, termination, hang-up, quit,
// alarm, a broken pipe that another process sends; on Windows Ctrl-C,
// Ctrl-Break, closing the console) a request that takesignal returns, and
// SIGUSR1 and SIGUSR2 ones that takepass returns, after startprogram. A
// stop of kelva-run (SIGTSTP, SIGSTOP) and its continuing are noted
// (stoppedus) and wake waittree.
void catchsignals();

// Starts the command argv with kelva-run's standard input, output and error and
// environment. Returns no failure, or why it could not, with status
// STATUS_NOT_FOUND, STATUS_CANNOT_RUN or STATUS_RUNNER_FAILED.
failure starttree(const std::vector<std::string>& argv, int& status);

// Collects what ended and measures the tree as it is now.
treeusage sampletree();

// How the command's own process ended, once sampletree saw it end.
mainexit mainprocess();

// Asks every process of the tree to end (SIGTERM; on Windows a Ctrl-Break
// to the command's process group, which needs a console shared with it),
// each process once. False when the system has no way to ask: the caller
// kills instead.
[[nodiscard]] bool termtree();

// Passes sig, a signal that ends the run, to every process of the tree
// once (followed by SIGCONT, for a stopped one); false as termtree.
[[nodiscard]] bool passtree(int sig);

// Sends sig to every process of the tree now; false where the system has
// no signals (Windows).
[[nodiscard]] bool signaltree(int sig);

// Kills every process of the tree (SIGKILL; on Windows the job is
// terminated).
void killtree();

// Waits up to us microseconds; returns early when a process of the tree
// ends or kelva-run gets a termination signal.
void waittree(int64_t us);

// A signal that ends the run that kelva-run got since the last call (or
// that holdsignals held back), or 0.
[[nodiscard]] int takesignal();

// A signal to pass on to the tree (SIGUSR1, SIGUSR2) that kelva-run got,
// one at a time, or 0.
[[nodiscard]] int takepass();

// For how long kelva-run has been stopped in all, so far.
int64_t stoppedus();

// Holds back the signals that end a run from now on: takesignal returns
// one that came. For the end of the run, when what it says is decided.
void holdsignals();

// Ends kelva-run by sig, as its default action does (without a core dump),
// so that a calling shell sees it; returns where the system has no such
// signals.
void endbysignal(int sig);

// Once the tree has ended: gives back what starttree took (macOS: the
// terminal, when the command's process group had it).
void endtree();

// Makes f (kelva-run's own output file) one that the tree does not inherit.
void keepfromtree(FILE* f);

// How this system follows the tree, for the run's record.
const char* treemethod();

// A monotonic clock, in microseconds.
int64_t monotonicus();

}  // namespace kelva
