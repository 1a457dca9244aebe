// kelva-run's record of a run: every ending written valid by its schema,
// read back and written again to the same text (version 1 records read
// too), and edited records refused naming the field, by the schema where
// it can tell and by the reader where only the figures together can
// (kelva-check judges the records against their calibrations:
// check_test.cpp).
#include "run/runrecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "program/program.h"
#include "program/status.h"
#include "python.h"
#include "run.h"
#include "run/limit.h"
#include "tests/run/calibrations.h"

namespace kelva {

namespace {

using json = nlohmann::json;

// Builds sample run records in memory, turns them into JSON text and checks that text: a JSON
// schema judges it, the reader takes it back, the writer repeats it, and edited copies have to be
// refused by the name of a field. endings() is the common source: it takes the record of
// baserun(), lets the add functions change copies of it, and the tests pick records out by name.
// The figures within one sample must agree with each other, since the reader works them out again.
// Scratch files carry the texts wherever the schema check or a source reader wants a path, and are
// removed after use.
std::string filetext(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  return f == nullptr ? std::string() : readback(f);
}

// The watch's limit in microseconds.
int64_t micros(double seconds) { return static_cast<int64_t>(std::ceil(seconds * 1e6)); }

// A run of every kind of ending and source, each as kelva-run would record
// it: a limit of 163.8 s (60 nurses, 20,000 ms), TERM at the limit 50 ms
// past it, KILL 5 s later.
struct ending {
  // The key by which named() finds an ending. The tests and the tables of edits spell it out as
  // text, so a name changed here has to change there too, and of two endings with one name the
  // second could not be reached.
  std::string name;
  runrecord r;
};

// The calibration that limits the endings of kind calibration, one for the
// whole test program.
const json& calibrationrecord() {
  // Made at the first call and kept until the program ends, so the reference stays valid for its
  // callers. It is const and shared: whoever needs a changed calibration copies it first, as
  // addsources does.
  static const json j = calibrationof(20000);
  return j;
}

// The run that the other endings are changed copies of: a command that ended by itself with status
// 0, far below its limit. Its figures agree with each other, and a change here has to keep that,
// because the reader refuses a record whose figures do not follow from one another. Several edits
// and expected values below also repeat its numbers.
runrecord baserun() {
  runrecord base;
  base.command = {"solver", "--seed", "1"};
  base.nurses = 60;
  base.source.what = limitsource::kind::ms;
  base.source.ms = 20000;
  // Worked out from the same nurses and ms as set above. The reader compares the two: with 61
  // nurses and this limit, the record is refused at limit.seconds.
  base.limit = allowanceseconds(60, 20000);
  base.grace = 5;
  base.startedat = "2026-12-24T20:18:05Z";
  base.endedat = "2026-12-24T20:18:07Z";
  // The real machine and build, not made-up ones, so that a calibration of this machine shows no
  // differences against them and one with another host's name does.
  base.here = describemachine();
  base.identity = thisbuild();
  base.method = "a stand-in";
  base.runnercpu_ms = 12;
  // With the system time below this makes 1.5 + 0.25 = 1.75 s of CPU time, the sum that the
  // record's cpu_seconds has to equal.
  base.watched.usage.user_us = 1500000;
  base.watched.usage.system_us = 250000;
  base.watched.usage.maxrssbytes = 5 << 20;
  base.watched.usage.processes = 3;
  base.watched.wall_us = 1600000;
  // The text of this number is searched for and replaced in WhatIsNoRunRecordIsRefusedInOneLine,
  // so the two have to change together.
  base.watched.looks = 17;
  // The second value tells whether a signal ended the command, and the third is then that signal,
  // or otherwise its exit status: {true, false, 3} is an exit with 3, {true, true, 11} an end by
  // signal 11.
  base.watched.main = {true, false, 0};
  base.cond.samples = 3;
  base.cond.stealpercent = 0.5;
  base.cond.loadstart = 1;
  // The highest load must not be below the one at the start, nor the lowest frequency above the
  // highest: the reader refuses a record where either is the case.
  base.cond.loadhighest = 2.5;
  base.cond.loadend = 2;
  base.cond.mhzlowest = 2000;
  base.cond.mhzhighest = 3000;
  // Has to come after the source is set, since the reason is worked out from it. Changes that put
  // in another source ask for the reason again.
  base.speedunknown = nospeed(base.source).why();
  return base;
}

// At the limit: TERM 50 ms past it, the tree's end 100 ms past it.
void atlimit(runrecord& r) {
  const int64_t limit = micros(r.limit);
  // Less than the limit by itself; the system time below brings the sum to 100 ms over it, which
  // is what makes overlimit true of these figures.
  r.watched.usage.user_us = limit - 100000;
  r.watched.usage.system_us = 200000;
  r.watched.wall_us = limit + 1000000;
  r.watched.limitreached = r.watched.termsent = r.watched.overlimit = true;
  r.watched.termcpu_us = limit + 50000;
  r.watched.termwall_us = limit + 900000;
  // The same 50 ms as termcpu_us less the limit. The reader refuses an overshoot that differs from
  // that difference.
  r.watched.pastlimit_us = 50000;
  r.watched.main = {true, true, 15};
  r.watched.status = STATUS_TIMED_OUT;
  r.endedat = "2026-12-24T20:20:55Z";
}

// Adds base changed, by name, to all.
auto adder(std::vector<ending>& all, const runrecord& base) {
  return [&all, &base](const char* name, const std::function<void(runrecord&)>& change) {
    runrecord r = base;
    change(r);
    // Without an adjustment the two limits must be equal. Copying it here, after the change, lets
    // a change set r.limit alone; one that adjusts the limit has to set unadjusted itself.
    if (!r.adjusted) {
      r.unadjusted = r.limit;
    }
    all.push_back({name, r});
  };
}

// How a run ends: by itself, at the limit, over it, interrupted, or not
// run at all.
void addends(std::vector<ending>& all, const runrecord& base) {
  const auto add = adder(all, base);
  add("exited", [](runrecord&) {});
  add("exited with 3", [](runrecord& r) {
    r.watched.main = {true, false, 3};
    r.watched.status = 3;
  });
  add("its own signal", [](runrecord& r) {
    r.watched.main = {true, true, 11};
    // The status follows from the signal, here 128 + 11 = 139. The reader works it out too and
    // refuses 137 for this ending.
    r.watched.status = STATUS_SIGNALLED + 11;
  });
  add("limit", atlimit);
  // With -1 the watch gives no overshoot, and the writer takes it from the CPU time at TERM less
  // the limit. The schema test expects the same 0.05 s from it as from the ending before.
  add("limit, its overshoot not given by the watch", [&](runrecord& r) {
    atlimit(r);
    r.watched.pastlimit_us = -1;
  });
  // KILL goes out one grace of 5 s after TERM, and the tree ends 1 ms later, so that the time of
  // KILL is not after the end of the run. Once KILL was needed the status is 137 in place of 124.
  add("limit, KILL needed", [&](runrecord& r) {
    atlimit(r);
    r.watched.killed = true;
    r.watched.killwall_us = r.watched.termwall_us + 5000000;
    r.watched.wall_us = r.watched.killwall_us + 1000;
    r.watched.main = {true, true, 9};
    r.watched.status = STATUS_KILLED;
  });
  // KILL goes out at the very moment the limit is acted on, so the two times are equal. An ending
  // at the limit must have at least one of TERM and KILL: the reader refuses one that has neither.
  add("limit, killed at once (no request to end)", [&](runrecord& r) {
    atlimit(r);
    r.watched.termsent = false;
    r.watched.killed = true;
    r.watched.killwall_us = r.watched.termwall_us;
    r.watched.status = STATUS_KILLED;
  });
  add("wall limit", [](runrecord& r) {
    const int64_t limit = micros(r.limit);
    // From here on the limit counts wall time, so the overshoot of 2 ms is that of termwall_us,
    // while the CPU time at TERM stays at 1.7 s, far below the limit.
    r.wall = true;
    r.watched.limitreached = r.watched.termsent = r.watched.overlimit = true;
    r.watched.termcpu_us = 1700000;
    r.watched.termwall_us = limit + 2000;
    r.watched.pastlimit_us = 2000;
    r.watched.wall_us = limit + 30000;
    // The command answered TERM by exiting with 0, and still the run's own status says that it
    // timed out.
    r.watched.main = {true, false, 0};
    r.watched.status = STATUS_TIMED_OUT;
  });
  // The CPU time passes the limit but the run ends before the watch acts: user time of 20 ms over
  // the limit and 250 ms of system time. So overlimit is set while limitreached stays false, and
  // no times of TERM are given. Version 1 has no word for this ending.
  add("over limit", [](runrecord& r) {
    r.watched.usage.user_us = micros(r.limit) + 20000;
    r.watched.wall_us = micros(r.limit) + 40000;
    r.watched.overlimit = true;
    r.watched.status = STATUS_TIMED_OUT;
  });
  add("interrupted", [](runrecord& r) {
    r.watched.signal = 2;
    r.watched.main = {true, true, 2};
    r.watched.status = STATUS_SIGNALLED + 2;
  });
  // A signal that comes in after the limit was reached decides the status: 128 + 15 = 143, neither
  // 124 nor 137, although TERM and KILL both went out.
  add("interrupted after the limit", [&](runrecord& r) {
    atlimit(r);
    r.watched.signal = 15;
    r.watched.killed = true;
    r.watched.killwall_us = r.watched.wall_us - 1000;
    r.watched.status = STATUS_SIGNALLED + 15;
  });
  // Nothing ran, so what was watched and the conditions go back to their defaults, and the record
  // gets null for its conditions. The end is set to the start, as there was no time between them.
  add("not run", [](runrecord& r) {
    r.notrun = "cannot run solver: No such file or directory";
    r.cond = conditions{};
    r.watched = watchresult{};
    r.watched.status = STATUS_NOT_FOUND;
    r.endedat = r.startedat;
  });
}

// What the watch and the machine read beside the ending: signals passed
// on, a stop, incomplete accounting, readings unknown, hostile words.
void addreadings(std::vector<ending>& all, const runrecord& base) {
  const auto add = adder(all, base);
  // Signal 10 comes twice, with another between, to show that the list keeps its order and its
  // repeats and is not treated as a set.
  add("signals passed on", [](runrecord& r) { r.watched.passed = {10, 12, 10}; });
  // The 0.6 s of the stop are part of the wall time: 1.6 + 0.6 = 2.2 s. An edit below claims a
  // stop of 2.3 s, which is just too long for this run.
  add("stopped", [](runrecord& r) {
    r.watched.stopped_us = 600000;
    r.watched.wall_us = 2200000;
  });
  add("incomplete accounting",
      [](runrecord& r) { r.watched.usage.incomplete = "a process left the tree's process group"; });
  // Empty texts and -1 stand for readings that could not be had. They may not reach the record as
  // empty text: the schema and the reader refuse an empty host, for one.
  add("unknown readings", [](runrecord& r) {
    r.here.host.clear();
    r.here.cores = -1;
    r.here.memorybytes = -1;
    r.identity.commit.clear();
    r.watched.usage.maxrssbytes = -1;
    r.runnercpu_ms = -1;
  });
  add("words of every kind", [](runrecord& r) {
    // An empty word, quotes and a backslash, two-byte UTF-8 letters and a tab, then the byte 0xff,
    // which UTF-8 text cannot contain. JSON text has to be UTF-8, so the writer cannot copy that
    // byte as it is; what it writes instead must read back and be written again the same.
    r.command = {"solver",        "", "quote \" and \\ back", "\xc3\xa9t\xc3\xa9", "tab\there",
                 "not UTF-8 \xff"};
  });
}

// This machine's calibration as the source, without a probe and with one.
void addcalibrated(std::vector<ending>& all, const runrecord& base) {
  const auto add = adder(all, base);
  const std::string path = scratchfile("endings-calibration.json");
  // The source is read from a file as kelva-run gets it, and not filled in by hand, so that its
  // fields are those the reader of calibrations gives. Each call of endings() writes the file
  // afresh and removes it once it is read.
  EXPECT_TRUE(writejson(path, calibrationrecord()));
  limitsource calibration;
  EXPECT_EQ(readlimitsource(path, calibration).why(), "");
  remove(path.c_str());
  add("a calibration's", [&](runrecord& r) {
    r.source = calibration;
    // Taken from the new source, not left from baserun(), so that the limit follows from the
    // calibration the record carries.
    r.limit = limitseconds(r.source, r.nurses);
    r.speedunknown = nospeed(r.source).why();
  });
  // A calibration with a probe (20,000 ms to 300 ms), and runs on a
  // machine 10% slower by the probe before the run.
  const std::string probed = scratchfile("endings-probed.json");
  EXPECT_TRUE(writejson(probed, calibrationwithprobe(20000, 300)));
  limitsource withprobe;
  EXPECT_EQ(readlimitsource(probed, withprobe).why(), "");
  remove(probed.c_str());
  // The median before the run is 330 ms against the calibration's 300, so the run is predicted to
  // take 20000 * 330 / 300 = 22,000 ms. The limit stays that of the 20,000 ms: being slower does
  // not adjust it by itself.
  const auto slower = [&](runrecord& r) {
    r.source = withprobe;
    r.limit = limitseconds(r.source, r.nurses);
    // The source has a probe and there are readings, so the reason from baserun() has to go: a
    // speed that is known and a reason why it is not contradict each other.
    r.speedunknown.clear();
    r.probepositions = probepositions();
    r.probebefore = {330, 331, 329};
    // The median here is 333, not the 330 from before the run, so that the two speeds in the
    // record differ and a mix-up of them would show.
    r.probeafter = {333, 340, 329};
    r.probecpu_ms = 1800;
    // The probe's 1800 ms and the 12 ms that baserun() gives the runner.
    r.runnercpu_ms = 1812;
  };
  add("10% slower", slower);
  add("adjusted", [&](runrecord& r) {
    slower(r);
    r.adjusted = true;
    // Has to be kept before the next line overwrites the limit. The adder leaves it alone because
    // adjusted is set, and the reader wants it to be the calibration's own allowance.
    r.unadjusted = r.limit;
    // The allowance for the predicted 22,000 ms. The reader compares the limit with the one the
    // speed before the run gives.
    r.limit = allowanceseconds(r.nurses, 22000);
  });
  add("adjusted, at the limit", [&](runrecord& r) {
    slower(r);
    r.adjusted = true;
    r.unadjusted = r.limit;
    r.limit = allowanceseconds(r.nurses, 22000);
    // Comes last, because atlimit places TERM and the end of the run relative to r.limit, which
    // must already be the adjusted one.
    atlimit(r);
  });
  add("a probe after the run that did other work", [&](runrecord& r) {
    slower(r);
    // Readings of a probe that did other work do not count, so there are none. The reason the
    // speed after the run is unknown must then repeat the problem, as the reader compares the two
    // texts.
    r.probeafter.clear();
    r.probeproblem = "the probe did not do the defined work (13333111733: game value 0, ...)";
    r.afterunknown = "the probe after the run: " + r.probeproblem;
  });
  // The probe before the run was done, then the command could not be started. The readings before
  // it stay in the record, and the speed after the run is unknown for that reason.
  add("a probe, not run", [&](runrecord& r) {
    slower(r);
    r.probeafter.clear();
    r.afterunknown = "the command did not run";
    r.notrun = "cannot run solver: No such file or directory";
    r.cond = conditions{};
    r.watched = watchresult{};
    r.watched.status = STATUS_NOT_FOUND;
    r.endedat = r.startedat;
  });
  add("unknown conditions", [](runrecord& r) {
    r.cond = conditions{};
    // Samples were taken but gave no readings. This differs from a command that did not run, which
    // has no samples and null for its conditions.
    r.cond.samples = 2;
  });
}

// The other sources: another host's calibration under --any-host, and a
// report.
void addsources(std::vector<ending>& all, const runrecord& base) {
  const auto add = adder(all, base);
  // A copy, since the shared calibration must keep this machine's host for the other endings.
  json j = calibrationrecord();
  j["machine"]["host"] = "elsewhere";
  const std::string elsewhere = scratchfile("endings-elsewhere.json");
  EXPECT_TRUE(writejson(elsewhere, j));
  limitsource other;
  EXPECT_EQ(readlimitsource(elsewhere, other).why(), "");
  remove(elsewhere.c_str());
  add("another host's calibration", [&](runrecord& r) {
    r.source = other;
    r.speedunknown = nospeed(r.source).why();
    r.limit = limitseconds(r.source, r.nurses);
    // The permission and the list of differences belong together: the reader refuses this record
    // without any_host, and also with its differences left out.
    r.anyhost = true;
    r.differences = otherhost(r.source, r.here, r.identity.target);
  });
  limitsource report;
  const std::string path = scratchfile("endings-report.txt");
  EXPECT_TRUE(writetext(path, reporttext(20000)));
  // Picks the line for 60 nurses, the number in baserun(). The reader refuses a report's line that
  // speaks of other nurses than the record.
  EXPECT_EQ(readreport(path, 60, report).why(), "");
  remove(path.c_str());
  add("a report's", [&](runrecord& r) {
    // A report gives a limit by its line and no ms, so here the limit has to agree with the line's
    // seconds.
    r.source = report;
    r.speedunknown = nospeed(r.source).why();
    r.limit = limitseconds(r.source, r.nurses);
  });
}

// Builds the whole list anew on each call. The order is fixed, with the plain \"exited\" first,
// which is what endings()[0] relies on.
std::vector<ending> endings() {
  const runrecord base = baserun();
  std::vector<ending> all;
  addends(all, base);
  addreadings(all, base);
  addcalibrated(all, base);
  addsources(all, base);
  return all;
}

// Returns a reference into the list, so the list must live as long as the result is used. Passing
// endings() directly works within one expression, as the temporary lasts until its end.
const runrecord& named(const std::vector<ending>& all, const std::string& name) {
  for (const ending& e : all) {
    if (e.name == name) {
      return e.r;
    }
  }
  ADD_FAILURE() << "no ending " << name;
  // ADD_FAILURE does not leave the function, so something has to be returned: the first ending
  // lets the test go on and report the rest. It needs a list that is not empty.
  return all[0].r;
}

// The same record as schema version 2 wrote it: without version 3's
// fields.
json asversion2(json j) {
  j["schema_version"] = 2;
  for (const char* key : {"probe", "speed", "conditions"}) {
    j.erase(key);
  }
  j["limit"].erase("adjusted");
  j["limit"].erase("unadjusted_seconds");
  return j;
}

// As version 1 wrote it: without version 2's fields either.
json asversion1(json j) {
  // The later fields go first, then the version is set once more, since asversion2 has just set it
  // to 2.
  j = asversion2(j);
  j["schema_version"] = 1;
  j.erase("accounting");
  for (const char* key : {"over_limit", "passed_signals", "stopped_seconds"}) {
    j["ended"].erase(key);
  }
  // This is null for an ending without TERM or KILL at the limit, and erasing a key from null
  // throws in nlohmann::json.
  if (j["ended"]["limit_reached_at"].is_object()) {
    j["ended"]["limit_reached_at"].erase("past_limit_seconds");
  }
  return j;
}

TEST(RunRecord, EveryEndingIsValidByTheSchema) {
  // Without Python's jsonschema the whole test is skipped, the checks of single values further
  // down included.
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  const std::vector<ending> all = endings();
  std::vector<std::string> paths;
  for (const ending& e : all) {
    // Numbered by the files so far, not by the ending, because one ending can give up to three
    // files: as written now, as version 2 and as version 1.
    paths.push_back(scratchfile("ending-" + std::to_string(paths.size()) + ".json"));
    ASSERT_TRUE(writetext(paths.back(), runrecordtext(e.r)));
    // And as versions 1 and 2 wrote it, for an ending they had (neither
    // adjusted a limit; version 1 had no ending over the limit by itself).
    if (e.r.adjusted) {
      continue;
    }
    paths.push_back(scratchfile("ending-" + std::to_string(paths.size()) + ".json"));
    ASSERT_TRUE(writetext(paths.back(), asversion2(json::parse(runrecordtext(e.r))).dump(2)));
    // Leaves out just the endings over the limit without the watch acting: for \"over limit\"
    // overlimit is true and limitreached false. An ending at the limit has both and does go in as
    // version 1.
    if (!e.r.watched.overlimit || e.r.watched.limitreached) {
      paths.push_back(scratchfile("ending-" + std::to_string(paths.size()) + ".json"));
      ASSERT_TRUE(writetext(paths.back(), asversion1(json::parse(runrecordtext(e.r))).dump(2)));
    }
  }
  // The files are judged together and verdicts[k] belongs to paths[k], so nothing may be removed
  // or reordered before the loop below is done with it.
  const std::vector<failure> verdicts = validateall(paths, KELVA_RUN_SCHEMA);
  for (size_t k = 0; k < paths.size(); k++) {
    // An empty reason means that the schema accepts the file. The text after << is made just when
    // the check fails, while the file is still there to be read.
    EXPECT_EQ(verdicts[k].why(), "") << filetext(paths[k]);
    remove(paths[k].c_str());
  }
  // What version 2 says of the endings it adds.
  const json over = json::parse(runrecordtext(named(all, "over limit")));
  EXPECT_EQ(over["ended"]["how"], "over limit");
  EXPECT_EQ(over["ended"]["exit_status"], STATUS_TIMED_OUT);
  EXPECT_EQ(over["ended"]["limit_reached"], true);
  // The limit counts as reached, yet there is no time for it, as neither TERM nor KILL went out.
  EXPECT_EQ(over["ended"]["limit_reached_at"], nullptr);
  const json limit = json::parse(runrecordtext(named(all, "limit")));
  EXPECT_EQ(limit["ended"]["limit_reached_at"]["past_limit_seconds"], 0.05);
  EXPECT_EQ(limit["ended"]["over_limit"], true);
  EXPECT_EQ(limit["accounting"], json({{"complete", true}, {"incomplete_because", nullptr}}));
  // Where the watch gives no overshoot, it is what the times at TERM say.
  EXPECT_EQ(json::parse(runrecordtext(named(
                all, "limit, its overshoot not given by the watch")))["ended"]["limit_reached_at"]
                                                                     ["past_limit_seconds"],
            0.05);
  const json passed = json::parse(runrecordtext(named(all, "signals passed on")));
  EXPECT_EQ(passed["ended"]["passed_signals"], json({10, 12, 10}));
  EXPECT_EQ(passed["ended"]["how"], "exited");
  EXPECT_EQ(json::parse(runrecordtext(named(all, "stopped")))["ended"]["stopped_seconds"], 0.6);
  EXPECT_EQ(json::parse(runrecordtext(named(all, "incomplete accounting")))["accounting"],
            json({{"complete", false},
                  {"incomplete_because", "a process left the tree's process group"}}));
  // What version 3 says of the probe and the speed: 330 ms against the
  // calibration's 300 is 10% slower, past the range's reach of 1.
  const json slow = json::parse(runrecordtext(named(all, "10% slower")));
  EXPECT_EQ(slow["speed"]["before"]["verdict"], "slower");
  // 330 ms times the calibration's ratio of 20000 / 300 gives 22,000 ms.
  EXPECT_EQ(slow["speed"]["before"]["predicted_ms"], 22000);
  // Compared with a tolerance, since a percentage that comes out of a division of doubles need not
  // be exactly 10.
  EXPECT_NEAR(slow["speed"]["before"]["percent"].get<double>(), 10, 1e-9);
  EXPECT_EQ(slow["probe"]["before"]["median_ms"], 330);
  EXPECT_EQ(slow["probe"]["cpu_seconds"], 1.8);
  const json adjusted = json::parse(runrecordtext(named(all, "adjusted")));
  // The limit as text is that of the adjusted 22,000 ms, while the unadjusted seconds stay with
  // the calibration's 20,000 ms.
  EXPECT_EQ(adjusted["limit"]["as_reported"], allowance(60, 22000) + " seconds");
  EXPECT_EQ(adjusted["limit"]["unadjusted_seconds"], allowanceseconds(60, 20000));
  const json plain = json::parse(runrecordtext(named(all, "exited")));
  EXPECT_EQ(plain["probe"], nullptr);
  EXPECT_EQ(plain["speed"]["unknown_because"], "the limit is a time given, which has no probe");
  EXPECT_EQ(plain["conditions"]["load_highest"], 2.5);
  EXPECT_EQ(json::parse(runrecordtext(named(all, "not run")))["conditions"], nullptr);
}

// Every record the writer makes reads back, and written again is the same
// text. Version 1's records read too: written again, each says what it
// said, with version 2's fields as a run that needed none of them.
TEST(RunRecord, ReadBackAndWrittenAgainIsTheSameText) {
  for (const ending& e : endings()) {
    const std::string text = runrecordtext(e.r);
    runrecord back;
    // Asserted, not just expected: after a refusal the record read back means nothing, and the
    // checks that follow would only add noise.
    ASSERT_EQ(readrunrecord(text, back).why(), "") << e.name << "\n" << text;
    EXPECT_EQ(runrecordtext(back), text) << e.name;
    if (e.r.adjusted) {
      continue;  // no earlier version adjusted a limit
    }
    // Version 2's: written again, it is the same with version 3's fields
    // as a run without a probe.
    const json two = asversion2(json::parse(text));
    runrecord v2;
    ASSERT_EQ(readrunrecord(two.dump(2), v2).why(), "") << e.name;
    const json upgraded = json::parse(runrecordtext(v2));
    EXPECT_EQ(upgraded["probe"], nullptr) << e.name;
    EXPECT_EQ(upgraded["speed"]["unknown_because"],
              "its record is of schema version 2, which has no probe")
        << e.name;
    EXPECT_EQ(upgraded["limit"]["adjusted"], false) << e.name;
    EXPECT_EQ(upgraded["conditions"], nullptr) << e.name;
    // Taking version 3's fields out again must leave exactly what was read, which shows that the
    // rest of the record came through unchanged.
    EXPECT_EQ(asversion2(upgraded), two) << e.name;
    // Version 1 had no ending over the limit by itself.
    const json old = asversion1(json::parse(text));
    runrecord v1;
    // Not asserted at once, as the answer depends on the ending: version 1 had no word for \"over
    // limit\" and the reader must refuse it there.
    const std::string why = readrunrecord(old.dump(2), v1).why();
    if (e.r.watched.overlimit && !e.r.watched.limitreached) {
      EXPECT_EQ(why, "not a run record: ended.how: \"over limit\" is not one of its words");
      continue;
    }
    ASSERT_EQ(why, "") << e.name;
    json again = json::parse(runrecordtext(v1));
    EXPECT_EQ(again["schema_version"], RUN_SCHEMA_VERSION);
    // Holds for the endings at the limit as well: version 1 did not say whether the run was over
    // it, and the reader does not work it out from the figures.
    EXPECT_EQ(again["ended"]["over_limit"], false) << e.name;
    EXPECT_EQ(again["ended"]["passed_signals"], json::array()) << e.name;
    EXPECT_EQ(again["ended"]["stopped_seconds"], 0) << e.name;
    EXPECT_EQ(again["accounting"]["complete"], true) << e.name;
    // Written again, it is the version 1 record with version 2's fields.
    EXPECT_EQ(asversion1(again), old) << e.name;
  }
}

// An edit to a genuine record: which ending, the change, and the field the
// reader names.
struct edit {
  const char* name;
  const char* ending;
  // The path of the field with dots, as the reader writes it before the colon: an edit of the
  // allowance's text gives \"limit.as_reported\".
  const char* field;
  std::function<void(json&)> change;
  std::function<std::string(std::string)> text = nullptr;  // after the change
};

// Writes each edited record, has the schema judge them all and the reader
// each, and prints the table: every edit is refused by the reader, naming
// its field, and the schema judges it as schemaaccepts says.
void judgeedits(const std::vector<edit>& edits, bool schemaaccepts) {
  const std::vector<ending> all = endings();
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  for (const edit& t : edits) {
    // Every edit starts from a fresh parse of its ending, so no change carries over to the next.
    json j = json::parse(runrecordtext(named(all, t.ending)));
    t.change(j);
    std::string text = j.dump(2) + "\n";
    if (t.text) {
      text = t.text(text);
    }
    texts.push_back(text);
    paths.push_back(scratchfile("edited-" + std::to_string(paths.size()) + ".json"));
    ASSERT_TRUE(writetext(paths.back(), text));
  }
  const bool python = cannotrun("jsonschema") == nullptr;
  // Without Python the list holds empty verdicts, just to have the right length. The checks and
  // the table ask python first and do not take them for the schema's answer.
  const std::vector<failure> schema =
      python ? validateall(paths, KELVA_RUN_SCHEMA) : std::vector<failure>(paths.size());
  std::cout << "\n| edited record | the schema | the reader |\n|---|---|---|\n";
  for (size_t k = 0; k < edits.size(); k++) {
    runrecord r;
    const std::string why = readrunrecord(texts[k], r).why();
    // rfind from position 0 asks whether the text begins so. The colon after the field makes the
    // match exact: an answer about probe.before.ms does not pass for one about probe.
    EXPECT_EQ(why.rfind(std::string("not a run record: ") + edits[k].field + ":", 0), 0U)
        << edits[k].name << ": " << why;
    if (python) {
      // A failure that is false means the schema had nothing against the file, so !schema[k] reads
      // as \"accepts\".
      EXPECT_EQ(!schema[k], schemaaccepts) << edits[k].name << ": " << schema[k].why();
    }
    // The 18 characters cut from the reader's answer are \"not a run record: \", which would
    // repeat in each row. substr throws if the answer is shorter than that.
    std::cout << "| " << edits[k].name << " | "
              << (!python      ? "not run"
                  : !schema[k] ? "accepts"
                               : "refuses")
              << " | " << (why.empty() ? "accepts" : "refuses: " + why.substr(18)) << " |\n";
    remove(paths[k].c_str());
  }
}

// What no schema can say: the figures must follow from each other. The
// schema takes each of these edits; the reader does not, and names the
// field.
TEST(RunRecord, TheReaderRefusesFiguresThatDoNotFollowFromEachOther) {
  // Genuine parts to be put into other records, so that such an edit fails for where the part
  // stands and not for what is in it.
  const json slow = json::parse(runrecordtext(named(endings(), "10% slower")));
  const json plain = json::parse(runrecordtext(named(endings(), "exited")));
  const json calibration = json::parse(
      runrecordtext(named(endings(), "a calibration's")))["limit"]["source"]["calibration"];
  // Sets the overshoot alone, or beside a moved time at TERM, so that the edit decides which of
  // the two figures the reader finds first.
  const auto past = [](json& j, double seconds) {
    j["ended"]["limit_reached_at"]["past_limit_seconds"] = seconds;
  };
  // An edit should leave one contradiction, or the reader may name another field than the one
  // expected. That is why some of them change several fields: the others are moved along to keep
  // agreeing. A new check in the reader, or a new order of its checks, can change which field is
  // named.
  judgeedits(
      {
          {"CPU time not user + system", "exited", "cpu_seconds",
           [](json& j) { j["cpu_seconds"] = 1.0; }},
          {"another version than the build's", "exited", "version",
           [](json& j) { j["version"] = "0.0.1"; }},
          {"another host than the machine's", "exited", "host",
           [](json& j) { j["host"] = "elsewhere"; }},
          {"ended before it started", "exited", "ended_at",
           [](json& j) { j["ended_at"] = "2026-12-24T20:18:04Z"; }},
          {"complete accounting, with a reason", "exited", "accounting.complete",
           [](json& j) { j["accounting"]["incomplete_because"] = "a process escaped"; }},
          {"incomplete accounting, without a reason", "exited", "accounting.incomplete_because",
           [](json& j) { j["accounting"]["complete"] = false; }},
          {"a limit of ms from a file", "exited", "limit.source.file",
           [](json& j) { j["limit"]["source"]["file"] = "calibration.json"; }},
          {"a limit of ms from a report's line", "exited", "limit.source.report_line",
           [](json& j) { j["limit"]["source"]["report_line"] = "60 nurses ---> 163.80 seconds"; }},
          {"a limit of no ms", "exited", "limit.source.ms",
           [](json& j) { j["limit"]["source"]["ms"] = nullptr; }},
          {"a limit of ms with a calibration", "exited", "limit.source.calibration",
           [&](json& j) { j["limit"]["source"]["calibration"] = calibration; }},
          {"a calibration's ms not its median", "a calibration's", "limit.source.ms",
           [](json& j) { j["limit"]["source"]["ms"] = 20001; }},
          {"a calibration without its file", "a calibration's", "limit.source.file",
           [](json& j) { j["limit"]["source"]["file"] = nullptr; }},
          {"a report's limit with ms", "a report's", "limit.source.ms",
           [](json& j) { j["limit"]["source"]["ms"] = 20000; }},
          {"a report without its line", "a report's", "limit.source.report_line",
           [](json& j) { j["limit"]["source"]["report_line"] = nullptr; }},
          {"a limit not the allowance of its ms", "exited", "limit.seconds",
           [](json& j) { j["limit"]["seconds"] = 999.5; }},
          {"a limit of other nurses", "exited", "limit.seconds", [](json& j) { j["nurses"] = 61; }},
          {"as reported, another allowance", "exited", "limit.as_reported",
           [](json& j) { j["limit"]["as_reported"] = "999.50 seconds"; }},
          {"a limit not the allowance of the calibration's median", "a calibration's",
           "limit.seconds", [](json& j) { j["limit"]["seconds"] = 327.6; }},
          {"a calibration's median moved, and its ms", "a calibration's", "limit.seconds",
           [](json& j) {
             // The ms, the median and the interval's upper end move together, so the calibration
             // still agrees with itself. What no longer follows is the limit, still the allowance
             // of 20,000 ms.
             j["limit"]["source"]["ms"] = 40000;
             j["limit"]["source"]["calibration"]["median_ms"] = 40000;
             j["limit"]["source"]["calibration"]["interval"]["high_ms"] = 40000;
           }},
          {"a median outside its interval", "a calibration's", "limit.source.calibration.interval",
           [](json& j) { j["limit"]["source"]["calibration"]["interval"]["low_ms"] = 20001; }},
          {"a valid calibration of a debug build", "a calibration's",
           "limit.source.calibration.valid",
           [](json& j) { j["limit"]["source"]["calibration"]["build"]["build_type"] = "Debug"; }},
          {"a report's limit not its line's", "a report's", "limit.seconds",
           [](json& j) { j["limit"]["seconds"] = 200.0; }},
          {"a report's line of other nurses", "a report's", "limit.source.report_line",
           [](json& j) { j["limit"]["source"]["report_line"] = "70 nurses ---> 163.80 seconds"; }},
          {"a report's line, reported otherwise", "a report's", "limit.as_reported",
           [](json& j) { j["limit"]["as_reported"] = "163.81 seconds"; }},
          {"another machine's calibration, its differences left out", "another host's calibration",
           "limit.source.differences",
           [](json& j) { j["limit"]["source"]["differences"] = json::array(); }},
          {"another machine's calibration without any_host", "another host's calibration",
           "limit.source.any_host", [](json& j) { j["limit"]["source"]["any_host"] = false; }},
          {"the machine edited, not its calibration's", "a calibration's",
           "limit.source.differences",
           [](json& j) {
             // One more than the true number, whatever machine the test runs on, so it is sure to
             // differ from the calibration's while the list of differences stays empty.
             j["machine"]["logical_cpus"] = j["machine"]["logical_cpus"].get<int>() + 1;
           }},
          {"differences for a limit of ms", "exited", "limit.source.differences",
           [](json& j) { j["limit"]["source"]["differences"] = {"host elsewhere, here vm"}; }},
          {"exited, with a reason it was not run", "exited", "ended.not_run_because",
           [](json& j) { j["ended"]["not_run_because"] = "cannot run solver"; }},
          {"not run, without a reason", "not run", "ended.not_run_because",
           [](json& j) { j["ended"]["not_run_because"] = nullptr; }},
          {"interrupted, by no signal", "interrupted", "ended.interrupted_by",
           [](json& j) { j["ended"]["interrupted_by"] = nullptr; }},
          {"exited, interrupted by a signal", "exited", "ended.interrupted_by",
           [](json& j) { j["ended"]["interrupted_by"] = 2; }},
          {"exited, without its status", "exited", "ended.command_status",
           [](json& j) { j["ended"]["command_status"] = nullptr; }},
          {"exited, with a signal too", "exited", "ended.command_signal",
           [](json& j) { j["ended"]["command_signal"] = 9; }},
          {"a signal, with a status", "exited", "ended.command_status",
           [](json& j) { j["ended"]["how"] = "signal"; }},
          {"not run, with a status", "not run", "ended.command_status",
           [](json& j) { j["ended"]["command_status"] = 0; }},
          {"at the limit, by neither status nor signal", "limit", "ended.command_status",
           [](json& j) { j["ended"]["command_signal"] = nullptr; }},
          {"exited with 0, exit status 124", "exited", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = STATUS_TIMED_OUT; }},
          {"the limit, exit status 0", "limit", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = 0; }},
          {"its own signal 11, exit status 137", "its own signal", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = STATUS_KILLED; }},
          {"the limit, 137 without KILL", "limit", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = STATUS_KILLED; }},
          {"the limit, KILL needed, 124", "limit, KILL needed", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = STATUS_TIMED_OUT; }},
          {"over limit, exit status 0", "over limit", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = 0; }},
          {"interrupted by SIGINT, exit status 143", "interrupted", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = STATUS_SIGNALLED + 15; }},
          {"not run, exit status 1", "not run", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = 1; }},
          {"exited, with a time TERM went out", "exited", "ended.limit_reached_at",
           [](json& j) {
             // Set along with the time, and the time itself fits: 163.85 is 163.8 + 0.05. What
             // remains is that a run that exited has a time at the limit at all.
             j["ended"]["limit_reached"] = true;
             j["ended"]["limit_reached_at"] = {
                 {"cpu_seconds", 163.85}, {"wall_seconds", 1.0}, {"past_limit_seconds", 0.05}};
           }},
          {"the limit, without the time TERM went out", "limit", "ended.limit_reached_at",
           [](json& j) { j["ended"]["limit_reached_at"] = nullptr; }},
          {"the limit, not reached", "limit", "ended.limit_reached",
           [](json& j) { j["ended"]["limit_reached"] = false; }},
          {"exited, the limit reached", "exited", "ended.limit_reached",
           [](json& j) { j["ended"]["limit_reached"] = true; }},
          {"over limit, not over the limit", "over limit", "ended.over_limit",
           [](json& j) {
             // Both go to false, so that they agree with each other and the reader is left with an
             // ending called \"over limit\" that was not over it.
             j["ended"]["over_limit"] = false;
             j["ended"]["limit_reached"] = false;
           }},
          {"exited, over the limit", "exited", "ended.how",
           [](json& j) {
             // Both go to true, so the flags agree and it is the word for the ending that does not
             // fit them.
             j["ended"]["over_limit"] = true;
             j["ended"]["limit_reached"] = true;
           }},
          {"KILL needed, at no time", "limit, KILL needed", "ended.kill_at_wall_seconds",
           [](json& j) { j["ended"]["kill_at_wall_seconds"] = nullptr; }},
          {"a time of KILL, none needed", "exited", "ended.kill_at_wall_seconds",
           [](json& j) { j["ended"]["kill_at_wall_seconds"] = 1.0; }},
          {"exited, KILL needed", "exited", "ended.kill_needed",
           [](json& j) {
             // KILL gets a time as well, 1.0 s and so within the run's 1.6 s, which leaves the
             // need for KILL as the thing an exited run cannot have.
             j["ended"]["kill_needed"] = true;
             j["ended"]["kill_at_wall_seconds"] = 1.0;
           }},
          {"the limit, with neither TERM nor KILL", "limit", "ended.term_sent",
           [](json& j) { j["ended"]["term_sent"] = false; }},
          {"TERM after the tree's end", "limit", "ended.limit_reached_at.wall_seconds",
           [](json& j) { j["ended"]["limit_reached_at"]["wall_seconds"] = 1000.0; }},
          {"KILL after the tree's end", "limit, KILL needed", "ended.kill_at_wall_seconds",
           [](json& j) { j["ended"]["kill_at_wall_seconds"] = 1000.0; }},
          {"stopped longer than the run", "stopped", "ended.stopped_seconds",
           [](json& j) { j["ended"]["stopped_seconds"] = 2.3; }},
          {"TERM before the limit", "limit", "ended.limit_reached_at.cpu_seconds",
           [&](json& j) {
             // 100 s is below the limit of 163.8 s. The overshoot goes to 0 with it, since a
             // difference of -63.8 s cannot be an overshoot.
             j["ended"]["limit_reached_at"]["cpu_seconds"] = 100.0;
             past(j, 0);
           }},
          {"TERM before the wall limit", "wall limit", "ended.limit_reached_at.wall_seconds",
           [&](json& j) {
             // The same edit for a limit on the wall clock, where the reader has to compare the
             // wall time at TERM and name that field.
             j["ended"]["limit_reached_at"]["wall_seconds"] = 100.0;
             past(j, 0);
           }},
          {"an overshoot not the time at TERM less the limit", "limit",
           "ended.limit_reached_at.past_limit_seconds", [&](json& j) { past(j, 0.002); }},
          {"an overshoot of wall time measured in CPU time", "wall limit",
           "ended.limit_reached_at.past_limit_seconds", [&](json& j) { past(j, 0.05); }},
          {"exited, its CPU time above the limit", "exited", "ended.over_limit",
           [](json& j) {
             // 200 + 0.25 s of system time gives 200.25, so the sum still holds; it is now above
             // the limit of 163.8 s while over_limit says no.
             j["user_seconds"] = 200.0;
             j["cpu_seconds"] = 200.25;
           }},
          {"the limit, not over it", "limit", "ended.over_limit",
           [](json& j) { j["ended"]["over_limit"] = false; }},
          {"over limit, its CPU time below it", "over limit", "ended.over_limit",
           [](json& j) {
             // Back to the times of baserun(), 1.5 + 0.25 = 1.75 s, far below the limit, while the
             // ending still says the run was over it.
             j["user_seconds"] = 1.5;
             j["cpu_seconds"] = 1.75;
           }},
          {"a wall limit's record, said to be of CPU time", "wall limit",
           "ended.limit_reached_at.cpu_seconds", [](json& j) { j["limit"]["clock"] = "cpu"; }},
          // The probe, the speed and the adjusted limit.
          {"a speed known without a probe", "10% slower", "speed.known",
           [](json& j) { j["probe"] = nullptr; }},
          {"a probe, its speed not known", "10% slower", "speed.known",
           [&](json& j) { j["speed"] = plain["speed"]; }},
          {"a probe for a limit of ms", "exited", "speed.known",
           [&](json& j) { j["probe"] = slow["probe"]; }},
          {"a speed known for a limit of ms", "exited", "speed.known",
           [&](json& j) {
             // The probe and the speed come from the same record and agree with each other, but a
             // limit given in ms has no calibrated probe to compare them with.
             j["probe"] = slow["probe"];
             j["speed"] = slow["speed"];
           }},
          {"a probe's median not its repetitions'", "10% slower", "probe.before.median_ms",
           [](json& j) { j["probe"]["before"]["median_ms"] = 331; }},
          {"the probe edited, its speed not", "10% slower", "speed.before.predicted_ms",
           [](json& j) {
             // The median moves with its repetitions. At 300 ms the calibration's ratio predicts
             // 20,000 ms, and the speed still says 22,000.
             j["probe"]["before"]["ms"] = {300, 300, 300};
             j["probe"]["before"]["median_ms"] = 300;
           }},
          {"the speed's ratio edited", "10% slower", "speed.before.ratio",
           [](json& j) { j["speed"]["before"]["ratio"] = 1.2; }},
          {"the range edited", "10% slower", "speed.before.ratio_low",
           [](json& j) { j["speed"]["before"]["ratio_low"] = 0.9; }},
          {"the verdict edited", "10% slower", "speed.before.verdict",
           [](json& j) { j["speed"]["before"]["verdict"] = "same"; }},
          {"the percentage edited", "10% slower", "speed.before.percent",
           [](json& j) { j["speed"]["before"]["percent"] = 5.0; }},
          {"the allowance at the speed edited", "10% slower",
           "speed.before.allowance_at_this_speed_seconds",
           [](json& j) { j["speed"]["before"]["allowance_at_this_speed_seconds"] = 163.8; }},
          {"the speed after the run edited", "10% slower", "speed.after.verdict",
           [](json& j) { j["speed"]["after"]["verdict"] = "faster"; }},
          {"the calibration's ratio outside its interval", "10% slower", "speed.calibration.ratio",
           [](json& j) { j["speed"]["calibration"]["ratio"] = 70.0; }},
          {"the calibration's ratio moved", "10% slower", "speed.before.predicted_ms",
           [](json& j) {
             // The upper end moves too, so the ratio stays within its interval. It then predicts
             // 330 * 66.7 = 22,011 ms, not the 22,000 in the record.
             j["speed"]["calibration"]["ratio"] = 66.7;
             j["speed"]["calibration"]["ratio_high"] = 66.8;
           }},
          {"a coverage not its parts'", "10% slower", "speed.coverage_at_least",
           [](json& j) { j["speed"]["coverage_at_least"] = 0.95; }},
          {"what the range assumes, edited", "10% slower", "speed.assumes",
           [](json& j) { j["speed"]["assumes"] = "nothing"; }},
          {"a reading after the run, its speed left out", "10% slower", "speed.after",
           [](json& j) { j["speed"]["after"] = nullptr; }},
          {"a speed after the run, and why it is unknown", "10% slower",
           "speed.after_unknown_because",
           [](json& j) { j["speed"]["after_unknown_because"] = "no reason"; }},
          {"a probe after the run that did other work, with a reading",
           "a probe after the run that did other work", "probe.problem_after",
           [](json& j) { j["probe"]["after"] = j["probe"]["before"]; }},
          {"a probe after the run that did other work, another reason",
           "a probe after the run that did other work", "speed.after_unknown_because",
           [](json& j) { j["speed"]["after_unknown_because"] = "the command did not run"; }},
          {"adjusted without a speed", "exited", "limit.adjusted",
           [](json& j) { j["limit"]["adjusted"] = true; }},
          {"adjusted, not to the allowance at the speed", "adjusted", "limit.seconds",
           [](json& j) { j["limit"]["seconds"] = 163.8; }},
          {"adjusted from another limit than the calibration's", "adjusted",
           "limit.unadjusted_seconds", [](json& j) { j["limit"]["unadjusted_seconds"] = 100.0; }},
          {"not adjusted, another limit kept as unadjusted", "exited", "limit.unadjusted_seconds",
           [](json& j) { j["limit"]["unadjusted_seconds"] = 100.0; }},
          {"adjusted, reported as the calibration's allowance", "adjusted", "limit.as_reported",
           [](json& j) { j["limit"]["as_reported"] = allowance(60, 20000) + " seconds"; }},
          {"no conditions for a run that ran", "exited", "conditions",
           [](json& j) { j["conditions"] = nullptr; }},
          {"conditions of a command not run", "not run", "conditions",
           [&](json& j) { j["conditions"] = plain["conditions"]; }},
          {"a highest load below the one at the start", "exited", "conditions.load_highest",
           [](json& j) { j["conditions"]["load_highest"] = 0.5; }},
          {"a lowest frequency above the highest", "exited", "conditions.mhz_lowest",
           [](json& j) { j["conditions"]["mhz_lowest"] = 4000; }},
      },
      true);
}

// What the schema refuses, the reader refuses too, naming the field.
TEST(RunRecord, TheReaderRefusesWhatTheSchemaRefuses) {
  // Replaces the record by its version 1 form. It serves as a first step in two edits and as the
  // whole change in the one of \"over limit\".
  const auto v1 = [](json& j) { j = asversion1(j); };
  // Here both must refuse, so false is passed for what the schema accepts. These edits concern the
  // shape of the record: fields missing or too many, types, ranges and words.
  judgeedits(
      {
          {"version 2 without its accounting", "exited", "accounting",
           [](json& j) { j.erase("accounting"); }},
          {"version 2 without over_limit", "exited", "ended.over_limit",
           [](json& j) { j["ended"].erase("over_limit"); }},
          {"version 2 without its overshoot", "limit", "ended.limit_reached_at.past_limit_seconds",
           [](json& j) { j["ended"]["limit_reached_at"].erase("past_limit_seconds"); }},
          {"version 1 with an accounting", "exited", "accounting",
           [&](json& j) {
             // Has to come first, as it would erase the accounting again.
             v1(j);
             j["accounting"] = {{"complete", true}, {"incomplete_because", nullptr}};
           }},
          {"version 1 with signals passed on", "exited", "ended.passed_signals",
           [&](json& j) {
             v1(j);
             // An empty list says nothing happened, and is refused all the same: under version 1
             // the field may not be there, whatever it holds.
             j["ended"]["passed_signals"] = json::array();
           }},
          {"version 1 over its limit", "over limit", "ended.how", v1},
          {"schema version 1.5", "exited", "schema_version",
           [](json& j) { j["schema_version"] = 1.5; }},
          {"an ending of no name", "exited", "ended.how",
           [](json& j) { j["ended"]["how"] = "timeout"; }},
          {"a signal 0 passed on", "exited", "ended.passed_signals",
           [](json& j) { j["ended"]["passed_signals"] = {0}; }},
          {"a signal passed on as text", "exited", "ended.passed_signals",
           [](json& j) { j["ended"]["passed_signals"] = {"10"}; }},
          {"signals passed on as one number", "exited", "ended.passed_signals",
           [](json& j) { j["ended"]["passed_signals"] = 10; }},
          {"stopped for -1 s", "exited", "ended.stopped_seconds",
           [](json& j) { j["ended"]["stopped_seconds"] = -1; }},
          {"over the limit as a word", "exited", "ended.over_limit",
           [](json& j) { j["ended"]["over_limit"] = "no"; }},
          {"complete as 1", "exited", "accounting.complete",
           [](json& j) { j["accounting"]["complete"] = 1; }},
          {"an empty reason", "incomplete accounting", "accounting.incomplete_because",
           [](json& j) { j["accounting"]["incomplete_because"] = ""; }},
          {"a field too many in the accounting", "exited", "accounting.escaped",
           [](json& j) { j["accounting"]["escaped"] = 0; }},
          {"CPU time of 1e13 s", "exited", "user_seconds",
           [](json& j) {
             // As microseconds this would be 1e19, more than the 9.2e18 an int64_t can hold. The
             // sum is moved as well, so the figure out of range is the one to be named.
             j["user_seconds"] = 1e13;
             j["cpu_seconds"] = 1e13;
           }},
          {"a status of 1.5", "exited", "ended.exit_status",
           [](json& j) { j["ended"]["exit_status"] = 1.5; }},
          {"a status beyond 32 bits", "exited", "ended.command_status",
           [](json& j) { j["ended"]["command_status"] = int64_t{1} << 32; }},
          {"a signal 200", "its own signal", "ended.command_signal",
           [](json& j) { j["ended"]["command_signal"] = 200; }},
          {"interrupted by signal 0", "interrupted", "ended.interrupted_by",
           [](json& j) { j["ended"]["interrupted_by"] = 0; }},
          {"16 nurses", "exited", "nurses", [](json& j) { j["nurses"] = 16; }},
          {"no command", "exited", "command", [](json& j) { j["command"] = json::array(); }},
          {"a grace of two hours", "exited", "limit.grace_seconds",
           [](json& j) { j["limit"]["grace_seconds"] = 7200; }},
          {"a limit of 0 s", "exited", "limit.seconds", [](json& j) { j["limit"]["seconds"] = 0; }},
          {"a clock of no name", "exited", "limit.clock",
           [](json& j) { j["limit"]["clock"] = "user"; }},
          {"a start and a line end", "exited", "started_at",
           [](json& j) { j["started_at"] = "2026-12-24T20:18:05Z\n"; }},
          {"an end in month 13", "exited", "ended_at",
           [](json& j) { j["ended_at"] = "2026-13-24T20:18:07Z"; }},
          {"as reported, and a line end", "exited", "limit.as_reported",
           [](json& j) { j["limit"]["as_reported"] = "163.80 seconds\n"; }},
          {"a commit in capitals", "exited", "build.commit",
           [](json& j) { j["build"]["commit"] = "ABCDEF0"; }},
          {"a target of capitals", "exited", "build.target",
           [](json& j) { j["build"]["target"] = "Linux-x86_64"; }},
          {"a calibration that says it is not valid", "a calibration's",
           "limit.source.calibration.valid",
           [](json& j) { j["limit"]["source"]["calibration"]["valid"] = false; }},
          {"a calibration recorded yesterday", "a calibration's",
           "limit.source.calibration.recorded_at",
           [](json& j) { j["limit"]["source"]["calibration"]["recorded_at"] = "yesterday"; }},
          {"a field too many", "exited", "extra", [](json& j) { j["extra"] = 1; }},
          {"a field too many in ended", "exited", "ended.extra",
           [](json& j) { j["ended"]["extra"] = 1; }},
          {"a field missing", "exited", "machine.os", [](json& j) { j["machine"].erase("os"); }},
          {"an empty text for none", "exited", "host", [](json& j) { j["host"] = ""; }},
          {"null where a text must be", "exited", "tracking",
           [](json& j) { j["tracking"] = nullptr; }},
          {"version 2 with a probe", "10% slower", "probe",
           [](json& j) {
             // Kept before the next line drops it, then put back into a record that now says
             // version 2.
             json probe = j["probe"];
             j = asversion2(j);
             j["probe"] = probe;
           }},
          {"version 2 adjusted", "exited", "limit.adjusted",
           [](json& j) {
             j = asversion2(j);
             // The value is the one that changes nothing; having the field in a version 2 record
             // is enough to be refused.
             j["limit"]["adjusted"] = false;
           }},
          {"version 3 without its speed", "exited", "speed", [](json& j) { j.erase("speed"); }},
          {"version 3 without its conditions", "exited", "conditions",
           [](json& j) { j.erase("conditions"); }},
          {"version 3 without its unadjusted limit", "exited", "limit.unadjusted_seconds",
           [](json& j) { j["limit"].erase("unadjusted_seconds"); }},
          {"a speed unknown for no reason", "exited", "speed.unknown_because",
           [](json& j) { j["speed"]["unknown_because"] = nullptr; }},
          {"a speed known for a reason", "10% slower", "speed.unknown_because",
           [](json& j) { j["speed"]["unknown_because"] = "no probe"; }},
          {"a verdict of no name", "10% slower", "speed.before.verdict",
           [](json& j) { j["speed"]["before"]["verdict"] = "slow"; }},
          {"a probe of no repetitions", "10% slower", "probe.before.ms",
           [](json& j) { j["probe"]["before"]["ms"] = json::array(); }},
          {"a probe's repetition of 0 ms", "10% slower", "probe.before.ms",
           [](json& j) { j["probe"]["before"]["ms"][0] = 0; }},
          {"positions that are no move text", "10% slower", "probe.positions",
           [](json& j) { j["probe"]["positions"] = "13333111733  445"; }},
          {"a coverage over 1", "10% slower", "speed.coverage_at_least",
           [](json& j) { j["speed"]["coverage_at_least"] = 1.5; }},
          {"a calibration's ratio of 0", "10% slower", "speed.calibration.ratio_low",
           [](json& j) { j["speed"]["calibration"]["ratio_low"] = 0; }},
          {"a field too many in the speed", "10% slower", "speed.extra",
           [](json& j) { j["speed"]["extra"] = 1; }},
          {"adjusted as a word", "adjusted", "limit.adjusted",
           [](json& j) { j["limit"]["adjusted"] = "yes"; }},
          {"steal of 150%", "exited", "conditions.steal_percent",
           [](json& j) { j["conditions"]["steal_percent"] = 150; }},
          {"conditions of no samples", "exited", "conditions.samples",
           [](json& j) { j["conditions"]["samples"] = 0; }},
      },
      false);
}

// Texts that are no record at all, or another's: refused in one line.
TEST(RunRecord, WhatIsNoRunRecordIsRefusedInOneLine) {
  const std::string genuine = runrecordtext(endings()[0].r);
  json newer = json::parse(genuine);
  // One above the version in use, so the case stays true when the schema moves on; the expected
  // text below is built from the same constant.
  newer["schema_version"] = RUN_SCHEMA_VERSION + 1;
  std::string deep = genuine;
  // Replaces the 12 characters that open the command by the same text and 100,000 nested lists,
  // closed again and followed by a comma. The result is still valid JSON, so it must be refused
  // for its depth. If the writer's layout changed and the text was not found, replace would throw.
  deep.replace(deep.find("\"command\": ["), 12,
               "\"command\": [" + std::string(100000, '[') + std::string(100000, ']') + ",");
  std::string beyond = genuine;
  // A well-formed JSON number, but far beyond the 1.8e308 or so that a double can hold.
  beyond.replace(beyond.find("\"looks\": 17"), 11, "\"looks\": 2E450");
  // why is the beginning of the expected answer, not the whole of it: \"not JSON (line \" stops
  // before the place, which depends on where the text was cut in half.
  const struct {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"a calibration's", calibrationof(20000).dump(2),
       "a kelva-calibrate record of a calibration, not a run"},
      {"a newer schema's", newer.dump(),
       "a run record of schema version " + std::to_string(RUN_SCHEMA_VERSION + 1) + "; this " +
           programname() + " reads versions 1 to " + std::to_string(RUN_SCHEMA_VERSION)},
      {"half a record", genuine.substr(0, genuine.size() / 2), "not JSON (line "},
      {"a byte-order mark", "\xef\xbb\xbf" + genuine, "not JSON: it begins with a byte-order mark"},
      {"nested deep", deep, "not a run record: nested deeper than 8 levels"},
      {"a number beyond a double", beyond,
       "not a run record: a number beyond what the record's numbers hold"},
      {"a list", "[1, 2]", "not a run record: the record: not an object"},
  };
  for (const auto& t : cases) {
    runrecord r;
    const std::string why = readrunrecord(t.text, r).why();
    EXPECT_EQ(why.substr(0, t.why.size()), t.why) << t.name;
    // The answer is meant to be shown on one line, so whatever it quotes from the text must not
    // bring a line break with it.
    EXPECT_EQ(why.find('\n'), std::string::npos) << t.name << ": " << why;
  }
}

}  // namespace

}  // namespace kelva
