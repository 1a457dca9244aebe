// Linux and macOS: the command started with fork and exec, kelva-run's
// termination signals turned into requests, and waits on a pipe that a
// child's end or a signal writes to.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "program/status.h"
#include "run/follow.h"
#include "run/tree.h"

namespace {

// The signals that kelva-run turns into requests, and those that
// startprogram ignores for kelva-run itself: the command gets each of them
// as kelva-run got it.
constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int IGNOREDHERE[] = {SIGPIPE, SIGXFSZ};
bool inheritedignored[64] = {};

int wakeup[2] = {-1, -1};  // the pipe the handlers write to
volatile sig_atomic_t pending = 0;

pid_t command = -1;
mainexit ending;

void wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wakeup[1], &byte, 1);
  errno = saved;
}

void onchild(int /*sig*/) { wake(); }

void onterminate(int sig) {
  pending = sig;
  wake();
}

bool ignoredat(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

int64_t micros(const timeval& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000 + static_cast<int64_t>(t.tv_usec);
}

bool closeonexec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

std::string preparetree() {
  for (const int sig : CAUGHT) {
    inheritedignored[sig] = ignoredat(sig);
  }
  for (const int sig : IGNOREDHERE) {
    inheritedignored[sig] = ignoredat(sig);
  }
  if (pipe(wakeup) != 0) {
    return std::string("cannot make a pipe: ") + strerror(errno);
  }
  for (const int fd : wakeup) {
    if (!closeonexec(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      return std::string("cannot set up a pipe: ") + strerror(errno);
    }
  }
  return followprepare();
}

void catchsignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  action.sa_handler = onchild;
  sigaction(SIGCHLD, &action, nullptr);
  action.sa_flags = SA_RESTART;
  action.sa_handler = onterminate;
  for (const int sig : CAUGHT) {
    // A signal kelva-run was started to ignore (a shell's background job)
    // stays ignored, and the command inherits it so.
    if (!inheritedignored[sig]) {
      sigaction(sig, &action, nullptr);
    }
  }
}

std::string starttree(const std::vector<std::string>& argv, int& status) {
  std::vector<char*> args(argv.size() + 1, nullptr);
  for (size_t k = 0; k < argv.size(); k++) {
    args[k] = const_cast<char*>(argv[k].c_str());
  }
  // The child reports a failed exec by its errno on a pipe that a
  // successful exec closes.
  int report[2] = {-1, -1};
  if (pipe(report) != 0 || !closeonexec(report[0]) || !closeonexec(report[1])) {
    status = STATUS_RUNNER_FAILED;
    return std::string("cannot make a pipe: ") + strerror(errno);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    status = STATUS_RUNNER_FAILED;
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::string("cannot start a process: ") + strerror(error);
  }
  if (pid == 0) {
    for (const int sig : CAUGHT) {
      signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
    }
    for (const int sig : IGNOREDHERE) {
      signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
    }
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    followchild();
    execvp(args[0], args.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(report[1], &error, sizeof error);
    _exit(STATUS_NOT_FOUND);
  }
  command = pid;
  close(report[1]);
  int error = 0;
  ssize_t n = 0;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  followstarted(pid);
  if (n <= 0) {
    return "";
  }
  // Its process ends at once: collected here, its time is in the usage.
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  ending = {true, false, STATUS_NOT_FOUND};
  status = error == ENOENT || error == ENOTDIR ? STATUS_NOT_FOUND : STATUS_CANNOT_RUN;
  return "cannot run " + argv[0] + ": " + strerror(error);
}

pid_t mainpid() { return command; }

void reapchildren() {
  for (;;) {
    int raw = 0;
    const pid_t pid = waitpid(-1, &raw, WNOHANG);
    if (pid <= 0) {
      return;
    }
    if (pid == command) {
      ending.ended = true;
      ending.signalled = WIFSIGNALED(raw);
      ending.code = WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw);
    }
  }
}

treeusage reapedusage() {
  // ru_maxrss is in bytes on macOS, in KiB elsewhere.
#ifdef __APPLE__
  constexpr int64_t MAXRSSUNIT = 1;
#else
  constexpr int64_t MAXRSSUNIT = 1024;
#endif
  treeusage u;
  reapchildren();
  rusage collected{};
  if (getrusage(RUSAGE_CHILDREN, &collected) == 0) {
    u.user_us = micros(collected.ru_utime);
    u.system_us = micros(collected.ru_stime);
    u.maxrssbytes =
        collected.ru_maxrss > 0 ? static_cast<int64_t>(collected.ru_maxrss) * MAXRSSUNIT : -1;
  }
  return u;
}

mainexit mainprocess() { return ending; }

bool termtree() {
  sendonce(SIGTERM);
  return true;
}

bool passtree(int sig) {
  sendonce(sig);
  return true;
}

void waittree(int64_t us) {
  pollfd ready{wakeup[0], POLLIN, 0};
  const int ms = static_cast<int>((us + 999) / 1000);
  if (pending == 0) {
    poll(&ready, 1, ms);
  }
  char drain[64];
  while (read(wakeup[0], drain, sizeof drain) > 0) {
  }
}

int takesignal() {
  const int sig = pending;
  pending = 0;
  return sig;
}

void keepfromtree(FILE* f) { closeonexec(fileno(f)); }

int64_t monotonicus() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
