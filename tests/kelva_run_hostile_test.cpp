// kelva-run against solvers and callers that would get a run past its
// limit or its record past the truth: kelva-run stopped and continued,
// signalled with every signal that ends a run or only passes, killed
// itself, by the test or by the solver, TERMed together with its whole
// tree as a cluster's scheduler does, and interrupted in a shell's loop.
// For each: the status, no process of the tree left, and what the record
// says. Every wait is for an event: a line of the solver's log, a process's
// state or its end. (POSIX: Windows has none of these signals.)
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allowance/allowance.h"
#include "program/status.h"
#include "tests/run/harness.h"

namespace kelva {

namespace {

using runtests::json;
using runtests::NURSES;
using runtests::UNREACHED_MS;

// Waits until done() holds, looking every few milliseconds (how often
// does not matter, only that it comes); false after a minute, a hang.
bool until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A process's state as /proc has it ('T' stopped), '?' when it is gone.
char stateof(int pid) {
  const std::string stat = runtests::filetext("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(") ");
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The solver's processes' CPU time by their own words.
uint64_t saidcpu(const std::string& log) { return runtests::readlog(log).cpu(); }

// A kelva-run started in the background, its standard error kept. A test
// that stops early (a failed assertion) leaves nothing running: kelva-run
// and what is left of its tree are killed.
struct started {
  std::string log;
  std::string record;
  FILE* err = nullptr;
  int pid = -1;
  bool waited = false;
  started() = default;
  started(const started&) = delete;
  started& operator=(const started&) = delete;
  started(started&& other) noexcept { *this = std::move(other); }
  started& operator=(started&& other) noexcept {
    std::swap(log, other.log);
    std::swap(record, other.record);
    std::swap(err, other.err);
    std::swap(pid, other.pid);
    std::swap(waited, other.waited);
    return *this;
  }
  ~started() {
    if (pid > 0 && !waited) {
      kill(pid, SIGKILL);
      waitstatus(pid);
    }
    if (!log.empty()) {
      for (const uint64_t p : runtests::holding(log)) {
        kill(static_cast<pid_t>(p), SIGKILL);
      }
    }
    if (err != nullptr) {
      fclose(err);
    }
    // What a kelva-run killed by SIGKILL could not remove: its record's new
    // file.
    if (!record.empty()) {
      const std::string dir = record.substr(0, record.rfind('/'));
      const std::string base = record.substr(record.rfind('/') + 1) + ".new-";
      if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
          if (std::string(e->d_name).rfind(base, 0) == 0) {
            remove((dir + "/" + e->d_name).c_str());
          }
        }
        closedir(d);
      }
    }
  }
};

// argv run where the kernel lets it make no PID namespace: in a user
// namespace of its own whose limits allow none (nothing outside it is
// changed), as on a system that forbids them.
std::vector<std::string> withoutnamespaces(const std::vector<std::string>& argv) {
  std::vector<std::string> words = {"unshare",
                                    "--user",
                                    "--map-root-user",
                                    "/bin/sh",
                                    "-c",
                                    std::string("echo 0 >/proc/sys/user/max_pid_namespaces && ") +
                                        "echo 0 >/proc/sys/user/max_user_namespaces && exec \"$@\"",
                                    "sh"};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

// Why a test cannot run kelva-run without namespaces here, or nullptr.
const char* cannotdowithout() {
  static const bool can = run(withoutnamespaces({"/bin/true"})).status == 0;
  return can ? nullptr : "unshare cannot make a user namespace here (util-linux, or the kernel)";
}

started startrun(const std::string& name, const std::vector<std::string>& options,
                 const std::vector<std::string>& mode, int32_t ms = UNREACHED_MS,
                 bool without = false) {
  started s;
  s.log = scratchfile(name + ".log");
  s.record = scratchfile(name + ".json");
  remove(s.log.c_str());
  remove(s.record.c_str());
  s.err = scratchstream();
  std::vector<std::string> all = {
      "--nurses", std::to_string(NURSES), "--ms", std::to_string(ms), "--record", s.record};
  all.insert(all.end(), options.begin(), options.end());
  std::vector<std::string> argv = runtests::kelvarun(all, runtests::solver(s.log, mode));
  s.pid = spawn(without ? withoutnamespaces(argv) : argv, -1, -1, fileno(s.err));
  return s;
}

// Until the solver's tree has this many busy processes, or kelva-run ended.
bool busy(const started& s, int processes) {
  return until([&] {
           return runtests::readlog(s.log).busy() >= processes || stateof(s.pid) == 'Z' ||
                  stateof(s.pid) == '?';
         }) &&
         runtests::readlog(s.log).busy() >= processes;
}

// kelva-run's end: its status, nothing of the tree left, the record read.
json finish(started& s, int& status, const char* name) {
  status = waitstatus(s.pid);
  s.waited = true;
  runtests::expectgone(s.log, runtests::readlog(s.log), name);
  json j = runtests::readrecord(s.record);
  if (j.is_object()) {
    runtests::expectvalid(s.record);
  }
  return j;
}

std::string said(started& s) {
  FILE* err = s.err;
  s.err = nullptr;
  return err != nullptr ? readback(err) : "";
}

// No file of the record's making is left beside it.
void expectnotemp(const started& s, const char* name) {
  const std::string dir = s.record.substr(0, s.record.rfind('/'));
  const std::string base = s.record.substr(s.record.rfind('/') + 1) + ".new-";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (const dirent* e = readdir(d)) {
    EXPECT_NE(std::string(e->d_name).rfind(base, 0), 0U) << name << ": " << e->d_name << " left";
  }
  closedir(d);
}

double limitof(int32_t ms) { return allowanceseconds(NURSES, ms); }

// Whether kelva-run gives the tree a PID namespace of its own here, as its
// record says of a run.
bool namespaced() {
  static const bool has = [] {
    const std::string record = scratchfile("namespaced.json");
    run(runtests::kelvarun({"--nurses", "60", "--ms", "1000", "--record", record},
                           runtests::solver(scratchfile("namespaced.log"), {"exit", "0"})));
    const json j = runtests::readrecord(record);
    remove(record.c_str());
    remove(scratchfile("namespaced.log").c_str());
    return j.is_object() &&
           j["tracking"].get<std::string>().find("namespace of its own") != std::string::npos;
  }();
  return has;
}

// Stopped while the tree runs on, past its limit, and continued: TERM at
// once, the run over its limit, the stop counted. A stop by SIGTSTP, by
// SIGSTOP, or by the solver itself.
TEST(KelvaRunStopped, ContinuedItEndsTheTreeThatPassedItsLimitMeanwhile) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  constexpr int32_t MS = 4762;  // 0.3 s
  const double limit = limitof(MS);
  const struct {
    const char* name;
    int sig;  // sent by the test, 0: the solver stops its parent
    std::vector<std::string> mode;
  } cases[] = {
      {"SIGSTOP", SIGSTOP, {"busy"}},
      {"SIGTSTP", SIGTSTP, {"busy"}},
      {"the solver's SIGSTOP", 0, {"stopparent"}},
  };
  for (const auto& t : cases) {
    started s = startrun("stopped", {}, t.mode, MS);
    ASSERT_TRUE(busy(s, 1)) << t.name << ": " << said(s);
    if (t.sig != 0) {
      kill(s.pid, t.sig);
    }
    // The solver stops kelva-run only where it can reach it: without a
    // namespace of its own, where its parent is kelva-run.
    const bool stops = t.sig != 0 || !namespaced();
    if (stops) {
      ASSERT_TRUE(until([&] { return stateof(s.pid) == 'T'; })) << t.name;
      ASSERT_TRUE(until([&] { return saidcpu(s.log) > (limit + 0.3) * 1e6; })) << t.name;
      kill(s.pid, SIGCONT);
    }
    int status = 0;
    const json j = finish(s, status, t.name);
    const std::string err = said(s);
    EXPECT_EQ(status, STATUS_TIMED_OUT) << t.name << ": " << err;
    ASSERT_TRUE(j.is_object()) << t.name;
    EXPECT_EQ(j["ended"]["how"], "limit") << t.name;
    EXPECT_TRUE(j["ended"]["over_limit"].get<bool>()) << t.name;
    const double at = j["ended"]["limit_reached_at"]["cpu_seconds"].get<double>();
    EXPECT_NEAR(j["ended"]["limit_reached_at"]["past_limit_seconds"].get<double>(), at - limit,
                1e-6);
    if (stops) {
      EXPECT_GE(at, limit + 0.3) << t.name;
      EXPECT_GT(j["ended"]["stopped_seconds"].get<double>(), 0) << t.name;
    } else {
      EXPECT_EQ(j["ended"]["stopped_seconds"].get<double>(), 0) << t.name;
    }
  }
}

// A signal that ends a run: passed to the tree, then kelva-run ends by it,
// its record written and no temporary file left. SIGUSR1 only passes: the
// busy solver dies of it, as its default is.
TEST(KelvaRunSignalled, EverySignalThatEndsARunOrPasses) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const struct {
    const char* how;
    int sig;
    int status;
  } cases[] = {
      {"interrupted", SIGINT, STATUS_SIGNALLED + SIGINT},
      {"interrupted", SIGTERM, STATUS_SIGNALLED + SIGTERM},
      {"interrupted", SIGHUP, STATUS_SIGNALLED + SIGHUP},
      {"interrupted", SIGQUIT, STATUS_SIGNALLED + SIGQUIT},
      {"interrupted", SIGALRM, STATUS_SIGNALLED + SIGALRM},
      {"interrupted", SIGPIPE, STATUS_SIGNALLED + SIGPIPE},
      {"signal", SIGUSR1, STATUS_SIGNALLED + SIGUSR1},
      {"signal", SIGUSR2, STATUS_SIGNALLED + SIGUSR2},
  };
  for (const auto& t : cases) {
    const std::string name = strsignal(t.sig);
    started s = startrun("signalled", {}, {"family", "2"});
    ASSERT_TRUE(busy(s, 2)) << name << ": " << said(s);
    kill(s.pid, t.sig);
    int status = 0;
    const json j = finish(s, status, name.c_str());
    const std::string err = said(s);
    EXPECT_EQ(status, t.status) << name << ": " << err;
    ASSERT_TRUE(j.is_object()) << name;
    EXPECT_EQ(j["ended"]["how"], t.how) << name;
    EXPECT_EQ(j["ended"]["exit_status"], t.status) << name;
    if (std::string(t.how) == "interrupted") {
      EXPECT_EQ(j["ended"]["interrupted_by"], t.sig) << name;
      EXPECT_EQ(j["ended"]["passed_signals"], json::array()) << name;
    } else {
      EXPECT_EQ(j["ended"]["interrupted_by"], nullptr) << name;
      EXPECT_EQ(j["ended"]["passed_signals"], json::array({t.sig})) << name;
      EXPECT_EQ(j["ended"]["command_signal"], t.sig) << name;
    }
    expectnotemp(s, name.c_str());
  }
}

// A scheduler's cancel: TERM to every process of the tree and to kelva-run
// at once, in the order of their ids (kelva-run first, as a scheduler that
// walks the processes sends it), or the other way round (as one kill
// command of the tree's processes and then kelva-run's). Either way never
// a run that ended by itself, never status 0; with kelva-run's TERM first
// always an interruption. (Sent the other way round, kelva-run's may come
// after the tree has ended: the command's own end by TERM is then what the
// record says.)
TEST(KelvaRunSignalled, TermToTheWholeTreeAndTheRunnerAtOnceIsAnInterruption) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  for (const bool runnerfirst : {true, false}) {
    for (int k = 0; k < 20; k++) {
      started s = startrun("cancelled", {}, {"family", "2"});
      ASSERT_TRUE(busy(s, 2)) << k << ": " << said(s);
      std::vector<uint64_t> tree = runtests::holding(s.log);
      std::sort(tree.begin(), tree.end());
      if (runnerfirst) {
        tree.insert(tree.begin(), static_cast<uint64_t>(s.pid));
      } else {
        std::reverse(tree.begin(), tree.end());
        tree.push_back(static_cast<uint64_t>(s.pid));
      }
      for (const uint64_t pid : tree) {
        kill(static_cast<pid_t>(pid), SIGTERM);
      }
      int status = 0;
      const json j = finish(s, status, "cancelled");
      const std::string err = said(s);
      EXPECT_EQ(status, STATUS_SIGNALLED + SIGTERM) << runnerfirst << " " << k << ": " << err;
      ASSERT_TRUE(j.is_object()) << k;
      EXPECT_NE(j["ended"]["how"], "exited") << k;
      if (runnerfirst) {
        EXPECT_EQ(j["ended"]["how"], "interrupted") << k;
        EXPECT_EQ(j["ended"]["interrupted_by"], SIGTERM) << k;
      } else {
        EXPECT_TRUE(j["ended"]["how"] == "interrupted" || j["ended"]["command_signal"] == SIGTERM)
            << k << ": " << j["ended"];
      }
    }
  }
}

// kelva-run killed (SIGKILL, which nothing catches): its tree goes with it
// where the tree has a namespace of its own. A solver that kills its
// parent reaches only its namespace's first process, which ignores it.
TEST(KelvaRunKilled, TheTreeDoesNotOutliveIt) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  started s = startrun("killed", {}, {"family", "2"});
  ASSERT_TRUE(busy(s, 2)) << said(s);
  kill(s.pid, SIGKILL);
  EXPECT_EQ(waitstatus(s.pid), STATUS_SIGNALLED + SIGKILL);
  s.waited = true;
  const bool ended = until([&] {
    // A zombie of the tree is gone: its parent went too.
    const std::vector<uint64_t> left = runtests::holding(s.log);
    return std::all_of(left.begin(), left.end(),
                       [](uint64_t pid) { return stateof(static_cast<int>(pid)) == 'Z'; });
  });
  EXPECT_TRUE(ended) << "the tree outlived kelva-run";
  runtests::expectgone(s.log, runtests::readlog(s.log), "killed");
  EXPECT_EQ(runtests::filetext(s.record), "");
  said(s);

  constexpr int32_t MS = 4762;
  started k = startrun("killparent", {}, {"killparent"}, MS);
  int status = 0;
  const json j = finish(k, status, "killparent");
  const std::string err = said(k);
  EXPECT_EQ(status, STATUS_TIMED_OUT) << err;
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["ended"]["how"], "limit");
}

// Ctrl-C in a shell's loop of runs: the terminal interrupts the whole
// foreground group, kelva-run ends by SIGINT, and the shell stops its loop
// as it would for any program that an interrupt ended.
TEST(KelvaRunSignalled, AnInterruptStopsAShellsLoop) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  if (access("/bin/bash", X_OK) != 0) {
    GTEST_SKIP() << "no /bin/bash";
  }
  const std::string log = scratchfile("loop.log");
  remove(log.c_str());
  std::string command;
  for (const std::string& w : runtests::kelvarun(
           {"--nurses", std::to_string(NURSES), "--ms", std::to_string(UNREACHED_MS)},
           runtests::solver(log, {"busy"}))) {
    command += "'" + w + "' ";
  }
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  // setsid makes the shell lead a process group of its own, as a terminal's
  // foreground job.
  const int pid =
      spawn({"setsid", "/bin/bash", "-c", "for i in 1 2 3; do " + command + "; echo ran $i; done"},
            -1, fileno(out), fileno(err));
  ASSERT_TRUE(until([&] { return runtests::readlog(log).busy() >= 1; })) << readback(err);
  ASSERT_EQ(getpgid(pid), pid);
  kill(-pid, SIGINT);
  const int status = waitstatus(pid);
  EXPECT_EQ(status, STATUS_SIGNALLED + SIGINT) << readback(err);
  EXPECT_EQ(readback(out), "");
  EXPECT_EQ(runtests::readlog(log).processes.size(), 1U);
  runtests::expectgone(log, runtests::readlog(log), "loop");
  remove(log.c_str());
}

// Where no PID namespace can be made, kelva-run is the subreaper of the
// tree: the limit holds as well, but the tree outlives kelva-run's SIGKILL,
// but for the command's own process (its parent-death signal).
TEST(KelvaRunWithoutNamespaces, TheLimitHoldsAndWhatOutlivesAKill) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  if (const char* why = cannotdowithout()) {
    GTEST_SKIP() << why;
  }
  constexpr int32_t MS = 4762;
  started s = startrun("without", {}, {"family", "2"}, MS, true);
  int status = 0;
  json j = finish(s, status, "without");
  std::string err = said(s);
  EXPECT_EQ(status, STATUS_TIMED_OUT) << err;
  ASSERT_TRUE(j.is_object()) << err;
  EXPECT_EQ(j["ended"]["how"], "limit");
  EXPECT_NE(j["tracking"].get<std::string>().find("subreaper (no PID namespace"), std::string::npos)
      << j["tracking"];
  EXPECT_GE(j["cpu_seconds"].get<double>() * 1e6, saidcpu(s.log) - 3000.0);

  // The solver stops kelva-run, its parent here: continued, the limit holds.
  s = startrun("without-stopped", {}, {"stopparent"}, MS, true);
  ASSERT_TRUE(until([&] { return stateof(s.pid) == 'T'; })) << said(s);
  ASSERT_TRUE(until([&] { return saidcpu(s.log) > (limitof(MS) + 0.3) * 1e6; }));
  kill(s.pid, SIGCONT);
  j = finish(s, status, "without-stopped");
  err = said(s);
  EXPECT_EQ(status, STATUS_TIMED_OUT) << err;
  ASSERT_TRUE(j.is_object()) << err;
  EXPECT_GT(j["ended"]["stopped_seconds"].get<double>(), 0);
  EXPECT_GE(j["ended"]["limit_reached_at"]["past_limit_seconds"].get<double>(), 0.3);

  // Killed: the command's own process goes with kelva-run, its children are
  // left (the test ends them).
  s = startrun("without-killed", {}, {"family", "2"}, UNREACHED_MS, true);
  ASSERT_TRUE(busy(s, 2)) << said(s);
  ASSERT_EQ(runtests::holding(s.log).size(), 3U);
  // Its log's first line is the command's own process (with its id here:
  // no namespace of its own).
  uint64_t command = 0;
  std::istringstream(runtests::filetext(s.log)).ignore(16, ' ') >> command;
  kill(s.pid, SIGKILL);
  EXPECT_EQ(waitstatus(s.pid), STATUS_SIGNALLED + SIGKILL);
  s.waited = true;
  EXPECT_TRUE(until([&] {
    const std::vector<uint64_t> left = runtests::holding(s.log);
    return left.size() == 2 && std::find(left.begin(), left.end(), command) == left.end();
  })) << "the command's own process outlived kelva-run";
  for (const uint64_t pid : runtests::holding(s.log)) {
    kill(static_cast<pid_t>(pid), SIGKILL);
  }
  EXPECT_TRUE(until([&] { return runtests::holding(s.log).empty(); }));
  said(s);
}

// Beside a process of another tree that ignores SIGCHLD and keeps
// starting children, whose exits kelva-run hears too (as root, from the
// kernel's records of every exit on the machine): none of them is its
// tree's, so its run's accounting is complete and no warning says
// otherwise. The command waits for 20 more lines of the other's log, so
// its run spans the other's exits.
TEST(KelvaRunBeside, ExitsOfAnotherTreeThatIgnoresSigchldAreNotItsOwn) {
  if (const char* why = runtests::cannotfollow()) {
    GTEST_SKIP() << why;
  }
  const std::string other = scratchfile("beside-other.log");
  const std::string record = scratchfile("beside.json");
  remove(other.c_str());
  remove(record.c_str());
  const int otherpid = spawn(runtests::solver(other, {"unwaited", "1000000", "1"}), -1, -1, -1);
  ASSERT_GT(otherpid, 0);
  const auto lines = [&] {
    const std::string text = runtests::filetext(other);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_TRUE(until([&] { return lines() >= 2; }));
  const std::string script =
      "n=$(wc -l <\"$1\"); while [ \"$(wc -l <\"$1\")\" -lt $((n + 20)) ]; do :; done";
  const result r = run(runtests::kelvarun({"--nurses", std::to_string(NURSES), "--ms",
                                           std::to_string(UNREACHED_MS), "--record", record},
                                          {"/bin/sh", "-c", script, "sh", other}));
  kill(otherpid, SIGKILL);
  waitstatus(otherpid);
  EXPECT_TRUE(until([&] {
    const std::vector<uint64_t> left = runtests::holding(other);
    return std::all_of(left.begin(), left.end(), [](uint64_t pid) {
      const char state = stateof(static_cast<int>(pid));
      return state == 'Z' || state == '?';
    });
  })) << "a child of the other tree is left";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("SIGCHLD"), std::string::npos) << r.err;
  const json j = runtests::readrecord(record);
  ASSERT_TRUE(j.is_object()) << r.err;
  EXPECT_TRUE(j["accounting"]["complete"].get<bool>()) << j["accounting"];
  remove(other.c_str());
  remove(record.c_str());
}

}  // namespace

}  // namespace kelva

#endif
