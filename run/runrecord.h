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

constexpr int RUN_SCHEMA_VERSION = 1;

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
