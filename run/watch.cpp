#include "run/watch.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include "platform/streams.h"
#include "platform/terminal.h"
#include "program/program.h"
#include "program/progress.h"
#include "program/status.h"
#include "program/text.h"

namespace kelva {

namespace {

int64_t micros(double seconds) { return static_cast<int64_t>(std::ceil(seconds * 1e6)); }

std::string secs(int64_t us, int decimals = 1) {
  return fixed(static_cast<double>(us) / 1e6, decimals) + " s";
}

std::string processes(int n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

const char* signalname(int sig) {
  // The numbers are those of Linux and macOS alike (Windows has the first
  // two only).
  switch (sig) {
    case 1:
      return "SIGHUP";
    case 2:
      return "SIGINT";
    case 3:
      return "SIGQUIT";
    case 13:
      return "SIGPIPE";
    case 14:
      return "SIGALRM";
    case 15:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

const char* passedname([[maybe_unused]] int sig) {
#ifdef SIGUSR1
  if (sig == SIGUSR1) {
    return "SIGUSR1";
  }
  if (sig == SIGUSR2) {
    return "SIGUSR2";
  }
#endif
  return "a signal";
}

statusline line{};

// The progress line as the terminal is wide now (it may have been resized).
void showline(const std::string& text) {
  if (text.empty()) {
    clear(line);
  } else {
    const int width = terminalwidth(stderr);
    statustext t{};
    add(t, width > 1 ? std::string_view(text).substr(0, static_cast<size_t>(width - 1)) : text);
    show(line, t);
  }
  writeerr(bytes(line));
}

void sayline(const std::string& text) {
  clear(line);
  writeerr(bytes(line));
  say(stderr, text);
}

}  // namespace

treeapi realtree() {
  return {sampletree,  mainprocess, termtree,   passtree, signaltree,
          killtree,    waittree,    takesignal, takepass, stoppedus,
          holdsignals, monotonicus, showline,   sayline,  nullptr};
}

std::string progressline(const watchoptions& o, const treeusage& u, int64_t wall_us) {
  const int64_t cpu = u.user_us + u.system_us;
  const int64_t used = o.wall ? wall_us : cpu;
  const double share = o.limit > 0 ? static_cast<double>(used) / 1e6 / o.limit : 0;
  std::string text = std::string(o.wall ? "wall " : "CPU ") + secs(used) + " of " +
                     fixed(o.limit, 3) + " s (" + percent(share, 0) + "), " +
                     (o.wall ? "CPU " : "wall ") + secs(o.wall ? cpu : wall_us) + ", " +
                     processes(u.alive);
  const size_t room = o.width > 1 ? static_cast<size_t>(o.width - 1) : STATUS_WIDTH;
  if (text.size() > room) {
    text.resize(room);
  }
  return text;
}

std::string usageline(const watchoptions& o, const treeusage& u, int64_t wall_us) {
  return "CPU " + secs(u.user_us + u.system_us, 2) + ", wall " + secs(wall_us, 2) + ", " +
         processes(u.processes) + "; the " + (o.wall ? "wall-clock" : "CPU") + " limit " +
         fixed(o.limit, 3) + " s";
}

int runstatus(const watchresult& r) {
  if (r.signal != 0) {
    return STATUS_SIGNALLED + r.signal;
  }
  if (r.limitreached) {
    return r.killed ? STATUS_KILLED : STATUS_TIMED_OUT;
  }
  if (r.overlimit) {
    return STATUS_TIMED_OUT;
  }
  return r.main.signalled ? STATUS_SIGNALLED + r.main.code : r.main.code;
}

void settle(watchresult& r, const watchoptions& o) {
  // A wall limit is over when it was found reached: the tree's end is known
  // only when kelva-run sees it.
  const int64_t cpu = r.usage.user_us + r.usage.system_us;
  r.overlimit = r.limitreached || (!o.wall && cpu > micros(o.limit));
  r.status = runstatus(r);
}

namespace {

// The state of a watch between its looks.
struct watching {
  const watchoptions& o;
  const treeapi& t;
  watchresult r;
  int64_t start = 0;
  int64_t limit = 0;
  int64_t grace = 0;
  bool stopping = false;  // TERM or a signal went out, or the tree was killed
  int64_t stopat = 0;
  int64_t nextshow = 0;
  int64_t nextconditions = 0;
  int64_t lookus = 0;     // what the last look took
  int looksstopping = 0;  // looks since the tree was asked to end
};

void killnow(watching& w, int64_t wall) {
  w.t.kill();
  w.r.killed = true;
  w.r.killwall_us = wall;
}

void stopfrom(watching& w, int64_t now) {
  if (!w.stopping) {
    w.stopping = true;
    w.stopat = now;
  }
}

// A signal that kelva-run got: one that ends the run goes to the tree (or
// ends it at once where there is no request to end), one that does not is
// passed on.
void takesignals(watching& w, const treeusage& u, int64_t now, int64_t wall) {
  if (const int sig = w.t.takesignal()) {
    if (w.r.signal == 0) {
      w.r.signal = sig;
    }
    if (u.alive > 0 && !w.r.killed && w.t.pass(sig)) {
      w.t.say(std::string(signalname(sig)) + ": passed to the command's " + processes(u.alive));
    } else if (u.alive > 0 && !w.r.killed) {
      killnow(w, wall);
      w.t.say(std::string(signalname(sig)) + ": the command's " + processes(u.alive) + " killed");
    }
    stopfrom(w, now);
  }
  while (const int sig = w.t.takepass()) {
    w.r.passed.push_back(sig);
    if (u.alive > 0 && w.t.signal(sig)) {
      w.t.say(std::string(passedname(sig)) + ": passed to the command's " + processes(u.alive));
    }
  }
}

// The limit, the grace and the tree's newcomers, at one look.
void enforce(watching& w, const treeusage& u, int64_t now, int64_t wall) {
  const int64_t cpu = u.user_us + u.system_us;
  const int64_t used = w.o.wall ? wall : cpu;
  if (!w.stopping && used >= w.limit) {
    w.r.limitreached = true;
    w.r.termcpu_us = cpu;
    w.r.termwall_us = wall;
    w.r.pastlimit_us = used - w.limit;
    stopfrom(w, now);
    const std::string reached = std::string("the ") + (w.o.wall ? "wall-clock" : "CPU") +
                                " time limit of " + fixed(w.o.limit, 3) + " s was reached (CPU " +
                                secs(cpu, 2) + ", wall " + secs(wall, 2) + "): ";
    if (w.t.term()) {
      w.r.termsent = true;
      w.t.say(reached + "TERM sent to " + processes(u.alive));
    } else {
      killnow(w, wall);
      w.t.say(reached + processes(u.alive) + " killed (the system has no request to end here)");
    }
  } else if (w.stopping && !w.r.killed && now - w.stopat >= w.grace) {
    killnow(w, wall);
    w.t.say(processes(u.alive) + " still running " + fixed(w.o.grace, 1) + " s after " +
            (w.r.signal != 0 ? signalname(w.r.signal) : "TERM") + ": KILL sent");
  } else if (w.stopping && !w.r.killed) {
    // Whatever the tree started since gets the request too.
    if (w.r.signal != 0) {
      w.t.pass(w.r.signal);
    } else {
      w.t.term();
    }
  } else if (w.r.killed) {
    w.t.kill();
  }
}

// How long to wait before the next look.
int64_t nextlook(const watching& w, const treeusage& u, int64_t now) {
  int64_t next = POLL_US;
  // Soon at first, to see what the tree does as it starts (a process that
  // ignores SIGCHLD, say), then less and less often.
  next = std::min(next, MIN_POLL_US << std::min(w.r.looks, 16));
  if (w.t.show != nullptr) {
    next = std::min(next, std::max<int64_t>(w.nextshow - now, 1));
  }
  if (u.soon_us > 0) {
    next = std::min(next, u.soon_us);
  }
  if (w.stopping) {
    // Soon at first, for what the tree started as TERM went out, then less
    // and less often.
    const int64_t since = std::min<int64_t>(w.looksstopping, 16);
    next =
        std::min({next, STOPPING_POLL_US, std::max(MIN_POLL_US << since, w.lookus * LOOK_SHARE)});
    if (!w.r.killed) {
      next = std::min(next, std::max<int64_t>(w.stopat + w.grace - now, 1));
    }
  } else if (w.o.wall) {
    next = std::min(next, std::max<int64_t>(w.start + w.limit - now, 1));
  } else {
    // The tree cannot reach the limit sooner than on every processor; and
    // however close it is, kelva-run spends at most a LOOK_SHARE-th of the
    // time looking.
    const int64_t cpu = u.user_us + u.system_us;
    const int64_t due = (w.limit - cpu) / std::max(w.o.processors, 1);
    next = std::min(next, std::max({MIN_POLL_US, due, w.lookus * LOOK_SHARE}));
  }
  return next;
}

}  // namespace

watchresult watch(const watchoptions& o, const treeapi& t) {
  watching w{o, t, {}};
  w.start = o.start >= 0 ? o.start : t.now();
  w.limit = micros(o.limit);
  w.grace = micros(o.grace);
  w.nextshow = w.start + PROGRESS_US;
  w.nextconditions = w.start + CONDITIONS_US;
  for (;;) {
    const int64_t before = t.now();
    const treeusage u = t.sample();
    w.r.looks++;
    const int64_t now = t.now();
    // What the look cost kelva-run (its wall time, where its CPU time is not
    // known: on a loaded machine that is more).
    w.lookus = u.cost_us >= 0 ? u.cost_us : now - before;
    const int64_t wall = now - w.start;
    w.r.usage = u;
    w.r.wall_us = wall;
    // A signal counts also when it came as the tree ended.
    takesignals(w, u, now, wall);
    if (u.alive == 0 && t.main().ended) {
      break;
    }
    if (w.stopping) {
      w.looksstopping++;
    }
    enforce(w, u, now, wall);
    if (t.show != nullptr && now >= w.nextshow) {
      t.show(progressline(o, u, wall));
      w.nextshow = now + PROGRESS_US;
    }
    // After the look and what it did, so that the limit never waits for it.
    if (t.conditions != nullptr && now >= w.nextconditions) {
      t.conditions();
      w.nextconditions = now + CONDITIONS_US;
    }
    t.wait(nextlook(w, u, now));
  }
  // What it says is decided now: a signal that comes later is held back, and
  // one that came meanwhile is the run's.
  t.hold();
  if (const int sig = t.takesignal(); sig != 0 && w.r.signal == 0) {
    w.r.signal = sig;
  }
  // (A stop before the tree started is no part of its run.)
  w.r.stopped_us = std::min(t.stopped(), w.r.wall_us);
  w.r.main = t.main();
  settle(w.r, o);
  return w.r;
}

}  // namespace kelva
