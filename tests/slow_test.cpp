// The programs' full solves of the benchmark position (20 to 45 s of CPU each
// here): kelva-calibrate's JSON of two runs, and reports that cannot be
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibrate.h"
#include "calibration/report.h"
#include "calibration/workload.h"
#include "run.h"
#include "version.h"

namespace {

// The milliseconds of the "run K of N: MS ms" lines at the start of err.
std::vector<int32_t> runtimes(const std::string& err, int n) {
  std::vector<int32_t> ms;
  std::istringstream in(err);
  std::string line;
  for (int k = 1; k <= n && std::getline(in, line); k++) {
    const std::string start = "run " + std::to_string(k) + " of " + std::to_string(n) + ": ";
    EXPECT_EQ(line.rfind(start, 0), 0U) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
    ms.push_back(std::stoi(line.substr(start.size())));
  }
  return ms;
}

TEST(FullSolve, KelvaCalibrateJsonOfTwoRuns) {
  const result r = run({KELVA_CALIBRATE, "--runs", "2", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<int32_t> ms = runtimes(r.err, 2);
  ASSERT_EQ(ms.size(), 2U) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("runs_ms").get<std::vector<int32_t>>(), ms);
  const auto median = static_cast<int32_t>((int64_t{ms[0]} + ms[1]) / 2);
  EXPECT_EQ(j.at("median_ms"), median);
  EXPECT_EQ(j.at("min_ms"), std::min(ms[0], ms[1]));
  EXPECT_EQ(j.at("max_ms"), std::max(ms[0], ms[1]));
  EXPECT_EQ(j.at("value"), "draw");
  EXPECT_EQ(j.at("stores"), WORKLOAD_STORES);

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
  EXPECT_EQ(m.at("target"), KELVA_TARGET);
  // After the run lines, the summary of these times.
  const stats s = summarize(ms);
  EXPECT_EQ(r.err, runline(1, 2, ms[0]) + runline(2, 2, ms[1]) + summarytext(s, 2));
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
  EXPECT_EQ(calibrate.err, runline(1, 1, ms[0]) + "kelva-calibrate" + FULL);
}

}  // namespace
