// kelva-check: run records, forged as kelva-run writes them, judged against
// calibrations forged as kelva-calibrate writes them: each verdict and exit
// status, many runs in one table, the table in each format (the JSON against
// its schema), the command line, and inputs that cannot be read.
#include "check/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "check/options.h"
#include "probe/probe.h"
#include "program/status.h"
#include "program/text.h"
#include "python.h"
#include "run.h"
#include "run/limit.h"
#include "run/runrecord.h"
#include "scratch.h"
#include "tests/run/calibrations.h"

namespace kelva {

namespace {

using json = nlohmann::json;

// The host that the forged records name, calibration and run alike.
constexpr const char* HOST = "alpha";

// The build that made the calibrations: a release build of a known commit.
build calibrating() {
  // A fixed commit, whatever the tests were built from: a calibration whose build names no commit
  // leaves its runs not checkable, and most cases here need to get past that.
  build b = releasebuild();
  b.commit = "0123456789abcdef0123456789abcdef01234567";
  return b;
}

// A calibration of this machine, as the host HOST, of median ms.
json calibrationat(int32_t median, const build& b = calibrating()) {
  // The name replaces whatever host calibrationof gives, so that a verdict on hosts does not
  // depend on the machine that runs the tests. limitedby puts the same name into the run.
  json j = calibrationof(median, b);
  j["machine"]["host"] = HOST;
  return j;
}

// The calibration that limits most runs here: 20,000 ms, so a limit of
// 163.8 s for 60 nurses.
const json& calibrationrecord() {
  // Built once, so that a run limited by it and the file handed to kelva-check hold the same
  // recorded_at and figures. By these a run's calibration is found among those given; two calls
  // that each built a record could differ in time.
  static const json j = calibrationat(20000);
  return j;
}

// The limit in microseconds, as the watch holds the tree to it.
int64_t micros(double seconds) { return static_cast<int64_t>(std::ceil(seconds * 1e6)); }

// A run of 60 nurses on this machine as HOST, limited by the calibration j,
// recorded as a solver that exited with 0 after 1.75 s of CPU time.
runrecord limitedby(const json& j) {
  // The calibration goes through a file and readlimitsource, so that r.source is what the
  // program's own reader makes of it. The steps below depend on their order: the limit comes from
  // the source and the nurses, and the differences from the source and the host set in r.here.
  const std::string path = scratchfile("limiting-calibration.json");
  EXPECT_TRUE(writejson(path, j));
  runrecord r;
  EXPECT_EQ(readlimitsource(path, r.source).why(), "");
  remove(path.c_str());
  r.command = {"solver", "--seed", "1"};
  r.nurses = 60;
  r.limit = limitseconds(r.source, r.nurses);
  r.grace = 5;
  r.startedat = "2026-12-24T20:18:05Z";
  r.endedat = "2026-12-24T20:18:07Z";
  r.here = describemachine();
  r.here.host = HOST;
  r.identity = thisbuild();
  r.method = "a stand-in";
  r.runnercpu_ms = 12;
  // 1.5 s of user and 0.25 s of system time make the 1.75 s of CPU time. That is more than the 1.6
  // s of wall time, which a tree of three processes can reach by running side by side.
  r.watched.usage.user_us = 1500000;
  r.watched.usage.system_us = 250000;
  r.watched.usage.maxrssbytes = 5 << 20;
  r.watched.usage.processes = 3;
  r.watched.wall_us = 1600000;
  r.watched.looks = 17;
  r.watched.main = {true, false, 0};
  // A calibration of HOST on this machine leaves no differences. With one of another host the run
  // is recorded as given --any-host, so one helper makes both kinds of run; a case that wants a
  // mismatch the run does not admit to gives kelva-check another calibration than the run's.
  r.differences = otherhost(r.source, r.here, r.identity.target);
  r.anyhost = !r.differences.empty();
  // The two limits are equal because this run's was not adjusted to the machine's speed. The
  // reason why no speed is known goes with that; a run with probe figures has to clear it, as the
  // speed test does.
  r.unadjusted = r.limit;
  r.speedunknown = nospeed(r.source).why();
  r.cond.samples = 2;
  return r;
}

runrecord limited() { return limitedby(calibrationrecord()); }

// The endings, each as kelva-run records it. At the limit: TERM 50 ms past
// it, the tree's end 100 ms past it.
void atlimit(runrecord& r) {
  // The figures add up to the tree's end 100 ms past the limit: user time ends 100 ms short of it
  // and system time adds 200 ms. TERM went out in between, at 50 ms past it, and the wall clock
  // keeps that order, with TERM 900 ms and the end 1 s past the limit's length.
  const int64_t limit = micros(r.limit);
  r.watched.usage.user_us = limit - 100000;
  r.watched.usage.system_us = 200000;
  r.watched.wall_us = limit + 1000000;
  r.watched.limitreached = r.watched.termsent = r.watched.overlimit = true;
  r.watched.termcpu_us = limit + 50000;
  r.watched.termwall_us = limit + 900000;
  r.watched.pastlimit_us = 50000;
  r.watched.main = {true, true, 15};
  r.watched.status = STATUS_TIMED_OUT;
  // For the limit of 163.8 s the tree ends 164.8 s after the start at 20:18:05, near 20:20:50. The
  // later time here also holds for killed, which ends after 169.701 s, just before 20:20:55.
  r.endedat = "2026-12-24T20:20:55Z";
}

// KILL follows TERM by the 5 s of r.grace, and the tree ends 1 ms after it. atlimit has to come
// first, as the kill's time is counted from the termwall_us it sets, and the status and the main
// process's signal set here replace its own.
void killed(runrecord& r) {
  atlimit(r);
  r.watched.killed = true;
  r.watched.killwall_us = r.watched.termwall_us + 5000000;
  r.watched.wall_us = r.watched.killwall_us + 1000;
  r.watched.main = {true, true, 9};
  r.watched.status = STATUS_KILLED;
}

// Ended by itself 270 ms over the limit, between two looks.
void overbyitself(runrecord& r) {
  // The system time stays the 250 ms of limitedby, so the total is 20 + 250 = 270 ms over the
  // limit. Neither termsent nor limitreached is set and the main process still exits with 0, which
  // sets this ending apart from one stopped at the limit, although both have STATUS_TIMED_OUT.
  r.watched.usage.user_us = micros(r.limit) + 20000;
  r.watched.wall_us = micros(r.limit) + 40000;
  r.watched.overlimit = true;
  r.watched.status = STATUS_TIMED_OUT;
}

void interrupted(runrecord& r) {
  r.watched.signal = 2;
  r.watched.main = {true, true, 2};
  r.watched.status = STATUS_SIGNALLED + 2;
}

void notrun(runrecord& r) {
  // Both results are cleared whole, since a command that never started has no usage, no looks and
  // no samples. The status must be set after the clearing, or it would be lost.
  r.notrun = "cannot run solver: No such file or directory";
  r.cond = conditions{};
  r.watched = watchresult{};
  r.watched.status = STATUS_NOT_FOUND;
  r.endedat = r.startedat;
}

const char* const SHORT = "a process left the tree's process group";

// Only the reason is set and the figures stay, so this can be laid over another ending, as two of
// the cases below do.
void incomplete(runrecord& r) { r.watched.usage.incomplete = SHORT; }

// Under a wall limit: within it, or TERM 2 ms past it and the end 30 ms past.
void wall(runrecord& r) { r.wall = true; }

void wallatlimit(runrecord& r) {
  // The limit counts wall time here and the CPU time stays at 1.75 s, of which 1.7 s were used
  // when TERM was sent. The main process is left as one that exits with 0 after TERM rather than
  // dying of it.
  const int64_t limit = micros(r.limit);
  r.wall = true;
  r.watched.limitreached = r.watched.termsent = r.watched.overlimit = true;
  r.watched.termcpu_us = 1700000;
  r.watched.termwall_us = limit + 2000;
  r.watched.pastlimit_us = 2000;
  r.watched.wall_us = limit + 30000;
  r.watched.status = STATUS_TIMED_OUT;
}

// The record goes through runrecordtext, the program's own writer, so the form of a forged record
// is the program's and not this test's.
json textof(const runrecord& r) { return json::parse(runrecordtext(r)); }

json with(runrecord r, const std::function<void(runrecord&)>& change) {
  change(r);
  return textof(r);
}

// The same record as schema version 1 wrote it: without version 2's and
// 3's fields.
json runversion1(json j) {
  j["schema_version"] = 1;
  for (const char* key : {"probe", "speed", "conditions"}) {
    j.erase(key);
  }
  j["limit"].erase("adjusted");
  j["limit"].erase("unadjusted_seconds");
  j.erase("accounting");
  for (const char* key : {"over_limit", "passed_signals", "stopped_seconds"}) {
    j["ended"].erase(key);
  }
  // Only a run that reached its limit has an object here; erase on a null would throw. Without
  // past_limit_seconds the verdict still has to say TERM 0.050 s past it, which then comes from
  // the other fields of the record.
  if (j["ended"]["limit_reached_at"].is_object()) {
    j["ended"]["limit_reached_at"].erase("past_limit_seconds");
  }
  return j;
}

// This edits the JSON after the writer has made it, so it can put into a record what the writer
// would not, such as a cpu_seconds that contradicts the other fields.
json edited(json j, const std::function<void(json&)>& change) {
  change(j);
  return j;
}

// What kelva-check printed and its status.
struct checked {
  result r;
  json rows;  // the JSON table, when it printed one
};

// Runs kelva-check on the calibrations and runs, each written to a file of
// its own (a calibration's text as it is, a run's as JSON text), with
// --format json and the words in extra, and input on standard input.
checked check(const std::vector<std::string>& calibrations, const std::vector<json>& runs,
              const std::vector<std::string>& extra = {}, const std::string& input = "") {
  std::vector<std::string> argv = {KELVA_CHECK};
  std::vector<std::string> files;
  for (const std::string& text : calibrations) {
    // One count numbers both kinds of file, so the first calibration is always
    // check-calibration-0.json, a name that some expected verdicts hold, and with one calibration
    // the first run is check-run-1.json.
    files.push_back(scratchfile("check-calibration-" + std::to_string(files.size()) + ".json"));
    EXPECT_TRUE(writetext(files.back(), text));
    argv.insert(argv.end(), {"--calibration", files.back()});
  }
  // The last --format counts, so a test can put another one in extra to override this. The "--"
  // after the extra words makes every path that follows a run's file, whatever it starts with.
  argv.insert(argv.end(), {"--format", "json"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.emplace_back("--");
  for (const json& j : runs) {
    files.push_back(scratchfile("check-run-" + std::to_string(files.size()) + ".json"));
    // A JSON string is written as its bare contents. So json("[]") gives a file with an empty
    // array, and json("not JSON") one that does not parse, where a value of another type is
    // written as JSON.
    EXPECT_TRUE(writetext(files.back(), j.is_string() ? j.get<std::string>() : j.dump(2) + "\n"));
    argv.push_back(files.back());
  }
  checked c{run(argv, input), json()};
  for (const std::string& f : files) {
    remove(f.c_str());
  }
  // Parsing without exceptions turns output that is no JSON into a value that is not an array. The
  // tests assert on that and print what the program said, instead of ending in a throw.
  c.rows = json::parse(c.r.out, nullptr, false);
  return c;
}

std::string one(const json& j) { return j.dump() + "\n"; }

// Each run alone against the calibrations of its case: its verdict (whole,
// or its start where the run record's reader says the rest) and kelva-check's
// exit status.
TEST(Check, EachRunGetsItsVerdictAndStatus) {
  const json& cal = calibrationrecord();
  const std::string given = cal.dump(2) + "\n";
  const runrecord base = limited();
  // A calibration of another host that the run took with --any-host.
  json elsewhere = cal;
  elsewhere["machine"]["host"] = "elsewhere";
  const runrecord anyhost = limitedby(elsewhere);
  // A calibration of no known build, and one that names no host.
  build nocommit = calibrating();
  nocommit.commit.clear();
  const json unknown = calibrationat(20000, nocommit);
  const json nohost = asversion1(cal);
  // What no kelva-run could have been limited by: the same runs of a debug
  // build, which cannot measure the benchmark.
  build debug = calibrating();
  debug.type = "Debug";
  json invalid = calibrationat(20000, debug);
  // The debug build's record takes over cal's time and has its median, so it is found as the run's
  // calibration and only then refused as not valid. With a time of its own it could end as not
  // among those given.
  invalid["recorded_at"] = cal["recorded_at"];
  // Reports and times given.
  runrecord byreport = base;
  const std::string reportpath = scratchfile("check-report.txt");
  ASSERT_TRUE(writetext(reportpath, reporttext(20000)));
  ASSERT_EQ(readreport(reportpath, 60, byreport.source).why(), "");
  remove(reportpath.c_str());
  // The limit has to be worked out again from the new source, since the record's reader refuses a
  // limit that does not follow from the rest of the record, as a case below shows.
  byreport.limit = limitseconds(byreport.source, 60);
  runrecord byms = base;
  byms.source = limitsource{};
  byms.source.ms = 20000;
  byms.limit = limitseconds(byms.source, 60);

  const std::string within = "within the limit";
  // The file of the first calibration given, as check() names it.
  const std::string first = scratchfile("check-calibration-0.json");
  const std::string here = "host elsewhere, here " + std::string(HOST);
  const struct {
    const char* name;
    json run;
    std::vector<std::string> calibrations;
    std::vector<std::string> extra;
    std::string verdict;
    int status;
    bool prefix = false;  // verdict is the start of it
  } cases[] = {
      {"within", textof(base), {given}, {}, within, STATUS_OK},
      {"within, version 1", runversion1(textof(base)), {given}, {}, within, STATUS_OK},
      {"within, from a log's second line",
       textof(base),
       {one(calibrationat(30000)) + "not a record\n" + one(cal)},
       {},
       within,
       STATUS_OK},
      {"within, the calibration read from standard input",
       textof(base),
       {},
       {"--calibration", "-"},
       within,
       STATUS_OK},
      {"within, of a calibration that names no host",
       textof(limitedby(nohost)),
       {one(nohost)},
       {},
       within,
       STATUS_OK},
      {"within a wall limit", with(base, wall), {given}, {}, within + " of wall time", STATUS_OK},
      {"stopped at the limit",
       with(base, atlimit),
       {given},
       {},
       "stopped at the limit (TERM 0.050 s past it)",
       STATUS_OK},
      {"stopped at the limit, KILL needed",
       with(base, killed),
       {given},
       {},
       "stopped at the limit (TERM 0.050 s past it, KILL after the grace)",
       STATUS_OK},
      {"stopped at the limit, version 1",
       runversion1(with(base, atlimit)),
       {given},
       {},
       "stopped at the limit (TERM 0.050 s past it)",
       STATUS_OK},
      {"over the limit by itself",
       with(base, overbyitself),
       {given},
       {},
       "over the limit by 0.270 s",
       STATUS_OVER_LIMIT},
      {"over the limit by its times alone, version 1",
       runversion1(edited(with(base, overbyitself),
                          [](json& j) {
                            // The same run as an older record could tell it: exited with 0 and the
                            // limit not reached. The verdict has to come from comparing the CPU
                            // time with the limit, and is still 0.270 s over.
                            j["ended"]["how"] = "exited";
                            j["ended"]["exit_status"] = 0;
                            j["ended"]["limit_reached"] = false;
                          })),
       {given},
       {},
       "over the limit by 0.270 s",
       STATUS_OVER_LIMIT},
      {"over a wall limit",
       with(base, wallatlimit),
       {given},
       {},
       "stopped at the limit (TERM 0.002 s of wall time past it)",
       STATUS_OK},
      {"stopped at the limit, then interrupted",
       with(base,
            [](runrecord& r) {
              // The signal came after the tree was stopped, so the run is still judged by its
              // stop, and the signal is only added to the verdict. A run interrupted within its
              // limit, by contrast, gets no verdict on the limit at all.
              killed(r);
              r.watched.signal = 15;
              r.watched.status = STATUS_SIGNALLED + 15;
            }),
       {given},
       {},
       "stopped at the limit (TERM 0.050 s past it, KILL after the grace, then interrupted by "
       "signal 15)",
       STATUS_OK},
      {"over the limit by itself, then interrupted",
       with(base,
            [](runrecord& r) {
              // The signal does not excuse a run already over its limit: the verdict stays over
              // and kelva-check's status STATUS_OVER_LIMIT, although the record's own status is
              // the signal's.
              overbyitself(r);
              r.watched.signal = 15;
              r.watched.main = {true, true, 15};
              r.watched.status = STATUS_SIGNALLED + 15;
            }),
       {given},
       {},
       "over the limit by 0.270 s (then interrupted by signal 15)",
       STATUS_OVER_LIMIT},
      {"stopped at the limit, of incomplete accounting",
       with(base,
            [](runrecord& r) {
              // A count that may be short is a lower bound. It cannot show that this run was
              // really stopped 0.050 s past the limit, so the run is not checkable.
              atlimit(r);
              incomplete(r);
            }),
       {given},
       {},
       "not checkable: its CPU time may be counted short (" + std::string(SHORT) + ")",
       STATUS_UNCHECKED},
      {"over the limit by itself, of incomplete accounting",
       with(base,
            [](runrecord& r) {
              // The same lower bound is enough here: what was counted is already 0.270 s over, so
              // the run is over, by at least that.
              overbyitself(r);
              incomplete(r);
            }),
       {given},
       {},
       "over the limit by at least 0.270 s",
       STATUS_OVER_LIMIT},
      {"interrupted",
       with(base, interrupted),
       {given},
       {},
       "interrupted (by signal 2)",
       STATUS_UNCHECKED},
      {"not run",
       with(base, notrun),
       {given},
       {},
       "not run (cannot run solver: No such file or directory)",
       STATUS_UNCHECKED},
      {"incomplete accounting",
       with(base, incomplete),
       {given},
       {},
       "not checkable: its CPU time may be counted short (" + std::string(SHORT) + ")",
       STATUS_UNCHECKED},
      {"limited by a report",
       textof(byreport),
       {given},
       {},
       "not checkable: limited by a report",
       STATUS_UNCHECKED},
      {"limited by a time given",
       textof(byms),
       {given},
       {},
       "not checkable: limited by a time given",
       STATUS_UNCHECKED},
      {"its calibration not given",
       textof(base),
       {one(calibrationat(30000))},
       {},
       "not checkable: its calibration is not among those given (recorded at " +
           cal["recorded_at"].get<std::string>() + ", median 20000 ms)",
       STATUS_UNCHECKED},
      {"its calibration's figures, of another build",
       textof(base),
       {one(edited(cal, [](json& j) { j["build"]["commit"] = "fedcba9"; }))},
       {},
       "not checkable: its calibration is not among those given (" + first +
           " has its time and figures, but of another build, fedcba9)",
       STATUS_UNCHECKED},
      {"another host's calibration, and the run does not say any host",
       textof(base),
       {one(elsewhere)},
       {},
       "not checkable: calibrated on host elsewhere, run on alpha",
       STATUS_UNCHECKED},
      {"other hardware's calibration",
       textof(base),
       {one(edited(cal, [](json& j) { j["machine"]["logical_cpus"] = 1000; }))},
       {},
       "not checkable: calibrated on another machine (1000 logical processors, here " +
           std::to_string(describemachine().logicalcpus) + ")",
       STATUS_UNCHECKED},
      {"another host's, the run says any host, not allowed",
       textof(anyhost),
       {one(elsewhere)},
       {},
       "not checkable: calibrated on host elsewhere, run on alpha; the run was given --any-host, "
       "which --any-host-ok accepts",
       STATUS_UNCHECKED},
      {"another host's, the run says any host, allowed",
       textof(anyhost),
       {one(elsewhere)},
       {"--any-host-ok"},
       within + " (of another machine's calibration, accepted: " + here + ")",
       STATUS_OK},
      {"any host allowed, but the run does not say it",
       textof(base),
       {one(elsewhere)},
       {"--any-host-ok"},
       "not checkable: calibrated on host elsewhere, run on alpha",
       STATUS_UNCHECKED},
      {"an unknown commit in the run's record",
       textof(limitedby(unknown)),
       {one(unknown)},
       {},
       "not checkable: the build that made its calibration is not known (its commit is null in "
       "the run's record)",
       STATUS_UNCHECKED},
      {"an unknown commit in the calibration given",
       textof(base),
       {one(edited(cal, [](json& j) { j["build"]["commit"] = nullptr; }))},
       {},
       "not checkable: the build that made its calibration is not known (its commit is null in " +
           first + ")",
       STATUS_UNCHECKED},
      {"its calibration given, but not valid",
       textof(base),
       {one(invalid)},
       {},
       "not checkable: its calibration " + first + " is not valid (" + buildproblem(debug).why() +
           ")",
       STATUS_UNCHECKED},
      // Records edited by hand, which the reader refuses naming the field.
      {"its CPU time edited",
       edited(textof(base), [](json& j) { j["cpu_seconds"] = 1.5; }),
       {given},
       {},
       "not checkable: not a run record: cpu_seconds: ",
       STATUS_UNCHECKED,
       true},
      {"its exit status edited",
       edited(with(base, atlimit), [](json& j) { j["ended"]["exit_status"] = 0; }),
       {given},
       {},
       "not checkable: not a run record: ended.exit_status: ",
       STATUS_UNCHECKED,
       true},
      {"ended before it started",
       edited(textof(base), [](json& j) { j["ended_at"] = "2026-12-24T20:18:04Z"; }),
       {given},
       {},
       "not checkable: not a run record: ended_at: ",
       STATUS_UNCHECKED,
       true},
      {"its limit edited",
       edited(textof(base), [](json& j) { j["limit"]["seconds"] = 327.6; }),
       {given},
       {},
       "not checkable: not a run record: limit.seconds: ",
       STATUS_UNCHECKED,
       true},
      {"not JSON",
       json("not JSON at all\n"),
       {given},
       {},
       "not checkable: not JSON",
       STATUS_UNCHECKED,
       true},
      {"longer than a record can be",
       json(std::string(LONGEST_RECORD + 1, ' ')),
       {given},
       {},
       "not checkable: longer than a run record can be (" + std::to_string(LONGEST_RECORD) +
           " bytes)",
       STATUS_UNCHECKED},
      {"a calibration among the runs",
       json(given),
       {given},
       {},
       "not checkable: a kelva-calibrate record of a calibration, not a run (give it with "
       "--calibration)",
       STATUS_UNCHECKED},
  };
  for (const auto& t : cases) {
    // Without a calibration's file, standard input gives it.
    const checked c = check(t.calibrations, {t.run}, t.extra, t.calibrations.empty() ? given : "");
    EXPECT_EQ(c.r.status, t.status) << t.name << "\n" << c.r.err;
    ASSERT_TRUE(c.rows.is_array() && c.rows.size() == 1) << t.name << "\n" << c.r.out << c.r.err;
    const std::string verdict = c.rows[0]["verdict"].get<std::string>();
    if (t.prefix) {
      EXPECT_EQ(verdict.substr(0, t.verdict.size()), t.verdict) << t.name;
    } else {
      EXPECT_EQ(verdict, t.verdict) << t.name;
    }
    // A log's line that is no record is named, and passed over.
    const bool skips =
        t.calibrations.size() == 1 && t.calibrations[0].find("not a record\n") != std::string::npos;
    EXPECT_EQ(c.r.err.find(": line 2: ") != std::string::npos, skips) << t.name << "\n" << c.r.err;
  }
}

// Each outcome of the cases above with the figures of its row.
TEST(Check, ARowHoldsTheRunsFigures) {
  const std::string given = calibrationrecord().dump(2);
  const runrecord base = limited();
  // The third run is the text of an empty array: it parses, but it is no record, so its figures
  // must all be null while its row is still there.
  const checked c = check({given}, {textof(base), with(base, atlimit), json("[]")});
  ASSERT_TRUE(c.rows.is_array() && c.rows.size() == 3) << c.r.out << c.r.err;
  EXPECT_EQ(c.rows[0]["host"], HOST);
  EXPECT_EQ(c.rows[0]["nurses"], 60);
  EXPECT_EQ(c.rows[0]["limit_seconds"], allowanceseconds(60, 20000));
  EXPECT_EQ(c.rows[0]["cpu_seconds"], 1.75);
  EXPECT_EQ(c.rows[0]["ended"], "exited");
  EXPECT_EQ(c.rows[0]["outcome"], "within the limit");
  EXPECT_EQ(c.rows[0]["over_by_seconds"], nullptr);
  EXPECT_EQ(c.rows[1]["ended"], "limit");
  EXPECT_EQ(c.rows[1]["outcome"], "stopped at the limit");
  // The stopped run used 0.1 s more than its limit, yet this is null: the field belongs to the
  // outcome over the limit alone.
  EXPECT_EQ(c.rows[1]["over_by_seconds"], nullptr);
  // The forged times are whole microseconds, with the limit rounded up to the next one, so the sum
  // can differ from the limit plus 0.1 by nearly 1e-6.
  EXPECT_NEAR(c.rows[1]["cpu_seconds"].get<double>(), allowanceseconds(60, 20000) + 0.1, 1e-6);
  // A record that did not read has none of them.
  for (const char* key : {"host", "nurses", "limit_seconds", "cpu_seconds", "ended"}) {
    EXPECT_EQ(c.rows[2][key], nullptr) << key;
  }
  EXPECT_EQ(c.rows[2]["outcome"], "not checkable");
}

// Each run's speed by its probe against its calibration's (20,000 ms to a
// probe of 300 ms, so that 330 ms is 10% slower), flagged beyond the margin;
// a run of no probe, or of an old record, is of unknown speed and never
// flagged; an adjusted limit is checked as the allowance it was adjusted
// from; and a run whose speed is of other probe figures than the
// calibration's is not checkable (its speed, as its record has it, still
// shown).
TEST(Check, EachRunsSpeedAndItsFlag) {
  json cal = calibrationof(20000, calibrating(), 300);
  cal["machine"]["host"] = HOST;
  // A set time, shared with other, so that the two calibrations differ in the probe's figure
  // alone, 300 and 310 ms. The last run is limited by other while kelva-check is given cal, which
  // is what makes it not checkable.
  cal["recorded_at"] = "2026-12-24T10:00:00Z";
  json other = calibrationof(20000, calibrating(), 310);
  other["machine"]["host"] = HOST;
  other["recorded_at"] = cal["recorded_at"];
  const auto probed = [](const json& calibration, std::vector<int32_t> before) {
    runrecord r = limitedby(calibration);
    // The reason for an unknown speed has to go once there are figures. The same readings stand
    // before and after the run and lie evenly around their middle one, so 330, 331 and 329 come to
    // 330 by mean and median alike.
    r.speedunknown.clear();
    r.probepositions = probepositions();
    r.probebefore = std::move(before);
    r.probeafter = r.probebefore;
    r.probecpu_ms = 1800;
    return r;
  };
  runrecord adjusted = probed(cal, {330, 331, 329});
  adjusted.adjusted = true;
  // 330 ms against 300 is 10% slower, so the allowance is taken for a median of 20000 * 1.1 =
  // 22000 ms. r.unadjusted keeps the limit for 20000 ms, and the verdict names both.
  adjusted.limit = allowanceseconds(60, 22000);
  const std::vector<json> runs = {
      textof(probed(cal, {330, 331, 329})),
      textof(probed(cal, {270, 271, 269})),
      textof(probed(cal, {309, 309, 309})),
      textof(probed(cal, {300, 301, 299})),
      textof(adjusted),
      runversion1(textof(limitedby(cal))),
      textof(probed(other, {330, 331, 329})),
  };
  // The runs are 10% slower, 10% faster, 3% slower, the same, 10% slower, unknown and 6% slower;
  // 330 against 310 makes the last. By the default margin of 5 four are flagged; 2.5 adds the run
  // at 3%, and 10 flags none, since a run has to be beyond the margin and 10% is not.
  const struct {
    std::vector<std::string> options;
    std::vector<bool> flagged;
  } margins[] = {
      {{}, {true, true, false, false, true, false, true}},
      {{"--speed-margin", "2.5"}, {true, true, true, false, true, false, true}},
      {{"--speed-margin", "10"}, {false, false, false, false, false, false, false}},
  };
  for (const auto& m : margins) {
    const checked c = check({cal.dump(2)}, runs, m.options);
    ASSERT_TRUE(c.rows.is_array() && c.rows.size() == runs.size()) << c.r.out << c.r.err;
    std::vector<std::string> speeds;
    std::vector<bool> flagged;
    for (const json& row : c.rows) {
      speeds.push_back(row["speed"]);
      flagged.push_back(row["speed_flagged"]);
    }
    EXPECT_EQ(speeds, (std::vector<std::string>{"10% slower", "10% faster", "3% slower", "same",
                                                "10% slower", "unknown", "6% slower"}));
    EXPECT_EQ(flagged, m.flagged);
    // The status is that of the seventh run, not checkable, at each margin: the flags change and
    // the status does not.
    EXPECT_EQ(c.r.status, STATUS_UNCHECKED) << c.r.err;
  }
  const checked c = check({cal.dump(2)}, runs);
  ASSERT_TRUE(c.rows.is_array() && c.rows.size() == runs.size()) << c.r.out << c.r.err;
  EXPECT_NEAR(c.rows[0]["speed_percent"].get<double>(), 10, 1e-9);
  EXPECT_EQ(c.rows[5]["speed_percent"], nullptr);
  for (size_t k = 0; k < 6; k++) {
    EXPECT_EQ(c.rows[k]["outcome"], "within the limit") << k << ": " << c.rows[k]["verdict"];
  }
  EXPECT_EQ(c.rows[4]["limit_seconds"], allowanceseconds(60, 22000));
  EXPECT_EQ(c.rows[4]["verdict"],
            "within the limit (of its limit adjusted to the machine's speed, " +
                fixed(allowanceseconds(60, 22000), 3) + " s for the allowance of " +
                fixed(allowanceseconds(60, 20000), 3) + " s)");
  EXPECT_EQ(c.rows[6]["outcome"], "not checkable");
  EXPECT_EQ(c.rows[6]["verdict"].get<std::string>().rfind(
                "not checkable: its speed is of other probe figures than its calibration's", 0),
            0U)
      << c.rows[6]["verdict"];
  // The text's last line counts the flagged runs.
  const checked text = check({cal.dump(2)}, runs, {"--format", "text"});
  // The search for the line before starts one character ahead of the closing line feed, or it
  // would find that one. The count of four takes in the seventh run, which is flagged though not
  // checkable, and the run of unknown speed is among the seven.
  EXPECT_EQ(text.r.out.substr(text.r.out.rfind('\n', text.r.out.size() - 2) + 1),
            "speed: 4 of 7 runs on a machine more than 5% slower or faster than when "
            "calibrated\n");
}

// Many runs in one table, in the order given, against several calibrations:
// the status is the worst of them, a run over its limit before one not
// checkable.
TEST(Check, ManyRunsGiveOneTableAndTheWorstStatus) {
  const runrecord base = limited();
  const json other = calibrationat(30000);
  // This run's limit is that of a 30,000 ms median. Each run has to be judged by its own
  // calibration of the two given, which the first table, with runs of both, shows.
  const runrecord second = limitedby(other);
  const std::vector<std::string> both = {calibrationrecord().dump(2), one(other)};
  const json within = textof(base);
  const json also = textof(second);
  const json over = with(base, overbyitself);
  const json stopped = with(base, interrupted);
  // The status does not depend on the order: in the third table the run over its limit stands
  // after one not checkable and before one within, and still decides it.
  const struct {
    std::vector<json> runs;
    std::vector<std::string> outcomes;
    int status;
  } cases[] = {
      {{within, also, within},
       {"within the limit", "within the limit", "within the limit"},
       STATUS_OK},
      {{within, stopped}, {"within the limit", "interrupted"}, STATUS_UNCHECKED},
      {{stopped, over, within},
       {"interrupted", "over the limit", "within the limit"},
       STATUS_OVER_LIMIT},
      {{over, json("{}")}, {"over the limit", "not checkable"}, STATUS_OVER_LIMIT},
  };
  for (const auto& t : cases) {
    const checked c = check(both, t.runs);
    EXPECT_EQ(c.r.status, t.status) << c.r.out;
    ASSERT_TRUE(c.rows.is_array()) << c.r.out << c.r.err;
    std::vector<std::string> outcomes;
    for (const json& row : c.rows) {
      outcomes.push_back(row["outcome"]);
    }
    EXPECT_EQ(outcomes, t.outcomes);
  }
  // Only the second calibration given: the first's runs are not checkable.
  const checked c = check({one(other)}, {within, also});
  EXPECT_EQ(c.r.status, STATUS_UNCHECKED);
  ASSERT_TRUE(c.rows.is_array() && c.rows.size() == 2) << c.r.out << c.r.err;
  EXPECT_EQ(c.rows[0]["outcome"], "not checkable");
  EXPECT_EQ(c.rows[1]["outcome"], "within the limit");
}

// Verdicts with hostile text: a file name and a host that hold a line
// break, an escape sequence, markup, a separator, a formula and a byte that
// is not UTF-8.
std::vector<verdict> hostile() {
  verdict a;
  a.run = "runs/a.json";
  a.read = true;
  a.host = "alpha";
  a.nurses = 60;
  a.limit = 163.8;
  a.cpu = 1.75;
  a.how = "exited";
  a.result = limitoutcome::within;
  a.text = "within the limit";
  verdict b;
  // The name starts with an equals sign, which a spreadsheet takes for a formula, and holds a
  // comma and quotes for CSV, a bar and stars for Markdown and a line feed that would break a row
  // in the text table.
  b.run = "=b,\"1\"|*x*\n.json";
  b.read = true;
  b.host = "\x1b[31mred\xff";
  b.nurses = 17;
  // The limit needs all its digits in the JSON, while the tables round it to 0.001. The overrun is
  // 0.002 - 0.00126 = 0.00074, which the verdict rounds to 0.001 s.
  b.limit = 0.0012600000000000001;
  b.cpu = 0.002;
  b.how = "over limit";
  b.result = limitoutcome::over;
  b.over = 0.00074;
  b.text = "over the limit by 0.001 s";
  b.speed = "12% slower";
  b.speedknown = true;
  b.speedpercent = 12.25;
  b.flagged = true;
  // With read left unset the row shows its name and its verdict alone: the cells between are empty
  // in the tables, and the speed is null in the JSON, not the unknown of the first verdict.
  verdict c;
  c.run = "c.json";
  c.text = "not checkable: not JSON (line 1)";
  return {a, b, c};
}

TEST(Check, TheTableInEachFormat) {
  const std::vector<verdict> all = hostile();
  // The line counts the flags that the verdicts carry and does not judge the speeds again: called
  // with a margin of 12.5 below, it still counts the run at 12.25%. It closes the text and the
  // Markdown, and is left out of the CSV and the JSON, where it would be no row.
  const std::string flagged =
      "speed: 1 of 3 runs on a machine more than 5% slower or faster than when calibrated\n";
  EXPECT_EQ(verdicttable(all, checkformat::text),
            "run                host             nurses  limit (s)  CPU used (s)  how it ended  "
            "speed                 verdict\n"
            "runs/a.json        alpha                60    163.800         1.750  exited        "
            "unknown               within the limit\n"
            "=b,\"1\"|*x*\\n.json  \\x1b[31mred\\xff      17      0.001         0.002  over "
            "limit    12% slower (flagged)  over the limit by 0.001 s\n"
            "c.json                                                                             "
            "                      not checkable: not JSON (line 1)\n\n" +
                flagged);
  // Numbers and an equals sign at a cell's start would start a block.
  EXPECT_EQ(verdicttable(all, checkformat::markdown),
            "| run | host | nurses | limit (s) | CPU used (s) | how it ended | speed | verdict |\n"
            "| --- | --- | ---: | ---: | ---: | --- | --- | --- |\n"
            "| runs/a.json | alpha | 60 | 163\\.800 | 1\\.750 | exited | unknown | within the "
            "limit |\n"
            "| \\=b,\"1\"\\|\\*x\\*\\\\n.json | \\\\x1b\\[31mred\\\\xff | 17 | 0\\.001 | "
            "0\\.002 | over limit | 12% slower (flagged) | over the limit by 0.001 s |\n"
            "| c.json |  |  |  |  |  |  | not checkable: not JSON (line 1) |\n\n" +
                flagged);
  // The margin the runs were judged by, in the line.
  EXPECT_EQ(flaggedline(all, 12.5),
            "speed: 1 of 3 runs on a machine more than 12.5% slower or faster than when "
            "calibrated\n");
  // The apostrophe put before the equals sign keeps a spreadsheet from running the cell as a
  // formula. The cell is quoted for its comma and quotes, the quotes doubled, and the rows end in
  // a carriage return and a line feed.
  EXPECT_EQ(verdicttable(all, checkformat::csv),
            "run,host,nurses,limit (s),CPU used (s),how it ended,speed,verdict\r\n"
            "runs/a.json,alpha,60,163.800,1.750,exited,unknown,within the limit\r\n"
            "\"'=b,\"\"1\"\"|*x*\\n.json\",\\x1b[31mred\\xff,17,0.001,0.002,over limit,12% slower "
            "(flagged),over the limit by 0.001 s\r\n"
            "c.json,,,,,,,not checkable: not JSON (line 1)\r\n");
  // Numbers are compared as parsed, so the limit must come back with every digit. The hostile
  // bytes are shown escaped here too: the name holds a backslash and an n, not a line feed.
  const json rows = json::parse(verdicttable(all, checkformat::json));
  EXPECT_EQ(rows, json::parse(R"json([
    {"run": "runs/a.json", "host": "alpha", "nurses": 60, "limit_seconds": 163.8,
     "cpu_seconds": 1.75, "ended": "exited", "outcome": "within the limit",
     "over_by_seconds": null, "speed": "unknown", "speed_percent": null,
     "speed_flagged": false, "verdict": "within the limit"},
    {"run": "=b,\"1\"|*x*\\n.json", "host": "\\x1b[31mred\\xff", "nurses": 17,
     "limit_seconds": 0.0012600000000000001, "cpu_seconds": 0.002, "ended": "over limit",
     "outcome": "over the limit", "over_by_seconds": 0.00074, "speed": "12% slower",
     "speed_percent": 12.25, "speed_flagged": true, "verdict": "over the limit by 0.001 s"},
    {"run": "c.json", "host": null, "nurses": null, "limit_seconds": null, "cpu_seconds": null,
     "ended": null, "outcome": "not checkable", "over_by_seconds": null, "speed": null,
     "speed_percent": null, "speed_flagged": false,
     "verdict": "not checkable: not JSON (line 1)"}
  ])json"));
}

// The program's JSON of every kind of row, and the hostile table's, are
// valid by the schema; and the schema refuses what no table has.
TEST(Check, TheJsonIsValidByItsSchema) {
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  const runrecord base = limited();
  const checked c =
      check({calibrationrecord().dump(2)},
            {textof(base), with(base, overbyitself), with(base, interrupted), with(base, notrun),
             with(base, incomplete), json("not JSON"), with(base, atlimit)});
  ASSERT_TRUE(c.rows.is_array() && c.rows.size() == 7) << c.r.out << c.r.err;
  std::vector<std::string> texts = {c.r.out, verdicttable(hostile(), checkformat::json)};
  // Each edit starts from a fresh copy of the program's rows, so a refusal can only be due to that
  // edit. The numbers in the edits are the runs' places in the call above: 0 within, 1 over, 2
  // interrupted, 3 not run, 4 incomplete, 5 not JSON, 6 stopped.
  const auto bad = [&](const std::function<void(json&)>& change) {
    json j = c.rows;
    change(j);
    texts.push_back(j.dump());
  };
  bad([](json& j) { j[0]["over_by_seconds"] = 1; });           // within, yet over by
  bad([](json& j) { j[1]["over_by_seconds"] = nullptr; });     // over by nothing
  bad([](json& j) { j[2]["outcome"] = "stopped"; });           // no such outcome
  bad([](json& j) { j[3]["verdict"] = "within the limit"; });  // not the outcome's
  bad([](json& j) { j[4]["extra"] = true; });                  // a field too many
  bad([](json& j) { j[5].erase("run"); });                     // a field missing
  bad([](json& j) { j[0]["nurses"] = 16; });                   // no weight
  bad([](json& j) { j[6]["over_by_seconds"] = 0.05; });        // stopped, yet over by
  bad([](json& j) { j[0]["speed_flagged"] = true; });          // unknown, yet flagged
  bad([](json& j) { j[0]["speed"] = "slow"; });                // no such speed
  bad([](json& j) { j[0]["speed_percent"] = 5; });             // unknown, yet a percentage
  bad([](json& j) { j[5]["speed"] = "unknown"; });             // a speed of no record read
  bad([](json& j) { j = json::object(); });                    // not a table
  std::vector<std::string> paths;
  for (const std::string& text : texts) {
    paths.push_back(scratchfile("check-table-" + std::to_string(paths.size()) + ".json"));
    ASSERT_TRUE(writetext(paths.back(), text));
  }
  // All the files go to the validator in one call, and the results are read in the order of the
  // paths. The first two are the valid tables; from the third on a failure is what is wanted.
  const std::vector<failure> verdicts = validateall(paths, KELVA_CHECK_SCHEMA);
  for (size_t k = 0; k < paths.size(); k++) {
    if (k < 2) {
      EXPECT_EQ(verdicts[k].why(), "") << texts[k];
    } else {
      EXPECT_TRUE(verdicts[k]) << "edit " << k - 2 << ": " << texts[k];
    }
    remove(paths[k].c_str());
  }
}

// Each --format gives the writer of its format over the same verdicts.
TEST(Check, TheFormatOptionChoosesTheWriter) {
  const std::string cal = scratchfile("format-calibration.json");
  const std::string a = scratchfile("format-a.json");
  const std::string b = scratchfile("format-b.json");
  ASSERT_TRUE(writejson(cal, calibrationrecord()));
  const runrecord base = limited();
  ASSERT_TRUE(writejson(a, textof(base)));
  ASSERT_TRUE(writejson(b, with(base, overbyitself)));
  std::vector<entry> calibrations;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(cal, calibrations, skipped).why(), "");
  std::vector<verdict> all;
  for (const std::string& path : {a, b}) {
    std::string text;
    ASSERT_EQ(readrunfile(path, text).why(), "");
    // The expected verdicts are made in this process from the same files. The path has to be the
    // one given on the command line below, because it is what the run column shows.
    all.push_back(judgerun(path, text, calibrations, false));
  }
  const struct {
    std::vector<std::string> words;
    checkformat f;
  } cases[] = {
      {{}, checkformat::text},
      {{"--format", "text"}, checkformat::text},
      {{"--format", "markdown"}, checkformat::markdown},
      {{"--format=csv"}, checkformat::csv},
      {{"--format", "csv", "--format", "json"}, checkformat::json},
  };
  for (const auto& t : cases) {
    std::vector<std::string> argv = {KELVA_CHECK, "--calibration", cal};
    argv.insert(argv.end(), t.words.begin(), t.words.end());
    argv.insert(argv.end(), {a, b});
    const result r = run(argv);
    EXPECT_EQ(r.status, STATUS_OVER_LIMIT) << r.err;
    EXPECT_EQ(r.out, verdicttable(all, t.f));
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& path : {cal, a, b}) {
    remove(path.c_str());
  }
}

#ifdef _WIN32
// A device is refused for what it is, by its name in the message; reading it would give an empty
// text and look like a bad record.
constexpr const char* NULLDEVICE = "NUL";
#else
constexpr const char* NULLDEVICE = "/dev/null";
#endif

// What cannot be read ends the check before any table: status 1, one line
// naming the file, nothing on standard output.
TEST(Check, WhatCannotBeReadFailsTheCheckWhole) {
  const std::string cal = scratchfile("unreadable-calibration.json");
  const std::string runfile = scratchfile("unreadable-run.json");
  const std::string missing = scratchfile("unreadable-missing.json");
  const std::string folder = scratchfolder("unreadable-folder");
  ASSERT_TRUE(writejson(cal, calibrationrecord()));
  ASSERT_TRUE(writejson(runfile, textof(limited())));
  const struct {
    std::vector<std::string> args;
    std::string err;  // the start of the line on standard error
  } cases[] = {
      {{"--calibration", cal, runfile, missing}, "kelva-check: cannot read " + missing + ": "},
      {{"--calibration", cal, runfile, folder},
       "kelva-check: the run record " + folder + " is a directory, not a file"},
      {{"--calibration", cal, runfile, NULLDEVICE},
       "kelva-check: the run record " + std::string(NULLDEVICE) + " is a device, not a file"},
      {{"--calibration", missing, runfile}, "kelva-check: cannot read " + missing + ": "},
      {{"--calibration", cal, "--calibration", runfile, runfile}, "kelva-check: " + runfile},
      {{"--calibration", folder, runfile}, "kelva-check: "},
  };
  // In the first case a sound run stands before the missing one, and its row is still not printed:
  // one input that cannot be read costs the whole table. In the fifth a run record is given as a
  // calibration, which is a failure too, not a verdict.
  for (const auto& t : cases) {
    std::vector<std::string> argv = {KELVA_CHECK};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = run(argv);
    EXPECT_EQ(r.status, STATUS_FAILED) << r.err;
    EXPECT_EQ(r.out, "");
    // Only the start is compared, since the system's own words for the error can follow it and
    // differ between platforms.
    EXPECT_EQ(r.err.substr(0, t.err.size()), t.err);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  remove(cal.c_str());
  remove(runfile.c_str());
  removefolder(folder);
}

// A table that cannot be written is a failure, whatever the verdicts, as
// is help that cannot be.
class UndeliveredTable : public writefailure {};

TEST_P(UndeliveredTable, IsAFailure) {
  // Each way that writing can fail is tried on the table and on the help. The run is within its
  // limit, so the status would be STATUS_OK if the table got out; a script must not take a lost
  // table for a passed check.
  const write_failure& t = GetParam();
  const std::string cal = scratchfile("undelivered-calibration.json");
  const std::string runfile = scratchfile("undelivered-run.json");
  ASSERT_TRUE(writejson(cal, calibrationrecord()));
  ASSERT_TRUE(writejson(runfile, textof(limited())));
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{KELVA_CHECK, "--calibration", cal, runfile},
        std::vector<std::string>{KELVA_CHECK, "--help"}}) {
    const result r = run(argv, "", t.mode);
    EXPECT_EQ(r.status, STATUS_FAILED) << argv[1];
    EXPECT_EQ(r.err,
              std::string("kelva-check: cannot write to standard output: ") + t.reason + "\n");
  }
  remove(cal.c_str());
  remove(runfile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Check, UndeliveredTable, testing::ValuesIn(WRITE_FAILURES),
                         failurename<testing::TestParamInfo<write_failure>>);

// parsecheckoptions over "kelva-check" and args.
std::string parsecheck(const std::vector<const char*>& args, checkoptions& o) {
  // The first word is the program's name, as main gets it. No null pointer ends the array, so the
  // parser has to go by the count.
  std::vector<const char*> argv = {"kelva-check"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parsecheckoptions(static_cast<int>(argv.size()), argv.data(), o).why();
}

TEST(CheckOptions, CalibrationsRepeatAndRunsAreTheOtherWords) {
  const struct {
    std::vector<const char*> args;
    std::vector<std::string> calibrations, runs;
    checkformat f;
    bool anyhostok;
  } cases[] = {
      {{"--calibration", "c.json", "r.json"}, {"c.json"}, {"r.json"}, checkformat::text, false},
      {{"r1.json", "--calibration", "a.json", "r2.json", "--calibration=b.jsonl", "--any-host-ok"},
       {"a.json", "b.jsonl"},
       {"r1.json", "r2.json"},
       checkformat::text,
       true},
      // The last --format counts; after "--" every word is a run's file.
      {{"--format", "csv", "--calibration", "c", "--format", "markdown", "--", "-r.json",
        "--format", "--help"},
       {"c"},
       {"-r.json", "--format", "--help"},
       checkformat::markdown,
       false},
      {{"--calibration", "-", "r"}, {"-"}, {"r"}, checkformat::text, false},
      {{"--calibration", "c", "-"}, {"c"}, {"-"}, checkformat::text, false},
  };
  for (const auto& t : cases) {
    checkoptions o;
    ASSERT_EQ(parsecheck(t.args, o), "") << t.args[0];
    EXPECT_EQ(o.calibrations, t.calibrations);
    EXPECT_EQ(o.runs, t.runs);
    EXPECT_EQ(o.output, t.f);
    EXPECT_EQ(o.anyhostok, t.anyhostok);
    EXPECT_FALSE(o.help || o.version);
  }
  for (const char* word : {"--help", "-h", "--version"}) {
    checkoptions o;
    // Help and version win over other faults: the bad format stands before the word and the
    // unknown option after it, and the parse still succeeds.
    EXPECT_EQ(parsecheck({"--format", "bogus", word, "--bogus"}, o), "") << word;
    // -h has its h at index 1, --help at index 2, where --version has its v; index 2 of -h is the
    // closing null character, so the tests hold for all three words.
    EXPECT_EQ(o.help, word[1] == 'h' || word[2] == 'h') << word;
    EXPECT_EQ(o.version, word[2] == 'v') << word;
  }
}

TEST(CheckOptions, BadUsageSaysWhat) {
  // The messages are compared whole. An option in the place of a value is named as such, and for a
  // file the message says how to give one of that name, with ./ before it.
  const std::string format = "--format: invalid format '";
  const std::string looks = "' looks like an option, not a FILE (write ./";
  const struct {
    std::vector<const char*> args;
    std::string why;
  } cases[] = {
      {{"r.json"},
       "no calibration: give --calibration FILE (a record of kelva-calibrate, or a log of them) "
       "for each"},
      {{"--calibration", "c.json"},
       "no run record to check: give the files that kelva-run --record wrote"},
      {{"--calibration", "c.json", "--"},
       "no run record to check: give the files that kelva-run --record wrote"},
      // No value is the next option, or empty.
      {{"--calibration", "--any-host-ok", "r.json"},
       "--calibration: '--any-host-ok" + looks + "--any-host-ok for a file of that name)"},
      {{"--calibration", "-x", "r.json"},
       "--calibration: '-x" + looks + "-x for a file of that name)"},
      {{"--calibration", "", "r.json"}, "--calibration: an empty file name"},
      {{"--calibration", "c", "", "r.json"}, "an empty file name for a run record"},
      {{"--calibration"}, "--calibration needs a value"},
      {{"--calibration", "c", "r", "--format"}, "--format needs a value"},
      {{"--calibration", "c", "--format", "--any-host-ok", "r"},
       "--format: '--any-host-ok' looks like an option, not a format"},
      {{"--calibration", "c", "--format", "xml", "r"},
       format + "xml' (text, markdown, csv or json)"},
      {{"--calibration", "c", "--format", "", "r"}, format + "' (text, markdown, csv or json)"},
      {{"--calibration", "c", "--format", "JSON", "r"},
       format + "JSON' (text, markdown, csv or json)"},
      {{"--calibration", "c", "--speed-margin", "-5", "r"},
       "--speed-margin: invalid margin '-5' (a percentage in decimal, 0 to 1000)"},
      {{"--calibration", "c", "--speed-margin", "--any-host-ok", "r"},
       "--speed-margin: '--any-host-ok' looks like an option, not a number"},
      {{"--calibration", "c", "--speed-margin", "5%", "r"},
       "--speed-margin: invalid margin '5%' (a percentage in decimal, 0 to 1000)"},
      {{"--calibration", "c", "--speed-margin", "1001", "r"},
       "--speed-margin: invalid margin '1001' (a percentage in decimal, 0 to 1000)"},
      {{"--calibration", "c", "r", "--speed-margin"}, "--speed-margin needs a value"},
      {{"--calibration", "-", "-"}, "standard input ('-') is given twice: it can be read once"},
      {{"--calibration", "-", "--calibration", "-", "r"},
       "standard input ('-') is given twice: it can be read once"},
      {{"--calibration", "c", "--bogus", "r"}, "unknown option '--bogus'"},
      {{"--calibration", "c", "--any-host", "r"}, "unknown option '--any-host'"},
      {{"--calibration", "c", "-a", "r"}, "unknown option '-a'"},
  };
  for (const auto& t : cases) {
    // An option is not known by its beginning: --any-host, which a run can be given, is not taken
    // as short for --any-host-ok.
    checkoptions o;
    EXPECT_EQ(parsecheck(t.args, o), t.why) << t.args[0];
  }
}

// The program itself: bad usage is 2 with the usage text, --help and
// --version 0 on standard output.
TEST(CheckOptions, TheProgramsUsageHelpAndVersion) {
  // No file c.json is needed, since the usage is judged before anything is opened.
  const result bad = run({KELVA_CHECK, "--calibration", "c.json"});
  EXPECT_EQ(bad.status, STATUS_USAGE);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "kelva-check: no run record to check: give the files that kelva-run --record "
            "wrote; see kelva-check --help\n");
  const result help = run({KELVA_CHECK, "--calibration", "c.json", "-h"});
  EXPECT_EQ(help.status, STATUS_OK);
  EXPECT_EQ(help.out, checkusage());
  const result version = run({KELVA_CHECK, "--version"});
  EXPECT_EQ(version.status, STATUS_OK);
  EXPECT_EQ(version.out.rfind("kelva-check ", 0), 0U) << version.out;
  // The help names each status, and every line fits 80 columns.
  const std::string text = checkusage();
  // The numbers come from the constants, so the help has to change with them.
  for (const std::string& words :
       std::vector<std::string>{std::to_string(STATUS_OVER_LIMIT) + " a run over it",
                                std::to_string(STATUS_UNCHECKED) + " else a run", "--any-host-ok",
                                "--calibration FILE"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

}  // namespace

}  // namespace kelva
