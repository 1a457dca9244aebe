/*
 * Runs the programs under test as child processes and hands back their exit status with what they
 * wrote to standard output and error. One fork-and-exec helper starts the programs; its callers
 * choose the descriptors, limits and user, then wait for the child and collect its output from
 * temporary files or pipes. A result whose status is -1 means the run could not be set up, and its
 * error text says why. Where pipes are used, the parent closes its own copy of the child's ends
 * after the start, because end of file arrives only when no writer is left.
 */
#include "run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace kelva {

namespace {

// Starts argv in a child with the given descriptors as its standard input,
// output and error (-1: closed), at most addressspace bytes of address
// space and files of at most filelimit bytes (0: no limit).
// Takes nobody's user and group ids, as Debian and most systems have them.
bool becomenobody() {
  constexpr gid_t NOBODY = 65534;
  // The groups go first: once setuid has given up root, the process may no longer change them.
  return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
}

// Returns the child's pid without waiting for it, or -1 if fork fails. A child that cannot become
// nobody exits with 126, and one whose exec fails with 127.
pid_t start(const std::vector<std::string>& argv, int in, int out, int err, rlim_t addressspace = 0,
            rlim_t filelimit = 0, bool background = false, bool nobody = false) {
  // A cross target's programs run under its emulator, as ctest runs the
  // tests: its words come first.
  std::vector<std::string> words;
  std::istringstream emulator(KELVA_EMULATOR);
  for (std::string w; emulator >> w;) {
    words.push_back(w);
  }
  words.insert(words.end(), argv.begin(), argv.end());
  // The one extra element stays null and ends the list for execvp. The others point into words,
  // which must not change from here on.
  std::vector<char*> args(words.size() + 1, nullptr);
  for (size_t k = 0; k < words.size(); k++) {
    args[k] = const_cast<char*>(words[k].c_str());
  }
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    // A write past the file limit raises this signal. An ignored signal stays ignored across exec,
    // so the default is restored here for the program to be ended by it.
    signal(SIGXFSZ, SIG_DFL);
    // A shell without job control starts background commands with SIGINT ignored, and the program
    // inherits that through exec.
    signal(SIGINT, background ? SIG_IGN : SIG_DFL);
    if (addressspace != 0) {
      const rlimit limit{addressspace, addressspace};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (filelimit != 0) {
      const rlimit limit{filelimit, filelimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (nobody && !becomenobody()) {
      _exit(126);
    }
    const int fds[3] = {in, out, err};
    // The copies made by dup2 lack the close-on-exec flag, so they survive exec while originals
    // opened with O_CLOEXEC vanish. Descriptors are replaced in the order 0, 1, 2, so a later
    // source must not be a number already replaced.
    for (int k = 0; k < 3; k++) {
      if (fds[k] < 0) {
        close(k);
      } else if (fds[k] != k) {
        dup2(fds[k], k);
      }
    }
    execvp(args[0], args.data());
    // Unlike exit, _exit does not flush the stdio buffers copied from the parent, whose text would
    // otherwise be written twice.
    _exit(127);
  }
  return pid;
}

// What a file holds, read without moving the offset that the child writes at.
std::string contents(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  // The size of the text so far is the next offset to read. The loop ends at end of file or on an
  // error.
  while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Follows the shell's convention: a program ended by SIGINT, signal 2, gives 130.
int exitstatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Blocks until the child ends and reaps it, so a pid may be passed here only once.
int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return exitstatus(status);
}

}  // namespace

// The caller keeps its descriptors and must pass the pid to waitstatus to reap the child.
int spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  return start(argv, in, out, err);
}

int waitstatus(int pid) { return finish(pid); }

// Built with AddressSanitizer, as the programs under test then are.
#if defined(__SANITIZE_ADDRESS__)
#define KELVA_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVA_ASAN
#endif
#endif

// Gives the reason an address space limit is of no use here, or null when one can be set.
const char* cannotlimitmemory() {
#ifdef KELVA_ASAN
  return "AddressSanitizer reserves far more address space than any limit leaves";
#endif
  if (*KELVA_EMULATOR != '\0') {
    return "the emulator needs far more address space than the program it runs";
  }
  return nullptr;
}

result runinlowmemory(const std::vector<std::string>& argv) {
  if (const char* why = cannotlimitmemory()) {
    return {-1, "", why};
  }
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (out == nullptr || err == nullptr) {
    return {-1, "", "tmpfile failed"};
  }
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Room for a static program and its buffers, not for the 66 MB table.
  const pid_t pid = start(argv, in, fileno(out), fileno(err), rlim_t{32} << 20);
  close(in);
  const int status = finish(pid);
  return {status, readback(out), readback(err)};
}

result runasuser(const std::vector<std::string>& argv) {
  if (geteuid() != 0) {
    return run(argv);
  }
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (out == nullptr || err == nullptr) {
    return {-1, "", "tmpfile failed"};
  }
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Whether nobody can reach the program at all: a build under a folder
  // only its owner may enter (a 0700 home, as root's is) is closed to it.
  const pid_t check = fork();
  if (check == 0) {
    // access judges by the real user id, which setuid changes too when called by root, so the
    // answer is nobody's. The exit status carries it: 0 reachable, 1 not, 126 when the ids could
    // not be taken.
    _exit(!becomenobody() ? 126 : access(argv[0].c_str(), X_OK) == 0 ? 0 : 1);
  }
  const int reach = finish(check);
  if (reach != 0) {
    close(in);
    fclose(out);
    fclose(err);
    return {-1, "",
            reach == 126 ? "cannot become nobody"
                         : "nobody cannot run " + argv[0] +
                               " (a folder above it is closed to other users, as a 0700 home is)"};
  }
  const pid_t pid = start(argv, in, fileno(out), fileno(err), 0, 0, false, true);
  close(in);
  const int status = finish(pid);
  // 126 is read as the child's failure to change user, so a program run this way must not use that
  // status for itself.
  return {status == 126 ? -1 : status, readback(out),
          status == 126 ? "cannot become nobody" : readback(err)};
}

const char* unavailable(output mode) {
  if (mode == output::full && access("/dev/full", W_OK) != 0) {
    return "this system has no /dev/full, a device whose every write fails";
  }
  return nullptr;
}

const char* unavailable(input /*in*/) { return nullptr; }

// Sets dir to the folder named by the environment, or else to a fresh 16 KB tmpfs, and returns an
// empty failure. When it fails, dir is left as it was.
failure smallfs(std::string& dir) {
  if (const char* named = getenv("KELVA_SMALL_FS")) {
    dir = named;
    return {};
  }
  if (geteuid() != 0) {
    return failure::because("mounting a small file system needs root");
  }
  char made[] = "/tmp/kelva-small-XXXXXX";
  if (mkdtemp(made) == nullptr) {
    return failure::because(std::string("mkdtemp: ") + strerror(errno));
  }
  if (mount("tmpfs", made, "tmpfs", 0, "size=16k") != 0) {
    // The message is built before rmdir, which may overwrite errno.
    failure why = failure::because(std::string("cannot mount a tmpfs here: ") + strerror(errno));
    rmdir(made);
    return why;
  }
  dir = made;
  return {};
}

// Undoes only what smallfs mounted, so the variable must be the same in both calls. Unmounting
// comes first, since a mount point cannot be removed.
void endsmallfs(const std::string& dir) {
  if (getenv("KELVA_SMALL_FS") == nullptr) {
    umount(dir.c_str());
    rmdir(dir.c_str());
  }
}

FILE* scratchstream() { return tmpfile(); }

long processid() { return static_cast<long>(getpid()); }

// The process id keeps test programs running at the same time apart: process 42 asking for "a"
// gets /tmp/kelva-42-a when TMPDIR is unset or empty.
std::string scratchfile(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return forgetatexit(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kelva-" +
                      std::to_string(getpid()) + "-" + name);
}

const char* cannotinterrupt() { return nullptr; }

const char* cannotshell() {
  return *KELVA_EMULATOR != '\0' ? "the programs are another target's, run by an emulator"
                                 : nullptr;
}

FILE* failingstream(output mode) {
  if (unavailable(mode) != nullptr) {
    return nullptr;
  }
  switch (mode) {
    case output::full:
      return fopen("/dev/full", "w");
    case output::broken: {
      // This holds for the whole test process from here on: writing to the broken pipe then fails
      // with EPIPE instead of ending the tests. Children get the default back in start.
      signal(SIGPIPE, SIG_IGN);
      int fds[2];
      if (pipe(fds) != 0) {
        return nullptr;
      }
      close(fds[0]);
      return fdopen(fds[1], "w");
    }
    case output::closed: {
      const int fd = open("/dev/null", O_WRONLY);
      FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
      close(fd);  // the stream stays, its descriptor is gone
      return f;
    }
    case output::captured:
    case output::limited:  // a limit of the test program's own: no
      break;
  }
  return nullptr;
}

result run(const std::vector<std::string>& argv, const std::string& text, output mode,
           input source) {
  if (const char* why = unavailable(mode)) {
    return {-1, "", why};
  }
  FILE* inf = tmpfile();
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (inf == nullptr || out == nullptr || err == nullptr) {
    return {-1, "", "tmpfile failed"};
  }
  fwrite(text.data(), 1, text.size(), inf);
  // The child shares this file's offset, so the text must have left the stdio buffer and the
  // offset must be back at 0 before it starts.
  fflush(inf);
  rewind(inf);

  int infd = fileno(inf);
  int trickle[2] = {-1, -1};
  if (source == input::output) {
    // The text is already in the output file, which both ends open anew.
    fwrite(text.data(), 1, text.size(), out);
    fflush(out);
    // Opening through /proc gives a new file description with its own offset, where a duplicate
    // would share the old one. Reading thus begins at the first byte.
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(out));
    infd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (source == input::directory) {
    infd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (source == input::closed) {
    infd = -1;
  } else if (source == input::trickle) {
    if (pipe2(trickle, O_CLOEXEC) != 0) {
      return {-1, "", "pipe failed"};
    }
    // The flag belongs to the open pipe end, so the child sees it as well: a read before the next
    // line has come fails with EAGAIN instead of waiting.
    fcntl(trickle[0], F_SETFL, fcntl(trickle[0], F_GETFL) | O_NONBLOCK);
    infd = trickle[0];
  }
  int outfd = fileno(out);
  int broken[2] = {-1, -1};
  if (source == input::output) {
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(out));
    // With O_APPEND the program's output lands after the text already there, not over it.
    outfd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (mode == output::full) {
    outfd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else if (mode == output::closed) {
    outfd = -1;
  } else if (mode == output::broken) {
    if (pipe2(broken, O_CLOEXEC) != 0) {
      return {-1, "", "pipe failed"};
    }
    close(broken[0]);  // the reader is gone before anything is written
    outfd = broken[1];
  }

  const rlim_t filelimit = mode == output::limited ? FILE_LIMIT : 0;
  const pid_t pid = start(argv, infd, outfd, fileno(err), 0, filelimit);
  // Only descriptors opened for this run are closed here; otherwise infd belongs to inf and goes
  // with it.
  if (source == input::directory || source == input::output) {
    close(infd);
  }
  if (source == input::output) {
    close(outfd);
  }
  if (mode == output::full) {
    close(outfd);
  }
  if (source == input::trickle) {
    close(trickle[0]);
    std::istringstream lines(text);
    // Each line follows a pause of 100 ms, so three lines take about 300 ms. getline drops the
    // newline and it is put back, so a last line without one gains it: "a\nb" arrives as "a\n" and
    // "b\n".
    for (std::string line; std::getline(lines, line);) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      line += '\n';
      if (write(trickle[1], line.data(), line.size()) < 0) {
        break;
      }
    }
    // Gives the program its end of input; this must come before finish, or each side would wait
    // for the other.
    close(trickle[1]);
  }
  if (broken[1] >= 0) {
    close(broken[1]);
  }
  const int status = finish(pid);
  fclose(inf);
  return {status, readback(out), readback(err)};
}

// Sends sig once the program has written the given number of lines, and collects what it still
// writes afterwards. A status of -1 means the child has not been reaped yet.
result interrupt(const std::vector<std::string>& argv, const std::string& text, size_t lines,
                 int sig, bool topipe) {
  FILE* inf = tmpfile();
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  int fds[2] = {-1, -1};
  if (inf == nullptr || out == nullptr || err == nullptr ||
      (topipe && pipe2(fds, O_CLOEXEC) != 0)) {
    return {-1, "", "tmpfile or pipe failed"};
  }
  fwrite(text.data(), 1, text.size(), inf);
  fflush(inf);
  rewind(inf);
  const pid_t pid = start(argv, fileno(inf), topipe ? fds[1] : fileno(out), fileno(err));
  if (topipe) {
    close(fds[1]);
  }
  std::string seen;
  int status = -1;
  // Until the lines are there, or the program ended without them.
  while (static_cast<size_t>(std::count(seen.begin(), seen.end(), '\n')) < lines) {
    int raw = 0;
    // With WNOHANG this returns 0 while the child runs. Once it has reaped the child, the status
    // is no longer negative, which keeps the code below from signalling or waiting for that pid
    // again.
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      status = exitstatus(raw);
      break;
    }
    if (topipe) {
      pollfd ready{fds[0], POLLIN, 0};
      char buf[4096];
      // The 100 ms timeout brings a silent program back to the check above.
      if (poll(&ready, 1, 100) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
          break;
        }
        seen.append(buf, static_cast<size_t>(n));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen = contents(fileno(out));
    }
  }
  if (status < 0) {
    kill(pid, sig);
  }
  if (topipe) {
    char buf[4096];
    ssize_t n = 0;
    // Read to the end before waiting, since a program blocked on a full pipe would never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      seen.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
  }
  if (status < 0) {
    status = finish(pid);
  }
  fclose(inf);
  if (topipe) {
    fclose(out);
    return {status, seen, readback(err)};
  }
  return {status, readback(out), readback(err)};
}

// Talks to a program started as a background job: sends one line, waits for its answer, then sends
// the next. The signal goes out before the line with index signalled; an index past the last line
// sends none.
result background(const std::vector<std::string>& argv, const std::vector<std::string>& input,
                  size_t signalled, int sig) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  FILE* err = tmpfile();
  // Close-on-exec keeps the program from holding the write end of its own input, which would hide
  // the end of file from it.
  if (err == nullptr || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    return {-1, "", "tmpfile or pipe failed"};
  }
  const pid_t pid = start(argv, in[0], out[1], fileno(err), 0, 0, true);
  close(in[0]);
  close(out[1]);
  std::string seen;
  for (size_t k = 0; k < input.size(); k++) {
    if (k == signalled) {
      kill(pid, sig);  // comes before the program reads the next line
    }
    const std::string line = input[k] + "\n";
    if (write(in[1], line.data(), line.size()) < 0) {
      break;  // the program has gone
    }
    // Its answer, or the end of its output.
    const auto answers = [&] { return std::count(seen.begin(), seen.end(), '\n'); };
    char buf[4096];
    ssize_t n = 1;
    // Line k, counted from 0, is answered once k + 1 newlines have been seen: after the third
    // line, three. The program must therefore answer each line without waiting for another.
    while (static_cast<size_t>(answers()) <= k && n > 0) {
      n = read(out[0], buf, sizeof buf);
      // A failed read returns -1, which must not become a huge length.
      seen.append(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
  }
  close(in[1]);
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  return {finish(pid), seen, readback(err)};
}

}  // namespace kelva
