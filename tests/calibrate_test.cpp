// kelva-calibrate's logic in process: options, the statistics of the times,
// the report and summary of a set of runs and the JSON, with a stand-in for
// the solve that gives chosen times.
#include "calibration/calibrate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calibration/report.h"
#include "calibration/workload.h"
#include "program/program.h"
#include "run.h"
#include "search/search.h"
#include "table/table.h"
#include "version.h"

namespace {

TEST(CalibrateOptions, ReadsRunsAndJsonAndNamesTheFirstBadArgument) {
  struct option_case {
    std::vector<const char*> args;
    const char* error;  // "" when the arguments are good
    int runs;
    bool json;
    bool help;
  } cases[] = {
      {{}, "", DEFAULT_RUNS, false, false},
      {{"--json"}, "", DEFAULT_RUNS, true, false},
      {{"--runs", "5"}, "", 5, false, false},
      {{"--runs=7", "--json"}, "", 7, true, false},
      {{"--json", "--runs", "1"}, "", 1, true, false},
      {{"--runs", "99"}, "", 99, false, false},
      {{"--runs", "099"}, "", 99, false, false},
      {{"--runs", "4", "--runs", "2"}, "", 2, false, false},
      {{"--help", "--bogus"}, "", DEFAULT_RUNS, false, true},
      {{"--runs", "0"}, "invalid number of runs '0' (1 to 99)", 0, false, false},
      {{"--runs", "100"}, "invalid number of runs '100' (1 to 99)", 0, false, false},
      {{"--runs", "x"}, "invalid number of runs 'x' (1 to 99)", 0, false, false},
      {{"--runs", "-3"}, "invalid number of runs '-3' (1 to 99)", 0, false, false},
      {{"--runs", "5 "}, "invalid number of runs '5 ' (1 to 99)", 0, false, false},
      {{"--runs", ""}, "invalid number of runs '' (1 to 99)", 0, false, false},
      {{"--runs="}, "invalid number of runs '' (1 to 99)", 0, false, false},
      {{"--runs", "4294967299"}, "invalid number of runs '4294967299' (1 to 99)", 0, false, false},
      {{"--runs"},
       "option '--runs' needs a value (a number of runs from 1 to 99)",
       0,
       false,
       false},
      {{"--json", "--runs"},
       "option '--runs' needs a value (a number of runs from 1 to 99)",
       0,
       false,
       false},
      {{"--bogus", "--help"}, "unknown option '--bogus'", 0, false, false},
      {{"-"}, "unknown option '-'", 0, false, false},
      {{"--runs", "3", "7"}, "unexpected argument '7'", 0, false, false},
  };
  for (const auto& t : cases) {
    std::vector<const char*> argv = {"kelva-calibrate"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    options o;
    const std::string error = parseoptions(static_cast<int>(argv.size()), argv.data(), o);
    const std::string what = t.args.empty() ? "(none)" : t.args[0];
    EXPECT_EQ(error, t.error) << what;
    if (*t.error == '\0') {
      EXPECT_EQ(o.runs, t.runs) << what;
      EXPECT_EQ(o.json, t.json) << what;
      EXPECT_EQ(o.help, t.help) << what;
      EXPECT_FALSE(o.version) << what;
    }
  }
  options o;
  const char* version[] = {"kelva-calibrate", "--version", "--runs", "0"};
  EXPECT_EQ(parseoptions(4, version, o), "");
  EXPECT_TRUE(o.version);
}

struct runset {
  std::vector<int32_t> ms;
  int32_t median, min, max;
};

// Odd and even numbers of runs in any order, ties, one run, and times whose
// sum is beyond 32 bits.
std::vector<runset> runsets() {
  return {
      {{17196}, 17196, 17196, 17196},
      {{300, 100, 200}, 200, 100, 300},
      {{5, 7, 5}, 5, 5, 7},
      {{100, 200}, 150, 100, 200},
      {{201, 100}, 150, 100, 201},  // 150.5 rounds down
      {{4, 1, 3, 2}, 2, 1, 4},      // 2.5 rounds down
      {{7, 5, 5, 7}, 6, 5, 7},
      {{9, 9, 9, 9, 9}, 9, 9, 9},
      {{40000, 41000, 39000, 45000, 40500}, 40500, 39000, 45000},
      {{2147483647, 2147483646}, 2147483646, 2147483646, 2147483647},
  };
}

TEST(CalibrateStats, MedianMinMaxAndSpread) {
  for (const auto& t : runsets()) {
    const stats s = summarize(t.ms);
    EXPECT_EQ(s.median, t.median) << t.ms[0];
    EXPECT_EQ(s.min, t.min) << t.ms[0];
    EXPECT_EQ(s.max, t.max) << t.ms[0];
    EXPECT_DOUBLE_EQ(s.spread, static_cast<double>(t.max - t.min) / t.median) << t.ms[0];
  }
}

TEST(CalibrateStats, UnsteadyAboveFivePercentOfTheMedian) {
  struct spread_case {
    int32_t min, max, median;
    bool unsteady;
  } cases[] = {
      {1000, 1049, 1000, false},  // 4.9%
      {1000, 1050, 1000, false},  // exactly 5%
      {1000, 1051, 1000, true},   // 5.1%
      {1000, 1050, 1001, false},  // 50 of 50.05
      {1000, 1051, 1001, true},
      {19, 20, 20, false},  // 5% of a tiny median
      {19, 21, 20, true},
      {1, 2147483647, 2, true},  // beyond 32 bits when multiplied
      {2147483647, 2147483647, 2147483647, false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(unsteady(t.min, t.max, t.median), t.unsteady) << t.min << " " << t.max;
  }
  // summarize decides the same way from the times themselves.
  EXPECT_FALSE(summarize({1050, 1000, 1000}).unsteady);
  EXPECT_TRUE(summarize({1051, 1000, 1000}).unsteady);
}

// A stand-in for solveworkload(): the next of the chosen times, the
// workload's value and stores, except a wrong store count on run bad.
std::vector<int32_t> times;
size_t solved = 0;
size_t bad = 0;  // 1-based; 0 for none

int fakesolve() {
  msecs = times[solved++];
  posed = solved == bad ? WORKLOAD_STORES - 1 : WORKLOAD_STORES;
  return WORKLOAD_SCORE;
}

struct outcome {
  int status;
  std::string out;
  std::string err;
};

outcome calibrated(const std::vector<int32_t>& ms, bool json, size_t badrun = 0,
                   FILE* out = tmpfile()) {
  times = ms;
  solved = 0;
  bad = badrun;
  FILE* err = tmpfile();
  EXPECT_NE(out, nullptr);
  EXPECT_NE(err, nullptr);
  options o;
  o.runs = static_cast<int>(ms.size());
  o.json = json;
  const int status = calibrate(o, fakesolve, out, err);
  return {status, readback(out), readback(err)};
}

TEST(Calibrate, ReportsTheMedianAndALinePerRun) {
  for (const auto& t : runsets()) {
    const outcome r = calibrated(t.ms, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reporttext(t.median)) << t.ms[0];
    std::string lines;
    const int n = static_cast<int>(t.ms.size());
    for (int k = 0; k < n; k++) {
      lines += runline(k + 1, n, t.ms[k]);
    }
    EXPECT_EQ(r.err, lines + summarytext(summarize(t.ms), n)) << t.ms[0];
    EXPECT_EQ(solved, t.ms.size());
  }
  EXPECT_EQ(runline(2, 3, 17196), "run 2 of 3: 17196 ms\n");
}

TEST(Calibrate, SummaryAndWarning) {
  struct summary_case {
    std::vector<int32_t> ms;
    const char* summary;
    bool warned;
  } cases[] = {
      {{1000, 1049, 1000},
       "median 1000 ms, min 1000 ms, max 1049 ms: spread 4.9% of the median\n",
       false},
      {{1000, 1050, 1000},
       "median 1000 ms, min 1000 ms, max 1050 ms: spread 5.0% of the median\n",
       false},
      {{1000, 1051, 1000},
       "median 1000 ms, min 1000 ms, max 1051 ms: spread 5.1% of the median\n",
       true},
      {{40000, 46000},
       "median 43000 ms, min 40000 ms, max 46000 ms: spread 14.0% of the median\n",
       true},
      {{41000},
       "median 41000 ms of a single run: no spread to judge it by (use --runs 3 or more)\n",
       false},
  };
  for (const auto& t : cases) {
    const std::string text = summarytext(summarize(t.ms), static_cast<int>(t.ms.size()));
    const size_t newline = text.find('\n');
    EXPECT_EQ(text.substr(0, newline + 1), t.summary);
    const std::string rest = text.substr(newline + 1);
    if (t.warned) {
      EXPECT_EQ(rest.rfind("kelva-calibrate: warning: the times spread by ", 0), 0U) << rest;
      EXPECT_NE(rest.find("the machine's speed changed"), std::string::npos) << rest;
      EXPECT_NE(rest.find("quiet machine"), std::string::npos) << rest;
      EXPECT_NE(rest.find("more runs"), std::string::npos) << rest;
      EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line: " << rest;
    } else {
      EXPECT_EQ(rest, "");
    }
  }
  // The warning is no failure.
  EXPECT_EQ(calibrated({40000, 46000}, false).status, 0);
}

TEST(Calibrate, AFailedCheckEndsTheRunsWithoutReport) {
  startprogram("kelva-calibrate");
  const outcome r = calibrated({1000, 1001, 1002}, false, 2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, runline(1, 3, 1000) +
                       "kelva-calibrate: the solve did not do the defined work (72936945 table "
                       "stores, expected 72936946): no allowances\n");
  EXPECT_EQ(solved, 2U);  // no third run
}

TEST(Calibrate, UnwritableOutputIsAnErrorWithoutSummary) {
  if (const char* why = unavailable(output::full)) {
    GTEST_SKIP() << why;
  }
  startprogram("kelva-calibrate");
  for (const bool json : {false, true}) {
    const outcome r = calibrated({1000, 1001}, json, 0, failingstream(output::full));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, runline(1, 2, 1000) + runline(2, 2, 1001) +
                         "kelva-calibrate: cannot write the " + (json ? "JSON" : "report") +
                         ": No space left on device\n");
  }
}

// The allowance of n nurses as the report prints it for ms.
double reported(int32_t ms, int n) {
  const std::string text = reporttext(ms);
  const std::string key = "\n" + std::to_string(n) + " nurses ---> ";
  const size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << n;
  return std::stod(text.substr(at + key.size()));
}

TEST(CalibrateJson, HoldsTheTimesAllowancesAndMachine) {
  machine m;
  m.cpu = "Some CPU @ 2.00GHz";
  m.logicalcpus = 4;
  m.os = "Linux 6.1.0";
  m.hugepages = "always [madvise] never";
  // 132420 and 385550 are medians whose digits depend on rounding.
  const std::vector<int32_t> sets[] = {
      {17196}, {17300, 17196, 17250}, {132420, 132421}, {385550, 385551, 385549}, {1000, 2000}};
  for (const auto& ms : sets) {
    const std::string text = jsontext(ms, WORKLOAD_SCORE, WORKLOAD_STORES, m);
    EXPECT_EQ(text.back(), '\n');
    const nlohmann::json j = nlohmann::json::parse(text);
    const stats s = summarize(ms);
    EXPECT_EQ(j.at("program"), "kelva-calibrate");
    EXPECT_EQ(j.at("version"), KELVA_VERSION);
    EXPECT_EQ(j.at("runs_ms").get<std::vector<int32_t>>(), ms);
    EXPECT_EQ(j.at("median_ms"), s.median);
    EXPECT_EQ(j.at("min_ms"), s.min);
    EXPECT_EQ(j.at("max_ms"), s.max);
    EXPECT_DOUBLE_EQ(j.at("spread").get<double>(), s.spread);
    EXPECT_EQ(j.at("unsteady"), s.unsteady);
    EXPECT_EQ(j.at("value"), "draw");
    EXPECT_EQ(j.at("stores"), WORKLOAD_STORES);
    const auto& allowances = j.at("allowances");
    ASSERT_EQ(allowances.size(), std::size(NURSE_COUNTS));
    size_t k = 0;
    for (const int n : NURSE_COUNTS) {
      EXPECT_EQ(allowances[k].at("nurses"), n);
      EXPECT_EQ(allowances[k].at("seconds").get<double>(), reported(s.median, n)) << n;
      k++;
    }
    const auto& mj = j.at("machine");
    EXPECT_EQ(mj.at("cpu"), m.cpu);
    EXPECT_EQ(mj.at("logical_cpus"), m.logicalcpus);
    EXPECT_EQ(mj.at("os"), m.os);
    EXPECT_EQ(mj.at("transparent_hugepages"), m.hugepages);
    EXPECT_EQ(mj.at("target"), KELVA_TARGET);
    EXPECT_EQ(mj.at("compiler"), KELVA_COMPILER);
  }
}

TEST(CalibrateJson, TextThatIsNotUtf8IsReplaced) {
  machine m;
  m.cpu = "CPU \xff\xfe";
  const nlohmann::json j = nlohmann::json::parse(jsontext({1000}, SCORE_DRAW, 1, m));
  EXPECT_EQ(j.at("machine").at("cpu"), "CPU \xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(j.at("machine").at("os"), "");
}

TEST(CalibrateJson, WrittenByCalibrateAfterTheRuns) {
  const outcome r = calibrated({3000, 2000}, true);
  EXPECT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("runs_ms").get<std::vector<int32_t>>(), (std::vector<int32_t>{3000, 2000}));
  EXPECT_EQ(j.at("median_ms"), 2500);
  EXPECT_EQ(j.at("machine").at("cpu"), describemachine().cpu);
  EXPECT_EQ(r.err,
            runline(1, 2, 3000) + runline(2, 2, 2000) + summarytext(summarize({3000, 2000}), 2));
}

}  // namespace
