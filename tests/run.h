// Running the programs under test as child processes.
#pragma once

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
