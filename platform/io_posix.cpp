// Linux and macOS: the system calls of platform/system.h, and the
// terminal, the places of files and the termination handler.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/places.h"
#include "platform/signals.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace kelva {

sysfile sysfileof(FILE* f) { return fileno(f); }

sysfile standarderror() { return 2; }

bool isopen(sysfile h) { return h >= 0; }

bool isregular(sysfile h) {
  struct stat st {};
  return fstat(static_cast<int>(h), &st) == 0 && S_ISREG(st.st_mode);
}

int writesome(sysfile h, const char* data, size_t size, size_t& wrote) {
  for (;;) {
    const ssize_t n = write(static_cast<int>(h), data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? errno : EIO;
    }
    wrote = static_cast<size_t>(n);
    return 0;
  }
}

void reportwritefailures() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Standard streams carry bytes unchanged here already.
void binarystdio() {}

long readfd(int fd, char* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buf, size);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, -1);  // until there is data, an end or an error to read
    } else if (errno != EINTR) {
      return -errno;
    }
  }
}

int openread(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

void closefd(int fd) { close(fd); }

FILE* fdstream(int fd, const char* mode) { return fdopen(fd, mode); }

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

// POSIX record locks belong to the process, so processes that share one
// open file (the jobs of GNU parallel writing to its output) exclude each
// other as well as processes that opened the file themselves (shell >>).
bool lockfile(sysfile h) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (fcntl(static_cast<int>(h), F_SETLKW, &whole) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

void unlockfile(sysfile h) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(static_cast<int>(h), F_SETLK, &whole);
}

int64_t filesize(sysfile h) {
  struct stat st {};
  return fstat(static_cast<int>(h), &st) == 0 ? st.st_size : -1;
}

bool readbyte(sysfile h, int64_t at, char& byte) {
  return pread(static_cast<int>(h), &byte, 1, static_cast<off_t>(at)) == 1;
}

// The write goes where the descriptor's offset is: the end of a file opened
// to append, as the system finds it in the write itself.
void startwrite(sysfile /*h*/, int64_t /*end*/) {}

void cutback(sysfile h, int64_t size) {
  const int fd = static_cast<int>(h);
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
    lseek(fd, static_cast<off_t>(size), SEEK_SET);
  }
}

int syncfile(sysfile h) { return fsync(static_cast<int>(h)) != 0 ? errno : 0; }

namespace {

// Every signal whose default ends the process and that may be caught, but
// for those of a fault in the process itself (SIGSEGV and the like) and
// SIGPIPE and SIGXFSZ, which are ignored (an output's failure is its
// writer's to report).
constexpr int TERMINATING[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                               SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
bool terminationhandled = false;  // handletermination was called
bool alarminherited = false;      // SIGALRM was inherited as ignored
sigset_t unheld;                  // the signals blocked before holdpending

sigset_t terminating() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : TERMINATING) {
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

// The list is held with the termination signals blocked: their handler is
// the one that reads it.
void holdpending() {
  const sigset_t blocked = terminating();
  sigprocmask(SIG_BLOCK, &blocked, &unheld);
}

void releasepending() { sigprocmask(SIG_SETMASK, &unheld, nullptr); }

void removefile(const char* path) { unlink(path); }

namespace {

std::string folderof(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameof(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path with its symbolic links followed to the name they end at, which
// need not exist (a dangling link names the file to make); "" with errno
// set when a link cannot be read or the links go round.
std::string followlinks(std::string path) {
  constexpr int MOST = 40;  // links followed, as the system's own limit
  for (int k = 0; k < MOST; k++) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? path : "";
    }
    if (!S_ISLNK(st.st_mode)) {
      return path;
    }
    std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0) {
      return "";
    }
    link.resize(static_cast<size_t>(n));
    if (link.empty() || link[0] != '/') {
      link.insert(0, folderof(path) + "/");  // relative to the link's folder
    }
    path = link;
  }
  errno = ELOOP;
  return "";
}

// Makes a rename in folder last through a crash, where the system can.
void syncfolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

int classify(const std::string& path, std::string& target, outkind& kind, filemode& mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return EISDIR;
    }
    if (S_ISSOCK(st.st_mode)) {
      return ENXIO;  // as opening one for writing fails, in a shell's redirection too
    }
    target = path;
    if (!S_ISREG(st.st_mode)) {
      kind = outkind::stream;
      return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    kind = outkind::file;
    mode.permissions = st.st_mode;
    mode.owner = st.st_uid;
    mode.group = st.st_gid;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      return errno;
    }
    target = real;
    free(real);
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return errno;
    }
  } else {
    if (errno != ENOENT) {
      return errno;
    }
    if (path.back() == '/') {
      return EISDIR;  // the name of a folder, one that is not there
    }
    kind = outkind::unmade;
    target = followlinks(path);
    if (target.empty()) {
      return errno;
    }
  }
  // The new file is made in the folder and takes the old one's place there.
  const std::string folder = folderof(target);
  struct stat fs {};
  if (stat(folder.c_str(), &fs) != 0) {
    return errno;
  }
  if (!S_ISDIR(fs.st_mode)) {
    return ENOTDIR;
  }
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int maketemp(const std::string& target, std::string& temp, int& fd) {
  temp = target + ".new-XXXXXX";
  fd = mkstemp(temp.data());
  if (fd < 0) {
    return errno;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return 0;
}

void takemode(int fd, const filemode* replaced) {
  if (replaced != nullptr) {
    // The new file takes the old one's permissions and, where the process
    // may give them, its owner and group.
    fchmod(fd, static_cast<mode_t>(replaced->permissions & 0777));
    const auto owner = static_cast<uid_t>(replaced->owner);
    const auto group = static_cast<gid_t>(replaced->group);
    if (owner != geteuid() || group != getegid()) {
      static_cast<void>(fchown(fd, owner, group));
    }
  } else {
    // mkstemp makes it private to its owner; it gets what any new file of
    // the user would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
}

int openwrite(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

int replacefile(const std::string& temp, const std::string& target) {
  if (rename(temp.c_str(), target.c_str()) != 0) {
    return errno;
  }
  syncfolder(folderof(target));
  return 0;
}

int appendable(const std::string& path, bool& file) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    return EISDIR;
  }
  file = !exists || S_ISREG(st.st_mode);
  return 0;
}

int openappending(const std::string& path, bool file, bool reading, int& fd) {
  constexpr int FLAGS = O_APPEND | O_NOCTTY | O_CLOEXEC;
  if (file) {
    fd = open(path.c_str(), (reading ? O_RDWR : O_WRONLY) | FLAGS | O_CREAT, 0666);
  } else {
    fd = open(path.c_str(), O_WRONLY | FLAGS);
  }
  return fd < 0 ? errno : 0;
}

fileplace placeof(const std::string& path) {
  fileplace p;
  struct stat st {};
  if (path.empty()) {
    return p;
  }
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      p.what = fileplace::kind::file;
      p.device = static_cast<uint64_t>(st.st_dev);
      p.inode = static_cast<uint64_t>(st.st_ino);
    }
    return p;
  }
  if (errno != ENOENT || path.back() == '/') {
    return p;
  }
  const std::string target = followlinks(path);
  struct stat folder {};
  if (!target.empty() && stat(folderof(target).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
    p.what = fileplace::kind::unmade;
    p.device = static_cast<uint64_t>(folder.st_dev);
    p.inode = static_cast<uint64_t>(folder.st_ino);
    p.name = nameof(target);
  }
  return p;
}

fileplace placeof(FILE* f) {
  fileplace p;
  struct stat st {};
  if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    p.what = fileplace::kind::file;
    p.device = static_cast<uint64_t>(st.st_dev);
    p.inode = static_cast<uint64_t>(st.st_ino);
  }
  return p;
}

filekind kindof(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    return filekind::none;
  }
  if (S_ISREG(st.st_mode)) {
    return filekind::regular;
  }
  if (S_ISDIR(st.st_mode)) {
    return filekind::directory;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return filekind::device;
  }
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? filekind::pipe : filekind::none;
}

bool samestream(const std::string& path, FILE* f) {
  struct stat named {};
  struct stat opened {};
  if (path.empty() || f == nullptr || stat(path.c_str(), &named) != 0 ||
      fstat(fileno(f), &opened) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return false;
  }
  struct stat null {};
  return !(S_ISCHR(named.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == named.st_rdev);
}

void openstandardstreams() {
  for (int fd = 0; fd < 3; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number: fd itself, the ones below it being open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

int terminalcolumns() {
  winsize size{};
  return ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

namespace {

void ontick(int /*signal*/) { runtick(); }

void onwinch(int /*signal*/) { runresize(); }

void onsignal(int sig) { terminated(sig); }

// Each handler runs with the others' signals blocked, so that no two of
// them write at once.
void handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  action.sa_mask = terminating();
  sigaddset(&action.sa_mask, SIGALRM);
  sigaddset(&action.sa_mask, SIGWINCH);
  sigaction(sig, &action, nullptr);
}

}  // namespace

// A tick is SIGALRM's handler, a resize SIGWINCH's.
void starttimer(int period_ms, bool resizes) {
  handle(SIGALRM, ontick);
  if (resizes) {
    handle(SIGWINCH, onwinch);
  }
  itimerval timer{};
  timer.it_interval.tv_sec = period_ms / 1000;
  timer.it_interval.tv_usec = static_cast<suseconds_t>(period_ms % 1000) * 1000;
  timer.it_value = timer.it_interval;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stoptimer() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

void tickerstopped() {
  signal(SIGWINCH, SIG_DFL);
  // An alarm from outside ends the process again, as any other.
  if (terminationhandled && !alarminherited) {
    handle(SIGALRM, onsignal);
  }
}

void endprocess(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns
}

void handletermination(int /*status*/) {
  terminationhandled = true;
  for (const int sig : TERMINATING) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      alarminherited = alarminherited || sig == SIGALRM;
      continue;  // a background job's, or nohup's: to be left alone
    }
    handle(sig, onsignal);
  }
}

}  // namespace kelva
