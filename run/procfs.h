// Linux's /proc as kelva-run reads it to follow a process tree: a
// process's stat line and a task's list of children. Plain readings of
// text, for any system to test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelva {

// What /proc/PID/stat says of a process (of all its threads).
struct procstat {
  bool ok = false;  // the line could be read
  int pid = 0;
  char state = '?';  // R, S, D, Z (a zombie), T, ...
  int ppid = 0;
  // Clock ticks (sysconf(_SC_CLK_TCK)): its own user and system time, and
  // that of the children it has waited for.
  uint64_t utime = 0, stime = 0, cutime = 0, cstime = 0;
  uint64_t starttime = 0;  // clock ticks after boot: with pid, names the process
  // Its threads, a main thread that has ended among them: a process whose
  // state is Z with more than one is not a zombie, its other threads run.
  int threads = 0;
  // The signals it ignores, the first 31 (signal N is bit N - 1).
  uint64_t sigignore = 0;
};

// The process runs: it is no zombie (one whose main thread has ended but
// whose other threads run is no zombie either).
inline bool alive(const procstat& s) { return s.ok && (s.state != 'Z' || s.threads > 1); }

// Its children's end reaches nobody: the kernel collects them at once,
// without adding their CPU time to the process's children's time.
inline bool ignoreschildren(const procstat& s) {
  constexpr int SIGCHLDBIT = 17 - 1;  // SIGCHLD on Linux
  return ((s.sigignore >> SIGCHLDBIT) & 1) != 0;
}

// Reads a stat line. The command's name stands in parentheses and may hold
// any character, ')' and spaces included: the fields follow its last ')'.
procstat parsestat(std::string_view line);

// The process ids of /proc/PID/task/TID/children: "123 456 ".
std::vector<int> parsepids(std::string_view text);

}  // namespace kelva
