// kelva-run's limit: the allowance for a problem size by the report's own
// arithmetic, from a calibration record, a saved report or a time given
// in milliseconds, and whether a calibration is this machine's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

// Where the limit comes from, and what the run's record says of it.
struct limitsource {
  enum class kind { calibration, report, ms } what = kind::ms;
  std::string file;  // the record or the report read
  // A calibration record's.
  int schemaversion = 0;
  std::string program;
  bool valid = false;
  std::string invalidbecause;
  std::string recordedat;
  int32_t medianms = 0, lowms = 0, highms = 0;
  double coverage = 0;
  std::string version, commit, buildtype, target;  // of the build that calibrated
  std::string cpu, os, host;                       // host "": the record does not say
  int logicalcpus = 0;
  int cores = -1;
  int64_t memorybytes = -1;
  // A report's line for the problem size, and its seconds.
  std::string line;
  double seconds = 0;
  // --ms.
  int32_t ms = 0;
};

// Reads the calibration record at path into out (out.what becomes
// calibration), through the records module's reader. Returns "" or one line
// saying why it is not one: not a record as records/record.h reads them
// (a run's, for one), or a log of several.
std::string readlimitsource(const std::string& path, limitsource& out);

// The longest limit a report's line may give (some 30 years).
constexpr double MAX_LIMIT_SECONDS = 1e9;

// Reads the line for n nurses of a saved allowance report (Benchmark_KELVA's
// or kelva-calibrate's, "60 nurses ---> 152.48 seconds") into out.
// Returns "" or why not: no such file, no allowances in it, no line for n.
std::string readreport(const std::string& path, int n, limitsource& out);

// The limit in seconds for n nurses: the allowance of the calibration's
// median or of the ms given (allowanceseconds, benchmark/report.h), or the
// report's seconds.
double limitseconds(const limitsource& s, int n);

// A calibration's memory may differ from this machine's reading by this
// much and still be its memory (the system reserves a little more or less
// after an update).
constexpr int64_t MEMORY_SLACK = int64_t{8} << 20;

// How the calibration's machine differs from here (host when the record
// names one, processor, logical processors, memory, target): one phrase
// each, "host alpha, here vm"; none when it is this machine.
std::vector<std::string> otherhost(const limitsource& s, const machine& here,
                                   const std::string& target);

// Why the calibration may not limit a run here, or "": not valid (always),
// or another machine's (unless anyhost).
std::string refusal(const limitsource& s, const std::vector<std::string>& differences,
                    bool anyhost);
