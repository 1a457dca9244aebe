// kelva-run's parts in process: where the limit comes from (a report's
// line, a calibration record, whether it is this machine's), the command
// line, /proc's texts, the watch over a stand-in tree whose CPU time grows
// at a chosen rate (the run's record: runrecord_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "benchmark/report.h"
#include "program/program.h"
#include "program/status.h"
#include "program/text.h"
#include "python.h"
#include "records/record.h"
#include "run.h"
#include "run/limit.h"
#include "run/options.h"
#include "run/procfs.h"
#include "run/runrecord.h"
#include "run/watch.h"
#include "tests/run/calibrations.h"

namespace {

using json = nlohmann::json;

bool writetext(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && written;
}

TEST(RunLimit, AReportsLineForASizeGivesItsSeconds) {
  const std::string path = scratchfile("report.txt");
  for (const int32_t ms : {150, 18619, 132420}) {
    std::string crlf;
    for (const char ch : reporttext(ms)) {
      crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    for (const std::string& text : {reporttext(ms), crlf}) {
      ASSERT_TRUE(writetext(path, text));
      for (const int n : NURSE_COUNTS) {
        limitsource s;
        EXPECT_EQ(readreport(path, n, s), "") << ms << " " << n;
        EXPECT_EQ(s.line, std::to_string(n) + " nurses ---> " + allowance(n, ms) + " seconds");
        EXPECT_EQ(s.seconds, std::stod(allowance(n, ms)));
        EXPECT_EQ(limitseconds(s, n), s.seconds);
        EXPECT_EQ(s.file, path);
      }
    }
  }
  // No time at all is no limit.
  limitsource s;
  ASSERT_TRUE(writetext(path, reporttext(1)));
  EXPECT_EQ(readreport(path, 30, s),
            path + ": its line for 30 nurses gives no time: 30 nurses ---> 0.00 seconds");
  EXPECT_EQ(readreport(path, 45, s),
            path + " has no line for 45 nurses (it has 30, 35, 40, 50, 60, 70, 80, 100, 110, 120)");
  ASSERT_TRUE(writetext(path, "{\"program\": \"kelva-calibrate\"}\n"));
  EXPECT_EQ(readreport(path, 60, s),
            path + " is not an allowance report: no line 'N nurses ---> S seconds'");
  for (const char* digits : {"fast", "1e300", "-1.00", "0x10"}) {
    const std::string line = std::string("60 nurses ---> ") + digits + " seconds";
    ASSERT_TRUE(writetext(path, line + "\n"));
    EXPECT_EQ(readreport(path, 60, s), path + ": its line for 60 nurses gives no time: " += line);
  }
  remove(path.c_str());
  EXPECT_EQ(readreport(path, 60, s),
            "cannot read the report " + path + ": No such file or directory");
}

TEST(RunLimit, ACalibrationRecordGivesTheAllowanceOfItsMedian) {
  const std::string path = scratchfile("calibration.json");
  const json j = calibrationof(20011);
  ASSERT_TRUE(writejson(path, j));
  limitsource s;
  ASSERT_EQ(readlimitsource(path, s), "");
  EXPECT_EQ(s.what, limitsource::kind::calibration);
  EXPECT_EQ(s.file, path);
  EXPECT_EQ(s.medianms, 20011);
  EXPECT_EQ(s.lowms, j["interval"]["low_ms"].get<int32_t>());
  EXPECT_EQ(s.highms, j["interval"]["high_ms"].get<int32_t>());
  EXPECT_EQ(s.coverage, j["interval"]["coverage"].get<double>());
  EXPECT_EQ(s.recordedat, j["recorded_at"].get<std::string>());
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.buildtype, "Release");
  EXPECT_EQ(s.target, thisbuild().target);
  EXPECT_EQ(s.host, describemachine().host);
  EXPECT_EQ(s.memorybytes, describemachine().memorybytes);
  for (const int n : {17, 60, 120, 1000}) {
    EXPECT_EQ(limitseconds(s, n), allowanceseconds(n, 20011)) << n;
    // As the report prints it.
    EXPECT_EQ(fixed(limitseconds(s, n), 2), allowance(n, 20011)) << n;
  }
  EXPECT_TRUE(otherhost(s, describemachine(), thisbuild().target).empty());
  remove(path.c_str());
}

TEST(RunLimit, WhatIsNoCalibrationIsRefusedWithWhy) {
  const std::string path = scratchfile("notacalibration.json");
  const json good = calibrationof(20000);
  struct refused {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"a run's record", json{{"schema_version", 1}, {"program", "kelva-run"}}.dump(),
       path + ": line 1: a kelva-run record of a solver's run, not a calibration"},
      {"another program's", json{{"program", "something"}}.dump(),
       path + ": line 1: not a calibration record: schema_version: missing"},
      {"another schema",
       [&] {
         json j = good;
         j["schema_version"] = SCHEMA_VERSION + 1;
         return j.dump();
       }(),
       path + ": line 1: a record of schema version " + std::to_string(SCHEMA_VERSION + 1) +
           "; this " + programname() + " reads versions 1 to " + std::to_string(SCHEMA_VERSION)},
      {"no median",
       [&] {
         json j = good;
         j.erase("median_ms");
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: median_ms: missing"},
      {"no interval's end",
       [&] {
         json j = good;
         j["interval"].erase("high_ms");
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: interval.high_ms: missing"},
      // A build that cannot measure the benchmark, in a record that says
      // its calibration is valid.
      {"a debug build's, saying it is valid",
       [&] {
         json j = good;
         j["build"]["build_type"] = "Debug";
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: valid: true, but a Debug build, not Release"},
      {"a history of two", good.dump() + "\n" + good.dump() + "\n",
       path + " holds 2 records or lines: the limit comes from one calibration"},
      {"a report", reporttext(20000),
       path + ": not a log of records (its first 10 lines are none; line 1: not JSON)"},
  };
  for (const refused& t : cases) {
    ASSERT_TRUE(writetext(path, t.text));
    limitsource s;
    EXPECT_EQ(readlimitsource(path, s), t.why) << t.name;
  }
  remove(path.c_str());
  limitsource s;
  EXPECT_EQ(readlimitsource(path, s), "cannot read " + path + ": No such file or directory");
}

TEST(RunLimit, AnotherMachinesCalibrationIsRefusedUnlessAnyHost) {
  const machine here = describemachine();
  const std::string target = thisbuild().target;
  const std::string path = scratchfile("machine.json");
  struct edit {
    const char* name;
    void (*change)(json& j);
    std::vector<std::string> differences;
  } cases[] = {
      {"this machine", [](json& /*j*/) {}, {}},
      {"a record without its host (version 1)", [](json& j) { j = asversion1(j); }, {}},
      {"memory a MiB apart",
       [](json& j) {
         j["machine"]["memory_bytes"] = j["machine"]["memory_bytes"].get<int64_t>() + (1 << 20);
       },
       {}},
      {"another host",
       [](json& j) { j["machine"]["host"] = "elsewhere"; },
       {"host elsewhere, here " + here.host}},
      {"more memory",
       [](json& j) {
         j["machine"]["memory_bytes"] =
             j["machine"]["memory_bytes"].get<int64_t>() + (int64_t{1} << 30);
       },
       {"memory " + std::to_string((here.memorybytes + (int64_t{1} << 30)) >> 20) + " MiB, here " +
        std::to_string(here.memorybytes >> 20) + " MiB"}},
      {"another processor",
       [](json& j) { j["machine"]["cpu"] = "Some Other CPU"; },
       {"processor Some Other CPU, here " +
        (here.cpu.empty() ? std::string("unnamed") : here.cpu)}},
      {"more processors",
       [](json& j) { j["machine"]["logical_cpus"] = j["machine"]["logical_cpus"].get<int>() + 1; },
       {std::to_string(here.logicalcpus + 1) + " logical processors, here " +
        std::to_string(here.logicalcpus)}},
      {"another target",
       [](json& j) {
         j["build"]["target"] = "windows-x86_64z";
         j["machine"]["target"] = "windows-x86_64z";
       },
       {"target windows-x86_64z, here " + target}},
  };
  for (const edit& t : cases) {
    json j = calibrationof(20000);
    t.change(j);
    ASSERT_TRUE(writejson(path, j));
    limitsource s;
    ASSERT_EQ(readlimitsource(path, s), "") << t.name;
    const std::vector<std::string> differ = otherhost(s, here, target);
    EXPECT_EQ(differ, t.differences) << t.name;
    EXPECT_EQ(refusal(s, differ, true), "") << t.name;
    if (t.differences.empty()) {
      EXPECT_EQ(refusal(s, differ, false), "") << t.name;
    } else {
      EXPECT_EQ(refusal(s, differ, false),
                "the calibration " + path + " is another machine's (" + t.differences[0] +
                    "): its allowance is not this machine's (--any-host runs with it anyway)")
          << t.name;
    }
  }
  remove(path.c_str());
}

TEST(RunLimit, AnInvalidCalibrationIsRefusedEvenForAnyHost) {
  const std::string path = scratchfile("debug.json");
  build b = releasebuild();
  b.type = "Debug";
  ASSERT_TRUE(writejson(path, calibrationof(20000, b)));
  limitsource s;
  ASSERT_EQ(readlimitsource(path, s), "");
  EXPECT_FALSE(s.valid);
  const std::string why = "the calibration " + path +
                          " is not valid (a Debug build, not Release): its time is not the "
                          "benchmark's";
  EXPECT_EQ(refusal(s, {}, false), why);
  EXPECT_EQ(refusal(s, {}, true), why);
  remove(path.c_str());
}

TEST(RunOptions, TheCommandComesAfterTheOptionsWhole) {
  struct parsed {
    std::vector<const char*> args;
    std::vector<std::string> command;
  } cases[] = {
      {{"--nurses", "60", "--ms", "1000", "--", "solver", "--wall", "-x"},
       {"solver", "--wall", "-x"}},
      {{"--nurses", "60", "--ms", "1000", "solver", "--", "-x"}, {"solver", "--", "-x"}},
      {{"--ms", "1000", "--nurses=60", "--", "--", "a"}, {"--", "a"}},
      {{"--nurses", "60", "--ms", "1000", "-", "a"}, {"-", "a"}},
  };
  for (const parsed& t : cases) {
    std::vector<const char*> argv = {"kelva-run"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    runoptions o;
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o), "");
    EXPECT_EQ(o.command, t.command);
    EXPECT_EQ(o.nurses, 60);
    EXPECT_EQ(o.ms, 1000);
    EXPECT_EQ(o.grace, DEFAULT_GRACE);
    EXPECT_FALSE(o.wall);
  }
  const char* all[] = {"kelva-run", "--nurses", "17",     "--report", "r.txt",      "--wall",
                       "--grace",   "0.5",      "--json", "x.json",   "--any-host", "s"};
  runoptions o;
  ASSERT_EQ(parserunoptions(12, all, o), "");
  EXPECT_EQ(o.nurses, 17);
  EXPECT_EQ(o.report, "r.txt");
  EXPECT_TRUE(o.wall);
  EXPECT_EQ(o.grace, 0.5);
  EXPECT_EQ(o.json, "x.json");
  EXPECT_TRUE(o.anyhost);
  const char* help[] = {"kelva-run", "--bogus", "--help", "--", "--version"};
  runoptions h;
  EXPECT_EQ(parserunoptions(5, help, h), "");
  EXPECT_TRUE(h.help);
  EXPECT_FALSE(h.version);
}

TEST(RunOptions, BadUsageSaysWhat) {
  struct bad {
    std::vector<const char*> args;
    const char* why;
  } cases[] = {
      {{"--nurses", "16", "--ms", "1", "s"},
       "--nurses: invalid number of nurses '16' (17 to 100000: 3N - 50 must be positive)"},
      {{"--nurses", "x", "--ms", "1", "s"},
       "--nurses: invalid number of nurses 'x' (17 to 100000: 3N - 50 must be positive)"},
      {{"--ms", "1", "s"}, "--nurses is required"},
      {{"--nurses", "60", "s"},
       "no limit: give --record CALIBRATION, --report ALLOWANCES or --ms MS"},
      {{"--nurses", "60", "--ms", "1", "--report", "r", "s"}, "--report excludes --ms"},
      {{"--nurses", "60", "--ms", "0", "s"},
       "--ms: invalid time '0' (whole milliseconds, 1 to 2147483647)"},
      {{"--nurses", "60", "--ms", "1", "--grace", "-1", "s"},
       "--grace: invalid grace '-1' (seconds, 0 to 3600)"},
      {{"--nurses", "60", "--ms", "1"}, "no command to run (give it after --)"},
      {{"--nurses", "60", "--ms", "1", "--"}, "no command to run (give it after --)"},
      {{"--nurses", "60", "--ms", "1", "--json", "-", "s"},
       "--json -: standard output is the command's; give the record a file"},
      {{"--nurses", "60", "--ms", "1", "--bogus", "s"},
       "The following argument was not expected: --bogus"},
  };
  for (const bad& t : cases) {
    std::vector<const char*> argv = {"kelva-run"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    runoptions o;
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o), t.why);
  }
}

TEST(RunProcfs, StatLinesOfAnyCommandName) {
  struct stat_case {
    const char* line;
    int pid;
    char state;
    int ppid;
    uint64_t utime, stime, cutime, cstime;
    int threads;
    uint64_t starttime;
  } cases[] = {
      {"4242 (solver) R 4200 4242 4200 34816 4242 4194304 100 0 0 0 311 12 40 3 20 0 4 0 98765 "
       "2000000 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n",
       4242, 'R', 4200, 311, 12, 40, 3, 4, 98765},
      // A name with blanks and parentheses; no terminal (tty_nr 0, tpgid -1).
      {"77 (a) (b c)) S 1 77 77 0 -1 4194560 5 0 0 0 0 0 0 0 20 0 1 0 555 0 0", 77, 'S', 1, 0, 0, 0,
       0, 1, 555},
      // A real-time task's negative priority, and a zombie.
      {"9 (z) Z 8 9 9 0 -1 4 1 0 0 0 7 8 9 10 -51 0 1 0 1234 0 0", 9, 'Z', 8, 7, 8, 9, 10, 1, 1234},
  };
  for (const stat_case& t : cases) {
    const procstat s = parsestat(t.line);
    ASSERT_TRUE(s.ok) << t.line;
    EXPECT_EQ(s.pid, t.pid);
    EXPECT_EQ(s.state, t.state);
    EXPECT_EQ(s.ppid, t.ppid);
    EXPECT_EQ(s.utime, t.utime);
    EXPECT_EQ(s.stime, t.stime);
    EXPECT_EQ(s.cutime, t.cutime);
    EXPECT_EQ(s.cstime, t.cstime);
    EXPECT_EQ(s.threads, t.threads);
    EXPECT_EQ(s.starttime, t.starttime);
  }
  for (const char* broken : {"", "12 (cut", "12 (x) R 1 2", "x (y) R 1 2 3 4 5 6 7 8 9 10 11 12"}) {
    EXPECT_FALSE(parsestat(broken).ok) << broken;
  }
  EXPECT_EQ(parsepids("123 456 7 "), (std::vector<int>{123, 456, 7}));
  EXPECT_EQ(parsepids(""), std::vector<int>{});
}

// A stand-in tree: its CPU time grows at `rate` CPU microseconds per
// microsecond of the stand-in clock, which waits move on; it is measured in
// ticks of 10 ms, as /proc measures, never above the truth.
struct standin {
  int64_t now = 0;
  double cpu = 0;
  double rate = 1;
  bool endsonterm = true;  // false: it ignores TERM
  bool canterm = true;     // false: the system has no request to end
  double endsat = -1;      // CPU microseconds at which it ends by itself
  int code = 0;            // with this status
  int64_t signalat = -1;   // kelva-run gets SIGINT at this time
  int pending = 0;
  bool ended = false;
  int terms = 0;
  int passed = 0;
  double termcpu = -1;  // the true CPU time when TERM went out
  int64_t termat = -1;
  int64_t killat = -1;
  int looks = 0;
};
standin tree;

constexpr int64_t TICK_US = 10000;

treeusage standinsample() {
  tree.looks++;
  treeusage u;
  u.user_us = static_cast<int64_t>(tree.cpu) / TICK_US * TICK_US;
  u.processes = 2;
  u.alive = tree.ended ? 0 : 2;
  return u;
}
mainexit standinmain() { return {tree.ended, false, tree.code}; }
bool standinterm() {
  if (tree.terms++ == 0) {
    tree.termcpu = tree.cpu;
    tree.termat = tree.now;
  }
  if (tree.canterm && tree.endsonterm) {
    tree.ended = true;
    tree.code = 143;
  }
  return tree.canterm;
}
bool standinpass(int /*sig*/) {
  tree.passed++;
  tree.ended = true;
  return true;
}
void standinkill() {
  if (tree.killat < 0) {
    tree.killat = tree.now;
  }
  tree.ended = true;
}
void standinwait(int64_t us) {
  tree.now += us;
  if (!tree.ended) {
    tree.cpu += tree.rate * static_cast<double>(us);
    if (tree.endsat >= 0 && tree.cpu >= tree.endsat) {
      tree.ended = true;
    }
  }
  if (tree.signalat >= 0 && tree.now >= tree.signalat) {
    tree.pending = 2;
    tree.signalat = -1;
  }
}
int standinsignal() {
  const int sig = tree.pending;
  tree.pending = 0;
  return sig;
}
int64_t standinnow() { return tree.now; }
void standinsay(const std::string& /*line*/) {}

const treeapi STANDIN = {standinsample, standinmain,   standinterm, standinpass, standinkill,
                         standinwait,   standinsignal, standinnow,  nullptr,     standinsay};

// At every rate, TERM goes out once the CPU time has reached the limit and
// not before, and soon after: within a few ticks of the measurement (which
// also blur the rate the waits are made from) and two of the shortest
// waits at the rate.
TEST(RunWatch, TheCpuLimitIsEnforcedWhenReachedAndNotBefore) {
  for (const double rate : {0.25, 1.0, 3.0, 16.0}) {
    for (const double limit : {0.3, 2.0, 152.477}) {
      tree = standin{};
      tree.rate = rate;
      watchoptions o;
      o.limit = limit;
      o.grace = 5;
      o.processors = 16;
      const watchresult r = watch(o, STANDIN);
      EXPECT_EQ(r.status, STATUS_TIMED_OUT) << rate << " " << limit;
      EXPECT_TRUE(r.limitreached && r.termsent && !r.killed);
      EXPECT_EQ(tree.terms, 1);
      EXPECT_GE(tree.termcpu, limit * 1e6) << rate << " " << limit;
      EXPECT_LE(tree.termcpu, limit * 1e6 + 3 * TICK_US + 2 * rate * MIN_POLL_US)
          << rate << " " << limit;
      EXPECT_GE(r.termcpu_us, limit * 1e6);
      // Looks of the tree: a few per POLL_US of the run, not one per
      // shortest wait.
      EXPECT_LE(tree.looks, 20 + 2 * limit * 1e6 / rate / POLL_US) << rate << " " << limit;
    }
  }
}

TEST(RunWatch, AWallLimitIsEnforcedWhenDue) {
  tree = standin{};
  tree.rate = 4;
  watchoptions o;
  o.limit = 0.3;
  o.wall = true;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_TIMED_OUT);
  EXPECT_EQ(tree.termat, 300000);
  EXPECT_EQ(r.termwall_us, 300000);
}

TEST(RunWatch, WhatIgnoresTermIsKilledAfterTheGrace) {
  for (const double grace : {0.0, 0.25, 5.0}) {
    tree = standin{};
    tree.endsonterm = false;
    watchoptions o;
    o.limit = 0.5;
    o.grace = grace;
    const watchresult r = watch(o, STANDIN);
    EXPECT_EQ(r.status, STATUS_KILLED) << grace;
    EXPECT_TRUE(r.termsent && r.killed);
    EXPECT_GE(tree.killat - tree.termat, static_cast<int64_t>(grace * 1e6)) << grace;
    EXPECT_LE(tree.killat - tree.termat, static_cast<int64_t>(grace * 1e6) + MIN_POLL_US) << grace;
  }
}

TEST(RunWatch, WithoutARequestToEndTheTreeIsKilledAtTheLimit) {
  tree = standin{};
  tree.canterm = false;
  watchoptions o;
  o.limit = 0.5;
  o.grace = 5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_KILLED);
  EXPECT_TRUE(r.limitreached && !r.termsent && r.killed);
  EXPECT_EQ(tree.killat, tree.termat);
  EXPECT_GE(tree.termcpu, 0.5e6);
}

TEST(RunWatch, ATreeThatEndsByItselfGivesItsStatus) {
  tree = standin{};
  tree.endsat = 0.2e6;
  tree.code = 3;
  watchoptions o;
  o.limit = 0.5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.limitreached || r.termsent || r.killed);
  EXPECT_EQ(tree.terms, 0);
}

TEST(RunWatch, ASignalToTheRunnerIsPassedOnAndGivesItsStatus) {
  tree = standin{};
  tree.signalat = 150000;
  watchoptions o;
  o.limit = 0.5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_SIGNALLED + 2);
  EXPECT_EQ(r.signal, 2);
  EXPECT_EQ(tree.passed, 1);
  EXPECT_EQ(tree.terms, 0);
  EXPECT_FALSE(r.limitreached);
}

TEST(RunWatch, TheProgressLineFitsTheTerminal) {
  watchoptions o;
  o.limit = 152.477;
  treeusage u;
  u.user_us = 12300000;
  u.system_us = 50000;
  u.alive = 3;
  EXPECT_EQ(progressline(o, u, 13000000), "CPU 12.3 s of 152.477 s (8%), wall 13.0 s, 3 processes");
  o.wall = true;
  EXPECT_EQ(progressline(o, u, 13000000), "wall 13.0 s of 152.477 s (9%), CPU 12.3 s, 3 processes");
  o.width = 20;
  EXPECT_EQ(progressline(o, u, 13000000), "wall 13.0 s of 152.");
}

}  // namespace
