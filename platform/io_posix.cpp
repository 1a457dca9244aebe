// Linux and macOS.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/io.h"

namespace {

// Writes size bytes to fd, going on after interrupted and partial writes.
// Returns 0, or the errno of the write that failed; done says how many
// bytes went out.
int writeall(int fd, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? errno : EIO;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void ignorebrokenpipe() { signal(SIGPIPE, SIG_IGN); }

// Standard streams carry bytes unchanged here already.
void binarystdio() {}

long readstdin(char* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(0, buf, size);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{0, POLLIN, 0};
      poll(&ready, 1, -1);  // until there is data, an end or an error to read
    } else if (errno != EINTR) {
      return -errno;
    }
  }
}

bool isterminal(FILE* f) { return isatty(fileno(f)) != 0; }

int writewhole(FILE* f, std::string_view text) {
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const int fd = fileno(f);
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Where the text will begin: the end of the file when it is opened for
  // appending (shell >>), whose offset means nothing until the write.
  const bool append = (fcntl(fd, F_GETFL) & O_APPEND) != 0;
  const off_t start = !regular ? -1 : lseek(fd, 0, append ? SEEK_END : SEEK_CUR);
  size_t done = 0;
  const int error = writeall(fd, text.data(), text.size(), done);
  if (error != 0 && done > 0 && start >= 0) {
    // A file that took part of the text loses that part again.
    if (ftruncate(fd, start) == 0) {
      lseek(fd, start, SEEK_SET);
    }
  }
  return error;
}

void writeerr(std::string_view text) {
  size_t done = 0;
  writeall(2, text.data(), text.size(), done);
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
  timer.it_interval.tv_usec = static_cast<suseconds_t>(period_ms % 1000) * 1000;
  timer.it_value = timer.it_interval;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopticker() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  ticking = nullptr;
}

void onterminate(void (*cleanup)()) {
  cleaning = cleanup;
  signal(SIGINT, onsignal);
  signal(SIGTERM, onsignal);
}
