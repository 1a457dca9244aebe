// kelva-solve's command line: positions as arguments, "-" for standard
// input, options anywhere before "--".
#pragma once

#include <string>
#include <vector>

#include "failure/failure.h"
#include "program/optiontable.h"

namespace kelva {

// Where positions come from, in the order given.
struct source {
  bool input;         // standard input, one position a line
  std::string moves;  // otherwise the position itself
  int argument;       // its place on the command line, from 1 (0: no arguments named any)
};

struct request {
  enum class kind { solve, help, version } what = kind::solve;
  std::vector<source> sources;  // kind::solve: never empty
};

// kelva-solve's options, each one's effect on r: what parseargs reads and
// --help lists.
optiontable solvetable(request& r);

// Reads argv[1] .. argv[argc - 1] into r. An argument that starts with '-'
// is an option, except "-" (standard input) and anything after "--"; the
// first of --help, --version or an unknown option decides, wherever it
// stands before "--". With no position and no "-", standard input is
// read. Returns what was wrong, if anything: "unknown option '-x'" (bad
// usage).
failure parseargs(int argc, const char* const* argv, request& r);

}  // namespace kelva
