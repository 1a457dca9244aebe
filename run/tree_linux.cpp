// Linux: kelva-run is the subreaper of the command's tree, so that a
// process whose parent ends (a double fork, a daemon in a new session)
// becomes kelva-run's child instead of init's: every process of the tree
// is then a descendant of kelva-run, found from its own children through
// /proc (each task's list of children, or where the kernel has none, a
// scan of every process's parent). The CPU time of the tree is that of
// the processes alive (their own and their waited-for children's, from
// /proc/PID/stat) and that of the processes kelva-run collected (its own
// RUSAGE_CHILDREN, which holds their waited-for descendants too).
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "run/follow.h"
#include "run/procfs.h"
#include "run/tree.h"

namespace {

pid_t runner = -1;
int64_t tickus = 10000;                   // microseconds per clock tick of /proc/PID/stat
bool childrenfiles = false;               // the kernel lists each task's children
std::set<std::pair<int, uint64_t>> seen;  // processes by pid and start time
bool mainseen = false;
std::set<std::tuple<int, int, uint64_t>> sent;  // signal, pid, start time

// A small /proc file's text ("" when it cannot be read: the process ended).
std::string readproc(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "";
  }
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  // A small file of /proc comes whole in one read that does not fill the
  // buffer: no second read for its end.
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buf) {
      break;
    }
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
// one).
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
};

// The tree as it is now, parents before their children. Each process's
// stat is read before its children are listed, and a child's after its
// parent's: a child that its parent collects meanwhile is missed in this
// reading (counted in neither), never counted twice (in the parent's
// children's time and as itself).
std::vector<member> walk() {
  const std::multimap<int, int> scanned = childrenfiles ? std::multimap<int, int>() : parents();
  std::vector<member> tree;
  std::vector<int> queue = childrenof(runner, 1, scanned);
  std::set<int> queued(queue.begin(), queue.end());
  for (size_t k = 0; k < queue.size(); k++) {
    const int pid = queue[k];
    const procstat s = parsestat(readproc("/proc/" + std::to_string(pid) + "/stat"));
    if (!s.ok) {
      continue;  // it ended and was collected
    }
    tree.push_back({pid, s});
    seen.emplace(pid, s.starttime);
    mainseen = mainseen || pid == mainpid();
    for (const int kid : childrenof(pid, s.threads, scanned)) {
      if (queued.insert(kid).second) {
        queue.push_back(kid);
      }
    }
  }
  return tree;
}

}  // namespace

void sendonce(int sig) {
  for (const member& m : walk()) {
    if (m.s.state != 'Z' && sent.emplace(sig, m.pid, m.s.starttime).second) {
      kill(m.pid, sig);
    }
  }
}

std::string followprepare() {
  runner = getpid();
  if (access("/proc/self/stat", R_OK) != 0) {
    return "no /proc to follow the command's processes through";
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks > 0) {
    tickus = 1000000 / ticks;
  }
  childrenfiles =
      access(("/proc/self/task/" + std::to_string(runner) + "/children").c_str(), R_OK) == 0;
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return std::string("cannot become the subreaper of the command's processes: ") +
           strerror(errno);
  }
  return "";
}

void followchild() {
  // Should kelva-run be killed itself, the command goes with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() != runner) {
    _exit(125);
  }
}

void followstarted(pid_t /*pid*/) {}

treeusage sampletree() {
  treeusage u = reapedusage();
  for (const member& m : walk()) {
    u.user_us += static_cast<int64_t>(m.s.utime + m.s.cutime) * tickus;
    u.system_us += static_cast<int64_t>(m.s.stime + m.s.cstime) * tickus;
    u.alive++;
  }
  u.processes = static_cast<int>(seen.size()) + (mainseen || mainpid() < 0 ? 0 : 1);
  return u;
}

void killtree() {
  // Until nothing of the tree runs: a process that forks while it is being
  // killed has its children killed in the next round.
  for (int round = 0; round < 100; round++) {
    bool running = false;
    for (const member& m : walk()) {
      if (m.s.state != 'Z') {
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
  return childrenfiles ? "linux: subreaper, the tree through /proc/PID/task/TID/children"
                       : "linux: subreaper, the tree through a scan of /proc/PID/stat";
}
void endtree() {}
