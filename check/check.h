// kelva-check: run records judged against the calibrations that limited
// them, as an organiser checks a submitted run (doc/checking-a-run.md):
// each run's verdict as data, the table of them in each format, and the
// whole check from the files given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check/options.h"
#include "failure/failure.h"
#include "records/log.h"

namespace kelva {

// What a verdict comes to, for the exit status and the JSON.
enum class limitoutcome { within, stopped, over, unchecked, interrupted, notrun };

// outcome's words, which begin each verdict: "within the limit", "stopped
// at the limit", "over the limit", "not checkable", "interrupted", "not
// run".
const char* outcomeword(limitoutcome o);

// A run record judged.
struct verdict {
  std::string run;    // the file, as given
  bool read = false;  // the record read: the figures below are its
  std::string host;   // the run's host, "" when its record does not say
  int nurses = 0;
  double limit = 0;  // seconds
  double cpu = 0;    // seconds, user + system
  std::string how;   // ended.how
  limitoutcome result = limitoutcome::unchecked;
  double over = 0;   // by how much, seconds, with limitoutcome::over
  std::string text;  // the verdict, outcomeword first
  // The machine's speed at the run against its calibration's, by the probe
  // before it (run/speed.h): "7% slower", "3% faster", "same" (as far as can
  // be told) or "unknown" (no probe; a record before version 3); flagged
  // when slower or faster by more than the margin.
  std::string speed = "unknown";
  bool speedknown = false;
  double speedpercent = 0;  // 100 (ratio - 1), when known
  bool flagged = false;
};

// Judges the run record whose text was read from the file run against the
// calibrations, in this order:
// - the record must read (readrunrecord, run/runrecord.h: its schema, and
//   figures that agree with each other), else "not checkable: <why>";
// - its limit must come from a calibration, else "not checkable: limited
//   by a report" or "... by a time given";
// - that calibration must be one of those given: the same recorded_at,
//   median, interval and build commit (a commit unknown on either side is
//   not checkable, saying which side); valid; of the host (where the
//   calibration names one) and machine that the run's record describes
//   (otherhost, run/limit.h, as kelva-run judges it), or of any machine
//   when the run says any_host and anyhostok;
// - "not run" for a command that could not be started;
// - "not checkable: its CPU time may be counted short (why)" when the
//   accounting is incomplete: a CPU time that is a floor can show neither
//   that a run kept within its limit nor that it was stopped at it in time
//   (but a run over its limit by that floor is over it);
// - "stopped at the limit (TERM N s past it)" when the limit was reached
//   and kelva-run stopped the tree (", KILL needed" when TERM did not;
//   "then interrupted" when a signal came during the grace): the run kept
//   to its allowance, as kelva-run holds a run to it;
// - "over the limit by N s" when the tree went over its limit without
//   being stopped at it (it ended by itself over it, between two looks or
//   while kelva-run was stopped; a version 1 record says it only by its
//   times), also when it was then interrupted: N is the time the limit is of
//   (CPU, or wall time for a wall limit) less the limit;
// - "interrupted" when kelva-run got a signal before either;
// - else "within the limit".
// A limit adjusted to the machine's speed (kelva-run --adjust) is checked
// as the calibration's allowance it was adjusted from, and the verdict says
// so; a run whose speed is known must give its calibration's probe
// figures, else it is not checkable. Its speed, whatever the verdict, is
// flagged when slower or faster than calibrated by more than speedmargin
// percent.
verdict judgerun(const std::string& run, const std::string& text,
                 const std::vector<entry>& calibrations, bool anyhostok,
                 double speedmargin = DEFAULT_SPEED_MARGIN);

// The text of the run record at path ("-": standard input) into text, at
// most LONGEST_RECORD + 1 bytes of it (judgerun refuses a longer one):
// no failure, or the one line saying why it cannot be read (no such file,
// a directory or a device, a failed read).
failure readrunfile(const std::string& path, std::string& text);

// The table of verdicts, one row per run: text (aligned columns), Markdown,
// CSV (RFC 4180) or JSON (an array of objects, check/check.schema.json).
// Text from the records and file names is shown() safe in each. Text and
// Markdown end with a line counting the runs flagged for their speed
// (speedmargin, as they were judged); CSV and JSON have the flag in each
// row, which a line after them would make no longer CSV or JSON.
std::string verdicttable(const std::vector<verdict>& all, checkformat f,
                         double speedmargin = DEFAULT_SPEED_MARGIN);

// The line counting the flagged runs: "speed: 1 of 3 runs on a machine more
// than 5% slower or faster than when calibrated".
std::string flaggedline(const std::vector<verdict>& all, double speedmargin);

// The exit status of the verdicts: STATUS_OVER_LIMIT when a run was over
// its limit, else STATUS_UNCHECKED when a run is not shown to have kept to
// it (within it, or stopped at it), else STATUS_OK.
int verdictstatus(const std::vector<verdict>& all);

// The whole check: reads every calibration and run record given, then
// writes the table to out whole. A file that cannot be read, or a FILE of
// calibrations that holds none, is said on err and gives STATUS_FAILED
// with nothing on out; a log's lines that are no records are named on err
// and passed over. Else the verdicts' status.
int checkruns(const checkoptions& o, FILE* out, FILE* err);

}  // namespace kelva
