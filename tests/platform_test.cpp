// The platform layer's input and output as a test sees them on every
// system (the CPU clock is tested with the search, whose clock it is, the
// machine's description in machine_test.cpp): whole writes, outputs
// replaced whole or written as streams, appends, which paths are one file,
// the ticker, terminals, reading files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.h"
#include "platform/outputs.h"
#include "platform/places.h"
#include "platform/signals.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "run.h"
#include "scratch.h"

namespace kelva {

namespace {

class WholeWrite : public writefailure {};

TEST_P(WholeWrite, FailsWithTheOutputsError) {
  const write_failure& t = GetParam();
  FILE* f = failingstream(t.mode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writewhole(f, "4455 win 7047492 3931\n"), t.error);
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Platform, WholeWrite, testing::ValuesIn(WRITE_FAILURES),
                         failurename<testing::TestParamInfo<write_failure>>);

// A file system with no room left: a file that took part of the text loses
// it again, so it keeps what it held before.
TEST(Platform, AWholeWriteToAFullFileSystemKeepsTheFileAsItWas) {
  std::string dir;
  if (const failure none = smallfs(dir)) {
    GTEST_SKIP() << none.why();
  }
  const std::string path = dir + "/report";
  FILE* filler = fopen((dir + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  // Each text crosses from the file's last page, which has room, into a page
  // there is no room for: the system takes part of it. One is as long as a
  // report, one as a line of kelva-solve's.
  const struct {
    size_t before;
    std::string text;
  } cases[] = {{4000, std::string(330, 'r') + "\n"}, {4090, "4455 win 7047492 3931\n"}};
  for (const auto& t : cases) {
    for (const char* mode : {"wb", "ab"}) {  // written at the offset, or appended (shell >>)
      const std::string before(t.before, 'x');
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fputs(before.c_str(), f);
      fclose(f);
      while (fputc('f', filler) != EOF && fflush(filler) == 0) {
      }
      clearerr(filler);
      f = fopen(path.c_str(), mode);
      ASSERT_NE(f, nullptr);
      if (*mode == 'w') {
        fputs(before.c_str(), f);
      }
      EXPECT_EQ(writewhole(f, t.text), ENOSPC) << t.before << mode;
      fclose(f);
      // The same text in pieces of 8 bytes, the first of which go through:
      // the file is cut back to where the text began all the same.
      f = fopen(path.c_str(), mode);
      ASSERT_NE(f, nullptr);
      if (*mode == 'w') {
        fputs(before.c_str(), f);
      }
      piecewriter pieces(f, 8);
      for (size_t k = 0; k < t.text.size(); k += 5) {
        pieces.add(std::string_view(t.text).substr(k, 5));
      }
      EXPECT_EQ(pieces.finish(), ENOSPC) << t.before << mode;
      fclose(f);
      f = fopen(path.c_str(), "rb");
      std::string pieced(8192, '\0');
      pieced.resize(fread(pieced.data(), 1, pieced.size(), f));
      fclose(f);
      EXPECT_TRUE(pieced == before) << t.before << mode << " in pieces";
      f = fopen(path.c_str(), "rb");
      std::string after(8192, '\0');
      after.resize(fread(after.data(), 1, after.size(), f));
      fclose(f);
      EXPECT_EQ(after.size(), before.size()) << t.before << mode;
      EXPECT_TRUE(after == before) << t.before << mode;
    }
  }
  fclose(filler);
  remove((dir + "/filler").c_str());
  remove(path.c_str());
  endsmallfs(dir);
}

// Written by tick, in a signal handler or on a timer thread.
std::atomic<int> ticks{0};
void tick() { ticks++; }

TEST(Platform, TickerTicksNoFasterThanItsPeriodUntilStopped) {
  using clock = std::chrono::steady_clock;
  constexpr int PERIOD_MS = 50;
  ticks = 0;
  const auto start = clock::now();
  startticker(tick, PERIOD_MS);
  // However busy the machine, three ticks come (a guard stops a ticker that
  // never ticks); they cannot come sooner than three periods, give or take
  // a coarse system clock.
  const auto guard = start + std::chrono::minutes(2);
  while (ticks < 3 && clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto elapsed = clock::now() - start;
  stopticker();
  ASSERT_GE(ticks, 3) << "no ticks";
  EXPECT_GE(elapsed, std::chrono::milliseconds(3 * PERIOD_MS * 3 / 4));
  // Stopped is stopped: no more ticks, however long one waits.
  const int seen = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * PERIOD_MS));
  EXPECT_EQ(ticks, seen);
}

TEST(Platform, FilesAndPipesAreNotTerminals) {
  FILE* file = scratchstream();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(isterminal(file));
  EXPECT_EQ(terminalwidth(file), 0);
  fclose(file);
  FILE* pipe = failingstream(output::broken);
  ASSERT_NE(pipe, nullptr);
  EXPECT_FALSE(isterminal(pipe));
  EXPECT_EQ(terminalwidth(pipe), 0);
  fclose(pipe);
}

// Outputs: what each kind of path comes to. The text replaces OLD, which
// must never be left torn, replaced when it is not a regular file, or
// joined by a new file that stays behind.
constexpr const char* OLD = "old text\n";
constexpr const char* NEW = "new text\n";
constexpr int STRICTMODE = 0640;  // of a new file under strictmask

// What a path names, for the checks after an output.
enum class kind { none, file, link, fifo, device, socket, folder };

kind kindof(const std::string& path) {
#ifdef _WIN32
  struct _stat64 st {};
  if (_stat64(path.c_str(), &st) != 0) {
    return kind::none;
  }
  return (st.st_mode & _S_IFDIR) != 0 ? kind::folder : kind::file;
#else
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return kind::none;
  }
  return S_ISLNK(st.st_mode)    ? kind::link
         : S_ISFIFO(st.st_mode) ? kind::fifo
         : S_ISCHR(st.st_mode)  ? kind::device
         : S_ISSOCK(st.st_mode) ? kind::socket
         : S_ISDIR(st.st_mode)  ? kind::folder
                                : kind::file;
#endif
}

// The makers of what a case needs: no failure when made, else why this
// system cannot have it.
#ifdef _WIN32
failure makelink(const char* /*target*/, const std::string& /*path*/) {
  return failure::because("symbolic links need rights on Windows that tests do not have");
}
failure makefifo(const std::string& /*path*/) {
  return failure::because("Windows has no FIFOs in its file system");
}
std::string readfifo() { return ""; }
failure makedevice(const std::string& /*path*/, unsigned /*minor*/) {
  return failure::because("Windows has no device nodes in its file system");
}
failure makesocket(const std::string& /*path*/) {
  return failure::because("Windows has no sockets in its file system here");
}
failure setmode(const std::string& path, int mode) {
  if (_chmod(path.c_str(), (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD) != 0) {
    return failure::because(strerror(errno));
  }
  return {};
}
bool hasmode(const std::string& /*path*/, int /*mode*/) { return true; }
void strictmask() {}
void restoremask() {}
#else
int reader = -1;  // the FIFO's, open before the output is

failure makelink(const char* target, const std::string& path) {
  if (symlink(target, path.c_str()) != 0) {
    return failure::because(std::string("symlink: ") + strerror(errno));
  }
  return {};
}

failure makefifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) {
    return failure::because(std::string("mkfifo: ") + strerror(errno));
  }
  reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) {
    return failure::because(strerror(errno));
  }
  return {};
}

// What the FIFO's reader got.
std::string readfifo() {
  std::string got;
  char buf[64];
  for (ssize_t n = 0; (n = read(reader, buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
  }
  close(reader);
  return got;
}

// A device node like the system's own (1, minor), or why there can be none.
failure makedevice(const std::string& path, unsigned minor) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
    return failure::because(std::string("cannot make a device node here (mknod: ") +
                            strerror(errno) + ")");
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return failure::because(
        std::string("cannot open a device here (the temporary folder's file system is "
                    "mounted nodev?): ") +
        strerror(errno));
  }
  close(fd);
  return {};
}

failure makesocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return failure::because("the scratch folder's name is too long for a socket's");
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  if (fd >= 0) {
    close(fd);  // the socket stays in the folder
  }
  if (!bound) {
    return failure::because(std::string("bind: ") + strerror(error));
  }
  return {};
}

failure setmode(const std::string& path, int mode) {
  if (chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return failure::because(strerror(errno));
  }
  return {};
}

bool hasmode(const std::string& path, int mode) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == static_cast<mode_t>(mode);
}

// A umask of 027 until restoremask: neither the usual 022 nor the 077 of
// the private file that a new file starts as, so that a new file made
// under it has STRICTMODE only when it took the umask's mode.
mode_t usualmask = 022;
void strictmask() { usualmask = umask(027); }
void restoremask() { umask(usualmask); }
#endif

// act(path)'s errno as a user that is not root: root writes and reads any
// file whatever its mode. As root, a child process becomes nobody for it;
// -1 with why when it cannot.
int asuser(const std::string& path, int (*act)(const std::string& path), std::string& why) {
#ifndef _WIN32
  if (geteuid() == 0) {
    constexpr unsigned NOBODY = 65534;
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
        _exit(255);
      }
      _exit(act(path));  // whose files are closed as it returns
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
      why = "cannot become nobody to test it without root's rights";
      return -1;
    }
    return WEXITSTATUS(status);
  }
#endif
  static_cast<void>(why);
  return act(path);
}

// openout(path)'s errno as a user that is not root.
int openasuser(const std::string& path, std::string& why) {
  return asuser(
      path,
      [](const std::string& named) {
        outfile o;
        return openout(o, named);
      },
      why);
}

struct outcase {
  const char* name;
  // Makes what the case is in dir and sets the output's path; returns why
  // this system cannot have it, or no failure.
  failure (*make)(const std::string& dir, std::string& path);
  bool asuser;    // opened as a user that is not root
  int opened;     // openout's errno
  int committed;  // commitout's, when it opened
  // What must hold after: no failure, or what does not.
  failure (*after)(const std::string& dir, const std::string& path);
  const char* outcome;
};

// The folder holds exactly names, and path holds text.
failure holds(const std::string& dir, const std::vector<std::string>& names,
              const std::string& path, const std::string& text) {
  if (entries(dir) != names) {
    std::string all;
    for (const std::string& name : entries(dir)) {
      all += " " + name;
    }
    return failure::because("the folder holds" + all);
  }
  if (contents(path) != text) {
    return failure::because("it holds '" + contents(path) + "'");
  }
  return {};
}

// The folder holds path alone, of that kind.
failure alone(const std::string& dir, const std::string& path, kind k) {
  if (kindof(path) != k || entries(dir).size() != 1) {
    return failure::because("it is not what it was, alone");
  }
  return {};
}

constexpr outcase OUTCASES[] = {
    {"regular file",
     [](const std::string& dir, std::string& path) {
       path = dir + "/out";
       writefile(path, OLD);
       return setmode(path, 0640);
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) {
       return hasmode(path, 0640) ? holds(dir, {"out"}, path, NEW)
                                  : failure::because("its mode is not kept");
     },
     "replaced whole, with its permissions"},
    {"no file yet",
     [](const std::string& dir, std::string& path) {
       path = dir + "/out";
       strictmask();
       return failure();
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) {
       restoremask();
       return hasmode(path, STRICTMODE)
                  ? holds(dir, {"out"}, path, NEW)
                  : failure::because("it has not the mode of a new file under the umask");
     },
     "made, with the mode of a new file under the umask"},
    {"symbolic link",
     [](const std::string& dir, std::string& path) {
       writefile(dir + "/target", OLD);
       path = dir + "/link";
       return makelink("target", path);
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) {
       return kindof(path) == kind::link ? holds(dir, {"link", "target"}, dir + "/target", NEW)
                                         : failure::because("the link is gone");
     },
     "the file it names replaced, the link kept"},
    {"symbolic link to no file",
     [](const std::string& dir, std::string& path) {
       path = dir + "/link";
       return makelink("made", path);
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) {
       return kindof(path) == kind::link ? holds(dir, {"link", "made"}, dir + "/made", NEW)
                                         : failure::because("the link is gone");
     },
     "the file it names made, the link kept"},
    {"FIFO",
     [](const std::string& dir, std::string& path) {
       path = dir + "/fifo";
       return makefifo(path);
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) {
       return readfifo() != NEW ? failure::because("its reader did not get the text")
                                : alone(dir, path, kind::fifo);
     },
     "written as a stream, still a FIFO"},
    {"character device",
     [](const std::string& dir, std::string& path) {
       path = dir + "/null";
       return makedevice(path, 3);  // as /dev/null
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& path) { return alone(dir, path, kind::device); },
     "written as a stream, still a device"},
    {"character device that fails",
     [](const std::string& dir, std::string& path) {
       path = dir + "/full";
       return makedevice(path, 7);  // as /dev/full
     },
     false, 0, ENOSPC,
     [](const std::string& dir, const std::string& path) { return alone(dir, path, kind::device); },
     "its write's failure, still a device"},
    {"socket",
     [](const std::string& dir, std::string& path) {
       path = dir + "/socket";
       return makesocket(path);
     },
     false, ENXIO, 0,
     [](const std::string& dir, const std::string& path) { return alone(dir, path, kind::socket); },
     "refused when opened, as a shell's redirection is, still a socket"},
#ifdef _WIN32
    {"NUL",
     [](const std::string& /*dir*/, std::string& path) {
       path = "NUL";
       return failure();
     },
     false, 0, 0,
     [](const std::string& dir, const std::string& /*path*/) {
       return entries(dir).empty() ? failure() : failure::because("a file beside it");
     },
     "written as a stream, no file made"},
#endif
    {"directory",
     [](const std::string& dir, std::string& path) {
       path = dir + "/sub";
       makefolder(path);
       writefile(path + "/kept", OLD);
       return failure();
     },
     false, EISDIR, 0,
     [](const std::string& dir, const std::string& path) {
       return holds(dir, {"sub"}, path + "/kept", OLD);
     },
     "refused when opened, as it was"},
    {"read-only file",
     [](const std::string& dir, std::string& path) {
       path = dir + "/out";
       writefile(path, OLD);
       return setmode(path, 0444);
     },
     true, EACCES, 0,
     [](const std::string& dir, const std::string& path) { return holds(dir, {"out"}, path, OLD); },
     "refused when opened, as it was"},
    {"read-only folder",
     [](const std::string& dir, std::string& path) {
#ifdef _WIN32
       static_cast<void>(dir);
       static_cast<void>(path);
       return failure::because("a Windows folder's read-only attribute does not stop new files");
#else
       const std::string folder = dir + "/ro";
       makefolder(folder);
       path = folder + "/out";
       return setmode(folder, 0555);
#endif
     },
     true, EACCES, 0,
     [](const std::string& dir, const std::string& path) {
       return holds(dir + "/ro", {}, path, "(none)");
     },
     "refused when opened"},
    {"empty name",
     [](const std::string& /*dir*/, std::string& path) {
       path.clear();
       return failure();
     },
     false, ENOENT, 0,
     [](const std::string& dir, const std::string& /*path*/) {
       return entries(dir).empty() ? failure() : failure::because("a file was made");
     },
     "refused when opened"},
    {"missing folder",
     [](const std::string& dir, std::string& path) {
       path = dir + "/none/out";
       return failure();
     },
     false, ENOENT, 0,
     [](const std::string& dir, const std::string& /*path*/) {
       return entries(dir).empty() ? failure() : failure::because("a file was made");
     },
     "refused when opened"},
};

TEST(Outputs, EachKindOfPathComesToItsOutcome) {
  for (const outcase& t : OUTCASES) {
    const std::string dir = scratchfolder("outputs");
    std::string path;
    if (const failure unavailable = t.make(dir, path)) {
      std::cout << "[ NOTE     ] " << t.name << ": skipped: " << unavailable.why() << "\n";
      removefolder(dir);
      continue;
    }
    std::string why;
    outfile o;
    const int opened = t.asuser ? openasuser(path, why) : openout(o, path);
    if (opened < 0) {
      std::cout << "[ NOTE     ] " << t.name << ": skipped: " << why << "\n";
      removefolder(dir);
      continue;
    }
    EXPECT_EQ(opened, t.opened) << t.name << ": " << strerror(opened);
    int committed = -1;
    if (opened == 0 && o.f != nullptr) {
      committed = commitout(o, NEW);
      EXPECT_EQ(committed, t.committed) << t.name << ": " << strerror(committed);
    }
    EXPECT_EQ(t.after(dir, path).why(), "") << t.name;
    std::cout << "[ NOTE     ] " << t.name << ": " << t.outcome
              << " (open: " << (opened == 0 ? "ok" : strerror(opened))
              << (committed < 0 ? "" : ", write: ")
              << (committed < 0    ? ""
                  : committed == 0 ? "ok"
                                   : strerror(committed))
              << ")\n";
    removefolder(dir);
  }
}

TEST(Outputs, ANewFileThatIsNotCommittedGoes) {
  const std::string dir = scratchfolder("dropped");
  const std::string path = dir + "/out";
  writefile(path, OLD);
  {
    outfile o;
    ASSERT_EQ(openout(o, path), 0);
    EXPECT_EQ(entries(dir).size(), 2U) << "the new file is made when the output is opened";
    outfile moved = std::move(o);  // and is owned by one outfile at a time
    EXPECT_EQ(o.f, nullptr);       // NOLINT(bugprone-use-after-move): a moved outfile owns nothing
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out"});
  EXPECT_EQ(contents(path), OLD);
  removefolder(dir);
}

// A file system with no room left for the text: the new file goes, the
// old one stays as it was.
TEST(Outputs, AReplacementThatFailsLeavesTheFileAsItWas) {
  std::string dir;
  if (const failure none = smallfs(dir)) {
    GTEST_SKIP() << none.why();
  }
  const std::string path = dir + "/out";
  writefile(path, OLD);
  FILE* filler = fopen((dir + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  outfile o;
  ASSERT_EQ(openout(o, path), 0);
  while (fputc('f', filler) != EOF && fflush(filler) == 0) {
  }
  fclose(filler);
  EXPECT_EQ(commitout(o, std::string(8192, 'n')), ENOSPC);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"filler", "out"}));
  EXPECT_EQ(contents(path), OLD);
  remove((dir + "/filler").c_str());
  remove(path.c_str());
  endsmallfs(dir);
}

TEST(Outputs, AnAppendedLineNeverContinuesAnother) {
  const std::string path = scratchfile("appended");
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "{\"a\":1}\n"},
      {"{\"z\":0}\n", "{\"z\":0}\n{\"a\":1}\n"},
      {"{\"z\":0}", "{\"z\":0}\n{\"a\":1}\n"},  // a last line without its end
      {"{\"z\":0}\r\n", "{\"z\":0}\r\n{\"a\":1}\n"},
  };
  for (const auto& t : cases) {
    writefile(path, t.before);
    appendfile a;
    ASSERT_EQ(openappend(a, path), 0);
    EXPECT_EQ(appendline(a, "{\"a\":1}\n"), 0);
    EXPECT_EQ(contents(path), t.after) << t.before;
  }
  // A file that is not there yet is made.
  remove(path.c_str());
  appendfile a;
  ASSERT_EQ(openappend(a, path), 0);
  EXPECT_EQ(appendline(a, "x\n"), 0);
  EXPECT_EQ(contents(path), "x\n");
  remove(path.c_str());
  // Refused when opened: a directory, a missing folder, an empty name.
  const std::string dir = scratchfolder("appendto");
  EXPECT_EQ(openappend(a, dir), EISDIR);
  EXPECT_EQ(openappend(a, dir + "/none/h.jsonl"), ENOENT);
  EXPECT_EQ(openappend(a, ""), ENOENT);
  removefolder(dir);
}

// Lines added to what is not a regular file go to it as to a stream, and a
// file that may be written but not read takes them without the look at its
// last byte.
TEST(Outputs, LinesGoToStreamsAndToFilesThatCannotBeRead) {
  const std::string dir = scratchfolder("appendkinds");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  {
    appendfile a;
    ASSERT_EQ(openappend(a, device), 0);
    EXPECT_EQ(appendline(a, "x\n"), 0);
    EXPECT_EQ(kelva::kindof(device), filekind::device);
  }
#ifndef _WIN32
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(makefifo(fifo).why(), "");
  {
    appendfile a;
    ASSERT_EQ(openappend(a, fifo), 0);
    EXPECT_EQ(appendline(a, NEW), 0);
  }
  EXPECT_EQ(readfifo(), NEW);
  // Write-only: no look, so the text continues the unfinished line.
  const std::string file = dir + "/wo.jsonl";
  writefile(file, "{\"z\":0}");
  ASSERT_EQ(setmode(file, 0222).why(), "");
  std::string why;
  const int error = asuser(
      file,
      [](const std::string& named) {
        appendfile a;
        const int opened = openappend(a, named);
        return opened != 0 ? opened : appendline(a, "{\"a\":1}\n");
      },
      why);
  if (error < 0) {
    std::cout << "[ NOTE     ] a file that cannot be read: skipped: " << why << "\n";
  } else {
    EXPECT_EQ(error, 0) << strerror(error);
    ASSERT_EQ(setmode(file, 0644).why(), "");
    EXPECT_EQ(contents(file), "{\"z\":0}{\"a\":1}\n");
  }
  // Still a FIFO, and no file made beside either.
  EXPECT_EQ(kindof(fifo), kind::fifo);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"fifo", "wo.jsonl"}));
#endif
  removefolder(dir);
}

// A file read through openin gives its bytes exactly as they are (no line
// end or Ctrl-Z changed on Windows), in pieces of any size; "-" is standard
// input, left open; what cannot be opened says why and reads as not open.
TEST(Platform, AFileIsReadAsItsBytes) {
  const std::string path = scratchfile("read");
  const std::string bytes = std::string("a\r\nb\x1a", 5) + std::string("\0c\n\r", 4);
  writefile(path, bytes);
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
    infile in;
    ASSERT_EQ(openin(in, path), 0);
    EXPECT_TRUE(in.owned);
    std::string got;
    std::string buf(piece, '\0');
    long n = 0;
    while ((n = readin(in, buf.data(), buf.size())) > 0) {
      got.append(buf.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0) << piece;
    EXPECT_EQ(readin(in, buf.data(), buf.size()), 0) << "the end stays the end";
    EXPECT_TRUE(got == bytes) << piece << ": " << got.size() << " bytes";
  }
  infile in;
  ASSERT_EQ(openin(in, "-"), 0);
  EXPECT_EQ(in.fd, 0);
  EXPECT_FALSE(in.owned);
  char byte = 0;
  EXPECT_EQ(openin(in, ""), ENOENT);
  EXPECT_EQ(readin(in, &byte, 1), -EBADF);
  EXPECT_EQ(openin(in, path + ".none"), ENOENT);
  EXPECT_EQ(readin(in, &byte, 1), -EBADF);
  EXPECT_EQ(openin(in, path), 0);
  EXPECT_EQ(readin(in, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  remove(path.c_str());
}

TEST(Outputs, PathsToOneFileAreOnePlace) {
  const std::string dir = scratchfolder("places");
  writefile(dir + "/a", OLD);
  writefile(dir + "/b", OLD);
  struct pair {
    const char* name;
    std::string first, second;
    bool same;
  };
  std::vector<pair> cases = {
      {"one name", dir + "/a", dir + "/a", true},
      {"two spellings", dir + "/a", dir + "/./a", true},
      {"two files", dir + "/a", dir + "/b", false},
      {"a file to be made, twice", dir + "/c", dir + "/./c", true},
      {"two files to be made", dir + "/c", dir + "/d", false},
      {"a file and one to be made", dir + "/a", dir + "/c", false},
      {"a folder", dir, dir, false},
      {"no name", "", "", false},
  };
#ifdef _WIN32
  cases.push_back({"names differing in case", dir + "/c", dir + "/C", true});
#else
  if (link((dir + "/a").c_str(), (dir + "/hard").c_str()) == 0) {
    cases.push_back({"a hard link", dir + "/a", dir + "/hard", true});
  }
  if (symlink("a", (dir + "/soft").c_str()) == 0 &&
      symlink("c", (dir + "/dangling").c_str()) == 0) {
    cases.push_back({"a symbolic link", dir + "/soft", dir + "/a", true});
    cases.push_back({"a link to a file to be made", dir + "/dangling", dir + "/c", true});
  }
  if (mkfifo((dir + "/fifo").c_str(), 0644) == 0) {
    cases.push_back({"a FIFO", dir + "/fifo", dir + "/fifo", false});
  }
#endif
  for (const pair& t : cases) {
    EXPECT_EQ(sameplace(placeof(t.first), placeof(t.second)), t.same) << t.name;
  }
  FILE* f = fopen((dir + "/a").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(sameplace(placeof(f), placeof(dir + "/a")));
  EXPECT_FALSE(sameplace(placeof(f), placeof(dir + "/b")));
  fclose(f);
  removefolder(dir);
}

TEST(Outputs, WhatAPathNamesAndWhetherItIsAStreamsFile) {
  const std::string dir = scratchfolder("kinds");
  writefile(dir + "/a", OLD);
  writefile(dir + "/b", OLD);
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  // kelva::kindof is the platform's, kindof above this file's own.
  EXPECT_EQ(kelva::kindof(dir + "/a"), filekind::regular);
  EXPECT_EQ(kelva::kindof(dir), filekind::directory);
  EXPECT_EQ(kelva::kindof(device), filekind::device);
  EXPECT_EQ(kelva::kindof(dir + "/none"), filekind::none);
  EXPECT_EQ(kelva::kindof(""), filekind::none);
  FILE* a = fopen((dir + "/a").c_str(), "ab");
  FILE* null = fopen(device.c_str(), "wb");
  ASSERT_TRUE(a != nullptr && null != nullptr);
  EXPECT_TRUE(samestream(dir + "/a", a));
  EXPECT_TRUE(samestream(dir + "/./a", a));
  EXPECT_FALSE(samestream(dir + "/b", a));
  EXPECT_FALSE(samestream(dir + "/none", a));
  EXPECT_FALSE(samestream(dir, a));
  EXPECT_FALSE(samestream("", a));
  // Any number of outputs may go to the null device.
  EXPECT_FALSE(samestream(device, null));
#ifndef _WIN32
  ASSERT_EQ(symlink("a", (dir + "/soft").c_str()), 0);
  EXPECT_TRUE(samestream(dir + "/soft", a));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  EXPECT_EQ(kelva::kindof(dir + "/fifo"), filekind::pipe);
  // A pipe by the name the system gives it, as /dev/stdout is.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* end = fdopen(fds[1], "wb");
  ASSERT_NE(end, nullptr);
  const std::string named = "/dev/fd/" + std::to_string(fds[1]);
  EXPECT_EQ(kelva::kindof(named), filekind::pipe);
  EXPECT_TRUE(samestream(named, end));
  EXPECT_FALSE(samestream("/dev/fd/" + std::to_string(fds[0]), a));
  fclose(end);
  close(fds[0]);
#endif
  fclose(a);
  fclose(null);
  removefolder(dir);
}

}  // namespace

}  // namespace kelva
