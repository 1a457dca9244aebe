// Linux and macOS.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include "platform/platform.h"

int64_t usermillis() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000 + usage.ru_utime.tv_usec / 1000;
}

void ignorebrokenpipe() { signal(SIGPIPE, SIG_IGN); }

// Standard streams carry bytes unchanged here already.
void binarystdio() {}

bool isterminal(FILE* f) { return isatty(fileno(f)) != 0; }

int writewhole(FILE* f, std::string_view text) {
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const int fd = fileno(f);
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t start = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      if (done > 0 && start >= 0) {
        // A file that took part of the text loses that part again.
        if (ftruncate(fd, start) == 0) {
          lseek(fd, start, SEEK_SET);
        }
      }
      return error;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

void (*ticking)() = nullptr;
void (*cleaning)() = nullptr;

void ontick(int /*signal*/) {
  const int saved = errno;
  if (ticking != nullptr) {
    ticking();
  }
  errno = saved;
}

void onsignal(int sig) {
  if (cleaning != nullptr) {
    cleaning();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void startticker(void (*tick)(), int period_ms) {
  ticking = tick;
  struct sigaction action {};
  action.sa_handler = ontick;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_interval.tv_sec = period_ms / 1000;
  timer.it_interval.tv_usec = (period_ms % 1000) * 1000;
  timer.it_value = timer.it_interval;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopticker() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  ticking = nullptr;
}

void writeerr(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void onterminate(void (*cleanup)()) {
  cleaning = cleanup;
  signal(SIGINT, onsignal);
  signal(SIGTERM, onsignal);
}

machine describemachine() {
  machine m{};
  utsname u{};
  if (uname(&u) == 0) {
    m.os = std::string(u.sysname) + " " + u.release;
  }
  m.logicalcpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::getline(thp, m.hugepages);
  return m;
}
