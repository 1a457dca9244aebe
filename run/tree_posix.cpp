// Linux and macOS: the command started with fork and exec, kelva-run's
// signals turned into requests, and waits on a pipe that a child's end or
// a signal writes to.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "program/status.h"
#include "run/follow.h"
#include "run/tree.h"

namespace kelva {

namespace {

// The signals that end a run: the tree gets them, then KILL after the
// grace, and kelva-run ends by the signal itself. SIGPIPE counts only when
// another process sends it: kelva-run's own write to a closed pipe fails
// with EPIPE instead.
constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE};
// The signals passed on to the tree as they come, the run going on.
constexpr int PASSED[] = {SIGUSR1, SIGUSR2};
// The stops of job control, which kelva-run takes as they are (noting
// when), and the signals that startprogram ignores for kelva-run itself:
// the command gets all of them as kelva-run got them.
constexpr int STOPS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int IGNOREDHERE[] = {SIGPIPE, SIGXFSZ};
bool inheritedignored[65] = {};

int wakeup[2] = {-1, -1};  // the pipe the handlers write to
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t passes[2] = {0, 0};  // SIGUSR1s and SIGUSR2s not yet passed
int passed[2] = {0, 0};
// kelva-run's own stops: when the last one began (a stop of job control;
// 0 for SIGSTOP, which no handler sees), when it ended, and when kelva-run
// was last seen running before it.
volatile sig_atomic_t stopsbegun = 0;
volatile sig_atomic_t continues = 0;
int64_t stopat = 0;
int64_t continuedat = 0;
int64_t awakeat = 0;  // and the wait asked for then, which a stop may have overlapped
int64_t asked = 0;
int64_t stoppedtotal = 0;
int continuestaken = 0;

bool held = false;  // holdsignals was called

pid_t command = -1;
mainexit commandend;

void wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wakeup[1], &byte, 1);
  errno = saved;
}

void onchild(int /*sig*/) { wake(); }

void onending(int sig, siginfo_t* info, void* /*context*/) {
  if (sig == SIGPIPE && info != nullptr && info->si_pid == getpid()) {
    return;  // its own write: the write fails with EPIPE
  }
  if (ending == 0) {
    ending = sig;
  }
  wake();
}

void onpassed(int sig) {
  passes[sig == SIGUSR1 ? 0 : 1] = passes[sig == SIGUSR1 ? 0 : 1] + 1;
  wake();
}

void onstop(int /*sig*/) {
  const int saved = errno;
  stopat = monotonicus();
  stopsbegun = stopsbegun + 1;
  kill(getpid(), SIGSTOP);  // stopped here, until SIGCONT
  errno = saved;
}

void oncontinue(int /*sig*/) {
  const int saved = errno;
  continuedat = monotonicus();
  continues = continues + 1;
  wake();
  errno = saved;
}

// kelva-run runs now, and will wait for `waiting` microseconds (0: none):
// a stop that ended since the last such mark is counted from it, and one
// that comes next from this one.
void seenrunning(int64_t waiting) {
  const int64_t now = monotonicus();
  stoppedus();
  awakeat = now;
  asked = waiting;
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

void catchwith(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  action.sa_handler = handler;
  sigaction(sig, &action, nullptr);
}

sigset_t endingset() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : ENDING) {
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

failure preparetree() {
  for (const int sig : ENDING) {
    inheritedignored[sig] = ignoredat(sig);
  }
  for (const int sig : PASSED) {
    inheritedignored[sig] = ignoredat(sig);
  }
  for (const int sig : STOPS) {
    inheritedignored[sig] = ignoredat(sig);
  }
  for (const int sig : IGNOREDHERE) {
    inheritedignored[sig] = ignoredat(sig);
  }
  if (pipe(wakeup) != 0) {
    return failure::because(std::string("cannot make a pipe: ") + strerror(errno));
  }
  for (const int fd : wakeup) {
    if (!closeonexec(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      return failure::because(std::string("cannot set up a pipe: ") + strerror(errno));
    }
  }
  return followprepare();
}

void catchsignals() {
  seenrunning(0);
  catchwith(SIGCHLD, onchild, SA_RESTART | SA_NOCLDSTOP);
  catchwith(SIGCONT, oncontinue, SA_RESTART);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  action.sa_sigaction = onending;
  for (const int sig : ENDING) {
    // A signal kelva-run was started to ignore (a shell's background job,
    // nohup) stays ignored, and the command inherits it so.
    if (!inheritedignored[sig]) {
      sigaction(sig, &action, nullptr);
    }
  }
  for (const int sig : PASSED) {
    if (!inheritedignored[sig]) {
      catchwith(sig, onpassed, SA_RESTART);
    }
  }
  for (const int sig : STOPS) {
    if (!inheritedignored[sig]) {
      catchwith(sig, onstop, SA_RESTART);
    }
  }
}

void runcommand(char** args, int report) {
  for (const int sig : ENDING) {
    signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
  }
  for (const int sig : PASSED) {
    signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
  }
  for (const int sig : STOPS) {
    signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
  }
  for (const int sig : IGNOREDHERE) {
    signal(sig, inheritedignored[sig] ? SIG_IGN : SIG_DFL);
  }
  signal(SIGCHLD, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(args[0], args);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = write(report, &error, sizeof error);
  _exit(STATUS_NOT_FOUND);
}

failure starttree(const std::vector<std::string>& argv, int& status) {
  std::vector<char*> args(argv.size() + 1, nullptr);
  for (size_t k = 0; k < argv.size(); k++) {
    args[k] = const_cast<char*>(argv[k].c_str());
  }
  // The command's process reports a failed exec by its errno on a pipe that
  // a successful exec closes.
  int report[2] = {-1, -1};
  if (pipe(report) != 0 || !closeonexec(report[0]) || !closeonexec(report[1])) {
    status = STATUS_RUNNER_FAILED;
    return failure::because(std::string("cannot make a pipe: ") + strerror(errno));
  }
  std::string why;
  command = followspawn(args.data(), report[1], why);
  close(report[1]);
  if (command < 0 && !why.empty()) {
    status = STATUS_RUNNER_FAILED;
    close(report[0]);
    return failure::because(why);
  }
  seenrunning(0);  // for a stop that comes before the watch does
  int error = 0;
  ssize_t n = 0;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  followpoll();
  if (n <= 0) {
    return {};
  }
  // Its process ends at once: collected here, its time is in the usage.
  collectall();
  commandend = {true, false, STATUS_NOT_FOUND};
  status = error == ENOENT || error == ENOTDIR ? STATUS_NOT_FOUND : STATUS_CANNOT_RUN;
  return failure::because("cannot run " + argv[0] + ": " + strerror(error));
}

void commandended(int raw) {
  commandend.ended = true;
  commandend.signalled = WIFSIGNALED(raw);
  commandend.code = WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw);
}

void reapchildren() {
  seenrunning(0);
  followpoll();
  for (;;) {
    int raw = 0;
    const pid_t pid = waitpid(-1, &raw, WNOHANG);
    if (pid <= 0) {
      return;
    }
    if (pid == command && !followkeeps()) {
      commandended(raw);
    }
    followreaped(pid);
  }
}

void collectall() {
  for (;;) {
    int raw = 0;
    const pid_t pid = waitpid(-1, &raw, 0);
    if (pid < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    followpoll();
    if (pid == command && !followkeeps()) {
      commandended(raw);
    }
    followreaped(pid);
  }
  followpoll();
}

pid_t mainpid() { return followkeeps() ? -1 : command; }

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

mainexit mainprocess() { return commandend; }

bool termtree() {
  sendonce(SIGTERM);
  // A stopped process acts on TERM once it runs again.
  sendonce(SIGCONT);
  return true;
}

bool passtree(int sig) {
  sendonce(sig);
  sendonce(SIGCONT);
  return true;
}

bool signaltree(int sig) {
  sendall(sig);
  return true;
}

void waittree(int64_t us) {
  seenrunning(us);
  const int64_t until = awakeat + us;
  // What the tree hears between looks (Linux: the kernel's records of exits)
  // is taken as it comes, at most every HEARD_US, without ending the wait.
  constexpr int64_t HEARD_US = 2000;
  int64_t heardat = 0;
  for (;;) {
    if (ending != 0 || passes[0] != passed[0] || passes[1] != passed[1] ||
        continues != continuestaken) {
      break;
    }
    const int64_t now = monotonicus();
    if (now >= until) {
      break;
    }
    pollfd ready[3] = {{wakeup[0], POLLIN, 0}, {followfd(), POLLIN, 0}, {-1, POLLIN, 0}};
    int64_t wait = until - now;
    if (now >= heardat + HEARD_US) {
      ready[2].fd = followheardfd();
    } else {
      wait = std::min(wait, heardat + HEARD_US - now);
    }
    // (poll skips the entries whose descriptor is -1)
    const int n = poll(ready, 3, static_cast<int>((wait + 999) / 1000));
    if (n > 0 && (ready[0].revents != 0 || ready[1].revents != 0)) {
      break;
    }
    if (n > 0 && ready[2].revents != 0) {
      followheard();
      heardat = monotonicus();
    }
  }
  char drain[64];
  while (read(wakeup[0], drain, sizeof drain) > 0) {
  }
  stoppedus();  // while what the wait began with says when a stop began
}

int takesignal() {
  int sig = ending;
  ending = 0;
  if (sig == 0 && held) {
    // One held back (holdsignals) is taken here: it is pending, so sigwait
    // returns it at once.
    sigset_t pending;
    sigpending(&pending);
    for (const int one : ENDING) {
      if (sigismember(&pending, one) == 1) {
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, one);
        int taken = 0;
        if (sigwait(&just, &taken) == 0) {
          sig = taken;
          break;
        }
      }
    }
  }
  return sig;
}

int takepass() {
  for (int k = 0; k < 2; k++) {
    if (passes[k] != passed[k]) {
      passed[k]++;
      return PASSED[k];
    }
  }
  return 0;
}

int64_t stoppedus() {
  // A stop of job control began in its handler, when it says. A SIGSTOP,
  // which nothing sees, began after kelva-run was last seen running; in a
  // wait, it counts from when the wait was due to end (a SIGCONT that comes
  // without a stop is no stop), short of the truth by at most one wait.
  while (continuestaken != continues) {
    continuestaken = continues;
    const int64_t began = stopsbegun != 0 ? stopat : awakeat + asked;
    if (continuedat > began) {
      stoppedtotal += continuedat - began;
    }
    stopsbegun = 0;
  }
  return stoppedtotal;
}

void holdsignals() {
  const sigset_t set = endingset();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  held = true;
}

void endbysignal(int sig) {
  if (sig == SIGQUIT) {
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);  // its default action would dump a core
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void keepfromtree(FILE* f) { closeonexec(fileno(f)); }

int64_t monotonicus() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace kelva
