// Linux and macOS.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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

void reportwritefailures() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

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

int terminalwidth(FILE* f) {
  winsize size{};
  return ioctl(fileno(f), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool samefile(FILE* a, FILE* b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int canwrite(FILE* f) {
  const int fd = fileno(f);
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return EBADF;
  }
  // A pipe whose reader has gone polls as an error.
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLERR) != 0) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      return EPIPE;
    }
  }
  return 0;
}

namespace {

// An exclusive lock on the whole file, waited for. POSIX record locks
// belong to the process, so processes that share one open file (the jobs
// of GNU parallel writing to its output) exclude each other as well as
// processes that opened the file themselves (shell >>). A file system
// without locks is written to without.
bool lockfile(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &whole) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

void unlockfile(int fd) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &whole);
}

off_t filesize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

}  // namespace

int writewhole(FILE* f, std::string_view text) {
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const int fd = fileno(f);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    size_t done = 0;
    return writeall(fd, text.data(), text.size(), done);
  }
  const bool locked = lockfile(fd);
  // When the file grew by exactly the bytes that went out, they are its
  // last bytes (at its end, the offset's or an append's): the text's, with
  // nothing written after them. Only then is a partial write cut back.
  const off_t before = filesize(fd);
  size_t done = 0;
  const int error = writeall(fd, text.data(), text.size(), done);
  if (error != 0 && done > 0 && before >= 0 && filesize(fd) == before + static_cast<off_t>(done) &&
      ftruncate(fd, before) == 0) {
    lseek(fd, before, SEEK_SET);
  }
  if (locked) {
    unlockfile(fd);
  }
  return error;
}

int opennewfile(newfile& nf, const std::string& path) {
  nf.path = path;
  nf.temp = path + ".new-XXXXXX";
  const int fd = mkstemp(nf.temp.data());
  if (fd < 0) {
    return errno;
  }
  // mkstemp makes it private to its owner; the file gets what any new file
  // of the user would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  nf.f = fdopen(fd, "w");
  if (nf.f == nullptr) {
    const int error = errno;
    close(fd);
    unlink(nf.temp.c_str());
    return error;
  }
  return 0;
}

int commitnewfile(newfile& nf, std::string_view text) {
  int error = writewhole(nf.f, text);
  if (error == 0 && fsync(fileno(nf.f)) != 0) {
    error = errno;
  }
  if (fclose(nf.f) != 0 && error == 0) {
    error = errno;
  }
  nf.f = nullptr;
  if (error == 0 && rename(nf.temp.c_str(), nf.path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(nf.temp.c_str());
  }
  return error;
}

void dropnewfile(newfile& nf) {
  if (nf.f != nullptr) {
    fclose(nf.f);
    nf.f = nullptr;
    unlink(nf.temp.c_str());
  }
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

void handletermination() {
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;  // a background job's, to be left alone
    }
    signal(sig, onsignal);
  }
}

void onterminate(void (*cleanup)()) { cleaning = cleanup; }
