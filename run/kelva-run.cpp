// kelva-run: runs a solver for exactly its allowance on this machine, the
// CPU time (or wall time) of its whole process tree held to it and
// measured, and writes what happened to the run's record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "machine/machine.h"
#include "platform/io.h"
#include "program/files.h"
#include "program/program.h"
#include "program/text.h"
#include "records/record.h"
#include "run/limit.h"
#include "run/options.h"
#include "run/runrecord.h"
#include "run/tree.h"
#include "run/watch.h"
#include "version.h"

namespace {

int failed(const std::string& why) {
  say(stderr, why);
  return STATUS_RUNNER_FAILED;
}

// The tree's usage once all of it was collected, over what the watch last
// saw.
void settled(watchresult& w, const treeusage& last) {
  // The larger of the two readings, whole: they part user and system time
  // differently, and the larger part of each would add up to more than
  // either.
  if (last.user_us + last.system_us >= w.usage.user_us + w.usage.system_us) {
    w.usage.user_us = last.user_us;
    w.usage.system_us = last.system_us;
  }
  w.usage.maxrssbytes = std::max(w.usage.maxrssbytes, last.maxrssbytes);
  w.usage.processes = std::max(w.usage.processes, last.processes);
  if (w.usage.incomplete.empty()) {
    w.usage.incomplete = last.incomplete;
  }
}

// What the lines of the watch could not say: a tree over its limit that
// ended by itself, time that may have escaped the count.
void sayending(const watchresult& w, const watchoptions& o) {
  if (w.overlimit && !w.limitreached && w.signal == 0) {
    say(stderr, "the command's processes used " +
                    fixed(static_cast<double>(w.usage.user_us + w.usage.system_us) / 1e6, 2) +
                    " s of CPU time, more than the limit of " + fixed(o.limit, 3) +
                    " s, and ended before kelva-run could send TERM");
  }
  if (!w.usage.incomplete.empty()) {
    say(stderr, "warning: the CPU time may be short: " + w.usage.incomplete);
  }
}

// How the command ended, for a message that is not the record.
std::string ended(const watchresult& w) {
  const std::string how = w.signal != 0    ? " (after signal " + std::to_string(w.signal) + ")"
                          : w.killed       ? " (killed after the grace, at its limit)"
                          : w.limitreached ? " (stopped at its limit)"
                          : w.overlimit    ? " (over its limit)"
                                           : "";
  return "the command ran and ended with status " + std::to_string(w.status) + how;
}

}  // namespace

int main(int argc, char** argv) {
  openstandardstreams();
  const std::string unprepared = preparetree();
  startprogram("kelva-run");
  runoptions o;
  const std::string bad = parserunoptions(argc, argv, o);
  if (!bad.empty()) {
    say(stderr, bad);
    fputs(runusage().c_str(), stderr);
    return STATUS_RUNNER_FAILED;
  }
  if (o.help || o.version) {
    const std::string text = o.help ? runusage() : "kelva-run " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_RUNNER_FAILED;
  }
  if (const std::string refused = settlerecord(o); !refused.empty()) {
    return failed(refused);
  }
  for (const std::string& note : o.notes) {
    say(stderr, "note: " + note);
  }

  runrecord r;
  r.command = o.command;
  r.nurses = o.nurses;
  r.wall = o.wall;
  r.grace = o.grace;
  r.anyhost = o.anyhost;
  r.here = describemachine();
  r.b = thisbuild();
  std::string why;
  if (!o.calibration.empty()) {
    std::vector<std::string> passed;
    why = thiscalibration(o.calibration, r.here, r.b.target, o.anyhost, r.source, passed);
    for (const std::string& line : passed) {
      say(stderr, "warning: " + line + " (passed over)");
    }
  } else if (!o.report.empty()) {
    why = readreport(o.report, o.nurses, r.source);
  } else {
    r.source.what = limitsource::kind::ms;
    r.source.ms = o.ms;
  }
  if (!why.empty()) {
    return failed(why);
  }
  if (r.source.what == limitsource::kind::calibration) {
    r.differences = otherhost(r.source, r.here, r.b.target);
  }
  why = refusal(r.source, r.differences, o.anyhost);
  if (!why.empty()) {
    return failed(why);
  }
  if (!r.differences.empty()) {
    say(stderr,
        "warning: the calibration is another machine's (--any-host): its allowance is "
        "not this machine's, and the record says so");
  }
  r.limit = limitseconds(r.source, o.nurses);
  if (o.printlimit) {
    // For a scheduler's own time limit, say: the seconds, as the record has
    // them, to the millisecond.
    return deliver(stdout, fixed(r.limit, 3) + "\n", "to standard output") ? STATUS_OK
                                                                           : STATUS_RUNNER_FAILED;
  }

  if (!o.record.empty()) {
    why = sameproblem({r.source.file}, {o.record}, stdout);
    for (const auto& [f, name] :
         {std::pair(stdout, "standard output"), {stderr, "standard error"}}) {
      why = why.empty() ? streamproblem(o.record, "the record", f, name) : why;
    }
    why = why.empty() ? outputproblem(o.record, "write the record") : why;
  }
  if (!why.empty()) {
    return failed(why);
  }
  // Everything checked that can be before it: can a tree be followed here?
  if (!unprepared.empty()) {
    return failed(unprepared);
  }
  // From here on a signal that ends a run is a request, taken once the
  // record's new file is there to be removed or kept: one that came before
  // the command starts ends kelva-run with nothing run and nothing left.
  catchsignals();
  outfile json;
  if (!o.record.empty()) {
    if (const int error = openout(json, o.record)) {
      return failed("cannot write the record " + o.record + ": " + strerror(error));
    }
    keepfromtree(json.f);
  }
  if (const int sig = takesignal()) {
    dropout(json);
    endbysignal(sig);
    return STATUS_SIGNALLED + sig;
  }
  const bool terminal = isterminal(stderr);
  r.startedat = utcnow();
  int status = 0;
  const int64_t started = monotonicus();
  r.notrun = starttree(o.command, status);
  r.method = treemethod();
  watchoptions w;
  w.limit = r.limit;
  w.wall = o.wall;
  w.grace = o.grace;
  w.width = terminalwidth(stderr);
  w.processors = r.here.logicalcpus;
  w.start = started;
  if (r.notrun.empty()) {
    treeapi t = realtree();
    if (!terminal) {
      t.show = nullptr;
    }
    r.w = watch(w, t);
    if (terminal) {
      t.show("");
    }
  } else {
    holdsignals();
    say(stderr, r.notrun);
    r.w.usage = sampletree();
    r.w.status = status;
    r.w.signal = takesignal();
  }
  endtree();
  r.endedat = utcnow();
  if (r.notrun.empty()) {
    // Every process of the tree collected now: its time whole.
    settled(r.w, sampletree());
    settle(r.w, w);
    sayending(r.w, w);
  }
  const counters own = readcounters();
  r.runnercpu_ms = own.user_ms + own.system_ms;
  if (terminal && r.notrun.empty()) {
    say(stderr, summaryline(w, r.w.usage, r.w.wall_us));
  }
  if (json.f != nullptr) {
    if (const int error = commitout(json, runrecordtext(r))) {
      say(stderr, "cannot write the record " + o.record + ": " + strerror(error) + "; " +
                      (r.notrun.empty() ? ended(r.w) : "the command did not run"));
      if (r.w.signal != 0) {
        endbysignal(r.w.signal);  // an interrupt still stops a calling shell
      }
      return r.notrun.empty() ? STATUS_UNRECORDED : STATUS_RUNNER_FAILED;
    }
  }
  if (r.w.signal != 0) {
    // As GNU timeout does: a shell that ran kelva-run sees it end by the
    // signal, and stops a loop for an interrupt.
    endbysignal(r.w.signal);
  }
  return r.w.status;
}
