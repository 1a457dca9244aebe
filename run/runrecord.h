// The record of a run (kelva-run --json FILE): the command, its limit and
// where the limit came from, how long the tree ran and how it ended, as
// one JSON object of a versioned schema (run/run.schema.json). Its
// "program" is "kelva-run": no calibration's.
#pragma once

#include <string>
#include <vector>

#include "buildinfo/build.h"
#include "failure/failure.h"
#include "machine/machine.h"
#include "records/record.h"
#include "run/conditions.h"
#include "run/limit.h"
#include "run/speed.h"
#include "run/watch.h"

namespace kelva {

// The record's schema: this version is written; versions 1 and 2 are read.
// Version 2 says whether the tree's accounting is complete, whether the
// tree used more than its limit however it ended ("over limit" when it
// ended by itself), how far past the limit TERM went out, how long
// kelva-run was stopped, and the signals passed on without ending the run.
// Version 3 adds the probe measured around the run, the machine's speed
// from it against its calibration's (run/speed.h), whether the limit was
// adjusted to that speed, and the conditions the solver ran under.
constexpr int RUN_SCHEMA_VERSION = 3;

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
  watchresult watched;
  machine here;
  build identity;
  std::string method;         // treemethod()
  int64_t runnercpu_ms = -1;  // kelva-run's own CPU time, user + system
  // The probe: each repetition's ms before the command (empty: no probe
  // measured) and after the tree ended (empty: none, afterunknown says
  // why), the positions solved, and what the two cost kelva-run.
  std::vector<int32_t> probebefore, probeafter;
  std::string probepositions;
  std::string probeproblem;  // what the probe after the run did wrong, "" when nothing
  int64_t probecpu_ms = 0;
  // Why the speed is not known (nospeed, run/speed.h), "" when it is; why
  // it is not known after the run.
  std::string speedunknown, afterunknown;
  // The limit is the allowance at the speed before the run (--adjust);
  // unadjusted is the calibration's allowance, the limit when not adjusted.
  bool adjusted = false;
  double unadjusted = 0;
  conditions cond;  // while the command ran; no samples when it did not
};

// The speed before and after the run, from its probe and its calibration's
// figures (speedat, run/speed.h): known when the probe was measured.
bool speedbefore(const runrecord& r, speedside& out);
bool speedafter(const runrecord& r, speedside& out);

// The record as JSON text, indented, ending in a newline.
std::string runrecordtext(const runrecord& r);

// How the run ended, as the record's ended.how says it: "exited", "signal",
// "limit", "over limit", "interrupted" or "not run".
const char* endedhow(const runrecord& r);

// Reads a run's record from its JSON text into out: no failure when it is
// one, else one line saying what is wrong with it, naming the field
// ("ended.exit_status: ..."). A record is what the schema describes, and
// its figures follow from each other: the CPU time from its parts, how the
// run ended from the statuses and signals, the times from the limit, the
// limit from its source, the machine's differences from the calibration's
// machine and this one, the speed from the probe and the calibration's
// figures, an adjusted limit from the speed. A version 1 record reads with
// version 2's fields as a run of complete accounting, not over its limit,
// never stopped, passed no signal would have them; a version 1 or 2 record
// with version 3's as a run of no probe, of unknown speed, not adjusted and
// no conditions sampled. Written again, a record read from
// runrecordtext's text gives the same text.
failure readrunrecord(const std::string& text, runrecord& out);

}  // namespace kelva
