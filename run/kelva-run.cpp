// kelva-run: runs a solver for exactly its allowance on this machine, the
// CPU time (or wall time) of its whole process tree held to it and
// measured, and writes what happened to the run's record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "allowance/allowance.h"
#include "buildinfo/build.h"
#include "machine/machine.h"
#include "platform/outputs.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "probe/probe.h"
#include "program/files.h"
#include "program/program.h"
#include "program/text.h"
#include "records/record.h"
#include "run/conditions.h"
#include "run/limit.h"
#include "run/options.h"
#include "run/runrecord.h"
#include "run/speed.h"
#include "run/tree.h"
#include "run/watch.h"
#include "table/table.h"
#include "version.h"

#ifdef KELVA_STANDIN_PROBE
#include <cstdlib>
#endif

namespace kelva {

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

#ifdef KELVA_STANDIN_PROBE
// The tests' stand-in for the probe: its readings from the environment,
// KELVA_STANDIN_PROBE="300,301,299;330,331,329" (before the run; after it),
// a part "other" for a probe that did other work.
probereading standinprobe(bool after) {
  probereading p;
  const char* given = getenv("KELVA_STANDIN_PROBE");
  std::string text = given != nullptr ? given : "";
  const size_t split = text.find(';');
  text = after ? (split == std::string::npos ? "" : text.substr(split + 1)) : text.substr(0, split);
  if (text == "other" || text.empty()) {
    p.problem = failure::because("the probe did not do the defined work (a stand-in's)");
    return p;
  }
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(',', at), text.size());
    p.ms.push_back(
        static_cast<int32_t>(std::strtol(text.substr(at, end - at).c_str(), nullptr, 10)));
    at = end + 1;
  }
  p.median = medianms(p.ms);
  return p;
}
#endif

// The probe, measured in a table of its own that is given back at once
// (the command must not share the machine's memory with it); its CPU time,
// which is kelva-run's and no part of the command's, is added to spent_ms.
probereading takeprobe(bool after, int64_t& spent_ms) {
  const counters start = readcounters();
  probereading p;
#ifdef KELVA_STANDIN_PROBE
  p = standinprobe(after);
#else
  static_cast<void>(after);
  if (trans_init()) {
    p = measureprobe();
    trans_release();
  } else {
    p.problem = failure::because("no memory for the probe's table");
  }
#endif
  const counters end = readcounters();
  spent_ms += end.user_ms + end.system_ms - start.user_ms - start.system_ms;
  return p;
}

// The probe before the run into r, and the limit at its speed with
// --adjust: no failure, or why the run is refused.
failure probebefore(runrecord& r, bool adjust) {
  const probereading p = takeprobe(false, r.probecpu_ms);
  if (p.problem) {
    return p.problem;
  }
  speedside at;
  if (failure why = speedat(r.source, p.ms, r.nurses, at)) {
    return why;
  }
  r.probebefore = p.ms;
  r.probepositions = probepositions();
  if (adjust) {
    r.adjusted = true;
    r.limit = at.allowance;
  }
  return {};
}

// The probe after the run into r, or why there is none.
void probeafter(runrecord& r) {
  if (!r.notrun.empty()) {
    r.afterunknown = "the command did not run";
    return;
  }
  if (r.watched.signal != 0) {
    r.afterunknown = "kelva-run was interrupted (signal " + std::to_string(r.watched.signal) +
                     "): no probe after the run";
    return;
  }
  const probereading p = takeprobe(true, r.probecpu_ms);
  speedside at;
  if (const failure why = p.problem ? p.problem : speedat(r.source, p.ms, r.nurses, at)) {
    r.probeproblem = why.why();
    r.afterunknown = "the probe after the run: " + why.why();
    say(stderr, "warning: the speed after the run is unknown: " + why.why());
    return;
  }
  r.probeafter = p.ms;
}

// The speed, for the summary line on a terminal.
std::string speedsummary(const runrecord& r) {
  speedside before;
  if (!speedbefore(r, before)) {
    return "the speed unknown (" + r.speedunknown + ")";
  }
  return before.verdict == "same" ? "the same speed as when calibrated, as far as can be told"
                                  : speedphrase(before) + " than when calibrated";
}

// The last line when the machine was slower or faster than calibrated, or
// "".
std::string speedline(const runrecord& r) {
  speedside before;
  speedside after;
  if (!speedbefore(r, before)) {
    return "";
  }
  const bool later = speedafter(r, after);
  if (before.verdict != "same") {
    return "the machine ran " + speedphrase(before) +
           " than when calibrated: the allowance at this speed is " +
           allowance(r.nurses, static_cast<int32_t>(before.predictedms)) + " s" +
           (r.adjusted ? ", the limit it ran with (--adjust)" : "") +
           (later ? "; after the run, " + speedphrase(after) : "");
  }
  if (later && after.verdict != "same") {
    return "after the run the machine was " + speedphrase(after) +
           " than when calibrated (before it, the same speed as far as can be told): the "
           "allowance at that speed is " +
           allowance(r.nurses, static_cast<int32_t>(after.predictedms)) + " s";
  }
  return "";
}

// The record of the run to come, as far as the options, the machine and
// the build say it.
runrecord newrecord(const runoptions& o) {
  runrecord r;
  r.command = o.command;
  r.nurses = o.nurses;
  r.wall = o.wall;
  r.grace = o.grace;
  r.anyhost = o.anyhost;
  r.here = describemachine();
  r.identity = thisbuild();
  return r;
}

// Where the limit comes from (a calibration, a report or the milliseconds
// given) into r, and whether it may limit a run here: no failure, or why
// not.
failure takesource(const runoptions& o, runrecord& r) {
  failure why;
  if (!o.calibration.empty()) {
    std::vector<std::string> passed;
    why = thiscalibration(o.calibration, r.here, r.identity.target, o.anyhost, r.source, passed);
    for (const std::string& line : passed) {
      say(stderr, "warning: " + line + " (passed over)");
    }
  } else if (!o.report.empty()) {
    why = readreport(o.report, o.nurses, r.source);
  } else {
    r.source.what = limitsource::kind::ms;
    r.source.ms = o.ms;
  }
  if (why) {
    return why;
  }
  if (r.source.what == limitsource::kind::calibration) {
    r.differences = otherhost(r.source, r.here, r.identity.target);
  }
  if (failure refused = refusal(r.source, r.differences, o.anyhost)) {
    return refused;
  }
  if (!r.differences.empty()) {
    say(stderr,
        "warning: the calibration is another machine's (--any-host): its allowance is "
        "not this machine's, and the record says so");
  }
  return {};
}

// The limit from the source into r, unadjusted, and whether the speed can
// be known to adjust it.
void setlimit(const runoptions& o, runrecord& r) {
  r.limit = limitseconds(r.source, o.nurses);
  r.unadjusted = r.limit;
  r.speedunknown = nospeed(r.source).why();
  if (o.adjust && !r.speedunknown.empty()) {
    say(stderr, "warning: --adjust: the speed is not known (" + r.speedunknown +
                    "): the limit is the allowance unadjusted");
  }
}

// --print-limit: the limit (at the probe's speed with --adjust) on standard
// output instead of a run; the exit status.
int printlimit(const runoptions& o, runrecord& r) {
  if (o.adjust && r.speedunknown.empty()) {
    if (const failure why = probebefore(r, true)) {
      return failed(why.why());
    }
  }
  // For a scheduler's own time limit, say: the seconds, as the record has
  // them, to the millisecond.
  return deliver(stdout, fixed(r.limit, 3) + "\n", "to standard output") ? STATUS_OK
                                                                         : STATUS_RUNNER_FAILED;
}

// Why the record's file cannot take the record: the calibration or report
// read, one of kelva-run's standard streams, or not writable; no failure
// when it can, or when there is none.
failure recordproblem(const runoptions& o, const runrecord& r) {
  if (o.record.empty()) {
    return {};
  }
  if (failure why = sameproblem({r.source.file}, {o.record}, stdout)) {
    return why;
  }
  for (const auto& [f, name] : {std::pair(stdout, "standard output"), {stderr, "standard error"}}) {
    if (failure why = streamproblem(o.record, "the record", f, name)) {
      return why;
    }
  }
  return outputproblem(o.record, "write the record");
}

// Starts the command's tree and watches it to its end (progress on a
// terminal), into r; the watch's options, for what is said after it.
watchoptions runtree(const runoptions& o, runrecord& r, bool terminal) {
  r.startedat = utcnow();
  int status = 0;
  startconditions();
  const int64_t started = monotonicus();
  r.notrun = starttree(o.command, status).why();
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
    t.conditions = sampleconditions;
    r.watched = watch(w, t);
    if (terminal) {
      t.show("");
    }
  } else {
    holdsignals();
    say(stderr, r.notrun);
    r.watched.usage = sampletree();
    r.watched.status = status;
    r.watched.signal = takesignal();
  }
  endtree();
  r.endedat = utcnow();
  if (r.notrun.empty()) {
    r.cond = endconditions();
    // Every process of the tree collected now: its time whole.
    settled(r.watched, sampletree());
    settle(r.watched, w);
    sayending(r.watched, w);
  }
  return w;
}

// The lines after a run that ran: its summary on a terminal, and how fast
// the machine was when that changes the allowance.
void sayrun(const runrecord& r, const watchoptions& w, bool terminal) {
  if (!r.notrun.empty()) {
    return;
  }
  if (terminal) {
    say(stderr, usageline(w, r.watched.usage, r.watched.wall_us) + "; " + speedsummary(r));
  }
  if (const std::string line = speedline(r); !line.empty()) {
    say(stderr, line);
  }
}

// The record written (where one was asked for), and kelva-run's end: by
// the signal it got, as GNU timeout does, so that a shell that ran it stops
// a loop for an interrupt; else the exit status.
int finishrun(outfile& json, const runrecord& r, const std::string& record) {
  if (json.f != nullptr) {
    if (const int error = commitout(json, runrecordtext(r))) {
      say(stderr, "cannot write the record " + record + ": " + strerror(error) + "; " +
                      (r.notrun.empty() ? ended(r.watched) : "the command did not run"));
      if (r.watched.signal != 0) {
        endbysignal(r.watched.signal);  // an interrupt still stops a calling shell
      }
      return r.notrun.empty() ? STATUS_UNRECORDED : STATUS_RUNNER_FAILED;
    }
  }
  if (r.watched.signal != 0) {
    endbysignal(r.watched.signal);
  }
  return r.watched.status;
}

// The run, from the record's new file to the exit status. From here on a
// signal that ends a run is a request, taken once the record's new file is
// there to be removed or kept: one that came before the command starts
// ends kelva-run with nothing run and nothing left.
int runandrecord(const runoptions& o, runrecord& r) {
  catchsignals();
  outfile json;
  if (!o.record.empty()) {
    if (const int error = openout(json, o.record)) {
      return failed("cannot write the record " + o.record + ": " + strerror(error));
    }
    keepfromtree(json.f);
  }
  // The probe just before the command, and the limit at its speed.
  const bool probing = r.speedunknown.empty();
  if (probing) {
    if (const failure why = probebefore(r, o.adjust)) {
      dropout(json);
      return failed(why.why());
    }
  }
  if (const int sig = takesignal()) {
    dropout(json);
    endbysignal(sig);
    return STATUS_SIGNALLED + sig;
  }
  const bool terminal = isterminal(stderr);
  const watchoptions w = runtree(o, r, terminal);
  if (probing) {
    probeafter(r);
  }
  const counters own = readcounters();
  r.runnercpu_ms = own.user_ms + own.system_ms;
  sayrun(r, w, terminal);
  return finishrun(json, r, o.record);
}

}  // namespace

int programmain(int argc, char** argv) {
  openstandardstreams();
  const failure unprepared = preparetree();
  startprogram("kelva-run");
  runoptions o;
  if (const failure bad = parserunoptions(argc, argv, o)) {
    sayusage(stderr, bad.why());
    return STATUS_RUNNER_FAILED;
  }
  if (o.help || o.version) {
    const std::string text = o.help ? runusage() : "kelva-run " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_RUNNER_FAILED;
  }
  if (const failure refused = settlerecord(o)) {
    return failed(refused.why());
  }
  for (const std::string& note : o.notes) {
    say(stderr, "note: " + note);
  }
  runrecord r = newrecord(o);
  if (const failure why = takesource(o, r)) {
    return failed(why.why());
  }
  setlimit(o, r);
  if (o.printlimit) {
    return printlimit(o, r);
  }
  if (const failure why = recordproblem(o, r)) {
    return failed(why.why());
  }
  // Everything checked that can be before it: can a tree be followed here?
  if (unprepared) {
    return failed(unprepared.why());
  }
  return runandrecord(o, r);
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
