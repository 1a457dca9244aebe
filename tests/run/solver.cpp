// kelva-run-solver: the solvers of kelva-run's tests, as small as they
// come. `kelva-run-solver LOG MODE [N]`. Every process of its tree appends
// lines to the file LOG, each in one write: "EVENT PID CPU_US WALL_US",
// with its own CPU time (user + system, all its threads) and a monotonic
// clock, both in microseconds. The events:
//   start  it started
//   busy   it burns CPU time from now on
//   cpu    while busy, at every STEP_US of its own CPU time
//   term   it got TERM (POSIX)
//   end    it ends by itself, now
// The modes:
//   exit N      ends at once with status N
//   busy        burns CPU time until TERM ends it
//   stubborn    burns CPU time, and ignores TERM
//   threads N   burns CPU time on N threads until TERM ends it
//   workers N   starts N busy workers and ends with 0, leaving them
//   escape      starts a worker that starts a busy process outside its
//               session (POSIX: setsid; Windows: a process group of its
//               own without a console) and ends; waits for that worker,
//               then waits without using CPU time until TERM ends it
//   abort       ends by its own signal (SIGABRT; Windows: abort())
//   memory N    touches N MiB, then burns CPU time until TERM ends it
//   echo        copies standard input to standard output, says "echo" on
//               standard error and ends with 0
//   leader N    burns CPU time on N threads after its main thread has ended
//               (POSIX: pthread_exit); TERM ends it
//   unwaited N MS  ignores SIGCHLD (the kernel collects its children) and
//               starts N children one after another, each burning MS ms of
//               CPU time and saying so at its end; ends with 0 (POSIX)
//   storm N MS  starts N children at once, each burning MS ms of CPU time,
//               waits for them and ends with 0; TERM ends each (POSIX)
//   family N    starts N busy children and waits; TERM ends each (POSIX)
//   crowd N     starts N - 1 children that wait without using CPU time,
//               then burns CPU time itself; TERM ends each (POSIX)
//   stopparent  stops its parent (SIGSTOP), then burns CPU time until TERM
//               ends it (POSIX)
//   killparent  starts 2 busy workers, kills its parent (SIGKILL) and burns
//               CPU time until TERM ends it (POSIX)
//   fill PATH   writes to the new file PATH until its file system is full,
//               and ends with 0
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/run/solver.h"

namespace kelva {

namespace {

const char* logpath = nullptr;

// A number in decimal into buf from at; returns the new end. (Signal
// handlers write lines too: no library formatting.)
size_t decimal(char* buf, size_t at, uint64_t n) {
  char digits[24];
  size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) {
    buf[at++] = digits[--k];
  }
  return at;
}

#ifdef _WIN32

HANDLE logfile = INVALID_HANDLE_VALUE;

uint64_t pid() { return GetCurrentProcessId(); }

uint64_t cpuus() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 10;
}

uint64_t wallus() {
  LARGE_INTEGER f{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(static_cast<double>(now.QuadPart) * 1e6 /
                               static_cast<double>(f.QuadPart));
}

void openlog() {
  logfile =
      CreateFileA(logpath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writelog(const char* text, size_t n) {
  DWORD done = 0;
  WriteFile(logfile, text, static_cast<DWORD>(n), &done, nullptr);
}

#else

int logfile = -1;

uint64_t pid() { return static_cast<uint64_t>(getpid()); }

uint64_t cpuus() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

uint64_t wallus() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

void openlog() { logfile = open(logpath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

void writelog(const char* text, size_t n) {
  [[maybe_unused]] const ssize_t w = write(logfile, text, n);
}

#endif

void note(const char* event) {
  char line[128];
  size_t n = 0;
  while (event[n] != '\0') {
    line[n] = event[n];
    n++;
  }
  line[n++] = ' ';
  n = decimal(line, n, pid());
  line[n++] = ' ';
  n = decimal(line, n, cpuus());
  line[n++] = ' ';
  n = decimal(line, n, wallus());
  line[n++] = '\n';
  writelog(line, n);
}

void spin() {
  volatile uint64_t x = 0;
  for (int k = 0; k < 200000; k++) {
    x = x + static_cast<uint64_t>(k);
  }
}

// Burns CPU time for good, a "cpu" line at every STEP_US of it.
[[noreturn]] void burn() {
  note("busy");
  uint64_t next = cpuus() + STEP_US;
  for (;;) {
    spin();
    const uint64_t now = cpuus();
    if (now >= next) {
      note("cpu");
      next = now + STEP_US;
    }
  }
}

#ifndef _WIN32

void onterm(int sig) {
  note("term");
  signal(sig, SIG_DFL);
  raise(sig);
}

void onstubborn(int /*sig*/) { note("term"); }

void handleterm(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

#endif

std::string self;  // this program's path (Windows starts its workers by it)

#ifdef _WIN32
// Starts `self LOG busy` with the flags given; its handle, or nullptr.
HANDLE startbusy(DWORD flags) {
  std::string line = "\"" + self + "\" \"" + logpath + "\" busy";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &start,
                     &child) == 0) {
    return nullptr;
  }
  CloseHandle(child.hThread);
  return child.hProcess;
}
#endif

int workers(int n) {
  for (int k = 0; k < n; k++) {
#ifdef _WIN32
    HANDLE h = startbusy(DETACHED_PROCESS);
    if (h != nullptr) {
      CloseHandle(h);
    }
#else
    if (fork() == 0) {
      note("start");
      handleterm(onterm);
      burn();
    }
#endif
  }
  note("end");
  return 0;
}

int escape() {
#ifdef _WIN32
  // The worker is this program again, in the mode that starts the busy
  // process and ends.
  std::string line = "\"" + self + "\" \"" + logpath + "\" escapee";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                     nullptr, &start, &child) == 0) {
    return 1;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  Sleep(INFINITE);
#else
  handleterm(onterm);
  const pid_t worker = fork();
  if (worker == 0) {
    note("start");
    if (fork() == 0) {
      setsid();
      note("start");
      burn();
    }
    note("end");
    _exit(0);
  }
  waitpid(worker, nullptr, 0);
  for (;;) {
    pause();
  }
#endif
  return 0;
}

#ifndef _WIN32
// Burns ms milliseconds of CPU time, then says so as its end.
void burnfor(uint64_t ms) {
  note("busy");
  const uint64_t until = cpuus() + ms * 1000;
  while (cpuus() < until) {
    spin();
  }
  note("end");
}

[[noreturn]] void leader(int n) {
  handleterm(onterm);
  for (int k = 0; k < n; k++) {
    std::thread([] { burn(); }).detach();
  }
  note("end");  // of its main thread: the process goes on
  pthread_exit(nullptr);
}

int unwaited(int n, int ms) {
  signal(SIGCHLD, SIG_IGN);
  for (int k = 0; k < n; k++) {
    // The child holds the pipe's writing end until it ends: the parent
    // learns of its end without waiting for it.
    int done[2];
    if (pipe(done) != 0) {
      return 1;
    }
    if (fork() == 0) {
      close(done[0]);
      note("start");
      burnfor(static_cast<uint64_t>(ms));
      _exit(0);
    }
    close(done[1]);
    char byte = 0;
    while (read(done[0], &byte, 1) > 0) {
    }
    close(done[0]);
  }
  note("end");
  return 0;
}

int storm(int n, int ms) {
  handleterm(onterm);
  for (int k = 0; k < n; k++) {
    if (fork() == 0) {
      note("start");
      handleterm(onterm);
      burnfor(static_cast<uint64_t>(ms));
      _exit(0);
    }
  }
  while (wait(nullptr) > 0) {
  }
  note("end");
  return 0;
}

[[noreturn]] void crowd(int n) {
  handleterm(onterm);
  for (int k = 1; k < n; k++) {
    if (fork() == 0) {
      note("start");
      for (;;) {
        pause();
      }
    }
  }
  burn();
}

[[noreturn]] void family(int n) {
  handleterm(onterm);
  for (int k = 0; k < n; k++) {
    if (fork() == 0) {
      note("start");
      burn();
    }
  }
  for (;;) {
    pause();
  }
}
#endif

int threads(int n) {
#ifndef _WIN32
  handleterm(onterm);
#endif
  for (int k = 1; k < n; k++) {
    std::thread([] {
      for (;;) {
        spin();
      }
    }).detach();
  }
  burn();
}

#ifdef _WIN32
// escape's worker: starts the busy process in a process group of its own,
// without a console, and ends.
int escapee() {
  HANDLE h = startbusy(DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  if (h != nullptr) {
    CloseHandle(h);
  }
  note("end");
  return 0;
}
#endif

[[noreturn]] void ownsignal() {
#ifndef _WIN32
  const rlimit nocore{0, 0};
  setrlimit(RLIMIT_CORE, &nocore);  // a core file would be CPU time of its own
#endif
  note("end");
  abort();
}

[[noreturn]] void memory(int mib) {
#ifndef _WIN32
  handleterm(onterm);
#endif
  std::vector<char> block(static_cast<size_t>(mib) << 20);
  volatile char* bytes = block.data();
  for (size_t k = 0; k < block.size(); k += 4096) {
    bytes[k] = 1;
  }
  burn();
}

#ifndef _WIN32
// stopparent (killing false) and killparent.
[[noreturn]] void toparent(bool killing) {
  handleterm(onterm);
  if (killing) {
    workers(2);
  }
  note(killing ? "killing" : "stopping");
  kill(getppid(), killing ? SIGKILL : SIGSTOP);
  burn();
}
#endif

int echo() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  char buf[4096];
  size_t got = 0;
  while ((got = fread(buf, 1, sizeof buf, stdin)) > 0) {
    fwrite(buf, 1, got, stdout);
  }
  fputs("echo\n", stderr);
  note("end");
  return 0;
}

int fill(const char* path) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    return 1;
  }
  // Blocks while they fit, then the bytes that still do.
  setvbuf(f, nullptr, _IONBF, 0);
  const std::vector<char> block(4096, 'f');
  while (fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  clearerr(f);
  while (fputc('f', f) != EOF) {
  }
  fclose(f);
  note("end");
  return 0;
}

}  // namespace

// In a sanitizer build the leak checker stops a process at its end with a
// tracer of its own, another process of the tree that kelva-run would see
// and count: the solver does without it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" int __lsan_is_turned_off() { return 1; }

int programmain(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: kelva-run-solver LOG MODE [N]\n", stderr);
    return 2;
  }
  self = argv[0];
  logpath = argv[1];
  openlog();
  note("start");
  const std::string mode = argv[2];
  const int n = argc > 3 ? static_cast<int>(strtol(argv[3], nullptr, 10)) : 0;
  if (mode == "exit") {
    note("end");
    return n;
  }
  if (mode == "busy" || mode == "stubborn") {
#ifndef _WIN32
    handleterm(mode == "busy" ? onterm : onstubborn);
#endif
    burn();
  }
  if (mode == "threads") {
    threads(n);
  }
  if (mode == "workers") {
    return workers(n);
  }
  if (mode == "escape") {
    return escape();
  }
#ifdef _WIN32
  if (mode == "escapee") {
    return escapee();
  }
#endif
  if (mode == "abort") {
    ownsignal();
  }
  if (mode == "memory") {
    memory(n);
  }
#ifndef _WIN32
  const int ms = argc > 4 ? static_cast<int>(strtol(argv[4], nullptr, 10)) : 0;
  if (mode == "leader") {
    leader(n);
  }
  if (mode == "unwaited") {
    return unwaited(n, ms);
  }
  if (mode == "storm") {
    return storm(n, ms);
  }
  if (mode == "family") {
    family(n);
  }
  if (mode == "crowd") {
    crowd(n);
  }
  if (mode == "stopparent" || mode == "killparent") {
    toparent(mode == "killparent");
  }
#endif
  if (mode == "echo") {
    return echo();
  }
  if (mode == "fill" && argc > 3) {
    return fill(argv[3]);
  }
  fprintf(stderr, "kelva-run-solver: no mode %s\n", mode.c_str());
  return 2;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
