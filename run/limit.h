// kelva-run's limit: the allowance for a problem size by the report's own
// arithmetic, from a calibration record, a saved report or a time given
// in milliseconds, and whether a calibration is this machine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "machine/machine.h"
#include "records/record.h"

namespace kelva {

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
  // What its probe says (probeof, records/record.h), and the probe's
  // positions ("" without one).
  probefigures probe;
  std::string probepositions;
  // A report's line for the problem size, and its seconds.
  std::string line;
  double seconds = 0;
  // --ms.
  int32_t ms = 0;
};

// Reads the calibration record at path into out (out.what becomes
// calibration), through the records module's reader. Returns no failure or
// one line saying why it is not one: not a record as records/record.h reads
// them (a run's, for one), or a log of several.
failure readlimitsource(const std::string& path, limitsource& out);

// The calibration of this machine at path, for kelva-run --calibration:
// the one record of a file, whatever machine's it is (refusal says whether
// it may be used), or of a log of several (a fleet's) this machine's newest
// valid one, by the host and hardware that otherhost compares; its file is
// then where in the log it stands ("fleet.jsonl:3"). The lines of a log that
// are no record are passed over, each named in passed. Returns no failure
// or one line: none of this machine's, naming the hosts the log has; or
// --any-host (anyhost) with a log, which names no one calibration to take.
failure thiscalibration(const std::string& path, const machine& here, const std::string& target,
                        bool anyhost, limitsource& out, std::vector<std::string>& passed);

// The longest limit a report's line may give (some 30 years).
constexpr double MAX_LIMIT_SECONDS = 1e9;

// The most bytes a report may take: its 11 short lines, with room to spare.
constexpr size_t MAX_REPORT_BYTES = 4096;

// Reads the line for n nurses of a saved allowance report (Benchmark_KELVA's
// or kelva-calibrate's, "60 nurses ---> 152.48 seconds") into out. The file
// is read whole, at most MAX_REPORT_BYTES of it, and each of its lines must
// be one that a report has, as allowance/allowance.h writes it: the heading
// first, then "N nurses ---> S seconds" with S to two decimals, one line
// for each N; a line may end with CRLF. Returns no failure or why not, in
// one line: no such file, a directory or a device, longer than a report, a
// line that is not a report's (named), two lines for one size, no line for
// n, or no time on it.
failure readreport(const std::string& path, int n, limitsource& out);

// True when path is a regular file that holds a calibration record, one
// or a log of them: JSON whose "program" is kelva-calibrate, on one line of
// it or over its lines, whatever its schema version or its other fields.
// The run's record never replaces such a file.
bool holdscalibration(const std::string& path);

// The limit in seconds for n nurses: the allowance of the calibration's
// median or of the ms given (allowanceseconds, allowance/allowance.h), or the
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

// Why the calibration may not limit a run here, or no failure: not valid
// (always), or another machine's (unless anyhost).
failure refusal(const limitsource& s, const std::vector<std::string>& differences, bool anyhost);

}  // namespace kelva
