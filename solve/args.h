// kelva-solve's command line: positions as arguments, "-" for standard
// input, options anywhere before "--".
#pragma once

#include <string>
#include <vector>

namespace kelva {

// Where positions come from, in the order given.
struct source {
  bool input;         // standard input, one position a line
  std::string moves;  // otherwise the position itself
  int argument;       // its place on the command line, from 1 (0: no arguments named any)
};

struct request {
  enum class kind { solve, help, version, bad } what = kind::solve;
  std::string error;            // kind::bad: what was wrong, "unknown option '-x'"
  std::vector<source> sources;  // kind::solve: never empty
};

// Reads argv[1] .. argv[argc - 1]. An argument that starts with '-' is an
// option, except "-" (standard input) and anything after "--"; the first of
// --help, --version or an unknown option decides, wherever it stands before
// "--". With no position and no "-", standard input is read.
request parseargs(int argc, const char* const* argv);

}  // namespace kelva
