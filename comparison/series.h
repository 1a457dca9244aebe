// kelva-calibrate history: the records of a log, per machine, over time,
// each calibration judged against the one before it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "comparison/writers.h"
#include "records/log.h"
#include "statistics/ratio.h"

namespace kelva {

// A calibration in its machine's series, and what it says against the one
// before, as compare judges a pair: nothing for the first, and for one that
// did other work than the one before only that.
struct point {
  const entry* logentry;
  std::string change;   // the verdict in words; "" for the first
  bool judged = false;  // against is its judgement against the one before
  judgement against{};
  std::vector<std::string> changed{};  // what differs from the one before
};

// A reading of the probe at a time: a calibration's (the median of its
// runs' readings), or one taken on its own, outside any calibration.
struct reading {
  std::string recordedat;  // UTC, ISO 8601
  int32_t ms;
  const entry* of;  // the calibration it is of; nullptr for one of its own
};

// A reading of the probe on a machine (its host and the build's target)
// outside any calibration, for history to add to that machine's series.
struct hostreading {
  std::string host, target;
  std::string recordedat;
  int32_t ms;
};

// A machine's calibrations, oldest first, and the probe's readings.
struct series {
  std::string name;  // the machine: "AMD EPYC 7763, 8 cores, 32 GiB, linux-x86_64"
  std::vector<point> points;
  std::vector<reading> readings{};  // oldest first
  // What the first of its calibrations with a probe reading says the
  // benchmark takes to the probe (its ratio): the readings times this are
  // on the benchmark's scale. 0 when none has one.
  double scale = 0;
  double margin = 0;  // the fraction its calibrations were judged within
};

// Whether a machine's calibrations agree within their own intervals (one
// speed lies in all of them), and where their medians lie: a calibration's
// interval holds the median of its own runs as often as it says, not
// another day's.
struct agreement {
  bool agree;
  int32_t lowest, highest;  // of the medians
  estimate medians;         // the median of the medians and its interval
};

agreement agreementof(const series& s);

// Seconds since 1970 of an ISO 8601 UTC time ("2026-12-23T19:02:11Z"), 0
// when it is not one.
double epoch(const std::string& iso);

// The records by machine, each machine's in time order, judged with a
// margin (a fraction) as compare judges a pair; with each calibration's
// probe reading and those of readings of its machine (the readings of a
// machine with no calibration here are left out: nothing puts them on the
// benchmark's scale).
std::vector<series> seriesof(const std::vector<entry>& all, double margin,
                             const std::vector<hostreading>& readings = {});

// Reads the file at path as the record of a solver's run, for history:
// false when it is none; else true, with the probe's readings around the
// run in `around` (none when it had no probe), of its machine.
using runreader = bool (*)(const std::string& path, std::vector<hostreading>& around);

// history FILE...: the records of every file (records or logs of them),
// each machine's series as f writes it on out; svg, when not empty, gets
// them as a chart. A record given twice (a record's file and a log that
// holds it) is shown once, and said so on err. With readrun, a file that
// is a run's record adds the probe's readings around that run to its
// machine's series.
int showhistory(const std::vector<std::string>& files, double margin, format f,
                const std::string& svg, FILE* out, FILE* err, runreader readrun = nullptr);

}  // namespace kelva
