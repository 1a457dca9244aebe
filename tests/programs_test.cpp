// The three programs run as users run them, in what they share: bad usage,
// --help and --version, and failures that must never look like success.
// (What needs a full solve is in slow_test.cpp.)
#include <gtest/gtest.h>
#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include <iostream>
#include <map>
#include <random>
#include <sstream>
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

class UndeliveredOutput : public writefailure {};

TEST_P(UndeliveredOutput, IsAFailure) {
  const write_failure& t = GetParam();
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
      {{"--runs", "0"}, "--runs: invalid number of runs '0' (1 to 99)"},
      {{"--json", "--runs"}, "--runs needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--runs", "3", "--precision", "1"}, "--runs and --precision cannot be given together"},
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

TEST(KelvaCalibrate, AnOutputThatCannotTakeTheResultFailsBeforeTheRuns) {
  for (const write_failure& t : WRITE_FAILURES) {
    if (t.mode == output::full || unavailable(t.mode) != nullptr) {
      continue;  // a full device takes writes until one fails: no way to tell before
    }
    const result r = run({KELVA_CALIBRATE, "--runs", "1"}, "", t.mode);
    EXPECT_EQ(r.status, 1) << t.name;
    EXPECT_EQ(r.err,
              std::string("kelva-calibrate: cannot write to standard output: ") + t.reason + "\n");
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

TEST(Programs, AFileSizeLimitIsAFailureThatLeavesWholeLines) {
  if (const char* why = unavailable(output::limited)) {
    GTEST_SKIP() << why;
  }
  // kelva-solve's lines cross the limit: the last line that does is cut
  // back, and the lines before it stay.
  std::vector<std::string> argv = {KELVA_SOLVE};
  std::string lines;
  while (lines.size() <= FILE_LIMIT) {
    argv.emplace_back("121212");
    lines += "121212 win 0 1\n";
  }
  const result solve = run(argv, "", output::limited);
  EXPECT_EQ(solve.status, 1);
  EXPECT_EQ(solve.err, "kelva-solve: cannot write to standard output: File too large\n");
  const size_t whole = FILE_LIMIT / 15 * 15;  // the lines that fit
  EXPECT_EQ(solve.out, lines.substr(0, whole));
  // A text longer than the limit is not written at all.
  ASSERT_GT(usage().size(), static_cast<size_t>(FILE_LIMIT));
  const result help = run({KELVA_CALIBRATE, "--help"}, "", output::limited);
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "kelva-calibrate: cannot write to standard output: File too large\n");
  EXPECT_EQ(help.out, "");
}

#ifdef __linux__

// The positions decided at once that the writers of the next test answer:
// "ababab" for two columns a and b, all different, each a line of its own.
std::vector<std::string> quickpositions() {
  std::vector<std::string> all;
  for (char a = '1'; a <= '7'; a++) {
    for (char b = '1'; b <= '7'; b++) {
      if (a != b) {
        all.push_back({a, b, a, b, a, b});
      }
    }
  }
  return all;
}

// A kelva-solve appending to out that waits for its one position on a pipe;
// returns the pipe's writing end.
int startwriter(int& pid, int out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return -1;
  }
  pid = spawn({KELVA_SOLVE}, fds[0], out, -1);
  close(fds[0]);
  return fds[1];
}

TEST(Programs, WritersAppendingToAFillingFileLoseNoLineAndTearNone) {
  std::string why;
  const std::string dir = smallfs(why);
  if (dir.empty()) {
    GTEST_SKIP() << why;
  }
  // Each trial: a file whose last page has room for a few lines, a full file
  // system, and writers that all append at once, some through one open file
  // they share (as GNU parallel's jobs do), some through their own (shell
  // >>). A writer that exits 0 has written its line; one that exits 1 has
  // written nothing. The file must hold exactly the lines of the ones that
  // exited 0, each whole.
  constexpr int TRIALS = 150;
  constexpr int WRITERS = 12;
  const std::vector<std::string> positions = quickpositions();
  std::mt19937 random(20261223);  // NOLINT(cert-msc32-c,cert-msc51-cpp): seeded on purpose
  const std::string path = dir + "/results";
  const std::string filler = dir + "/filler";
  int lost = 0;
  int torn = 0;
  int failed = 0;
  for (int trial = 0; trial < TRIALS; trial++) {
    unlink(filler.c_str());
    const std::string before(4096 - 5 - random() % 60, 'x');
    {
      FILE* f = fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs(before.c_str(), f);
      fclose(f);
      FILE* fill = fopen(filler.c_str(), "w");
      ASSERT_NE(fill, nullptr);
      while (fputc('f', fill) != EOF && fflush(fill) == 0) {
      }
      fclose(fill);
    }
    const int shared = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(shared, 0);
    std::vector<int> pids(WRITERS);
    std::vector<int> feeds(WRITERS);
    for (int w = 0; w < WRITERS; w++) {
      const int own = w % 2 == 0 ? shared : open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      feeds[w] = startwriter(pids[w], own);
      ASSERT_GE(feeds[w], 0);
      if (own != shared) {
        close(own);
      }
    }
    close(shared);
    // All at once: every writer has its table and waits for its line.
    for (int w = 0; w < WRITERS; w++) {
      const std::string line = positions[(trial * WRITERS + w) % positions.size()] + "\n";
      ASSERT_EQ(write(feeds[w], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    for (const int feed : feeds) {
      close(feed);
    }
    std::map<std::string, int> status;
    for (int w = 0; w < WRITERS; w++) {
      status[positions[(trial * WRITERS + w) % positions.size()]] = waitstatus(pids[w]);
    }
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    const std::string after = readback(f);
    ASSERT_EQ(after.substr(0, before.size()), before) << "trial " << trial;
    // What the writers added: whole lines, each of a writer that exited 0.
    std::istringstream added(after.substr(before.size()));
    std::map<std::string, int> seen;
    for (std::string line; std::getline(added, line);) {
      if (added.eof() || line.size() < 7 || status.count(line.substr(0, 6)) == 0 ||
          line.substr(6) != " win 0 1") {
        torn++;
        ADD_FAILURE() << "trial " << trial << ": torn or foreign bytes '" << line << "'";
        continue;
      }
      seen[line.substr(0, 6)]++;
    }
    for (const auto& [moves, code] : status) {
      EXPECT_TRUE(code == 0 || code == 1) << moves << " exited " << code;
      failed += code != 0 ? 1 : 0;
      if (code == 0 && seen[moves] != 1) {
        lost++;
        ADD_FAILURE() << "trial " << trial << ": " << moves << " was written, and is there "
                      << seen[moves] << " times";
      }
      if (code != 0 && seen[moves] != 0) {
        ADD_FAILURE() << "trial " << trial << ": " << moves << " failed, yet is there";
      }
    }
  }
  // The disk filled in the trials: some writers must have failed.
  EXPECT_GT(failed, 0);
  std::cout << "[ NOTE     ] " << TRIALS << " trials of " << WRITERS << " writers: " << failed
            << " failed to write, " << lost << " lines lost, " << torn << " torn\n";
  unlink(filler.c_str());
  unlink(path.c_str());
  endsmallfs(dir);
}

#endif

}  // namespace
