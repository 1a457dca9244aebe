// The record of a calibration: what was measured, on what, with what
// build, under which conditions, as one JSON object of a versioned schema
// (records/record.schema.json). One type, written and read here: --json,
// --record and --append write it, compare and history read it back.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "buildinfo/build.h"
#include "failure/failure.h"
#include "machine/machine.h"
#include "statistics/drift.h"
#include "statistics/stats.h"
#include "workload/workload.h"

namespace kelva {

// The record's schema: this version is written; every version from the
// first is read. Version 2 names the host, leaves disturbed runs out of its
// figures (marking them excluded), tests the runs for drift, and says
// whether the times were measured or given; a version 1 record counts every
// run. Version 3 adds the probe (its reading around each run, and what the
// runs' times are to it) and what was not ready before the runs. Version 4
// tests the runs for drift with tied times in the order that makes the
// test's D largest, where the older versions took D pair by pair (see
// statistics/drift.h), and marks a run that started at a load above the
// processors disturbed: each is read with the rules it was written with.
constexpr int SCHEMA_VERSION = 4;

// One timed run and the conditions it ran under.
struct timing {
  int32_t ms = 0;        // the search's milliseconds, as the report takes them
  int64_t user_ms = -1;  // the whole run's: table, opening and search
  int64_t system_ms = -1;
  int64_t wall_ms = -1;
  int64_t involuntary = -1;    // context switches forced on the process
  double stealpercent = -1;    // processor time the hypervisor took meanwhile
  double load = -1;            // the load average when it started
  int64_t hugepagebytes = -1;  // of the table
  int mhz = -1;                // the processor's frequency when it ended
  bool excluded = false;       // left out of the figures: disturbed
  int32_t probems = -1;        // the probe's reading around it (ms), -1 none
};

// A run is disturbed when its wall time exceeds its CPU time by more than
// this many percent (it waited for a processor), or when the hypervisor
// took more than this many percent of the processors' time; and, in a
// record of version 4 or later, when it started at a load average above
// the machine's logical processors (more tasks wanted a processor than
// there were: if the run did not wait, others did, beside it on every
// processor, sharing the caches and the memory it waits on;
// doc/measurement.md has the figures).
constexpr double DISTURBED_WALL_PERCENT = 5;
constexpr double DISTURBED_STEAL_PERCENT = 1;

// What disturbed a run, one phrase each ("wall time 7.2% over CPU time",
// "steal 3.1%", "load 16.50 at the start, over the 15 processors"); empty
// when nothing did. By the rules of records of `version`, on a machine of
// `processors` logical processors (0 when not known: no load is judged).
std::vector<std::string> disturbances(const timing& r, int processors,
                                      int version = SCHEMA_VERSION);

// What a calibration asked for and came to.
struct calibration {
  bool given = false;      // the times were given (summarize), not measured here
  std::string recordedat;  // UTC, ISO 8601, when the runs began
  double seconds = 0;      // how long they took
  std::vector<std::string> notes;
  build identity;
  std::string invalidbecause;  // why the build does not measure the benchmark; "" when it does
  machine host;
  readiness before, after;
  // What a readiness check found not ready before the runs, a phrase each
  // ("load: 16.50 over the last minute, 17 tasks runnable").
  std::vector<std::string> notready;
  std::vector<timing> runs;
  int score = 0;  // the game value of the solves
  uint64_t stores = 0;
  std::string opening = OPENING_MOVES;  // the position solved
  double precision = -1;                // asked for, a fraction; -1 for a fixed number of runs
  int maxruns = 0;                      // with a precision
  estimate estimated{};                 // of the runs that count: those not excluded
  bool sequential = false;              // estimated's interval is the stop rule's
  std::string probepositions;           // the probe's positions, "" when it was not measured
  // The record's schema version, whose rules its derived fields follow:
  // SCHEMA_VERSION but for a record read from an older one.
  int version = SCHEMA_VERSION;
};

// What disturbed one of a calibration's runs, by the rules of its record.
std::vector<std::string> disturbances(const calibration& c, const timing& r);

// What the probe says of a calibration, from the runs that count and have a
// probe reading: its median reading, and the benchmark's time to the
// probe's (the median of the runs' ratios) with an interval of two of the
// sorted ratios, as the runs' median has (fixedk; the same coverage when
// the runs are independent). known is false for a record without a probe.
struct probefigures {
  bool known = false;
  int runs = 0;  // the runs it is of
  int32_t medianms = 0;
  double ratio = 0, low = 0, high = 0;
  double coverage = 0;
};

probefigures probeof(const calibration& c);

// The times of the runs that count, in the order they ran.
std::vector<int32_t> countedtimes(const calibration& c);

// The record as JSON text (ending in a newline): indented, or on one line
// for a file of JSON Lines. Its allowances are the report's digits for the
// median and the interval's ends.
std::string recordtext(const calibration& c, bool oneline = false);

// Reads a record from the JSON text of one: no failure when it is one,
// else what is wrong with it, naming the field ("runs[2].wall_ms: ...").
// A record is what the schema describes, and its figures follow from its
// runs: the median and its ends, the allowances, the fields that say one
// thing twice; and a record of measured runs that says it is valid is of a
// build that measures the benchmark (buildproblem). Written again, a record
// read from recordtext's text gives the same text.
failure readrecord(std::string_view text, calibration& c);

// The allowances of an estimate (each problem size's for its median and
// its interval's ends) and the probe's figures (null without a probe), as
// the record has them: for other documents that show them.
nlohmann::ordered_json allowancesjson(const estimate& e);
nlohmann::ordered_json probejson(const probefigures& p);

// The two readings readrecord makes of a text. The fast one (records/json.h's
// jsondoc) takes most records, as the full one would; whatever it does not
// take, the full one (nlohmann's parser) reads, and says what is wrong with
// it. readrecordfast: true when it takes the text as a record, with it in c.
// readrecordfull: as readrecord.
bool readrecordfast(std::string_view text, calibration& c);
failure readrecordfull(std::string_view text, calibration& c);

// The current time as the record writes it: "2026-12-23T19:02:11Z".
std::string utcnow();

}  // namespace kelva
