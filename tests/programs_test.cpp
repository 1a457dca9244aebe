// The three programs run as users run them, in what they share: bad usage,
// --help and --version, and failures that must never look like success.
// (What needs a full solve is in slow_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/calibrate.h"
#include "run.h"
#include "table/table.h"
#include "version.h"

namespace {

TEST(Programs, NoMemoryForTheTableIsAFailure) {
  if (const char* why = cannotlimitmemory()) {
    GTEST_SKIP() << why;
  }
  const std::string message =
      ": cannot allocate the " + std::to_string(TABLE_BYTES) + "-byte transposition table\n";
  const std::vector<std::string> runs[] = {
      {KELVA_BENCHMARK}, {KELVA_SOLVE, "4455"}, {KELVA_CALIBRATE, "--runs", "1"}};
  for (const auto& argv : runs) {
    const result r = runinlowmemory(argv);
    const std::string name = argv[0].substr(argv[0].find_last_of("/\\") + 1);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, name + message);
  }
}

class UndeliveredOutput : public testing::TestWithParam<write_failure> {};

TEST_P(UndeliveredOutput, IsAFailure) {
  const write_failure& t = GetParam();
  if (const char* why = unavailable(t.mode)) {
    GTEST_SKIP() << why;
  }
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } runs[] = {
      {"kelva-solve", {KELVA_SOLVE, "121212", "1212121"}},
      {"kelva-solve", {KELVA_SOLVE, "--version"}},
      {"kelva-calibrate", {KELVA_CALIBRATE, "--help"}},
      {"kelva-calibrate", {KELVA_CALIBRATE, "--version"}},
  };
  for (const auto& p : runs) {
    const result r = run(p.argv, "", t.mode);
    EXPECT_EQ(r.status, 1) << p.argv[1];
    EXPECT_EQ(r.err, std::string(p.name) + ": cannot write to standard output: " + t.reason + "\n")
        << p.argv[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, UndeliveredOutput, testing::ValuesIn(WRITE_FAILURES),
                         failurename<testing::TestParamInfo<write_failure>>);

TEST(KelvaCalibrate, BadArgumentsGiveTheMessageAndUsage) {
  struct bad_case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--runs", "0"}, "invalid number of runs '0' (1 to 99)"},
      {{"--runs", "100"}, "invalid number of runs '100' (1 to 99)"},
      {{"--runs", "x"}, "invalid number of runs 'x' (1 to 99)"},
      {{"--json", "--runs"}, "option '--runs' needs a value (a number of runs from 1 to 99)"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"3"}, "unexpected argument '3'"},
  };
  for (const auto& t : cases) {
    std::vector<std::string> argv = {KELVA_CALIBRATE};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = run(argv);
    EXPECT_EQ(r.status, 2) << t.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("kelva-calibrate: ") + t.message + "\n" + usage());
  }
}

TEST(KelvaCalibrate, HelpAndVersion) {
  const result help = run({KELVA_CALIBRATE, "--json", "--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage());
  EXPECT_EQ(help.err, "");
  const result version = run({KELVA_CALIBRATE, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelva-calibrate " KELVA_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
