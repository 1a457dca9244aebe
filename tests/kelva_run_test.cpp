// kelva-run as users run it, on the small solvers of tests/run/: a table of
// solvers that end by themselves, are stopped by TERM, ignore it, leave
// workers, escape into a new session, burn CPU time on threads, or die of
// their own signal; for each the status, the record (against its schema),
// no process of the tree left, and the tree's CPU time as the record has it
// against what its processes said they used. Then commands that cannot
// run, the streams passed through, an interrupt, and the limit's sources
// accepted or refused. Every wait is for an event: the run's end, or a
// solver saying it is busy.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allowance/allowance.h"
#include "program/status.h"
#include "program/text.h"
#include "python.h"
#include "run.h"
#include "run/limit.h"
#include "run/options.h"
#include "tests/run/calibrations.h"
#include "tests/run/harness.h"
#include "tests/run/solver.h"
#include "version.h"

namespace kelva {

namespace {

using namespace runtests;

struct solvercase {
  const char* name;
  std::vector<std::string> args;     // the solver's mode and number
  std::vector<std::string> options;  // kelva-run's, besides the limit
  int status;
  // Windows: the request to end is a Ctrl-Break through a console, and
  // the tests' programs have none: the tree is killed at the limit.
  int windows;
  const char* how;
  const char* windowshow;
  // Its processes are short-lived, so that a look may find the tree gone
  // past its limit ("over limit", when kelva-run gets no processor at the
  // time), and a look may see none of them. POSIX only.
  bool shortlived = false;
  int32_t ms = LIMIT_MS;  // the limit's
};

void PrintTo(const solvercase& t, std::ostream* os) { *os << t.name; }

// The solvers run on every system.
std::vector<solvercase> everywhere() {
  return {
      {"ends with 0", {"exit", "0"}, {}, 0, 0, "exited", "exited"},
      {"ends with 3", {"exit", "3"}, {}, 3, 3, "exited", "exited"},
      {"stops on TERM", {"busy"}, {}, STATUS_TIMED_OUT, STATUS_KILLED, "limit", "limit"},
      {"ignores TERM",
       {"stubborn"},
       {"--grace", "0.2"},
       STATUS_KILLED,
       STATUS_KILLED,
       "limit",
       "limit"},
      {"leaves busy workers",
       {"workers", "3"},
       {},
       STATUS_TIMED_OUT,
       STATUS_KILLED,
       "limit",
       "limit"},
      {"has a worker double-fork into a new session",
       {"escape"},
       {},
       STATUS_TIMED_OUT,
       STATUS_KILLED,
       "limit",
       "limit"},
      {"burns CPU time on 4 threads",
       {"threads", "4"},
       {},
       STATUS_TIMED_OUT,
       STATUS_KILLED,
       "limit",
       "limit"},
      {"burns CPU time on 4 threads under --wall",
       {"threads", "4"},
       {"--wall"},
       STATUS_TIMED_OUT,
       STATUS_KILLED,
       "limit",
       "limit"},
      // SIGABRT; on Windows abort() ends a program with 3.
      {"is killed by its own signal", {"abort"}, {}, STATUS_SIGNALLED + 6, 3, "signal", "exited"},
      // Its largest resident set is its size when the limit is reached,
      // which kelva-run reads on every system.
      {"holds 64 MiB", {"memory", "64"}, {}, STATUS_TIMED_OUT, STATUS_KILLED, "limit", "limit"},
  };
}

// Those that need POSIX: a process that outlives its main thread, and
// trees of many processes.
std::vector<solvercase> posixonly() {
#ifdef _WIN32
  return {};
#else
  return {
      {"burns CPU time on 2 threads after its main thread ended",
       {"leader", "2"},
       {},
       STATUS_TIMED_OUT,
       0,
       "limit",
       ""},
      // More children than a page of /proc lists at once, all of them
      // started long before the limit (a sanitizer's fork takes time).
      {"has 1200 children that wait",
       {"crowd", "1200"},
       {},
       STATUS_TIMED_OUT,
       0,
       "limit",
       "",
       false,
       20 * LIMIT_MS},
      // (Its children's records sample their time at the clock's ticks:
      // the limit is far above what they may add up to.)
      {"ignores SIGCHLD and has 50 children of 5 ms",
       {"unwaited", "50", "5"},
       {},
       0,
       0,
       "exited",
       "",
       true,
       UNREACHED_MS},
      {"storms with 200 children of 5 ms",
       {"storm", "200", "5"},
       {},
       STATUS_TIMED_OUT,
       0,
       "limit",
       "",
       true},
      {"storms with 200 children of 20 ms",
       {"storm", "200", "20"},
       {},
       STATUS_TIMED_OUT,
       0,
       "limit",
       "",
       true},
  };
#endif
}

std::vector<solvercase> solvers() {
  std::vector<solvercase> all = everywhere();
  const std::vector<solvercase> more = posixonly();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

class Solvers : public testing::TestWithParam<solvercase> {};

TEST_P(Solvers, EndAsTheyShouldWithNothingLeftAndTheirTimeCounted) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const solvercase& t = GetParam();
  const double limit = allowanceseconds(NURSES, t.ms);
#ifdef _WIN32
  const int expected = t.windows;
  const std::string how = t.windowshow;
#else
  const int expected = t.status;
  const std::string how = t.how;
#endif
  const std::string log = scratchfile("solver.log");
  const std::string record = scratchfile("run.json");
  remove(log.c_str());
  remove(record.c_str());
  std::vector<std::string> options = {
      "--nurses", std::to_string(NURSES), "--ms", std::to_string(t.ms), "--record", record};
  options.insert(options.end(), t.options.begin(), t.options.end());
  const bool wall = std::find(t.options.begin(), t.options.end(), "--wall") != t.options.end();
  const auto began = std::chrono::steady_clock::now();
  const result r = run(kelvarun(options, solver(log, t.args)));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.status, expected) << r.err;
  EXPECT_EQ(r.out, "");
  const said s = readlog(log);
  expectgone(log, s, t.name);
  const json j = readrecord(record);
  ASSERT_TRUE(j.is_object()) << filetext(record);
  expectvalid(record);
  EXPECT_EQ(j["program"], "kelva-run");
  EXPECT_EQ(j["ended"]["exit_status"], expected);
  const bool overran = t.shortlived && how == "limit" && j["ended"]["how"] == "over limit";
  EXPECT_EQ(j["ended"]["how"], overran ? "over limit" : how);
  EXPECT_EQ(j["limit"]["seconds"].get<double>(), limit);
  EXPECT_EQ(j["limit"]["clock"], wall ? "wall" : "cpu");

  // Every process it started was seen, and no other (a short-lived one may
  // live between two looks).
  ASSERT_FALSE(s.processes.empty());
  const bool heard = j["tracking"].get<std::string>().find("exits heard") != std::string::npos;
  if (!t.shortlived) {
    EXPECT_GE(j["processes"].get<int>(), std::max(1, s.busy())) << t.name;
  }
  // (All of a crowd that lives through the run.)
  if (t.args[0] == "crowd") {
    EXPECT_EQ(j["processes"].get<size_t>(), s.processes.size()) << t.name;
  } else {
    EXPECT_LE(j["processes"].get<size_t>(), s.processes.size()) << t.name;
  }

  // The tree's CPU time is at least what its processes said they used,
  // and at most that and what each may use unseen: since its last word
  // (STEP_US while busy) and its end. Under wine kelva-run loses the time
  // of each thread since its last look at it: no lower bound there.
  const double cpu = j["cpu_seconds"].get<double>() * 1e6;
  const auto n = static_cast<double>(s.processes.size());
  const auto saidcpu = static_cast<double>(s.cpu());
  // (Where the record says time may have escaped, it may be short.)
  const bool complete = j["accounting"]["complete"].get<bool>();
  if (!underwine() && complete) {
    EXPECT_GE(cpu, saidcpu - n * 1000) << t.name;
  }
  EXPECT_LE(cpu, saidcpu + n * (STEP_US + CLOCK_US + END_US)) << t.name;
  if (t.args[0] == "unwaited") {
    // Its children's time is not all there to count, and the record says
    // so; where their exits are heard, each of them is counted.
    EXPECT_FALSE(complete);
    EXPECT_NE(j["accounting"]["incomplete_because"].get<std::string>().find("ignored SIGCHLD"),
              std::string::npos);
    EXPECT_NE(j["accounting"]["incomplete_because"].get<std::string>().find(
                  heard ? "the kernel's records" : "last seen"),
              std::string::npos);
    std::cout << t.name << ": " << cpu / 1000 << " ms of CPU time counted, " << saidcpu / 1000
              << " ms said\n";
  } else {
    EXPECT_TRUE(complete) << j["accounting"];
  }

  if (how == "limit" && !overran) {
    // Never before the limit: what the processes said they used by the
    // end (each short of the truth by at most STEP_US and its clock's
    // step) reached it.
    const json& at = j["ended"]["limit_reached_at"];
    if (wall) {
      EXPECT_GE(at["wall_seconds"].get<double>(), limit);
      EXPECT_GE(elapsed, limit);
    } else {
      EXPECT_GE(at["cpu_seconds"].get<double>(), limit);
      EXPECT_GE(saidcpu, limit * 1e6 - n * (STEP_US + CLOCK_US)) << t.name;
    }
    // How far past it TERM went out, for the record of these tests.
    std::cout << t.name << ": TERM " << at["past_limit_seconds"].get<double>() * 1000
              << " ms of CPU time past the limit, " << j["runner"]["looks"] << " looks\n";
  } else if (overran) {
    EXPECT_TRUE(j["ended"]["limit_reached"].get<bool>());
    EXPECT_GT(cpu, limit * 1e6);
  } else {
    EXPECT_FALSE(j["ended"]["limit_reached"].get<bool>());
    EXPECT_LT(cpu, limit * 1e6);
  }
  if (t.args[0] == "memory") {
    EXPECT_GE(j["max_rss_bytes"].get<int64_t>(), int64_t{64} << 20);
  }
  if (t.args[0] == "crowd") {
    // Each of them had TERM at the limit.
    EXPECT_NE(r.err.find("TERM sent to " + t.args[1] + " processes"), std::string::npos) << r.err;
  }
  remove(log.c_str());
  remove(record.c_str());
}

// A case's name as a test's: its words run together.
std::string casename(const testing::TestParamInfo<solvercase>& c) {
  std::string name;
  for (const char ch : std::string(c.param.name)) {
    if (isalnum(static_cast<unsigned char>(ch)) != 0) {
      name += ch;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(KelvaRun, Solvers, testing::ValuesIn(solvers()), casename);

TEST(KelvaRun, ACommandNotFoundOrNotAProgram) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string record = scratchfile("notrun.json");
  const std::string text = scratchfile("not-a-program.exe");
  FILE* f = fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("no program\n", f);
  fclose(f);
#ifdef _WIN32
  const char* notaprogram = "Exec format error";
#else
  chmod(text.c_str(), 0644);
  const char* notaprogram = "Permission denied";
#endif
  const struct {
    std::string command;
    int status;
    std::string why;
  } cases[] = {
      {scratchfile("no-such-solver"), STATUS_NOT_FOUND, "No such file or directory"},
      {"kelva-no-such-solver-on-the-path", STATUS_NOT_FOUND, "No such file or directory"},
      {text, STATUS_CANNOT_RUN, notaprogram},
  };
  for (const auto& t : cases) {
    remove(record.c_str());
    const result r =
        run(kelvarun({"--nurses", "60", "--ms", "1000", "--record", record}, {t.command}));
    EXPECT_EQ(r.status, t.status) << t.command;
    EXPECT_EQ(r.err, "kelva-run: cannot run " + t.command + ": " + t.why + "\n");
    const json j = readrecord(record);
    ASSERT_TRUE(j.is_object());
    expectvalid(record);
    EXPECT_EQ(j["ended"]["how"], "not run");
    EXPECT_EQ(j["ended"]["exit_status"], t.status);
  }
  remove(text.c_str());
  remove(record.c_str());
}

TEST(KelvaRun, StandardStreamsAreTheCommandsUnchanged) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string log = scratchfile("echo.log");
  const std::string input = "line one\nline two\r\n\x01\xff no end";
  const result r = run(kelvarun({"--nurses", "60", "--ms", "1000"}, solver(log, {"echo"})), input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "echo\n");  // and nothing of kelva-run's own
  remove(log.c_str());
}

TEST(KelvaRun, AnInterruptIsPassedToTheWholeTree) {
#ifdef _WIN32
  GTEST_SKIP() << cannotinterrupt();
#else
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string log = scratchfile("interrupted.log");
  const std::string record = scratchfile("interrupted.json");
  remove(log.c_str());
  remove(record.c_str());
  FILE* err = scratchstream();
  ASSERT_NE(err, nullptr);
  const int pid = spawn(kelvarun({"--nurses", std::to_string(NURSES), "--ms",
                                  std::to_string(UNREACHED_MS), "--record", record},
                                 solver(log, {"escape"})),
                        -1, -1, fileno(err));
  // Until the process that escaped into its own session says it is busy
  // (or kelva-run ended without it).
  int ended = 0;
  while (readlog(log).busy() == 0 && waitpid(pid, &ended, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(readlog(log).busy(), 1) << readback(err);
  kill(pid, SIGINT);
  EXPECT_EQ(waitstatus(pid), STATUS_SIGNALLED + SIGINT);
  const said s = readlog(log);
  expectgone(log, s, "interrupted");
  // (The worker that forked it may not have been collected yet.)
  const std::string said = readback(err);
  EXPECT_EQ(said.compare(0, 43, "kelva-run: SIGINT: passed to the command's "), 0) << said;
  EXPECT_EQ(said.substr(said.size() - 11), " processes\n") << said;
  const json j = readrecord(record);
  ASSERT_TRUE(j.is_object());
  expectvalid(record);
  EXPECT_EQ(j["ended"]["how"], "interrupted");
  EXPECT_EQ(j["ended"]["interrupted_by"], SIGINT);
  EXPECT_EQ(j["ended"]["exit_status"], STATUS_SIGNALLED + SIGINT);
  remove(log.c_str());
  remove(record.c_str());
#endif
}

TEST(KelvaRun, BadUsageIsItsOwnFailureWithTheUsage) {
  const result r = run({KELVA_RUN, "--nurses", "16", "--ms", "1000", "--", "solver"});
  EXPECT_EQ(r.status, STATUS_RUNNER_FAILED);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelva-run: --nurses: invalid number of nurses '16' (17 to 100000: 3N - 50 must be "
            "positive); see kelva-run --help\n");
  const result help = run({KELVA_RUN, "--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, runusage());
  const result version = run({KELVA_RUN, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelva-run " KELVA_VERSION "\n");
}

// The limit from a calibration record of this machine, another's, an
// invalid one, a run's record, and a report: accepted with its allowance or
// refused before anything runs.
// A fleet's log of calibrations: the limit is this machine's newest valid
// one's, whatever else the log holds, printed without running anything
// (for a scheduler's time limit); none of this machine's is refused,
// naming the hosts the log has.
TEST(KelvaRun, ALogOfCalibrationsGivesThisMachinesNewest) {
  const std::string log = scratchfile("fleet.jsonl");
  build debug = releasebuild();
  debug.type = "Debug";
  const auto of = [](int32_t median, const char* host, const char* at, const build& b) {
    json j = calibrationof(median, b);
    if (host != nullptr) {
      j["machine"]["host"] = host;
    }
    j["recorded_at"] = at;
    return j.dump() + "\n";
  };
  const std::string here = describemachine().host;
  const std::string older = of(20000, nullptr, "2026-12-20T10:00:00Z", releasebuild());
  const std::string newer = of(21000, nullptr, "2026-12-22T10:00:00Z", releasebuild());
  const std::string newest_invalid = of(22000, nullptr, "2026-12-23T10:00:00Z", debug);
  const std::string elsewhere = of(23000, "elsewhere", "2026-12-24T10:00:00Z", releasebuild());
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    int status;
    std::string out;  // or the start of the error
  } cases[] = {
      {"this machine's newest valid one",
       older + newest_invalid + newer + elsewhere,
       {},
       0,
       fixed(allowanceseconds(60, 21000), 3) + "\n"},
      {"a line that is no record is passed over",
       older + "{not json\n",
       {},
       0,
       fixed(allowanceseconds(60, 20000), 3) + "\n"},
      {"none of this machine's",
       elsewhere + newest_invalid,
       {},
       STATUS_RUNNER_FAILED,
       "kelva-run: " + log + " holds 2 calibrations, and no valid one of this machine (" + here +
           ": it has " + (here < "elsewhere" ? here + ", elsewhere" : "elsewhere, " + here) +
           ")\n"},
      {"--any-host takes no log",
       older + elsewhere,
       {"--any-host"},
       STATUS_RUNNER_FAILED,
       "kelva-run: --any-host takes one calibration, and " + log +
           " holds 2: give the one to "
           "run with\n"},
  };
  for (const auto& t : cases) {
    FILE* f = fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(t.text.c_str(), f);
    fclose(f);
    std::vector<std::string> argv = {KELVA_RUN,       "--nurses", "60",
                                     "--calibration", log,        "--print-limit"};
    argv.insert(argv.end(), t.options.begin(), t.options.end());
    const result r = run(argv);
    EXPECT_EQ(r.status, t.status) << t.name << ": " << r.err;
    if (t.status == 0) {
      EXPECT_EQ(r.out, t.out) << t.name;
    } else {
      EXPECT_EQ(r.out, "") << t.name;
      EXPECT_EQ(r.err, t.out) << t.name;
    }
  }
  remove(log.c_str());
}

TEST(KelvaRun, CalibrationsAndReportsAcceptedOrRefused) {
  const std::string log = scratchfile("source.log");
  const std::string source = scratchfile("source.json");
  const std::string record = scratchfile("source-run.json");
  build debug = releasebuild();
  debug.type = "Debug";
  json elsewhere = calibrationof(20000);
  elsewhere["machine"]["host"] = "elsewhere";
  const json runrecord = {{"schema_version", 1}, {"program", "kelva-run"}};
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    bool accepted;
    std::string err;  // its start
  } cases[] = {
      {"this machine's", calibrationof(20000).dump(), {"--calibration", source}, true, ""},
      {"another host's",
       elsewhere.dump(),
       {"--calibration", source},
       false,
       "kelva-run: the calibration " + source + " is another machine's (host elsewhere, here "},
      {"another host's, with --any-host",
       elsewhere.dump(),
       {"--calibration", source, "--any-host"},
       true,
       "kelva-run: warning: the calibration is another machine's (--any-host)"},
      {"a debug build's",
       calibrationof(20000, debug).dump(),
       {"--calibration", source, "--any-host"},
       false,
       "kelva-run: the calibration " + source + " is not valid (a Debug build, not Release)"},
      {"a run's record",
       runrecord.dump(),
       {"--calibration", source},
       false,
       "kelva-run: " + source +
           ": line 1: a kelva-run record of a solver's run, not a calibration"},
      {"a report", reporttext(20000), {"--report", source}, true, ""},
      {"a report without the size",
       reporttext(20000),
       {"--report", source, "--nurses", "61"},
       false,
       "kelva-run: " + source + " has no line for 61 nurses"},
  };
  for (const auto& t : cases) {
    remove(log.c_str());
    remove(record.c_str());
    FILE* f = fopen(source.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(t.text.c_str(), f);
    fclose(f);
    if (t.accepted && cannotfollow() != nullptr) {
      continue;  // it would run the solver
    }
    std::vector<std::string> options = {"--nurses", "60", "--record", record};
    options.insert(options.end(), t.options.begin(), t.options.end());
    const result r = run(kelvarun(options, solver(log, {"exit", "0"})));
    EXPECT_EQ(r.err.compare(0, t.err.size(), t.err), 0) << t.name << ": " << r.err;
    if (!t.accepted) {
      EXPECT_EQ(r.status, STATUS_RUNNER_FAILED) << t.name;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
      EXPECT_EQ(filetext(log), "") << t.name << ": the solver ran";
      EXPECT_EQ(filetext(record), "") << t.name << ": a record was written";
      continue;
    }
    EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
    const json j = readrecord(record);
    ASSERT_TRUE(j.is_object()) << t.name;
    expectvalid(record);
    const json& from = j["limit"]["source"];
    EXPECT_EQ(from["file"], source);
    if (t.options[0] == "--report") {
      EXPECT_EQ(from["kind"], "report");
      EXPECT_EQ(j["limit"]["seconds"].get<double>(), std::stod(allowance(60, 20000)));
      EXPECT_EQ(from["report_line"], "60 nurses ---> " + allowance(60, 20000) + " seconds");
    } else {
      EXPECT_EQ(from["kind"], "calibration");
      EXPECT_EQ(j["limit"]["seconds"].get<double>(), allowanceseconds(60, 20000));
      EXPECT_EQ(j["limit"]["as_reported"], allowance(60, 20000) + " seconds");
      EXPECT_EQ(from["calibration"]["median_ms"], 20000);
      const bool anyhost = t.options.back() == "--any-host";
      EXPECT_EQ(from["any_host"], anyhost);
      EXPECT_EQ(from["differences"].empty(), !anyhost);
      EXPECT_EQ(from["calibration"]["machine"]["host"], anyhost ? "elsewhere" : j["host"]);
    }
  }
  remove(source.c_str());
  remove(log.c_str());
  remove(record.c_str());
}

TEST(KelvaRun, WhereItCannotFollowATreeItRunsNothing) {
  if (cannotfollow() == nullptr) {
    GTEST_SKIP() << "kelva-run can follow a tree here";
  }
  const std::string log = scratchfile("unfollowed.log");
  remove(log.c_str());
  const result r = run(kelvarun({"--nurses", "60", "--ms", "1000"}, solver(log, {"exit", "0"})));
  EXPECT_EQ(r.status, STATUS_RUNNER_FAILED);
  EXPECT_EQ(r.err,
            "kelva-run: cannot become the subreaper of the command's processes: Invalid "
            "argument\n");
  EXPECT_EQ(filetext(log), "");
}

TEST(KelvaRun, TheRecordNeverReplacesWhatIsNoRegularFileOrTheLimitsSource) {
  const std::string source = scratchfile("own.json");
  const json calibration = calibrationof(20000);
  ASSERT_TRUE(writejson(source, calibration));
  const std::string report = scratchfile("own.txt");
  ASSERT_TRUE(writetext(report, reporttext(20000)));
  const std::string dir = scratchfile("a-folder");
#ifdef _WIN32
  CreateDirectoryA(dir.c_str(), nullptr);
#else
  mkdir(dir.c_str(), 0755);
#endif
  const std::string log = scratchfile("own.log");
  remove(log.c_str());
  const struct {
    std::vector<std::string> options;
    std::string why;
  } cases[] = {
      {{"--calibration", source, "--record", dir},
       "cannot write the record " + dir + ": Is a directory"},
      {{"--calibration", source, "--record", source},
       source + " is a calibration: kelva-run never writes a run's record over one"},
      {{"--report", report, "--record", report},
       "the input " + report + " and the output " + report + " are one file"},
  };
  for (const auto& t : cases) {
    std::vector<std::string> options = {"--nurses", "60"};
    options.insert(options.end(), t.options.begin(), t.options.end());
    const result r = run(kelvarun(options, solver(log, {"exit", "0"})));
    EXPECT_EQ(r.status, STATUS_RUNNER_FAILED);
    EXPECT_EQ(r.err, "kelva-run: " + t.why + "\n");
    EXPECT_EQ(filetext(log), "");
  }
  EXPECT_EQ(filetext(source), calibration.dump(2) + "\n");
  EXPECT_EQ(filetext(report), reporttext(20000));
#ifdef _WIN32
  RemoveDirectoryA(dir.c_str());
#else
  rmdir(dir.c_str());
#endif
  remove(source.c_str());
  remove(report.c_str());
}

// A report that is no report, or bigger than one, or a directory or a
// device: refused in one line before anything runs, and the record's file
// left as it was. One with CRLF line ends is read.
TEST(KelvaRun, ReportsAreReadAsTheirProgramsWriteThemOrRefusedBeforeAnythingRuns) {
  const std::string log = scratchfile("report.log");
  const std::string report = scratchfile("report.txt");
  const std::string record = scratchfile("report-run.json");
  const std::string dir = scratchfile("report-folder");
#ifdef _WIN32
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string device = "NUL";
#else
  mkdir(dir.c_str(), 0755);
  const std::string device = "/dev/zero";
#endif
  std::string crlf;
  for (const char ch : reporttext(20000)) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  }
  std::string duplicate = reporttext(20000);
  duplicate += "60 nurses ---> " + allowance(60, 20000) + " seconds\n";
  const struct {
    const char* name;
    std::string path;
    std::string text;  // written to path when it is the report
    std::string err;   // "" when it runs
  } cases[] = {
      {"a directory", dir, "", "the report " + dir + " is a directory, not a file"},
      {"a device", device, "", "the report " + device + " is a device, not a file"},
      {"longer than a report", report, reporttext(20000) + std::string(MAX_REPORT_BYTES, '\n'),
       report + ": longer than a report can be (" + std::to_string(MAX_REPORT_BYTES) + " bytes)"},
      {"a line in another format", report,
       std::string(REPORT_HEADING) + "\n30 nurses ---> 46.92 seconds\n60 nurses ---> 152 seconds\n",
       report + ": line 3: not a report's line: '60 nurses ---> 152 seconds'"},
      {"two lines for a size", report, duplicate,
       report + ": line 12: a second line for 60 nurses"},
      {"CRLF line ends", report, crlf, ""},
  };
  for (const auto& t : cases) {
    if (t.err.empty() && cannotfollow() != nullptr) {
      continue;  // it would run the solver
    }
    remove(log.c_str());
    ASSERT_TRUE(writetext(record, "previous\n"));
    if (t.path == report) {
      ASSERT_TRUE(writetext(report, t.text));
    }
    const result r = run(kelvarun({"--nurses", "60", "--report", t.path, "--record", record},
                                  solver(log, {"exit", "0"})));
    if (!t.err.empty()) {
      EXPECT_EQ(r.status, STATUS_RUNNER_FAILED) << t.name;
      EXPECT_EQ(r.err, "kelva-run: " + t.err + "\n") << t.name;
      EXPECT_EQ(filetext(log), "") << t.name << ": the solver ran";
      EXPECT_EQ(filetext(record), "previous\n") << t.name << ": the record was written";
      continue;
    }
    EXPECT_EQ(r.status, 0) << t.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << t.name;
    const json j = readrecord(record);
    ASSERT_TRUE(j.is_object()) << t.name;
    EXPECT_EQ(j["limit"]["source"]["report_line"],
              "60 nurses ---> " + allowance(60, 20000) + " seconds");
    EXPECT_EQ(j["limit"]["seconds"].get<double>(), std::stod(allowance(60, 20000)));
  }
#ifdef _WIN32
  RemoveDirectoryA(dir.c_str());
#else
  rmdir(dir.c_str());
#endif
  remove(report.c_str());
  remove(record.c_str());
  remove(log.c_str());
}

// The command lines of before --calibration: --record CALIBRATION alone,
// and --json FILE, each with its note; and whatever is given, the run's
// record never replaces a calibration or a log of them.
TEST(KelvaRun, TheOldSpellingsRunWithANoteAndNeverWriteOverACalibration) {
  const std::string log = scratchfile("old.log");
  const std::string cal = scratchfile("old-cal.json");
  const std::string other = scratchfile("old-other.json");
  const std::string history = scratchfile("old-history.jsonl");
  const std::string record = scratchfile("old-run.json");
  const json calibration = calibrationof(20000);
  const std::string caltext = calibration.dump(2) + "\n";
  const std::string historytext = calibration.dump() + "\n" + calibration.dump() + "\n";
  const std::string recordnote =
      "kelva-run: note: --record CALIBRATION is now --calibration CALIBRATION; --record FILE "
      "writes the run's record\n";
  const std::string jsonnote =
      "kelva-run: note: --json FILE is now --record FILE; --calibration FILE reads a "
      "calibration\n";
  const auto over = [](const std::string& path) {
    return "kelva-run: " + path +
           " is a calibration: kelva-run never writes a run's record over "
           "one\n";
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string err;
    bool runs;
  } cases[] = {
      {"the old command line", {"--record", cal, "--json", record}, recordnote + jsonnote, true},
      {"the old --record alone", {"--record", cal}, recordnote, true},
      {"the old --json", {"--ms", "20000", "--json", record}, jsonnote, true},
      {"the old --record with another limit", {"--ms", "20000", "--record", cal}, over(cal), false},
      {"the new --record over the calibration read",
       {"--calibration", cal, "--record", cal},
       over(cal),
       false},
      {"the old --record and --json over another calibration",
       {"--record", cal, "--json", other},
       over(other),
       false},
      {"--json over a log of calibrations",
       {"--ms", "20000", "--json", history},
       over(history),
       false},
      {"--record over a log of calibrations",
       {"--calibration", cal, "--record", history},
       over(history),
       false},
  };
  for (const auto& t : cases) {
    if (t.runs && cannotfollow() != nullptr) {
      continue;  // it would run the solver
    }
    remove(log.c_str());
    remove(record.c_str());
    ASSERT_TRUE(writetext(cal, caltext));
    ASSERT_TRUE(writetext(other, caltext));
    ASSERT_TRUE(writetext(history, historytext));
    std::vector<std::string> options = {"--nurses", "60"};
    options.insert(options.end(), t.options.begin(), t.options.end());
    const result r = run(kelvarun(options, solver(log, {"exit", "0"})));
    EXPECT_EQ(r.err, t.err) << t.name;
    EXPECT_EQ(filetext(cal), caltext) << t.name;
    EXPECT_EQ(filetext(other), caltext) << t.name;
    EXPECT_EQ(filetext(history), historytext) << t.name;
    if (!t.runs) {
      EXPECT_EQ(r.status, STATUS_RUNNER_FAILED) << t.name;
      EXPECT_EQ(filetext(log), "") << t.name << ": the solver ran";
      EXPECT_EQ(filetext(record), "") << t.name;
      continue;
    }
    EXPECT_EQ(r.status, 0) << t.name;
    EXPECT_NE(readlog(log).processes.size(), 0U) << t.name << ": the solver did not run";
    const bool recorded = std::find(t.options.begin(), t.options.end(), record) != t.options.end();
    const json j = readrecord(record);
    EXPECT_EQ(j.is_object(), recorded) << t.name;
    if (recorded) {
      EXPECT_EQ(j["program"], "kelva-run") << t.name;
      EXPECT_EQ(j["limit"]["seconds"].get<double>(), allowanceseconds(60, 20000)) << t.name;
    }
  }
  for (const std::string& path : {log, cal, other, history, record}) {
    remove(path.c_str());
  }
}

#ifndef _WIN32

// What a descriptor gets, read from its start once kelva-run has ended.
std::string readall(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The record named as the file that standard output or error already is
// (a regular file, through a link too, or a pipe as /dev/stdout names it)
// would be the command's output: refused before anything runs, and the
// file left as it was. The null device may be both.
TEST(KelvaRun, TheRecordIsNeverTheCommandsOutput) {
  const std::string log = scratchfile("stream.log");
  const std::string out = scratchfile("stream.txt");
  const std::string link = scratchfile("stream-link.txt");
  remove(link.c_str());
  ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
  const struct {
    const char* name;
    std::string record;
    bool tostderr;  // the file is standard error, else standard output
    bool pipe;      // standard output is a pipe instead
    std::string err;
  } cases[] = {
      {"standard output", out, false, false,
       "kelva-run: the record " + out + " and standard output are one file\n"},
      {"standard output through a link", link, false, false,
       "kelva-run: the record " + link + " and standard output are one file\n"},
      {"standard error", out, true, false,
       "kelva-run: the record " + out + " and standard error are one file\n"},
      {"/dev/stdout, a pipe", "/dev/stdout", false, true,
       "kelva-run: the record /dev/stdout and standard output are one file\n"},
      {"/dev/stderr", "/dev/stderr", true, false,
       "kelva-run: the record /dev/stderr and standard error are one file\n"},
  };
  for (const auto& t : cases) {
    remove(log.c_str());
    ASSERT_TRUE(writetext(out, "the solver's output\n"));
    const int file = open(out.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    FILE* err = scratchstream();
    int fds[2] = {-1, -1};
    ASSERT_TRUE(file >= 0 && err != nullptr && pipe2(fds, O_CLOEXEC) == 0);
    const int outfd = t.pipe ? fds[1] : t.tostderr ? fileno(err) : file;
    const int errfd = t.tostderr ? file : fileno(err);
    const int pid = spawn(kelvarun({"--nurses", "60", "--ms", "1000", "--record", t.record},
                                   solver(log, {"exit", "0"})),
                          -1, outfd, errfd);
    close(fds[1]);
    std::string piped;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      piped.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(waitstatus(pid), STATUS_RUNNER_FAILED) << t.name;
    const std::string said = t.tostderr ? readall(file) : readback(err);
    if (t.tostderr) {
      fclose(err);
    }
    close(file);
    EXPECT_EQ(said, (t.tostderr ? "the solver's output\n" : "") + t.err) << t.name;
    if (!t.tostderr) {
      EXPECT_EQ(filetext(out), "the solver's output\n") << t.name;
    }
    EXPECT_EQ(piped, "") << t.name;
    EXPECT_EQ(filetext(log), "") << t.name << ": the solver ran";
  }
  remove(link.c_str());
  remove(out.c_str());
  if (cannotfollow() != nullptr) {
    return;
  }
  // Nothing is written to the null device, whatever else is.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  remove(log.c_str());
  const int pid = spawn(kelvarun({"--nurses", "60", "--ms", "1000", "--record", "/dev/null"},
                                 solver(log, {"exit", "0"})),
                        -1, null, null);
  close(null);
  EXPECT_EQ(waitstatus(pid), 0);
  EXPECT_NE(readlog(log).processes.size(), 0U);
  remove(log.c_str());
}

// kelva-run started with its standard descriptors closed: its own line at
// the limit goes nowhere, never into the record, whose file would
// otherwise have taken descriptor 2; and the solver still runs.
TEST(KelvaRun, ClosedStandardDescriptorsNeverPutItsLinesInTheRecord) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string log = scratchfile("closed.log");
  const std::string record = scratchfile("closed.json");
  remove(log.c_str());
  remove(record.c_str());
  const int pid = spawn(kelvarun({"--nurses", std::to_string(NURSES), "--ms",
                                  std::to_string(LIMIT_MS), "--record", record},
                                 solver(log, {"busy"})),
                        -1, -1, -1);
  EXPECT_EQ(waitstatus(pid), STATUS_TIMED_OUT);
  EXPECT_EQ(readlog(log).busy(), 1);
  const std::string text = filetext(record);
  const json j = json::parse(text, nullptr, false);
  ASSERT_TRUE(j.is_object()) << text;
  EXPECT_EQ(j["ended"]["how"], "limit");
  expectvalid(record);
  remove(log.c_str());
  remove(record.c_str());
}

// A record that cannot be written after the run (its file system filled
// while the command ran): the status says that the command ran, the
// message how it ended, and the file that was there is as it was.
TEST(KelvaRun, ARecordLostAfterTheRunSaysTheCommandRan) {
  if (const char* why = cannotfollow()) {
    GTEST_SKIP() << why;
  }
  std::string dir;
  if (const failure none = smallfs(dir)) {
    GTEST_SKIP() << none.why();
  }
  const std::string log = scratchfile("unrecorded.log");
  const std::string record = dir + "/run.json";
  const std::string filler = dir + "/filler";
  remove(log.c_str());
  ASSERT_TRUE(writetext(record, "the last run's record\n"));
  const result r = run(kelvarun({"--nurses", "60", "--ms", "1000", "--record", record},
                                solver(log, {"fill", filler})));
  EXPECT_EQ(r.status, STATUS_UNRECORDED);
  EXPECT_EQ(r.err, "kelva-run: cannot write the record " + record +
                       ": No space left on device; the command ran and ended with status 0\n");
  EXPECT_EQ(filetext(record), "the last run's record\n");
  EXPECT_NE(readlog(log).processes.size(), 0U);
  // Nothing of the record's is left beside it.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "run.json"}));
  remove(filler.c_str());
  remove(record.c_str());
  remove(log.c_str());
  endsmallfs(dir);
}

#endif

}  // namespace

}  // namespace kelva
