// What kelva-run's tests share: the limits they run with, the solver's log
// read back, its processes looked for, kelva-run's command line and the
// run's record read and checked against its schema.
#pragma once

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
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run/runrecord.h"
#include "tests/python.h"
#include "tests/run.h"

namespace kelva::runtests {

using json = nlohmann::json;

// The limit of the table's runs: a fraction of a second of CPU time, far
// above what a solver that ends at once uses anywhere (a process's start;
// under wine, wine's) and small enough for a quick test.
constexpr int NURSES = 17;  // weight 1
constexpr int32_t LIMIT_MS = 4762;
// A limit no test reaches (over an hour and a half).
constexpr int32_t UNREACHED_MS = 100000000;

// What a process may use unseen by its own last word: the CPU time of its
// end (its exit and the teardown of its memory), generously. And how far
// its own reading of its CPU time may be short of the truth: the step of
// the clock it reads (Windows counts process times in ticks of 15.6 ms,
// wine in those of Linux's /proc, 10 ms).
#ifdef _WIN32
constexpr double END_US = 50000;
constexpr double CLOCK_US = 15625;
#else
constexpr double END_US = 20000;
constexpr double CLOCK_US = 1;
#endif

// Why kelva-run cannot follow a tree here, or nullptr: on Linux it
// becomes the subreaper of the tree, which qemu-user (the arm64 target's
// emulator) does not let a program be.
inline const char* cannotfollow() {
#ifdef __linux__
  int subreaper = 0;
  if (prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0) != 0) {
    return "this system (an emulator's) has no child subreapers: kelva-run refuses to run a "
           "command it cannot follow";
  }
#endif
  return nullptr;
}

inline bool underwine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A file's text, "" when there is none. (On POSIX with read: a file of
// /proc whose process ends while it is read fails with ESRCH, which the C++
// streams throw for; what was read until then is the text.)
inline std::string filetext(const std::string& path) {
#ifdef _WIN32
  std::ifstream in(path, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
#else
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char buf[65536];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
#endif
}

// What the solver's processes said: per process, the most CPU time it
// said it had used, and whether it said it was busy.
struct said {
  struct process {
    uint64_t cpu = 0;
    bool busy = false;
  };
  std::map<uint64_t, process> processes;
  [[nodiscard]] uint64_t cpu() const {
    uint64_t sum = 0;
    for (const auto& p : processes) {
      sum += p.second.cpu;
    }
    return sum;
  }
  [[nodiscard]] int busy() const {
    return static_cast<int>(std::count_if(processes.begin(), processes.end(),
                                          [](const auto& p) { return p.second.busy; }));
  }
};

inline said readlog(const std::string& path) {
  said s;
  std::istringstream lines(filetext(path));
  std::string event;
  uint64_t pid = 0;
  uint64_t cpu = 0;
  uint64_t wall = 0;
  while (lines >> event >> pid >> cpu >> wall) {
    said::process& p = s.processes[pid];
    p.cpu = std::max(p.cpu, cpu);
    p.busy = p.busy || event == "busy";
  }
  return s;
}

#ifndef __linux__
// True when no process of this id runs.
inline bool gone(uint64_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) {
    return true;
  }
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
#else
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}
#endif

// Ends a process that was left, so that a failure leaves nothing behind.
inline void end(uint64_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (h != nullptr) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
#else
  kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// The words that run the solver: through the target's emulator, as the
// tests run the programs.
inline std::vector<std::string> solver(const std::string& log,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::istringstream emulator(KELVA_RUN_EMULATOR);
  for (std::string w; emulator >> w;) {
    words.push_back(w);
  }
  words.emplace_back(KELVA_RUN_SOLVER);
  words.push_back(log);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

inline std::vector<std::string> kelvarun(const std::vector<std::string>& options,
                                         const std::vector<std::string>& command) {
  std::vector<std::string> argv = {KELVA_RUN};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.emplace_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

inline json readrecord(const std::string& path) {
  return json::parse(filetext(path), nullptr, false);
}

// The record is valid by its schema, where Python can tell.
inline void expectvalid(const std::string& path) {
  if (cannotrun("jsonschema") == nullptr) {
    EXPECT_EQ(validate(path, KELVA_RUN_SCHEMA).why(), "") << filetext(path);
  }
  runrecord read;
  EXPECT_EQ(readrunrecord(filetext(path), read).why(), "") << filetext(path);
}

#ifdef __linux__
// The processes of the solver whose command line holds text (its log's
// name, which every process of its tree has; kelva-run's own and the
// keeper of its tree, which have it too, left out): found through /proc,
// since the tree's own ids, which its log gives, are those of its PID
// namespace.
inline std::vector<uint64_t> holding(const std::string& text) {
  std::vector<uint64_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) {
    return found;
  }
  while (const dirent* entry = readdir(d)) {
    char* end = nullptr;
    const unsigned long pid = strtoul(entry->d_name, &end, 10);
    if (*end != '\0' || pid == 0) {
      continue;
    }
    const std::string line = filetext("/proc/" + std::string(entry->d_name) + "/cmdline");
    if (line.find(text) != std::string::npos && line.compare(0, line.find('\0'), KELVA_RUN) != 0) {
      found.push_back(pid);
    }
  }
  closedir(d);
  return found;
}
#endif

// No process the solver started runs any more (a zombie that its parent
// has not collected yet counts as gone).
inline void expectgone([[maybe_unused]] const std::string& log, [[maybe_unused]] const said& s,
                       const char* name) {
#ifdef __linux__
  for (const uint64_t pid : holding(log)) {
    const std::string stat = filetext("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    if (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0) {
      continue;
    }
    ADD_FAILURE() << name << ": process " << pid << " is left: " << stat;
    end(pid);
  }
#else
  for (const auto& p : s.processes) {
    EXPECT_TRUE(gone(p.first)) << name << ": process " << p.first << " is left";
    if (!gone(p.first)) {
      end(p.first);
    }
  }
#endif
}

}  // namespace kelva::runtests
