// kelva-run's command line and its help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The smallest problem with a positive weight (3n - 50 > 0), and the
// largest taken.
constexpr int MIN_NURSES = 17;
constexpr int MAX_NURSES = 100000;

// Seconds between the TERM at the limit and the KILL of whatever is left.
constexpr double DEFAULT_GRACE = 5;
constexpr double MAX_GRACE = 3600;

struct runoptions {
  int nurses = 0;
  std::string record;  // --record: a calibration record
  std::string report;  // --report: a saved allowance report
  int32_t ms = 0;      // --ms
  bool wall = false;   // limit elapsed time instead of CPU time
  double grace = DEFAULT_GRACE;
  std::string json;  // the run's record to this file
  bool anyhost = false;
  std::vector<std::string> command;
  bool help = false;
  bool version = false;
};

// Reads argv[1] .. argv[argc - 1] into o: options, then the command, after
// "--" or from the first word that is not an option. --help or --version
// among the options is all that counts. Returns "" or what was wrong.
std::string parserunoptions(int argc, const char* const* argv, runoptions& o);

// The --help text.
std::string runusage();
