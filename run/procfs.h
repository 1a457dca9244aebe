// Linux's /proc as kelva-run reads it to follow a process tree: a
// process's stat line and a task's list of children. Plain readings of
// text, for any system to test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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
  int threads = 0;
};

// Reads a stat line. The command's name stands in parentheses and may hold
// any character, ')' and spaces included: the fields follow its last ')'.
procstat parsestat(std::string_view line);

// The process ids of /proc/PID/task/TID/children: "123 456 ".
std::vector<int> parsepids(std::string_view text);
