// Linux: the command's tree lives in a PID namespace of its own where the
// kernel allows one (as root, or in a user namespace of its own): its
// first process, the keeper, is kelva-run's child; it starts the command,
// collects every process of the tree whose parent ends first, tells
// kelva-run how the command ended, and dies with kelva-run (its parent-death
// signal), taking the whole namespace with it. Where no namespace can be
// made, kelva-run is the subreaper of the command's tree instead, so that a
// process whose parent ends becomes kelva-run's child rather than init's;
// the command's own process dies with kelva-run, the rest of the tree does
// not.
//
// Either way every process of the tree is a descendant of kelva-run, found
// from its own children through /proc (each task's list of children, or
// where the kernel has none, a scan of every process's parent). The CPU
// time of the tree is that of the processes alive (their own and their
// waited-for children's, from /proc/PID/stat) and that of the processes
// kelva-run collected (its own RUSAGE_CHILDREN, which holds their waited-for
// descendants too). The children of a process that ignores SIGCHLD are
// collected by the kernel, which adds their time to nobody: kelva-run
// counts them as it last saw them and looks at them often.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "program/status.h"
#include "run/exits.h"
#include "run/follow.h"
#include "run/procfs.h"
#include "run/tree.h"

namespace kelva {

namespace {

pid_t runner = -1;
int64_t tickus = 10000;      // microseconds per clock tick of /proc/PID/stat
bool childrenfiles = false;  // the kernel lists each task's children

// The keeper, when the tree has a namespace of its own: its pid (-1: none),
// the pipe it speaks on, and what it said.
pid_t keeper = -1;
int keeperfd = -1;
bool keeperended = false;   // kelva-run collected it
bool commandtold = false;   // it said how the command ended
bool started = false;       // the command's process was started
std::string namespacekind;  // "" without one
std::string nonamespace;    // why there is none
bool ownproc = false;       // the tree sees a /proc of its own namespace
bool killasked = false;     // the keeper was asked to kill the tree

std::set<std::pair<int, uint64_t>> seen;        // processes that a look found, by id and start
std::set<std::tuple<int, int, uint64_t>> sent;  // signal, pid, start time

// The children of processes that ignore SIGCHLD, as last seen: their CPU
// time (with their waited-for children's) in microseconds, by pid and start
// time.
std::map<std::pair<int, uint64_t>, int64_t> unwaited;
int64_t escapedus = 0;  // the time of those that ended, counted as last seen
bool unwaitedever = false;

// Where the kernel's records of exits are heard (as root), they count those
// children exactly: hearing, or why not.
bool hearing = false;
std::string notheard;
bool exitslost = false;
bool exitsended = false;                        // no more to hear: the tree has ended
std::unordered_set<int> ignoredbefore;          // processes that ignored SIGCHLD at the last look
std::unordered_set<int> escaped;                // processes that the kernel collected, by pid
std::unordered_map<int, int64_t> escapedexact;  // their time, while some of them runs
// Those that a look saw and that have ended since, by pid: their time then,
// and the looks since.
std::unordered_map<int, std::pair<int64_t, int>> lastseen;

// How often to look while such children may come and go.
constexpr int64_t UNWAITED_LOOK_US = 5000;

// The signal that asks the keeper to kill the tree.
constexpr int KILL_REQUEST = SIGUSR1;

// What the keeper says on its pipe: a message kind and its value.
enum : int { TOLD_PROC = 1, TOLD_STATUS = 2 };
struct told {
  int kind;
  int value;
};

// A /proc file's text ("" when it cannot be read: the process ended). Read
// to its end: a file of /proc may come in reads shorter than asked for
// before its end (a process's list of children does, past a page).
std::string readproc(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "";
  }
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The numeric names in a folder of /proc: its processes or a process's tasks.
std::vector<int> numbers(const std::string& dir) {
  std::vector<int> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    return found;
  }
  while (const dirent* entry = readdir(d)) {
    char* end = nullptr;
    const long n = strtol(entry->d_name, &end, 10);
    if (entry->d_name[0] != '\0' && *end == '\0' && n > 0) {
      found.push_back(static_cast<int>(n));
    }
  }
  closedir(d);
  return found;
}

// Every process's parent, from a scan of /proc.
std::multimap<int, int> parents() {
  std::multimap<int, int> children;
  for (const int pid : numbers("/proc")) {
    const procstat s = parsestat(readproc("/proc/" + std::to_string(pid) + "/stat"));
    if (s.ok) {
      children.emplace(s.ppid, pid);
    }
  }
  return children;
}

// The children of the process pid with this many threads (kelva-run has
// one). A process whose main thread has ended still lists the children of
// its other threads.
std::vector<int> childrenof(int pid, int threads, const std::multimap<int, int>& scanned) {
  std::vector<int> kids;
  if (!childrenfiles) {
    const auto range = scanned.equal_range(pid);
    for (auto it = range.first; it != range.second; ++it) {
      kids.push_back(it->second);
    }
    return kids;
  }
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (threads == 1) {
    return parsepids(readproc(dir + "/" + std::to_string(pid) + "/children"));
  }
  for (const int tid : numbers(dir)) {
    for (const int kid : parsepids(readproc(dir + "/" + std::to_string(tid) + "/children"))) {
      kids.push_back(kid);
    }
  }
  return kids;
}

struct member {
  int pid;
  procstat s;
  int64_t clockus;  // its own CPU time by its CPU clock, -1 unknown
  bool unwaited;    // its parent ignores SIGCHLD
};

// A process's own CPU time (all its threads', user and system) by its CPU
// clock, to the microsecond: -1 when it has no process any more.
int64_t cpuclock(int pid) {
  // The clock's id as the kernel makes it of a pid (what
  // clock_getcpuclockid gives, without its extra call to check it): the
  // process's scheduler time.
  constexpr clockid_t SCHED = 2;
  const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | SCHED);
  timespec t{};
  if (clock_gettime(clock, &t) != 0) {
    return -1;
  }
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A process's own CPU time, user and system, in microseconds: /proc counts
// it in whole clock ticks, short of the truth by up to two ticks for each
// process (a storm of short processes hides seconds that way), while its
// CPU clock counts it to the microsecond; the ticks say how it parts into
// user and system time, the part they miss counted as user.
std::pair<int64_t, int64_t> owntime(const member& m) {
  const int64_t user = static_cast<int64_t>(m.s.utime) * tickus;
  const int64_t system = static_cast<int64_t>(m.s.stime) * tickus;
  return {user + std::max<int64_t>(m.clockus - user - system, 0), system};
}

// What the last look read of each process of the tree, by pid. A process
// whose CPU clock has not moved since has not run: it cannot have started
// a process or a thread, collected a child or changed how it takes
// SIGCHLD, so its stat and its children are read again only once it has
// run (reading them costs some 20 times as much as the clock).
struct reading {
  procstat s;
  int64_t clockus;
  std::vector<int> kids;
  unsigned look;  // the last look that found it
};
std::unordered_map<int, reading> lastlook;
unsigned looks = 0;

// Whether the process read as s, listed as a child of parent, is the one
// listed: its parent is that one still, or one it can have moved to since
// (an orphan goes to the keeper, to kelva-run or to a subreaper of the
// tree, which this look found before it). Else the one listed has ended
// and its id, soon reused on a busy machine, is another process's now.
bool listedone(const procstat& s, int parent, unsigned look) {
  if (s.ppid == parent || s.ppid == keeper || s.ppid == runner) {
    return true;
  }
  const auto at = lastlook.find(s.ppid);
  return at != lastlook.end() && at->second.look == look;
}

// The tree as it is now, parents before their children, the keeper left
// out (its time is counted, as the tree's collected processes). Each
// process is read before its children are listed, and a child after its
// parent: a child that its parent collects meanwhile is missed in this
// reading (counted in neither), never counted twice (in the parent's
// children's time and as itself). A process found for the first time is a
// member with `fresh` set.
std::vector<member> walk(procstat* keeping = nullptr, std::vector<bool>* fresh = nullptr) {
  const std::multimap<int, int> scanned = childrenfiles ? std::multimap<int, int>() : parents();
  const unsigned look = ++looks;
  std::vector<member> tree;
  tree.reserve(lastlook.size() + 16);
  struct listed {
    int pid;
    bool unwaited;
    int parent;
  };
  std::vector<listed> queue;
  queue.reserve(lastlook.size() + 16);
  for (const int kid : childrenof(runner, 1, scanned)) {
    queue.push_back({kid, false, runner});
  }
  for (size_t k = 0; k < queue.size(); k++) {
    const int pid = queue[k].pid;
    auto at = lastlook.find(pid);
    if (at != lastlook.end() && at->second.look == look) {
      continue;  // listed twice (it moved to a new parent as the look went)
    }
    const int64_t clock = cpuclock(pid);
    const bool known = at != lastlook.end();
    if (!known || clock < 0 || clock != at->second.clockus || pid == keeper || !childrenfiles) {
      const procstat s = parsestat(readproc("/proc/" + std::to_string(pid) + "/stat"));
      if (!s.ok || !listedone(s, queue[k].parent, look)) {
        continue;  // it ended and was collected
      }
      if (!known) {
        at = lastlook.emplace(pid, reading{}).first;
      }
      reading& r = at->second;
      const bool renewed = !known || r.s.starttime != s.starttime;  // a new process of that id
      r.s = s;
      r.clockus = clock;
      r.kids = childrenof(pid, s.threads, scanned);
      if (renewed && fresh != nullptr && pid != keeper) {
        fresh->resize(tree.size() + 1, false);
        fresh->back() = true;
      }
    }
    reading& r = at->second;
    r.look = look;
    if (pid == keeper) {
      if (keeping != nullptr) {
        *keeping = r.s;
      }
    } else {
      tree.push_back({pid, r.s, r.clockus, queue[k].unwaited});
    }
    const bool unwaitedkids = pid != keeper && ignoreschildren(r.s);
    for (const int kid : r.kids) {
      queue.push_back({kid, unwaitedkids, pid});
    }
  }
  for (auto it = lastlook.begin(); it != lastlook.end();) {
    it = it->second.look == look ? std::next(it) : lastlook.erase(it);
  }
  if (fresh != nullptr) {
    fresh->resize(tree.size(), false);
  }
  return tree;
}

// The keeper's lines to kelva-run, which reads them without waiting.
void tell(int fd, int kind, int value) {
  const told t{kind, value};
  [[maybe_unused]] const ssize_t n = write(fd, &t, sizeof t);
}

bool writeall(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// In the keeper: kelva-run (outside the namespace: no sender's id) asks
// it to kill every other process of the namespace, which it then collects
// as they end, their time with them. (Killing the keeper itself would end
// them all too, but their time would be lost with it.)
void onkillrequest(int /*sig*/, siginfo_t* info, void* /*context*/) {
  if (info != nullptr && info->si_pid == 0) {
    kill(-1, SIGKILL);
  }
}

// The keeper: the first process of the tree's PID namespace. Everything it
// does happens before any other process of the namespace exists, or is
// waiting; it ends when the last of them has ended.
[[noreturn]] void keep(char** args, int report, int life, int tellfd, bool userns, uid_t uid,
                       gid_t gid) {
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // kelva-run holds the other end of life: if it has gone already, so does
  // the keeper.
  pollfd gone{life, POLLIN, 0};
  if (poll(&gone, 1, 0) != 0) {
    _exit(STATUS_RUNNER_FAILED);
  }
  for (int sig = 1; sig < NSIG; sig++) {
    signal(sig, SIG_DFL);  // kelva-run's handlers are not the keeper's
  }
  struct sigaction request {};
  sigemptyset(&request.sa_mask);
  request.sa_flags = SA_RESTART | SA_SIGINFO;
  request.sa_sigaction = onkillrequest;
  sigaction(KILL_REQUEST, &request, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (userns) {
    // The same user and group inside as outside.
    writeall("/proc/self/setgroups", "deny");
    writeall("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
    writeall("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
  }
  // The tree sees its own processes in /proc, with the ids it knows them
  // by; mounted in the keeper's own mount namespace, which nothing shares.
  const bool mounted =
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
  tell(tellfd, TOLD_PROC, mounted ? 0 : errno);
  const pid_t pid = fork();
  if (pid == 0) {
    close(tellfd);
    close(life);
    runcommand(args, report);
  }
  if (pid < 0) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(report, &error, sizeof error);
    _exit(STATUS_RUNNER_FAILED);
  }
  close(report);
  for (;;) {
    int raw = 0;
    const pid_t ended = waitpid(-1, &raw, 0);
    if (ended < 0 && errno == EINTR) {
      continue;
    }
    if (ended < 0) {
      _exit(STATUS_OK);  // none left
    }
    if (ended == pid) {
      tell(tellfd, TOLD_STATUS, raw);
    }
  }
}

// The keeper started in a namespace of its own (clone's flags), or -1.
pid_t spawnkeeper(char** args, int report, int flags, std::string& why) {
  int life[2] = {-1, -1};
  int talk[2] = {-1, -1};
  if (pipe2(life, O_CLOEXEC) != 0 || pipe2(talk, O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe: ") + strerror(errno);
    return -1;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const long pid = syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (pid == 0) {
    close(life[1]);
    close(talk[0]);
    keep(args, report, life[0], talk[1], (flags & CLONE_NEWUSER) != 0, uid, gid);
  }
  const int error = errno;
  close(life[0]);
  close(talk[1]);
  if (pid < 0) {
    close(life[1]);
    close(talk[0]);
    nonamespace = strerror(error);
    return -1;
  }
  // life[1] stays open, close-on-exec, for as long as kelva-run lives.
  keeperfd = talk[0];
  fcntl(keeperfd, F_SETFL, fcntl(keeperfd, F_GETFL) | O_NONBLOCK);
  keeper = static_cast<pid_t>(pid);
  return keeper;
}

int64_t ticks(uint64_t n) { return static_cast<int64_t>(n) * tickus; }

// kelva-run's own CPU time, in microseconds.
int64_t owncpuus() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

failure followprepare() {
  runner = getpid();
  if (access("/proc/self/stat", R_OK) != 0) {
    return failure::because("no /proc to follow the command's processes through");
  }
  const long perclock = sysconf(_SC_CLK_TCK);
  if (perclock > 0) {
    tickus = 1000000 / perclock;
  }
  childrenfiles =
      access(("/proc/self/task/" + std::to_string(runner) + "/children").c_str(), R_OK) == 0;
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return failure::because(
        std::string("cannot become the subreaper of the command's processes: ") + strerror(errno));
  }
  const failure heard = hearexits();
  notheard = heard.why();
  hearing = !heard;
  return {};
}

pid_t followspawn(char** args, int report, std::string& why) {
  // A PID namespace as root, else with a user namespace of its own (where
  // the kernel lets users make them), else none.
  const struct {
    int flags;
    const char* kind;
  } tries[] = {
      {CLONE_NEWPID | CLONE_NEWNS, "a PID namespace"},
      {CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS, "a PID namespace in a user namespace"},
  };
  for (const auto& t : tries) {
    if (spawnkeeper(args, report, t.flags, why) > 0) {
      namespacekind = t.kind;
      started = true;
      return keeper;
    }
    if (!why.empty()) {
      return -1;
    }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Should kelva-run be killed itself, the command goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != runner) {
      _exit(STATUS_RUNNER_FAILED);
    }
    runcommand(args, report);
  }
  if (pid < 0) {
    why = std::string("cannot start a process: ") + strerror(errno);
  }
  started = pid > 0;
  return pid;
}

int followfd() { return keeperended ? -1 : keeperfd; }

void followpoll() {
  if (keeperfd < 0) {
    return;
  }
  told t{};
  while (read(keeperfd, &t, sizeof t) == static_cast<ssize_t>(sizeof t)) {
    if (t.kind == TOLD_PROC) {
      ownproc = t.value == 0;
    } else if (t.kind == TOLD_STATUS && !commandtold) {
      commandtold = true;
      commandended(t.value);
    }
  }
}

bool followkeeps() { return keeper > 0; }

void followreaped(pid_t pid) {
  if (pid != keeper || keeperended) {
    return;
  }
  keeperended = true;
  followpoll();
  if (!commandtold) {
    // The namespace was killed before the keeper could say: the command
    // went with it.
    commandtold = true;
    commandended(SIGKILL);
  }
}

void sendonce(int sig) {
  for (const member& m : walk()) {
    if (alive(m.s) && sent.emplace(sig, m.pid, m.s.starttime).second) {
      kill(m.pid, sig);
    }
  }
}

void sendall(int sig) {
  for (const member& m : walk()) {
    if (alive(m.s)) {
      kill(m.pid, sig);
    }
  }
}

namespace {

// The exits the kernel reports, where kelva-run hears them (as root),
// taken as they come: a child whose parent ignores SIGCHLD is collected by
// the kernel, which adds its time to nobody, so its own record counts it;
// and so do the records of the processes it collected in turn, whose time
// was its to pass on. Whether a parent ignores SIGCHLD is read when its
// child's record comes, while the parent most likely still runs (else as
// last read). Everything else of the tree is counted by the children's
// times of whoever collected it.
std::unordered_set<int> ignores;  // processes that ignored SIGCHLD when last read

// Of the tree at the last look, kelva-run included.
bool intree(int pid) { return pid == runner || pid == keeper || lastlook.count(pid) != 0; }

void noteignoring(int pid, const procstat& s) {
  if (ignoreschildren(s)) {
    ignores.insert(pid);
  } else {
    ignores.erase(pid);
  }
}
std::unordered_set<int> outside;  // processes found not to be the tree's

// Whether pid (alive) is of the tree: a descendant of kelva-run.
// A process is the one a look saw by its id only if it started when that
// one did: on a busy machine an id is soon another process's.
bool oftree(int pid) {
  for (int at = pid, steps = 0; at > 1 && steps < 64; steps++) {
    if (at == runner || at == keeper) {
      return true;
    }
    if (outside.count(at) != 0) {
      break;
    }
    const procstat s = parsestat(readproc("/proc/" + std::to_string(at) + "/stat"));
    if (!s.ok) {
      break;
    }
    const auto looked = lastlook.find(at);
    if (looked != lastlook.end() && looked->second.s.starttime == s.starttime) {
      return true;
    }
    at = s.ppid;
  }
  outside.insert(pid);
  return false;
}

// Whether the parent ppid of an exit collected it itself, as far as can be
// known: false when it ignores SIGCHLD and is of the tree.
// A parent's stat is read once for all the records of one hearing, and
// not at all while a look's reading of it holds (it has not run since, so it
// cannot have changed how it takes SIGCHLD); one found outside the tree is
// not read again until the next look.
std::unordered_map<int, bool> verdicts;  // by parent, for this hearing

bool unwaitedby(int ppid) {
  if (ppid == runner || ppid == keeper || outside.count(ppid) != 0) {
    return false;  // (kelva-run and the keeper collect their children themselves)
  }
  if (const auto v = verdicts.find(ppid); v != verdicts.end()) {
    return v->second;
  }
  const auto looked = lastlook.find(ppid);
  bool verdict = false;
  if (looked != lastlook.end() && cpuclock(ppid) == looked->second.clockus) {
    verdict = ignoreschildren(looked->second.s);
  } else {
    const procstat s = parsestat(readproc("/proc/" + std::to_string(ppid) + "/stat"));
    if (s.ok) {
      // Only the tree's own are kept: with ids soon reused, one of another
      // tree's that ignored SIGCHLD would otherwise speak for a process of
      // this tree that later had its id.
      verdict = ignoreschildren(s) && oftree(ppid);
      if (verdict) {
        ignores.insert(ppid);
      } else {
        ignores.erase(ppid);
        if (!intree(ppid) && !ignoreschildren(s)) {
          outside.insert(ppid);  // (a process of the tree not yet seen is read again)
        }
      }
    } else {
      verdict = ignores.count(ppid) != 0 && intree(ppid);
    }
  }
  verdicts[ppid] = verdict;
  return verdict;
}

void escape(const taskexit& e) {
  escapedexact[e.tgid] += e.user_us + e.system_us;
  escaped.insert(e.tgid);
  unwaitedever = true;  // (its parent may have ended before any look saw it)
}

void hear() {
  if (!hearing || exitsended) {
    return;
  }
  std::vector<taskexit> exits;
  if (!takeexits(exits)) {
    exitslost = true;
  }
  for (const taskexit& e : exits) {
    if (escaped.count(e.ppid) != 0 || unwaitedby(e.ppid)) {
      escape(e);
    }
  }
  verdicts.clear();
}

// The tree at this look, for hear; what escaped counted once its process
// has ended (a process whose threads ended while it runs still counts them
// itself).
void heardtree(const std::vector<member>& tree) {
  for (const member& m : tree) {
    noteignoring(m.pid, m.s);
  }
  outside.clear();
  hear();
  // The children of a process the kernel collected come before it or
  // outlive it (and are then the keeper's): its id stands for it no longer.
  escaped.clear();
  // A record samples the process's time at the clock's ticks, which can
  // miss much of a short one: where a look saw it, its time is at least
  // what it had used then.
  for (auto it = escapedexact.begin(); it != escapedexact.end();) {
    if (!intree(it->first)) {
      const auto seenlast = lastseen.find(it->first);
      escapedus += std::max(it->second, seenlast != lastseen.end() ? seenlast->second.first : 0);
      if (seenlast != lastseen.end()) {
        lastseen.erase(seenlast);
      }
      it = escapedexact.erase(it);
    } else {
      ++it;
    }
  }
  // One seen whose record has not come after two looks: as last seen.
  for (auto it = lastseen.begin(); it != lastseen.end();) {
    if (++it->second.second > 2) {
      escapedus += it->second.first;
      it = lastseen.erase(it);
    } else {
      ++it;
    }
  }
}

// Time that may have escaped the count, in words, or "".
std::string incompleteness() {
  const std::string collected =
      "a process of the tree ignored SIGCHLD, so that the kernel collected its children "
      "without counting their time: ";
  if (exitslost) {
    return collected.substr(0, collected.size() - 2) +
           ", and the kernel's records of exits were lost (too many processes ended on the "
           "machine at once): those children may be counted short";
  }
  if (!unwaitedever) {
    return "";
  }
  if (hearing) {
    return collected +
           "they are counted from the kernel's records of their exits, which sample a "
           "process's time at the clock's ticks and can miss much of a short one, and as a "
           "look last saw them, looking every " +
           std::to_string(UNWAITED_LOOK_US / 1000) + " ms";
  }
  return collected + "they are counted as last seen, looking every " +
         std::to_string(UNWAITED_LOOK_US / 1000) +
         " ms, and one that lived less than that was not counted (" + notheard + ")";
}

}  // namespace

int followheardfd() { return hearing && !exitsended ? exitsfd() : -1; }

void followheard() { hear(); }

treeusage sampletree() {
  const int64_t began = owncpuus();
  treeusage u = reapedusage();
  procstat keeping;
  std::vector<bool> fresh;
  const std::vector<member> tree = walk(&keeping, &fresh);
  if (keeping.ok) {
    u.user_us += ticks(keeping.utime + keeping.cutime);
    u.system_us += ticks(keeping.stime + keeping.cstime);
  }
  std::map<std::pair<int, uint64_t>, int64_t> stillunwaited;
  for (size_t k = 0; k < tree.size(); k++) {
    const member& m = tree[k];
    const auto [user, system] = owntime(m);
    u.user_us += user + ticks(m.s.cutime);
    u.system_us += system + ticks(m.s.cstime);
    u.alive += alive(m.s) ? 1 : 0;
    if (fresh[k]) {
      // (One that a look missed while it moved to a new parent is found
      // afresh.)
      seen.emplace(m.pid, m.s.starttime);
    }
    if (m.unwaited) {
      stillunwaited[{m.pid, m.s.starttime}] = user + system + ticks(m.s.cutime + m.s.cstime);
    }
    unwaitedever = unwaitedever || ignoreschildren(m.s);
  }
  // Those that have ended since were collected by the kernel: their time
  // as last seen, or, where its exit is heard, at least that.
  for (const auto& [id, last] : unwaited) {
    const auto now = lastlook.find(id.first);
    if (now == lastlook.end() || now->second.s.starttime != id.second) {
      if (hearing) {
        lastseen[id.first] = {last, 0};
      } else {
        escapedus += last;
      }
    }
  }
  unwaited = std::move(stillunwaited);
  if (hearing) {
    heardtree(tree);
  }
  if (unwaitedever) {
    u.soon_us = UNWAITED_LOOK_US;
  }
  u.user_us += escapedus;
  // The command's own counts, also when it ended before a look saw it.
  u.processes = std::max(static_cast<int>(seen.size()), started ? 1 : 0);
  u.incomplete = incompleteness();
  u.cost_us = owncpuus() - began;
  return u;
}

void killtree() {
  if (followkeeps() && !keeperended && !killasked) {
    killasked = true;
    kill(keeper, KILL_REQUEST);
    reapchildren();
    return;
  }
  // Until nothing of the tree runs: a process that forks while it is being
  // killed has its children killed in the next round.
  for (int round = 0; round < 100; round++) {
    bool running = false;
    for (const member& m : walk()) {
      if (alive(m.s)) {
        kill(m.pid, SIGKILL);
        running = true;
      }
    }
    reapchildren();
    if (!running) {
      return;
    }
  }
}

const char* treemethod() {
  static std::string method;
  method = std::string("linux: ") +
           (followkeeps() ? namespacekind + " of its own (" +
                                (ownproc ? "with its own /proc" : "the machine's /proc") + ")"
                          : "subreaper (no PID namespace: " + nonamespace + ")") +
           ", the tree through " +
           (childrenfiles ? "/proc/PID/task/TID/children" : "a scan of /proc/PID/stat") +
           (hearing ? ", exits heard through taskstats" : "");
  return method.c_str();
}

void endtree() {
  if (followkeeps() && !keeperended) {
    // Its last process has ended: the keeper ends too.
    collectall();
  }
  if (hearing) {
    // The last records, of what ended since the last look.
    sampletree();
    endexits();
    exitsended = true;
  }
}

}  // namespace kelva
