// The three programs run as users run them, in what they share: bad usage,
// --help and --version, and failures that must never look like success.
// (What needs a full solve is in slow_test.cpp.)
#include <gtest/gtest.h>
#ifdef __linux__
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration/calibrate.h"
#include "program/status.h"
#include "run.h"
#include "scratch.h"
#include "table/table.h"
#include "version.h"

namespace kelva {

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

// Benchmark_KELVA prints its help or version for --help or --version given
// alone, and ignores every other argument list: with too little memory for
// its table, those runs fail at the table as a benchmark run does.
TEST(Programs, BenchmarkHelpAndVersionOnlyAlone) {
  const result help = run({KELVA_BENCHMARK, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: Benchmark_KELVA\n", 0), 0U) << help.out;
  EXPECT_EQ(help.err, "");
  const result version = run({KELVA_BENCHMARK, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Benchmark_KELVA " KELVA_VERSION "\n");
  EXPECT_EQ(version.err, "");
  if (const char* why = cannotlimitmemory()) {
    GTEST_SKIP() << why;
  }
  const std::vector<std::string> ignored[] = {
      {"--help", "--version"}, {"--version", "x"}, {"-h"}, {"--help=1"}, {"help"}, {"--"}};
  for (const auto& args : ignored) {
    std::vector<std::string> argv = {KELVA_BENCHMARK};
    argv.insert(argv.end(), args.begin(), args.end());
    const result r = runinlowmemory(argv);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("cannot allocate the"), std::string::npos) << args[0] << ": " << r.err;
  }
}

// A usage error is one line in one wording across the programs, pointing at
// --help; -h is --help; a mistyped command gets the nearest one.
TEST(Programs, AUsageErrorIsOneLineInOneWording) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {KELVA_CALIBRATE, {"--bogus"}, 2, "unknown option '--bogus'"},
      {KELVA_SOLVE, {"--bogus"}, 2, "unknown option '--bogus'"},
      {KELVA_RUN, {"--bogus", "--", "true"}, STATUS_RUNNER_FAILED, "unknown option '--bogus'"},
      {KELVA_CALIBRATE,
       {"histroy", "h.jsonl"},
       2,
       "unexpected argument 'histroy' (did you mean history?)"},
      {KELVA_CALIBRATE,
       {"summarise"},
       2,
       "unexpected argument 'summarise' (did you mean summarize?)"},
      {KELVA_CALIBRATE, {"chart"}, 2, "unexpected argument 'chart'"},
      {KELVA_CALIBRATE, {"--bogus\x1b[2J"}, 2, "unknown option '--bogus\\x1b[2J'"},
  };
  for (const auto& t : cases) {
    std::vector<std::string> argv = {t.program};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = run(argv);
    std::string name = t.program.substr(t.program.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind(".exe"));  // Windows' programs call themselves without it
    EXPECT_EQ(r.status, t.status) << t.message;
    EXPECT_EQ(r.out, "");
    std::string expected = name;
    expected += ": " + t.message + "; see " + name + " --help\n";
    EXPECT_EQ(r.err, expected);
  }
  for (const std::string& program :
       {std::string(KELVA_CALIBRATE), std::string(KELVA_SOLVE), std::string(KELVA_RUN)}) {
    const result h = run({program, "-h"});
    EXPECT_EQ(h.status, 0) << program;
    EXPECT_EQ(h.out, run({program, "--help"}).out) << program;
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
    EXPECT_EQ(r.err,
              std::string("kelva-calibrate: ") + t.message + "; see kelva-calibrate --help\n");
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

// The files around kelva-calibrate's outputs, for the tests of paths: a
// history (h.jsonl), a link to it, a folder and a read-only file.
struct outputfiles {
  std::string dir, history, link, folder, readonly;
  std::string historytext;
};

outputfiles makeoutputfiles(const std::string& name) {
  outputfiles f;
  f.dir = scratchfolder(name);
  f.history = f.dir + "/h.jsonl";
  f.historytext = contents(KELVA_TEST_DATA "/history.jsonl");
  writefile(f.history, f.historytext);
  f.link = f.dir + "/link";
#ifdef _WIN32
  f.link = f.history;  // (no symbolic links: the same name stands in)
#else
  symlink("h.jsonl", f.link.c_str());
#endif
  f.folder = f.dir + "/folder";
  makefolder(f.folder);
  f.readonly = f.dir + "/readonly.json";
  writefile(f.readonly, "old\n");
#ifdef _WIN32
  _chmod(f.readonly.c_str(), _S_IREAD);
#else
  chmod(f.readonly.c_str(), 0444);
#endif
  return f;
}

TEST(KelvaCalibrate, OutputsThatCannotBeWrittenAreRefusedBeforeTheFirstRun) {
  const outputfiles f = makeoutputfiles("refused");
  const std::string missing = f.dir + "/none/out";
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status;
    bool asuser;  // as a user that is not root
  } cases[] = {
      {{"--record", ""}, "--record: an empty file name", 2, false},
      {{"--append", ""}, "--append: an empty file name", 2, false},
      {{"history", f.history, "--svg", ""}, "--svg: an empty file name", 2, false},
      {{"--runs", "1", "--record", "--json"},
       "--record: '--json' looks like an option, not a FILE (write ./--json for a file of that "
       "name)",
       2,
       false},
      {{"--runs", "1", "--record", f.folder},
       "cannot write the record " + f.folder + ": " + strerror(EISDIR),
       1,
       false},
      {{"--runs", "1", "--append", f.folder},
       "cannot append to " + f.folder + ": " + strerror(EISDIR),
       1,
       false},
      {{"history", f.history, "--svg", f.folder},
       "cannot write " + f.folder + ": " + strerror(EISDIR),
       1,
       false},
      {{"--runs", "1", "--record", missing},
       "cannot write the record " + missing + ": " + strerror(ENOENT),
       1,
       false},
      {{"--runs", "1", "--append", missing},
       "cannot append to " + missing + ": " + strerror(ENOENT),
       1,
       false},
      {{"history", f.history, "--svg", missing},
       "cannot write " + missing + ": " + strerror(ENOENT),
       1,
       false},
      {{"--runs", "1", "--record", f.readonly},
       "cannot write the record " + f.readonly + ": " + strerror(EACCES),
       1,
       true},
      {{"--runs", "1", "--append", f.readonly},
       "cannot append to " + f.readonly + ": " + strerror(EACCES),
       1,
       true},
      {{"history", f.history, "--svg", f.readonly},
       "cannot write " + f.readonly + ": " + strerror(EACCES),
       1,
       true},
      {{"--runs", "1", "--record", f.history, "--append", f.history},
       "the outputs " + f.history + " and " + f.history + " are one file",
       1,
       false},
      {{"--runs", "1", "--record", f.link, "--append", f.history},
       "the outputs " + f.link + " and " + f.history + " are one file",
       1,
       false},
      {{"history", f.history, "--svg", f.history},
       "the input " + f.history + " and the output " + f.history + " are one file",
       1,
       false},
      {{"history", f.history, "--svg", f.link},
       "the input " + f.history + " and the output " + f.link + " are one file",
       1,
       false},
  };
  for (const auto& t : cases) {
    std::vector<std::string> argv = {KELVA_CALIBRATE};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = t.asuser ? runasuser(argv) : run(argv);
    if (r.status < 0) {
      std::cout << "[ NOTE     ] " << t.message << ": skipped: " << r.err << "\n";
      continue;
    }
    EXPECT_EQ(r.status, t.status) << t.message;
    EXPECT_EQ(r.out, "") << t.message;
    EXPECT_EQ(r.err, "kelva-calibrate: " + t.message +
                         (t.status == 2 ? "; see kelva-calibrate --help\n" : "\n"));
    std::cout << "[ NOTE     ] exit " << r.status << ": " << t.message << "\n";
  }
  // What was there is as it was, and nothing was made beside it, nor a
  // record named after the option that followed --record.
  FILE* swallowed = fopen("--json", "rb");
  EXPECT_EQ(swallowed, nullptr);
  if (swallowed != nullptr) {
    fclose(swallowed);
  }
  EXPECT_EQ(contents(f.history), f.historytext);
  EXPECT_EQ(contents(f.readonly), "old\n");
  EXPECT_TRUE(entries(f.folder).empty());
#ifdef _WIN32
  EXPECT_EQ(entries(f.dir), (std::vector<std::string>{"folder", "h.jsonl", "readonly.json"}));
#else
  EXPECT_EQ(entries(f.dir),
            (std::vector<std::string>{"folder", "h.jsonl", "link", "readonly.json"}));
#endif
  removefolder(f.dir);
}

#ifdef __linux__

// Runs argv with standard output a pipe and standard error a file, reading
// the pipe to its end.
result runtopipe(const std::vector<std::string>& argv) {
  int fds[2];
  FILE* err = tmpfile();
  if (pipe2(fds, O_CLOEXEC) != 0 || err == nullptr) {
    return {-1, "", "pipe failed"};
  }
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int pid = spawn(argv, in, fds[1], fileno(err));
  close(in);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n = 0; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  const int status = waitstatus(pid);
  return {status, out, readback(err)};
}

TEST(KelvaCalibrate, TheChartGoesToEachKindOfPathAsAShellRedirectionWould) {
  const outputfiles f = makeoutputfiles("chart");
  const std::string ref = f.dir + "/ref.svg";
  const result made = run({KELVA_CALIBRATE, "history", f.history, "--svg", ref});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string svg = contents(ref);
  ASSERT_LT(svg.size(), 65536U) << "the FIFO case needs a chart that fits in a pipe";
  remove(ref.c_str());
  const std::string text = made.out;

  // A regular file, replaced with its permissions.
  const std::string chart = f.dir + "/chart.svg";
  writefile(chart, "old\n");
  chmod(chart.c_str(), 0600);
  result r = run({KELVA_CALIBRATE, "history", f.history, "--svg", chart});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(chart), svg);
  struct stat st {};
  ASSERT_EQ(stat(chart.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  std::cout << "[ NOTE     ] regular file: replaced whole, mode 0600 kept\n";

  // A symbolic link: the file it names replaced, the link kept.
  const std::string link = f.dir + "/chart-link";
  ASSERT_EQ(symlink("chart.svg", link.c_str()), 0);
  writefile(chart, "old\n");
  r = run({KELVA_CALIBRATE, "history", f.history, "--svg", link});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(chart), svg);
  std::cout << "[ NOTE     ] symbolic link: the file it names replaced, the link kept\n";

  // A FIFO: written to as a stream, still a FIFO.
  const std::string fifo = f.dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  r = run({KELVA_CALIBRATE, "history", f.history, "--svg", fifo});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got;
  char buf[4096];
  for (ssize_t n = 0; (n = read(reader, buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
  }
  close(reader);
  EXPECT_EQ(got, svg);
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::cout << "[ NOTE     ] FIFO: written as a stream, still a FIFO\n";

  // A character device of the scratch folder's own (as /dev/null).
  const std::string null = f.dir + "/null";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    std::cout << "[ NOTE     ] character device: skipped: mknod: " << strerror(errno) << "\n";
  } else {
    r = run({KELVA_CALIBRATE, "history", f.history, "--svg", null});
    if (r.status == 1 && r.err.find(strerror(EACCES)) != std::string::npos) {
      std::cout << "[ NOTE     ] character device: skipped: the file system is mounted nodev\n";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(lstat(null.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      std::cout << "[ NOTE     ] character device: written as a stream, still a device\n";
    }
  }

  // /dev/stdout: standard output, when it is a pipe; when it is a file,
  // the same file as standard output, refused.
  r = runtopipe({KELVA_CALIBRATE, "history", f.history, "--svg", "/dev/stdout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, svg + text);
  std::cout << "[ NOTE     ] /dev/stdout, a pipe: the chart, then the text, on it\n";
  r = run({KELVA_CALIBRATE, "history", f.history, "--svg", "/dev/stdout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelva-calibrate: standard output and the output /dev/stdout are one file\n");
  std::cout << "[ NOTE     ] /dev/stdout, a file: " << r.err;
  EXPECT_EQ(contents(f.history), f.historytext);
  removefolder(f.dir);
}

TEST(KelvaCalibrate, ASignalDuringTheRunsLeavesNoNewFile) {
  // (SIGQUIT and SIGXCPU end a process with a core dump: none here.)
  const rlimit nocore{0, 0};
  setrlimit(RLIMIT_CORE, &nocore);
  const std::string dir = scratchfolder("signalled");
  const std::string record = dir + "/r.json";
  for (const int sig :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    writefile(record, "old\n");
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int pid =
        spawn({KELVA_CALIBRATE, "--runs", "1", "--record", record}, quiet, quiet, quiet);
    close(quiet);
    // Until the new file is there: the runs are under way.
    int status = -1;
    int ended = 0;
    while (entries(dir).size() < 2 && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(ended, 0) << "kelva-calibrate ended before it made its record's new file";
    kill(pid, sig);
    EXPECT_EQ(waitstatus(pid), STATUS_SIGNALLED + sig) << strsignal(sig);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"r.json"}) << strsignal(sig);
    EXPECT_EQ(contents(record), "old\n") << strsignal(sig);
  }
  removefolder(dir);
}

// summarize's input is never its output, whatever names it (a link, its
// standard input); and an endless input is read only as far as the
// calibration needs: the program ends.
TEST(KelvaCalibrate, SummarizeNeverWritesItsInputAndReadsOnlyWhatItNeeds) {
  if (const char* why = cannotshell()) {
    GTEST_SKIP() << why;
  }
  const std::string dir = scratchfolder("summarized");
  const std::string times = dir + "/io.txt";
  symlink("io.txt", (dir + "/link").c_str());
  const std::string program = KELVA_CALIBRATE;
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {"--record io.txt io.txt", "the input io.txt and the output io.txt are one file"},
      {"--append io.txt io.txt", "the input io.txt and the output io.txt are one file"},
      {"--record link io.txt", "the input io.txt and the output link are one file"},
      {"--record io.txt - <io.txt", "standard input and the output io.txt are one file"},
      {"--append link - <io.txt", "standard input and the output link are one file"},
  };
  for (const auto& t : cases) {
    writefile(times, "20100\n19800\n20050\n");
    const result r = run(
        {"/bin/sh", "-c", R"(cd "$1" && exec "$0" summarize --runs 3 )" + t.command, program, dir});
    EXPECT_EQ(r.status, 1) << t.command;
    EXPECT_EQ(r.err, "kelva-calibrate: " + t.message + "\n") << t.command;
    EXPECT_EQ(contents(times), "20100\n19800\n20050\n") << t.command;
  }
  const result endless = run({"/bin/sh", "-c", "yes 20000 | \"$0\" summarize --runs 5 -", program});
  EXPECT_EQ(endless.status, 0) << endless.err;
  EXPECT_NE(endless.err.find("the times after the first 5 were not read"), std::string::npos)
      << endless.err;
  removefolder(dir);
}

#endif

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
  std::string dir;
  if (const failure none = smallfs(dir)) {
    GTEST_SKIP() << none.why();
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

}  // namespace kelva
