// Running the programs under test as child processes, and outputs that
// fail. run.cpp does it with POSIX calls, run_windows.cpp with Windows'.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class output {
  captured,  // standard output is read back into result.out
  full,      // standard output is /dev/full: every write fails
  closed,    // standard output is not open at all
  broken,    // standard output is a pipe whose reader has gone
};

struct result {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs argv[0] with argv, input on standard input, standard error captured.
result run(const std::vector<std::string>& argv, const std::string& input = "",
           output mode = output::captured);

// Why this system cannot give a program output of this kind (for a skipped
// test to say), or nullptr when it can.
const char* unavailable(output mode);

// A stream open for writing whose writes fail as mode (not captured) says,
// for testing a writer in this process; nullptr when unavailable(mode).
// A broken pipe fails with an error, not a signal.
FILE* failingstream(output mode);
