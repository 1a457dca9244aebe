// Linux and macOS.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include "platform/cpuid.h"
#include "platform/platform.h"

// Talks to the kernel directly for CPU time, reads and writes on descriptors, a repeating timer,
// termination signals and the machine's description. The ticker and the termination path each keep
// their callback in a file-level pointer that a signal handler reads, so the pointer is set before
// the timer or handler is armed. Reads and writes retry after an interruption, which the timer's
// own signal can cause.
int64_t usermillis() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // The two parts are joined in whole milliseconds: 2 s and 345678 us give 2345.
  return static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000 + usage.ru_utime.tv_usec / 1000;
}

void ignorebrokenpipe() { signal(SIGPIPE, SIG_IGN); }

long readstdin(char* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(0, buf, size);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{0, POLLIN, 0};
      // The result needs no check, since the loop reads again and that read decides.
      poll(&ready, 1, -1);  // until there is data, an end or an error to read
    } else if (errno != EINTR) {
      return -errno;
    }
  }
}

// Standard streams carry bytes unchanged here already.
void binarystdio() {}

bool isterminal(FILE* f) { return isatty(fileno(f)) != 0; }

int writewhole(FILE* f, std::string_view text) {
  // Text still in the stdio buffer must go first, or the direct write below would overtake it.
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const int fd = fileno(f);
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Where the text will begin: the end of the file when it is opened for
  // appending (shell >>), whose offset means nothing until the write.
  const bool append = (fcntl(fd, F_GETFL) & O_APPEND) != 0;
  // Stays -1 for a pipe or terminal, which turns off the cut-back below.
  const off_t start = !regular ? -1 : lseek(fd, 0, append ? SEEK_END : SEEK_CUR);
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
          // ftruncate leaves the offset where it was; a later write there would leave a gap of
          // zeros.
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
  // The signal may land between a failed call and the interrupted code's look at errno.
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
  // With the default action back, raise ends the process by the signal itself instead of entering
  // this handler again.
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
  // Microseconds must stay below a million, hence the split: 1500 ms becomes 1 s and 500000 us.
  timer.it_interval.tv_usec = static_cast<suseconds_t>(period_ms % 1000) * 1000;
  // The first tick comes after one full period; a zero value here would leave the timer off.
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
    // Bypasses stdio, whose buffers and locks a signal handler must not touch.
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

namespace {

// The processor's model where the CPUID instruction does not name it.
std::string systemcpu() {
#ifdef __APPLE__
  char brand[256] = {};
  size_t size = sizeof brand - 1;
  if (sysctlbyname("machdep.cpu.brand_string", brand, &size, nullptr, 0) == 0) {
    return brand;
  }
  return "";
#else
  std::ifstream in("/proc/cpuinfo");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cpuinfomodel(text);
#endif
}

}  // namespace

machine describemachine() {
  machine m{};
  m.cpu = cpuidbrand();
  if (m.cpu.empty()) {
    m.cpu = systemcpu();
  }
  utsname u{};
  if (uname(&u) == 0) {
    m.os = std::string(u.sysname) + " " + u.release;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf gives -1, stored as 0 for unknown.
  m.logicalcpus = cpus > 0 ? static_cast<int>(cpus) : 0;
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::getline(thp, m.hugepages);
  return m;
}
