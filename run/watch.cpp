#include "run/watch.h"

#include <algorithm>
#include <cmath>

#include "platform/io.h"
#include "program/program.h"
#include "program/progress.h"
#include "program/status.h"
#include "program/text.h"

namespace {

int64_t micros(double seconds) { return static_cast<int64_t>(std::ceil(seconds * 1e6)); }

std::string secs(int64_t us, int decimals = 1) {
  return fixed(static_cast<double>(us) / 1e6, decimals) + " s";
}

std::string processes(int n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

const char* signalname(int sig) {
  switch (sig) {
    case 1:
      return "SIGHUP";
    case 2:
      return "SIGINT";
    case 15:
      return "SIGTERM";
    default:
      return "a signal";
  }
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
  return {sampletree, mainprocess, termtree,    passtree, killtree,
          waittree,   takesignal,  monotonicus, showline, sayline};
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

std::string summaryline(const watchoptions& o, const treeusage& u, int64_t wall_us) {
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
  return r.main.signalled ? STATUS_SIGNALLED + r.main.code : r.main.code;
}

watchresult watch(const watchoptions& o, const treeapi& t) {
  watchresult r;
  const int64_t start = t.now();
  const int64_t limit = micros(o.limit);
  const int64_t grace = micros(o.grace);
  const char* clock = o.wall ? "wall-clock" : "CPU";
  bool stopping = false;  // TERM or a signal went out, or the tree was killed
  int64_t stopat = 0;
  // The rate at which the tree uses CPU time, over the last POLL_US or more.
  int64_t anchorcpu = 0;
  int64_t anchorat = start;
  double rate = std::max(o.processors, 1);  // until measured
  int64_t nextshow = start + PROGRESS_US;
  for (;;) {
    const treeusage u = t.sample();
    r.looks++;
    const int64_t now = t.now();
    const int64_t wall = now - start;
    const int64_t cpu = u.user_us + u.system_us;
    r.usage = u;
    r.wall_us = wall;
    if (u.alive == 0 && t.main().ended) {
      break;
    }
    if (const int sig = t.takesignal()) {
      if (r.signal == 0) {
        r.signal = sig;
      }
      if (!r.killed && t.pass(sig)) {
        t.say(std::string(signalname(sig)) + ": passed to the command's " + processes(u.alive));
      } else if (!r.killed) {
        t.kill();
        r.killed = true;
        r.killwall_us = wall;
        t.say(std::string(signalname(sig)) + ": the command's " + processes(u.alive) + " killed");
      }
      if (!stopping) {
        stopping = true;
        stopat = now;
      }
    } else if (!stopping && (o.wall ? wall : cpu) >= limit) {
      r.limitreached = true;
      r.termcpu_us = cpu;
      r.termwall_us = wall;
      stopping = true;
      stopat = now;
      const std::string reached = std::string("the ") + clock + " time limit of " +
                                  fixed(o.limit, 3) + " s was reached (CPU " + secs(cpu, 2) +
                                  ", wall " + secs(wall, 2) + "): ";
      if (t.term()) {
        r.termsent = true;
        t.say(reached + "TERM sent to " + processes(u.alive));
      } else {
        t.kill();
        r.killed = true;
        r.killwall_us = wall;
        t.say(reached + processes(u.alive) + " killed (the system has no request to end here)");
      }
    } else if (stopping && !r.killed && now - stopat >= grace) {
      t.kill();
      r.killed = true;
      r.killwall_us = wall;
      t.say(processes(u.alive) + " still running " + fixed(o.grace, 1) + " s after " +
            (r.signal != 0 ? signalname(r.signal) : "TERM") + ": KILL sent");
    } else if (stopping && !r.killed) {
      // Whatever the tree started since gets the request too.
      if (r.signal != 0) {
        t.pass(r.signal);
      } else {
        t.term();
      }
    } else if (r.killed) {
      t.kill();
    }
    if (t.show != nullptr && now >= nextshow) {
      t.show(progressline(o, u, wall));
      nextshow = now + PROGRESS_US;
    }
    // The next look: at the grace's end, when a wall limit is due, or when
    // the CPU limit would be reached at the rate of late.
    if (now - anchorat >= POLL_US) {
      rate = static_cast<double>(cpu - anchorcpu) / static_cast<double>(now - anchorat);
      anchorcpu = cpu;
      anchorat = now;
    }
    int64_t next = POLL_US;
    if (stopping) {
      if (!r.killed) {
        next = std::min(next, std::max<int64_t>(stopat + grace - now, 1));
      }
    } else if (o.wall) {
      next = std::min(next, std::max<int64_t>(start + limit - now, 1));
    } else if (rate > 0) {
      const double due = static_cast<double>(limit - cpu) / rate;
      next = std::min(next, std::max(MIN_POLL_US, static_cast<int64_t>(due)));
    }
    t.wait(next);
  }
  r.main = t.main();
  r.status = runstatus(r);
  return r;
}
