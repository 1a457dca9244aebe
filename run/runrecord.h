// The record of a run (kelva-run --json FILE): the command, its limit and
// where the limit came from, how long the tree ran and how it ended, as
// one JSON object of a versioned schema (run/run.schema.json). Its
// "program" is "kelva-run": no calibration's.
#pragma once

#include <string>
#include <vector>

#include "machine/machine.h"
#include "records/record.h"
#include "run/limit.h"
#include "run/watch.h"

// The record's schema: this version is written; versions 1 and 2 are read.
// Version 2 says whether the tree's accounting is complete, whether the
// tree used more than its limit however it ended ("over limit" when it
// ended by itself), how far past the limit TERM went out, how long
// kelva-run was stopped, and the signals passed on without ending the run.
constexpr int RUN_SCHEMA_VERSION = 2;

struct runrecord {
  std::vector<std::string> command;
  int nurses = 0;
  limitsource source;
  double limit = 0;  // seconds
  bool wall = false;
  double grace = 0;
  bool anyhost = false;                  // --any-host was given
  std::vector<std::string> differences;  // of the calibration's machine from this one
  std::string startedat, endedat;        // UTC, ISO 8601
  std::string notrun;                    // why the command could not be started, "" when it was
  watchresult w;
  machine here;
  build b;
  std::string method;         // treemethod()
  int64_t runnercpu_ms = -1;  // kelva-run's own CPU time, user + system
};

// The record as JSON text, indented, ending in a newline.
std::string runrecordtext(const runrecord& r);

// Reads a run's record from its JSON text into out: "" when it is one, else
// one line saying what is wrong with it, naming the field
// ("ended.exit_status: ..."). A record is what the schema describes, and
// its figures follow from each other: the CPU time from its parts, how the
// run ended from the statuses and signals, the times from the limit, the
// limit from its source, the machine's differences from the calibration's
// machine and this one. A version 1 record reads with version 2's fields
// as a run of complete accounting, not over its limit, never stopped,
// passed no signal would have them. Written again, a record read from
// runrecordtext's text gives the same text.
std::string readrunrecord(const std::string& text, runrecord& out);
