// kelva-calibrate run as users run it: the answers that need no solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"

namespace {

// Starts kelva-calibrate as its own process with arguments it can answer without calibrating, and
// compares the exit status, standard output and standard error that run() hands back. Bad
// arguments give status 2, help and version 0, and an answer that could not be written 1.
// USAGE_START serves the first two tests, so a change to the first line of the synopsis has to be
// made here as well.
const char* const USAGE_START = "usage: kelva-calibrate [--runs N] [--json]\n";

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
    // The message has to open standard error, with the usage straight after it. Just the first
    // usage line is compared, so the rest of the help can change freely.
    const std::string first = std::string("kelva-calibrate: ") + t.message + "\n";
    EXPECT_EQ(r.err.substr(0, first.size()), first);
    EXPECT_EQ(r.err.substr(first.size(), std::string(USAGE_START).size()), USAGE_START);
  }
}

TEST(KelvaCalibrate, HelpAndVersion) {
  // --help wins over the good option before it and the unknown one after it: status 0, not 2.
  const result help = run({KELVA_CALIBRATE, "--json", "--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  // rfind() from position 0 can match nowhere but at the start.
  EXPECT_EQ(help.out.rfind(USAGE_START, 0), 0U) << help.out;
  EXPECT_NE(help.out.find("--runs N"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const result version = run({KELVA_CALIBRATE, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelva-calibrate " KELVA_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(KelvaCalibrate, UndeliveredHelpOrVersionIsAnError) {
  struct write_case {
    output mode;
    const char* reason;
  } cases[] = {
      {output::full, "No space left on device"},
      {output::closed, "Bad file descriptor"},
      {output::broken, "Broken pipe"},
  };
  for (const auto& t : cases) {
    if (unavailable(t.mode) != nullptr) {
      continue;  // no such output on this system (Windows has no /dev/full)
    }
    for (const char* option : {"--help", "--version"}) {
      const result r = run({KELVA_CALIBRATE, option}, "", t.mode);
      EXPECT_EQ(r.status, 1) << t.reason << " " << option;
      EXPECT_EQ(r.err, std::string("kelva-calibrate: cannot write to standard output: ") +
                           t.reason + "\n");
    }
  }
}

}  // namespace
