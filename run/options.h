// kelva-run's command line and its help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "program/optiontable.h"

namespace kelva {

// The largest problem taken; the smallest is the first of a positive
// weight (MIN_NURSES, allowance/allowance.h).
constexpr int MAX_NURSES = 100000;

// Seconds between the TERM at the limit and the KILL of whatever is left.
constexpr double DEFAULT_GRACE = 5;
constexpr double MAX_GRACE = 3600;

struct runoptions {
  int nurses = 0;
  std::string calibration;  // --calibration: a calibration record
  std::string report;       // --report: a saved allowance report
  int32_t ms = 0;           // --ms
  bool wall = false;        // limit elapsed time instead of CPU time
  double grace = DEFAULT_GRACE;
  std::string record;  // --record: the run's record to this file
  std::string json;    // --json, the old spelling of --record
  bool anyhost = false;
  bool printlimit = false;  // print the limit, run nothing
  bool adjust = false;      // the limit at the machine's speed before the run
  std::vector<std::string> command;
  bool help = false;
  bool version = false;
  // What settlerecord has to say of the old spellings, a line each.
  std::vector<std::string> notes;
};

// Reads argv[1] .. argv[argc - 1] into o: options, then the command, after
// "--" or from the first word that is not an option. --help or --version
// among the options is all that counts. A value that looks like an option
// or is empty is refused, as is a number that is not in decimal. Returns
// what was wrong, if anything (bad usage).
failure parserunoptions(int argc, const char* const* argv, runoptions& o);

// kelva-run's options, each one's value into o: what parserunoptions reads
// and --help lists.
optiontable runtable(runoptions& o);

// Settles the old spellings, which name the run's record with --json FILE
// and the calibration with --record CALIBRATION, with a line for o.notes
// each: --json is --record, and --record names the calibration when it is
// the only limit given and its file holds a calibration record
// (holdscalibration, run/limit.h). The run's record is never written over
// a calibration. Returns the one line that refuses the command line, if
// any, before anything is read or runs: the record is a calibration,
// --record and --json both name it, or no limit is given.
failure settlerecord(runoptions& o);

// The --help text.
std::string runusage();

}  // namespace kelva
