// kelva-check's command line and its help.
#pragma once

#include <string>
#include <vector>

#include "failure/failure.h"
#include "program/optiontable.h"

namespace kelva {

// The margin of the machine's speed at a run, in percent, by default, and
// the largest taken.
constexpr double DEFAULT_SPEED_MARGIN = 5;
constexpr double MAX_SPEED_MARGIN = 1000;

// The forms of the table of verdicts.
enum class checkformat { text, markdown, csv, json };

struct checkoptions {
  std::vector<std::string> calibrations;  // --calibration: records, or logs of them
  std::vector<std::string> runs;          // the run records to check
  checkformat output = checkformat::text;
  bool anyhostok = false;  // a run of any_host may be of another machine's calibration
  // A run is flagged when its machine was slower or faster than when
  // calibrated by more than this many percent.
  double speedmargin = DEFAULT_SPEED_MARGIN;
  bool help = false;
  bool version = false;
};

// Reads argv[1] .. argv[argc - 1] into o: --calibration FILE for each
// calibration, the run records as the other words (all of them after
// "--"). --help, -h or --version before "--" is all that counts. A value
// that looks like an option or is empty is refused, as is "-" (standard
// input) given twice. Returns what was wrong, if anything (bad usage).
failure parsecheckoptions(int argc, const char* const* argv, checkoptions& o);

// kelva-check's options, each one's value into o: what parsecheckoptions
// reads and --help lists.
optiontable checktable(checkoptions& o);

// The --help text.
std::string checkusage();

}  // namespace kelva
