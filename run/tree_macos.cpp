// macOS: the command leads a process group of its own, and the tree is
// that group. Its CPU time is that of the group's processes alive (their
// own and their waited-for children's, from proc_pid_rusage) and that of
// the processes kelva-run collected (RUSAGE_CHILDREN). What macOS gives no
// way to follow: a process that leaves the group (setsid, setpgid) is
// neither measured, limited nor killed, and an orphan of the group (its
// parent ended first) is collected by launchd, so that its time since the
// last look and the time of its own children are lost when it ends.
#include <libproc.h>
#include <mach/mach_time.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "run/follow.h"
#include "run/tree.h"

namespace kelva {

namespace {

pid_t group = -1;
bool handover = false;  // the command's group takes the terminal
mach_timebase_info_data_t timebase{1, 1};
std::set<pid_t> seen;
std::set<std::pair<int, pid_t>> sent;  // signal, pid

// proc_pid_rusage's times are in Mach absolute time units (nanoseconds on
// Intel, 125/3 ns on Apple silicon).
int64_t micros(uint64_t ticks) {
  return static_cast<int64_t>(ticks * timebase.numer / timebase.denom / 1000);
}

std::vector<pid_t> members() {
  std::vector<pid_t> pids;
  if (group <= 0) {
    return pids;
  }
  const int bytes = proc_listpids(PROC_PGRP_ONLY, static_cast<uint32_t>(group), nullptr, 0);
  if (bytes <= 0) {
    return pids;
  }
  // Room for a few more that start meanwhile.
  pids.resize(static_cast<size_t>(bytes) / sizeof(pid_t) + 16);
  const int got = proc_listpids(PROC_PGRP_ONLY, static_cast<uint32_t>(group), pids.data(),
                                static_cast<int>(pids.size() * sizeof(pid_t)));
  pids.resize(got > 0 ? static_cast<size_t>(got) / sizeof(pid_t) : 0);
  std::vector<pid_t> found;
  for (const pid_t pid : pids) {
    if (pid > 0) {
      found.push_back(pid);
      seen.insert(pid);
    }
  }
  return found;
}

}  // namespace

void sendonce(int sig) {
  for (const pid_t pid : members()) {
    if (sent.emplace(sig, pid).second) {
      kill(pid, sig);
    }
  }
}

void sendall(int sig) {
  if (group > 0) {
    killpg(group, sig);
  }
}

failure followprepare() {
  mach_timebase_info(&timebase);
  if (timebase.denom == 0) {
    timebase = {1, 1};
  }
  handover = isatty(0) != 0 && tcgetpgrp(0) == getpgrp();
  return {};
}

pid_t followspawn(char** args, int report, std::string& why) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (handover) {
      // The command reads the terminal as kelva-run would have: its group
      // is the terminal's foreground group.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    runcommand(args, report);
  }
  if (pid < 0) {
    why = std::string("cannot start a process: ") + strerror(errno);
    return -1;
  }
  setpgid(pid, pid);  // (the child did it too, whichever runs first)
  group = pid;
  return pid;
}

int followfd() { return -1; }
int followheardfd() { return -1; }
void followheard() {}
void followpoll() {}
bool followkeeps() { return false; }
void followreaped(pid_t /*pid*/) {}

void endtree() {
  if (handover) {
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, getpgrp());
    signal(SIGTTOU, SIG_DFL);
  }
}

treeusage sampletree() {
  treeusage u = reapedusage();
  for (const pid_t pid : members()) {
    rusage_info_v2 ri{};
    if (proc_pid_rusage(pid, RUSAGE_INFO_V2, reinterpret_cast<rusage_info_t*>(&ri)) != 0) {
      continue;
    }
    u.user_us += micros(ri.ri_user_time + ri.ri_child_user_time);
    u.system_us += micros(ri.ri_system_time + ri.ri_child_system_time);
    u.alive++;
  }
  u.processes = static_cast<int>(seen.size()) + (seen.count(mainpid()) != 0 ? 0 : 1);
  return u;
}

void killtree() {
  if (group > 0) {
    killpg(group, SIGKILL);
  }
  reapchildren();
}

const char* treemethod() { return "macos: the command's process group"; }

}  // namespace kelva
