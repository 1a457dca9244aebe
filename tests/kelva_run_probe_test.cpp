// kelva-run's probe around a run, and the machine's speed from it: the
// stand-in build (kelva-run-standin, the program's own sources with the
// probe's readings taken from KELVA_STANDIN_PROBE) under calibrations
// whose probe puts the benchmark at 20,000 / 300 times the probe's time,
// so that a reading of 330 ms is a machine 10% slower; limits with no probe
// to compare, which measure none; a probe that did other work; and the
// real program's probe around a short command, its cost in the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "allowance/allowance.h"
#include "probe/probe.h"
#include "program/status.h"
#include "program/text.h"
#include "run.h"
#include "run/speed.h"
#include "tests/run/calibrations.h"
#include "tests/run/harness.h"

namespace kelva {

namespace {

using namespace runtests;

// The calibration's median and probe: a ratio of 20,000 / 300.
constexpr int32_t MEDIAN = 20000;
constexpr int32_t PROBE = 300;

// The stand-in's probe readings, "before;after", for the programs this
// process starts.
void probereadings(const std::string& readings) {
#ifdef _WIN32
  _putenv_s("KELVA_STANDIN_PROBE", readings.c_str());
#else
  setenv("KELVA_STANDIN_PROBE", readings.c_str(), 1);
#endif
}

std::vector<std::string> standin(const std::vector<std::string>& options,
                                 const std::vector<std::string>& command) {
  std::vector<std::string> argv = kelvarun(options, command);
  argv[0] = KELVA_RUN_STANDIN;
  return argv;
}

// A calibration file of this machine: with the probe above, or without one.
std::string calibrationfile(const char* name, bool probe) {
  std::string path = scratchfile(name);
  EXPECT_TRUE(writejson(path, probe ? calibrationwithprobe(MEDIAN, PROBE) : calibrationof(MEDIAN)));
  return path;
}

// The last line of text, without its line end.
std::string lastline(const std::string& text) {
  const std::string lines =
      text.empty() || text.back() != '\n' ? text : text.substr(0, text.size() - 1);
  const size_t start = lines.rfind('\n');
  return start == std::string::npos ? lines : lines.substr(start + 1);
}

struct speedcase {
  const char* name;
  std::string readings;  // before;after
  const char* verdict;
  int32_t predicted;   // the benchmark's ms the probe before the run predicts
  std::string phrase;  // in the last line, "" for none
  const char* afterverdict;
};

// The calibration's ratio R is the median of the runs' 20,000 +-10 ms over
// 300 ms, and its interval that of their lowest and highest; so a probe of
// 330 (329 to 331) ms predicts 22,000 ms, 10% over the median, and the
// range [R low 329 / 20,010, R high 331 / 19,990] lies above 1.
std::vector<speedcase> speeds() {
  return {
      {"10% slower", "330,331,329;330,332,331", "slower", 22000,
       "kelva-run: the machine ran 10% slower than when calibrated: the allowance at this speed "
       "is " +
           allowance(60, 22000) + " s; after the run, 10% slower",
       "slower"},
      {"10% faster", "270,271,269;300,301,299", "faster", 18000,
       "kelva-run: the machine ran 10% faster than when calibrated: the allowance at this speed "
       "is " +
           allowance(60, 18000) + " s; after the run, the same speed as far as can be told",
       "same"},
      // 300 ms, the calibration's own: no line.
      {"the same speed", "300,301,299;300,300,300", "same", 20000, "", "same"},
      // Within the range's reach of 1 (the probe's 299 to 303 ms take in the
      // calibration's own 300): the same as far as can be told, though its
      // median is 1% over.
      {"1% over, but within the range", "303,299,303;300,300,300", "same", 20200, "", "same"},
  };
}

TEST(KelvaRunProbe, TheSpeedAgainstTheCalibrationInTheRecordAndTheLastLine) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string cal = calibrationfile("speed-calibration.json", true);
  const std::string record = scratchfile("speed-run.json");
  const std::string log = scratchfile("speed.log");
  for (const speedcase& t : speeds()) {
    remove(record.c_str());
    remove(log.c_str());
    probereadings(t.readings);
    const result r = run(standin({"--nurses", "60", "--calibration", cal, "--record", record},
                                 solver(log, {"exit", "0"})));
    EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
    if (t.phrase.empty()) {
      EXPECT_EQ(r.err, "") << t.name;
    } else {
      EXPECT_EQ(lastline(r.err), t.phrase) << t.name << ": " << r.err;
    }
    const json j = readrecord(record);
    ASSERT_TRUE(j.is_object()) << t.name;
    expectvalid(record);
    const json& speed = j["speed"];
    EXPECT_EQ(speed["known"], true) << t.name;
    EXPECT_EQ(speed["unknown_because"], nullptr) << t.name;
    EXPECT_EQ(speed["before"]["verdict"], t.verdict) << t.name;
    EXPECT_EQ(speed["after"]["verdict"], t.afterverdict) << t.name;
    EXPECT_EQ(speed["before"]["predicted_ms"], t.predicted) << t.name;
    const double ratio = speed["before"]["ratio"].get<double>();
    EXPECT_NEAR(ratio, t.predicted / 20000.0, 1e-12) << t.name;
    EXPECT_NEAR(speed["before"]["percent"].get<double>(), 100 * (ratio - 1), 1e-9) << t.name;
    // The range holds the ratio, and the verdict is where it lies.
    const double low = speed["before"]["ratio_low"].get<double>();
    const double high = speed["before"]["ratio_high"].get<double>();
    EXPECT_LE(low, ratio) << t.name;
    EXPECT_GE(high, ratio) << t.name;
    EXPECT_EQ(std::string(t.verdict) == "slower", low > 1) << t.name;
    EXPECT_EQ(std::string(t.verdict) == "faster", high < 1) << t.name;
    EXPECT_EQ(speed["before"]["allowance_at_this_speed_seconds"].get<double>(),
              allowanceseconds(60, t.predicted))
        << t.name;
    // Six runs' intervals of 96.9% each and the probe's 75%.
    EXPECT_NEAR(speed["coverage_at_least"].get<double>(), 1 - 2 * (1 - coverage(6, 1)) - 0.25,
                1e-12);
    // Not adjusted: the limit is the calibration's allowance.
    EXPECT_EQ(j["limit"]["adjusted"], false);
    EXPECT_EQ(j["limit"]["seconds"].get<double>(), allowanceseconds(60, MEDIAN)) << t.name;
    EXPECT_EQ(j["limit"]["unadjusted_seconds"].get<double>(), allowanceseconds(60, MEDIAN));
    EXPECT_EQ(j["probe"]["positions"], probepositions());
    EXPECT_EQ(j["probe"]["before"]["ms"].size(), 3U);
    EXPECT_EQ(j["probe"]["problem_after"], nullptr);
    EXPECT_TRUE(j["conditions"].is_object());
    EXPECT_GE(j["conditions"]["samples"].get<int>(), 2);
  }
  remove(record.c_str());
  remove(log.c_str());
  remove(cal.c_str());
}

// history takes runs' records beside the calibrations: the probe's
// readings around each run join its machine's series, in the text as the
// benchmark's time they stand for by the calibration's ratio (330 ms is
// 22,000 ms here), on the chart as dots. A run without a probe adds
// nothing, and says so; runs alone are no history.
TEST(KelvaRunProbe, HistoryShowsTheProbeAroundEachRun) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string cal = calibrationfile("history-calibration.json", true);
  const std::string plain = calibrationfile("history-plain.json", false);
  const std::string log = scratchfile("history.log");
  std::vector<std::string> records;
  for (const auto& [readings, calibration] :
       {std::pair<std::string, std::string>{"330,331,329;327,330,333", cal},
        {"270,271,269;300,301,299", cal},
        {"300,300,300;300,300,300", plain}}) {
    records.push_back(scratchfile("history-run-" + std::to_string(records.size()) + ".json"));
    probereadings(readings);
    const result r =
        run(standin({"--nurses", "60", "--calibration", calibration, "--record", records.back()},
                    solver(log, {"exit", "0"})));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string svg = scratchfile("history.svg");
  const result h =
      run({KELVA_CALIBRATE, "history", cal, records[0], records[1], records[2], "--svg", svg});
  EXPECT_EQ(h.status, 0) << h.err;
  EXPECT_EQ(h.err, "kelva-calibrate: note: " + records[2] +
                       " is the record of a run without the probe: nothing to show\n");
  const size_t around = h.out.find("the probe around its runs:\n");
  ASSERT_NE(around, std::string::npos) << h.out;
  // The table's columns one blank apart.
  std::string table;
  for (const char c : h.out.substr(around)) {
    if (c != ' ' || table.empty() || table.back() != ' ') {
      table += c;
    }
  }
  for (const char* row : {" 330 ms 22000 ms\n", " 270 ms 18000 ms\n", " 300 ms 20000 ms\n"}) {
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
  }
  // Its line, a header and the 4 readings around the runs of a calibration
  // with a probe.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6) << table;
  EXPECT_NE(filetext(svg).find("probe reading"), std::string::npos);
  const result alone = run({KELVA_CALIBRATE, "history", records[0]});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err,
            "kelva-calibrate: history needs calibration records: the files hold runs' records "
            "only\n");
  for (const std::string& f : records) {
    remove(f.c_str());
  }
  remove(svg.c_str());
  remove(log.c_str());
  remove(cal.c_str());
  remove(plain.c_str());
}

// --adjust: the limit is the allowance at the speed before the run, for
// the run (its record keeps the unadjusted one) and for --print-limit.
TEST(KelvaRunProbe, AdjustScalesTheLimitToTheSpeedBeforeTheRun) {
  const std::string cal = calibrationfile("adjust-calibration.json", true);
  const std::string record = scratchfile("adjust-run.json");
  const std::string log = scratchfile("adjust.log");
  for (const speedcase& t : speeds()) {
    probereadings(t.readings);
    const result printed =
        run(standin({"--nurses", "60", "--calibration", cal, "--adjust", "--print-limit"}, {}));
    // (kelvarun puts "--" last: --print-limit takes no command after it.)
    EXPECT_EQ(printed.status, 0) << t.name << ": " << printed.err;
    EXPECT_EQ(printed.out, fixed(allowanceseconds(60, t.predicted), 3) + "\n") << t.name;
    EXPECT_EQ(printed.err, "") << t.name;
    // Without --adjust, no probe is measured for it: the stand-in's probe
    // that did other work does not refuse it.
    probereadings("other");
    const result plain =
        run(standin({"--nurses", "60", "--calibration", cal, "--print-limit"}, {}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, fixed(allowanceseconds(60, MEDIAN), 3) + "\n");
    if (cannotfollow() != nullptr) {
      continue;
    }
    probereadings(t.readings);
    remove(record.c_str());
    const result r =
        run(standin({"--nurses", "60", "--calibration", cal, "--adjust", "--record", record},
                    solver(log, {"exit", "0"})));
    EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
    const json j = readrecord(record);
    ASSERT_TRUE(j.is_object()) << t.name;
    expectvalid(record);
    EXPECT_EQ(j["limit"]["adjusted"], true) << t.name;
    EXPECT_EQ(j["limit"]["seconds"].get<double>(), allowanceseconds(60, t.predicted)) << t.name;
    EXPECT_EQ(j["limit"]["unadjusted_seconds"].get<double>(), allowanceseconds(60, MEDIAN));
    EXPECT_EQ(j["limit"]["as_reported"], allowance(60, t.predicted) + " seconds") << t.name;
    if (!t.phrase.empty()) {
      EXPECT_NE(r.err.find(", the limit it ran with (--adjust)"), std::string::npos) << r.err;
    }
  }
  remove(record.c_str());
  remove(log.c_str());
  remove(cal.c_str());
}

// A probe is measured only where there is one to compare: not for a
// calibration without one, a report or a time given, whose speed is
// unknown, said in the record; --adjust there runs unadjusted with a
// warning. (The stand-in's probe did other work: measured, it would refuse
// the run.)
TEST(KelvaRunProbe, NoProbeWhereNoneCanBeCompared) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string cal = calibrationfile("noprobe-calibration.json", false);
  const std::string report = scratchfile("noprobe-report.txt");
  FILE* f = fopen(report.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs(reporttext(MEDIAN).c_str(), f);
  fclose(f);
  const std::string record = scratchfile("noprobe-run.json");
  const std::string log = scratchfile("noprobe.log");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string because;
  } cases[] = {
      {"a calibration without a probe",
       {"--calibration", cal},
       "the calibration has no probe (a record before schema version 3, or made without it)"},
      {"a report", {"--report", report}, "the limit is a report's, which has no probe"},
      {"a time given", {"--ms", "20000"}, "the limit is a time given, which has no probe"},
  };
  probereadings("other");
  for (const auto& t : cases) {
    for (const bool adjust : {false, true}) {
      remove(record.c_str());
      std::vector<std::string> options = {"--nurses", "60", "--record", record};
      options.insert(options.end(), t.options.begin(), t.options.end());
      if (adjust) {
        options.emplace_back("--adjust");
      }
      const result r = run(standin(options, solver(log, {"exit", "0"})));
      EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
      EXPECT_EQ(r.err, adjust ? "kelva-run: warning: --adjust: the speed is not known (" +
                                    t.because + "): the limit is the allowance unadjusted\n"
                              : "")
          << t.name;
      const json j = readrecord(record);
      ASSERT_TRUE(j.is_object()) << t.name;
      expectvalid(record);
      EXPECT_EQ(j["probe"], nullptr) << t.name;
      EXPECT_EQ(j["speed"]["known"], false) << t.name;
      EXPECT_EQ(j["speed"]["unknown_because"], t.because) << t.name;
      EXPECT_EQ(j["speed"]["before"], nullptr) << t.name;
      EXPECT_EQ(j["limit"]["adjusted"], false) << t.name;
      EXPECT_EQ(j["limit"]["seconds"].get<double>(), allowanceseconds(60, MEDIAN)) << t.name;
    }
  }
  for (const std::string& path : {cal, report, record, log}) {
    remove(path.c_str());
  }
}

// A probe that did other work before the run refuses it, in one line,
// with nothing run and no record; after the run, its problem is recorded
// and the speed after it is unknown.
TEST(KelvaRunProbe, AProbeThatDidOtherWork) {
  const std::string cal = calibrationfile("other-calibration.json", true);
  const std::string record = scratchfile("other-run.json");
  const std::string log = scratchfile("other.log");
  remove(record.c_str());
  remove(log.c_str());
  const std::string problem = "the probe did not do the defined work (a stand-in's)";
  probereadings("other;300,300,300");
  for (const bool print : {false, true}) {
    if (!print && cannotfollow() != nullptr) {
      continue;  // (where no tree can be followed, a run is refused before its probe)
    }
    const result r =
        print ? run(standin({"--nurses", "60", "--calibration", cal, "--adjust", "--print-limit"},
                            {}))
              : run(standin({"--nurses", "60", "--calibration", cal, "--record", record},
                            solver(log, {"exit", "0"})));
    EXPECT_EQ(r.status, STATUS_RUNNER_FAILED) << r.err;
    EXPECT_EQ(r.err, "kelva-run: " + problem + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(filetext(log), "") << "the solver ran";
  EXPECT_EQ(filetext(record), "") << "a record was written";
  if (cannotfollow() != nullptr) {
    return;
  }
  probereadings("330,330,330;other");
  const result r = run(standin({"--nurses", "60", "--calibration", cal, "--record", record},
                               solver(log, {"exit", "0"})));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kelva-run: warning: the speed after the run is unknown: " + problem + "\n"),
            std::string::npos)
      << r.err;
  const json j = readrecord(record);
  ASSERT_TRUE(j.is_object());
  expectvalid(record);
  EXPECT_EQ(j["probe"]["after"], nullptr);
  EXPECT_EQ(j["probe"]["problem_after"], problem);
  EXPECT_EQ(j["speed"]["before"]["verdict"], "slower");
  EXPECT_EQ(j["speed"]["after"], nullptr);
  EXPECT_EQ(j["speed"]["after_unknown_because"], "the probe after the run: " + problem);
  for (const std::string& path : {cal, record, log}) {
    remove(path.c_str());
  }
}

// The real program measures the real probe around a short command under
// a calibration with a probe: both readings of the defined work, their CPU
// time in the record, within kelva-run's own and none of the command's.
// (The machine's speed varies: no verdict is asserted.)
TEST(KelvaRunProbe, TheRealProbeRunsAroundTheCommandAndItsCostIsRecorded) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string cal = calibrationfile("real-calibration.json", true);
  const std::string record = scratchfile("real-run.json");
  const std::string log = scratchfile("real.log");
  remove(record.c_str());
  const result r = run(kelvarun({"--nurses", "60", "--calibration", cal, "--record", record},
                                solver(log, {"exit", "0"})));
  EXPECT_EQ(r.status, 0) << r.err;
  const json j = readrecord(record);
  ASSERT_TRUE(j.is_object()) << r.err;
  expectvalid(record);
  const json& probe = j["probe"];
  ASSERT_TRUE(probe.is_object());
  EXPECT_EQ(probe["positions"], probepositions());
  EXPECT_EQ(probe["before"]["ms"].size(), static_cast<size_t>(PROBE_REPEATS));
  ASSERT_TRUE(probe["after"].is_object()) << j["speed"];
  EXPECT_EQ(probe["after"]["ms"].size(), static_cast<size_t>(PROBE_REPEATS));
  EXPECT_EQ(probe["problem_after"], nullptr);
  // Six solves of the probe's positions: their CPU time is at least what
  // their searches took, and all of it kelva-run's.
  double searched = 0;
  for (const char* when : {"before", "after"}) {
    for (const json& ms : probe[when]["ms"]) {
      searched += ms.get<double>() / 1000;
    }
  }
  const double cost = probe["cpu_seconds"].get<double>();
  EXPECT_GE(cost, searched * 0.9) << probe;
  EXPECT_GE(j["runner"]["cpu_seconds"].get<double>(), cost);
  EXPECT_LT(j["cpu_seconds"].get<double>(), cost) << "the probe's time counted as the command's";
  EXPECT_EQ(j["speed"]["known"], true);
  EXPECT_TRUE(j["speed"]["after"].is_object());
  for (const std::string& path : {cal, record, log}) {
    remove(path.c_str());
  }
}

}  // namespace

}  // namespace kelva
