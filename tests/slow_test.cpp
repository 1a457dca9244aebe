// The programs' full solves of the benchmark position (20 to 45 s of CPU each
// here): kelva-calibrate's JSON of two runs, and reports that cannot be
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "calibration/calibrate.h"
#include "python.h"
#include "run.h"
#include "version.h"
#include "workload/workload.h"

namespace kelva {

namespace {

// err without the warning of a machine not ready for a calibration, which
// a busy machine (one running the tests side by side) gets first.
std::string unwarned(const std::string& err) {
  const std::string warning = "kelva-calibrate: warning: the machine is not ready";
  if (err.rfind(warning, 0) != 0) {
    return err;
  }
  const size_t end = err.find('\n');
  return end == std::string::npos ? "" : err.substr(end + 1);
}

// The milliseconds of the "run K of N: MS ms" lines at the start of err.
std::vector<int32_t> runtimes(const std::string& err, int n) {
  std::vector<int32_t> ms;
  std::istringstream in(unwarned(err));
  std::string line;
  for (int k = 1; k <= n && std::getline(in, line); k++) {
    const std::string start = "run " + std::to_string(k) + " of " + std::to_string(n) + ": ";
    EXPECT_EQ(line.rfind(start, 0), 0U) << line;
    EXPECT_NE(line.find(" ms", start.size()), std::string::npos) << line;
    ms.push_back(std::stoi(line.substr(start.size())));
  }
  return ms;
}

TEST(FullSolve, KelvaCalibrateRecordOfTwoRuns) {
  const std::string path = scratchfile("record.json");
  const result r = run({KELVA_CALIBRATE, "--runs", "2", "--json", "--record", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int32_t> ms = runtimes(r.err, 2);
  ASSERT_EQ(ms.size(), 2U) << r.err;
  // The same record on standard output and in the file, valid by its
  // schema.
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readback(f), r.out);
  if (const char* why = cannotrun("jsonschema")) {
    std::cout << "[ SKIPPED  ] the schema check: " << why << "\n";
  } else {
    EXPECT_EQ(validate(path).why(), "");
  }
  remove(path.c_str());

  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("runs_ms").get<std::vector<int32_t>>(), ms);
  // The figures are of the runs that count: a run that other work on the
  // machine disturbed is left out (unless both were).
  std::vector<int32_t> counted;
  for (size_t k = 0; k < ms.size(); k++) {
    const auto& one = j.at("runs")[k];
    EXPECT_TRUE(!one.at("excluded").get<bool>() || one.at("disturbed").get<bool>());
    if (!one.at("excluded").get<bool>()) {
      counted.push_back(ms[k]);
    }
  }
  ASSERT_FALSE(counted.empty());
  const auto n = static_cast<int>(counted.size());
  const estimate e = estimateof(counted, 1, coverage(n, 1));
  const int32_t median = e.median;
  EXPECT_EQ(j.at("median_ms"), median);
  EXPECT_EQ(j.at("interval").at("low_ms"), e.low);
  EXPECT_EQ(j.at("interval").at("high_ms"), e.high);
  EXPECT_EQ(j.at("value"), "draw");
  EXPECT_EQ(j.at("stores"), WORKLOAD_STORES);
  EXPECT_EQ(j.at("valid"), !buildproblem());
  for (const auto& one : j.at("runs")) {
    // The whole run's CPU time holds the search's.
    EXPECT_GE(one.at("user_ms").get<int64_t>() + 1, one.at("ms").get<int64_t>());
    EXPECT_GE(one.at("wall_ms").get<int64_t>(), 0);
  }

  // The allowances are the digits of the report of that median.
  std::string lines;
  for (const auto& a : j.at("allowances")) {
    char line[64];
    snprintf(line, sizeof line, "%d nurses ---> %.2f seconds\n", a.at("nurses").get<int>(),
             a.at("seconds").get<double>());
    lines += line;
  }
  const std::string report = reporttext(median);
  EXPECT_EQ(lines, report.substr(report.find('\n') + 1));

  const auto& m = j.at("machine");
  EXPECT_GT(m.at("logical_cpus").get<int>(), 0);
  EXPECT_NE(m.at("os").get<std::string>(), "");
  EXPECT_EQ(j.at("build").at("target"), KELVA_TARGET);
  // After the run lines, the summary of these times.
  EXPECT_NE(r.err.find(estimateline(e)), std::string::npos) << r.err;
}

// (Two tests, so that ctest runs them side by side.)
const char* const FULL = ": cannot write the report: No space left on device\n";

TEST(FullSolve, BenchmarkReportThatCannotBeWrittenIsAFailure) {
  if (const char* why = unavailable(output::full)) {
    GTEST_SKIP() << why;
  }
  const result r = run({KELVA_BENCHMARK}, "", output::full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("Benchmark_KELVA") + FULL);
}

TEST(FullSolve, CalibrateReportThatCannotBeWrittenIsAFailure) {
  if (const char* why = unavailable(output::full)) {
    GTEST_SKIP() << why;
  }
  const result calibrate = run({KELVA_CALIBRATE, "--runs", "1"}, "", output::full);
  EXPECT_EQ(calibrate.status, 1) << calibrate.err;
  const std::vector<int32_t> ms = runtimes(calibrate.err, 1);
  ASSERT_EQ(ms.size(), 1U);
  const std::string last = "kelva-calibrate" + std::string(FULL);
  ASSERT_GE(calibrate.err.size(), last.size());
  EXPECT_EQ(calibrate.err.substr(calibrate.err.size() - last.size()), last);
  const std::string lines = unwarned(calibrate.err);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << calibrate.err;
}

}  // namespace

}  // namespace kelva
