// kelva-calibrate's command line and its help.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "comparison/writers.h"
#include "failure/failure.h"
#include "program/optiontable.h"

namespace kelva {

// With no run option: runs until the interval of the median is within
// DEFAULT_PRECISION percent of it, at most DEFAULT_MAX_RUNS times.
constexpr double DEFAULT_PRECISION = 2;
constexpr int DEFAULT_MAX_RUNS = 15;
constexpr double MAX_PRECISION = 50;

// Records within this many percent of each other, either way, are the
// same speed.
constexpr double DEFAULT_MARGIN = 2;

// Notes a record may carry: so many, so long, that a record of the most
// runs with every note's bytes written as escapes (six bytes each) still
// makes a line that history and compare read back (LONGEST_LINE).
constexpr size_t MOST_NOTES = 20;
constexpr size_t MOST_NOTE_BYTES = 1000;

struct options {
  enum class command {
    calibrate,
    check,
    compare,
    history,
    summarize,
    probe
  } what = command::calibrate;
  int runs = 0;                          // > 0: exactly so many runs; 0: until precise
  double precision = DEFAULT_PRECISION;  // percent
  int maxruns = DEFAULT_MAX_RUNS;
  bool json = false;   // the record on standard output instead of the report
  std::string record;  // the record to this file as well
  std::string append;  // the record as a line of this JSON Lines file ("-": stdout)
  std::vector<std::string> notes;
  // compare and history
  std::vector<std::string> files;
  double margin = DEFAULT_MARGIN;  // percent
  double failifslower = -1;        // percent; -1 for none
  format output = format::text;    // compare and history
  std::string svg;
  bool help = false;
  bool version = false;
};

// The options of kelva-calibrate and its commands, each one's value into
// o: what parseoptions reads and --help lists. An option's commands are
// bits of options::command, 1 << command.
optiontable calibrationtable(options& o);

// Reads argv[1] .. argv[argc - 1] into o. --help or --version anywhere
// (before "--") is all that counts. Returns what was wrong, if anything
// (bad usage).
failure parseoptions(int argc, const char* const* argv, options& o);

// The --help text.
std::string usage();

}  // namespace kelva
