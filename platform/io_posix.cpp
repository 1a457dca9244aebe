// Linux and macOS.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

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

namespace {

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

}  // namespace

long readstdin(char* buf, size_t size) { return readfd(0, buf, size); }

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

namespace {

// writewhole, and with online appendwhole.
int writelocked(FILE* f, std::string_view text, bool online) {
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
  std::string joined;
  char last = '\n';
  if (online && before > 0 && pread(fd, &last, 1, before - 1) == 1 && last != '\n') {
    joined = "\n";
    joined += text;
    text = joined;
  }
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

}  // namespace

int writewhole(FILE* f, std::string_view text) { return writelocked(f, text, false); }

int appendwhole(FILE* f, std::string_view text) { return writelocked(f, text, true); }

namespace {

// The new files of outfiles not committed yet, for the termination handler
// to remove: each slot a copy of a name, which the handler may read
// whatever the program is doing with the outfile. A slot is taken with the
// termination signals blocked, so that no new file is ever made unlisted.
constexpr int SLOTS = 16;
std::atomic<char*> pending[SLOTS];

int enlist(const std::string& temp) {
  char* copy = strdup(temp.c_str());
  for (int k = 0; copy != nullptr && k < SLOTS; k++) {
    char* none = nullptr;
    if (pending[k].compare_exchange_strong(none, copy)) {
      return k;
    }
  }
  free(copy);
  return -1;  // removed on failure and when dropped, not on a signal
}

void delist(int& slot) {
  if (slot >= 0) {
    free(pending[slot].exchange(nullptr));
    slot = -1;
  }
}

void removepending() {
  for (std::atomic<char*>& name : pending) {
    if (const char* temp = name.load()) {
      unlink(temp);
    }
  }
}

// Every signal whose default ends the process and that may be caught, but
// for those of a fault in the process itself (SIGSEGV and the like) and
// SIGPIPE and SIGXFSZ, which are ignored (an output's failure is its
// writer's to report).
constexpr int TERMINATING[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                               SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
bool terminationhandled = false;  // handletermination was called
bool alarminherited = false;      // SIGALRM was inherited as ignored

sigset_t terminating() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : TERMINATING) {
    sigaddset(&set, sig);
  }
  return set;
}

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

// What an output path is before anything is written to it.
enum class outkind {
  file,    // a regular file, to be replaced: target, its status in st
  unmade,  // no file yet: target is the one to make
  stream,  // anything else that can be opened for writing
};

// Returns 0, or the errno that refuses path.
int classify(const std::string& path, std::string& target, outkind& kind, struct stat& st) {
  if (path.empty()) {
    return ENOENT;
  }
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

int openstream(outfile& o) {
  const int fd = open(o.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  o.f = fdopen(fd, "w");
  if (o.f == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  return 0;
}

int makenew(outfile& o, const struct stat* replaced) {
  o.temp = o.target + ".new-XXXXXX";
  const sigset_t blocked = terminating();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &blocked, &before);
  const int fd = mkstemp(o.temp.data());
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    o.slot = enlist(o.temp);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    o.temp.clear();
    return error;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (replaced != nullptr) {
    // The new file takes the old one's permissions and, where the process
    // may give them, its owner and group.
    fchmod(fd, replaced->st_mode & 0777);
    if (replaced->st_uid != geteuid() || replaced->st_gid != getegid()) {
      static_cast<void>(fchown(fd, replaced->st_uid, replaced->st_gid));
    }
  } else {
    // mkstemp makes it private to its owner; it gets what any new file of
    // the user would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  o.f = fdopen(fd, "w");
  if (o.f == nullptr) {
    const int failed = errno;
    close(fd);
    dropout(o);
    return failed;
  }
  return 0;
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

int checkout(const std::string& path) {
  std::string target;
  outkind kind = outkind::unmade;
  struct stat st {};
  return classify(path, target, kind, st);
}

int openout(outfile& o, const std::string& path) {
  dropout(o);
  o.path = path;
  outkind kind = outkind::unmade;
  struct stat st {};
  if (const int error = classify(path, o.target, kind, st)) {
    return error;
  }
  if (kind != outkind::stream) {
    return makenew(o, kind == outkind::file ? &st : nullptr);
  }
  if (const int error = openstream(o)) {
    return error;
  }
  struct stat now {};
  if (fstat(fileno(o.f), &now) == 0 && S_ISREG(now.st_mode)) {
    // A regular file took its place meanwhile: it is replaced as one.
    dropout(o);
    if (const int error = classify(path, o.target, kind, st)) {
      return error;
    }
    return kind == outkind::stream ? EAGAIN : makenew(o, kind == outkind::file ? &st : nullptr);
  }
  return 0;
}

int commitout(outfile& o, std::string_view text) {
  if (o.f == nullptr) {
    return EBADF;
  }
  int error = writewhole(o.f, text);
  if (error == 0 && !o.temp.empty() && fsync(fileno(o.f)) != 0) {
    error = errno;
  }
  if (fclose(o.f) != 0 && error == 0) {
    error = errno;
  }
  o.f = nullptr;
  if (o.temp.empty()) {
    return error;  // a stream
  }
  if (error == 0 && rename(o.temp.c_str(), o.target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(o.temp.c_str());
  } else {
    syncfolder(folderof(o.target));
  }
  delist(o.slot);
  o.temp.clear();
  return error;
}

void dropout(outfile& o) {
  if (o.f != nullptr) {
    fclose(o.f);
    o.f = nullptr;
  }
  if (!o.temp.empty()) {
    unlink(o.temp.c_str());
    o.temp.clear();
  }
  delist(o.slot);
}

int openappend(appendfile& a, const std::string& path) {
  if (a.f != nullptr) {
    fclose(a.f);
    a.f = nullptr;
  }
  a.path = path;
  if (path.empty()) {
    return ENOENT;
  }
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    return EISDIR;
  }
  int fd = -1;
  if (!exists || S_ISREG(st.st_mode)) {
    // Open for reading as well, for the look at the file's last byte.
    constexpr int FLAGS = O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
    fd = open(path.c_str(), O_RDWR | FLAGS, 0666);
    if (fd < 0 && errno == EACCES) {
      fd = open(path.c_str(), O_WRONLY | FLAGS, 0666);
    }
  } else {
    // (A FIFO open for reading too would need no other reader.)
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) {
    return errno;
  }
  a.f = fdopen(fd, "a");
  if (a.f == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  return 0;
}

int appendline(appendfile& a, std::string_view text) {
  return a.f == nullptr ? EBADF : appendwhole(a.f, text);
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

infile::~infile() {
  if (owned) {
    close(fd);
  }
}

int openin(infile& in, const std::string& path) {
  if (in.owned) {
    close(in.fd);
  }
  in.fd = -1;
  in.owned = false;
  if (path == "-") {
    in.fd = 0;
    return 0;
  }
  if (path.empty()) {
    return ENOENT;
  }
  in.fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in.fd < 0) {
    return errno;
  }
  in.owned = true;
  return 0;
}

long readin(infile& in, char* buf, size_t size) {
  return in.fd < 0 ? -EBADF : readfd(in.fd, buf, size);
}

void writeerr(std::string_view text) {
  size_t done = 0;
  writeall(2, text.data(), text.size(), done);
}

int terminalcolumns() {
  winsize size{};
  return ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

namespace {

// Set by the program, read in the signal handlers.
std::atomic<void (*)()> ticking{nullptr};
std::atomic<void (*)()> resizing{nullptr};
std::atomic<void (*)()> cleaning{nullptr};
void (*resizer)() = nullptr;  // what onresize set, armed while the ticker runs

void ontick(int /*signal*/) {
  const int saved = errno;
  if (void (*tick)() = ticking.load()) {
    tick();
  }
  errno = saved;
}

void onwinch(int /*signal*/) {
  const int saved = errno;
  if (void (*resized)() = resizing.load()) {
    resized();
  }
  errno = saved;
}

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

void onsignal(int sig) {
  ticking = nullptr;  // a tick that is due draws nothing after the cleanup
  resizing = nullptr;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  if (void (*cleanup)() = cleaning.load()) {
    cleanup();
  }
  removepending();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns
}

}  // namespace

void startticker(void (*tick)(), int period_ms) {
  ticking = tick;
  handle(SIGALRM, ontick);
  if (resizer != nullptr) {
    resizing = resizer;
    handle(SIGWINCH, onwinch);
  }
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
  resizing = nullptr;
  signal(SIGWINCH, SIG_DFL);
  // An alarm from outside ends the process again, as any other.
  if (terminationhandled && !alarminherited) {
    handle(SIGALRM, onsignal);
  }
}

void onresize(void (*resized)()) { resizer = resized; }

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

void onterminate(void (*cleanup)()) { cleaning = cleanup; }
