#include "calibration/calibrate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "allowance/allowance.h"
#include "benchmark/workload.h"
#include "calibration/check.h"
#include "machine/sysinfo.h"
#include "platform/outputs.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "probe/probe.h"
#include "program/files.h"
#include "program/program.h"
#include "program/text.h"
#include "program/ticker.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

namespace {

bool measuredrun(runoutcome& o) {
  trans_release();
  if (!trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return false;
  }
  o.timed = timing{};
  o.timed.load = readreadiness(0).load1;
  const counters before = readcounters();
  o.score = solveworkload();
  const counters after = readcounters();
  o.stores = posed;
  o.timed.ms = msecs;
  o.timed.user_ms = after.user_ms - before.user_ms;
  o.timed.system_ms = after.system_ms - before.system_ms;
  o.timed.wall_ms = after.wall_ms - before.wall_ms;
  if (before.involuntary >= 0 && after.involuntary >= 0) {
    o.timed.involuntary = after.involuntary - before.involuntary;
  }
  o.timed.stealpercent =
      stealpercent({before.stealticks, before.totalticks}, {after.stealticks, after.totalticks});
  o.timed.hugepagebytes = hugepagebytes(ht);
  o.timed.mhz = readreadiness(0).mhz;
  return true;
}

readiness sampled() { return readreadiness(500); }

// The probe on the table the last run left, or on one allocated for it:
// its solves clear it themselves, and the next run allocates its own.
bool measuredprobe(probereading& p) {
  if (ht == nullptr && !trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return false;
  }
  p = measureprobe();
  return true;
}

// The progress line of a run on a terminal: what it shows of the
// calibration so far is made before the run; the rest is read as the
// search goes (posed while it updates it).
statustext head{};  // "run 3 of at most 15: "
statustext tail{};  // "; median 19234 ms, ±2.1%"
int typical_s = 0;  // a run's seconds so far, 0 before the first
int after_s = 0;    // the runs' after this one (at most, to a precision)
bool upto = false;  // the runs may stop before the last

void describe(statustext& t, int ticks) {
  const int elapsed = ticks * TICK_MS / 1000;
  t = head;
  workprogress(t, posed, elapsed);
  if (typical_s > 0) {
    add(t, upto ? "; at most " : "; about ");
    add(t,
        static_cast<uint64_t>(std::max(typical_s - elapsed, 0)) + static_cast<uint64_t>(after_s));
    add(t, " s left");
  }
  add(t, std::string_view(tail.text, tail.length));
}

}  // namespace

environment realenvironment() { return {measuredrun, describemachine, sampled, measuredprobe}; }

std::string buildwarning() {
  const failure problem = buildproblem();
  return !problem ? ""
                  : std::string(programname()) + ": warning: " + problem.why() +
                        ": its times are not the benchmark's, and its record says "
                        "\"valid\": false\n";
}

std::string runline(int k, const options& o, const timing& r, int processors) {
  std::string text =
      "run " + std::to_string(k) + " of " +
      (o.runs > 0 ? std::to_string(o.runs) : "at most " + std::to_string(o.maxruns)) + ": " +
      std::to_string(r.ms) + " ms";
  const std::vector<std::string> why = disturbances(r, processors);
  for (size_t i = 0; i < why.size(); i++) {
    text += (i == 0 ? " (disturbed: " : ", ") + why[i];
  }
  if (r.probems > 0) {
    text += (why.empty() ? " (" : "; ") + std::string("probe ") + std::to_string(r.probems) + " ms";
  }
  return text + (why.empty() && r.probems <= 0 ? "\n" : ")\n");
}

int32_t probearound(const probereading& before, const probereading& after) {
  return static_cast<int32_t>((int64_t{before.median} + after.median + 1) / 2);
}

std::string estimateline(const estimate& e) {
  std::string text = "median " + std::to_string(e.median) + " ms";
  if (e.n == 1) {
    return text + " of a single run: no interval for it (use --runs 3 or more)\n";
  }
  const std::string level = e.coverage >= LEVEL ? percent(LEVEL, 0) : percent(e.coverage);
  const double below = e.median > 0 ? static_cast<double>(e.median - e.low) / e.median : 0;
  const double above = e.median > 0 ? static_cast<double>(e.high - e.median) / e.median : 0;
  return text + ", " + level + " interval " + std::to_string(e.low) + "-" + std::to_string(e.high) +
         " ms (-" + percent(below) + " +" + percent(above) + "), assuming independent runs\n";
}

std::string probeline(const probefigures& p) {
  if (!p.known) {
    return "";
  }
  const std::string text = "probe " + std::to_string(p.medianms) + " ms";
  const std::string ratio = "a run takes " + fixed(p.ratio, 1) + " times as long as the probe";
  if (p.runs == 1) {
    return text + ", a single run's reading; " + ratio + ": no interval for it\n";
  }
  const std::string level = p.coverage >= LEVEL ? percent(LEVEL, 0) : percent(p.coverage);
  return text + ", the median of " + std::to_string(p.runs) + " runs' readings; " + ratio + ", " +
         level + " interval " + fixed(p.low, 1) + "-" + fixed(p.high, 1) +
         ", assuming independent runs\n";
}

std::string driftline(const drift& d) {
  const std::string found =
      d.step ? "the times changed from about " + std::to_string(d.before_ms) + " ms to about " +
                   std::to_string(d.after_ms) + " ms after run " + std::to_string(d.after)
             : "the runs drift: " + std::to_string(d.first) + " ms at first, " +
                   std::to_string(d.last) + " ms at the end";
  return std::string(programname()) + ": warning: " + found + " (drift test p = " + fixed(d.p, 3) +
         "); the interval assumes independent runs and does not hold here: calibrate when "
         "the machine is quiet (--check), and follow it over time with history\n";
}

namespace {

// How the times behaved, where the precision was not reached: they moved
// (a step or a steady drift, where it is larger than their spread about
// it), or they vary.
std::string behaviour(const look& l, const std::vector<int32_t>& counted) {
  const double spread = variation(counted) * l.estimated.median;
  const drift& d = l.drifttest;
  const double moved = d.step ? std::abs(d.after_ms - d.before_ms) : std::abs(d.end - d.start);
  if (l.n >= 4 && moved > 3 * spread) {
    return d.step ? "the times changed from about " + std::to_string(d.before_ms) +
                        " ms to about " + std::to_string(d.after_ms) + " ms after run " +
                        std::to_string(d.after) + ", which no interval of the median describes"
                  : "the times moved from about " + std::to_string(d.start) + " ms to about " +
                        std::to_string(d.end) + " ms, which no interval of the median describes";
  }
  return "the times vary by about " + percent(variation(counted)) + " from run to run";
}

}  // namespace

std::string outcomeline(const look& l, const options& o, const calibration& c) {
  size_t disturbed = 0;
  size_t excluded = 0;
  for (const timing& r : c.runs) {
    disturbed += disturbances(c, r).empty() ? 0 : 1;
    excluded += r.excluded ? 1 : 0;
  }
  const std::string warning = std::string(programname()) + ": warning: ";
  if (disturbed == c.runs.size() && excluded == 0) {
    return warning +
           "every run was disturbed (other work, steal): no figure is claimed, and the "
           "report is of the median of all " +
           std::to_string(c.runs.size()) + " runs; calibrate on a quieter machine\n";
  }
  if (l.drifttest.signalled) {
    return driftline(l.drifttest);
  }
  const std::string left = excluded == 0 ? ""
                                         : " (" + std::to_string(excluded) + " disturbed " +
                                               (excluded == 1 ? "run" : "runs") + " left out)";
  if (o.runs > 0) {
    std::string text;
    if (static_cast<int>(c.runs.size()) < o.runs) {
      text += warning + "the times end after " + std::to_string(c.runs.size()) + " runs, not the " +
              std::to_string(o.runs) + " asked for\n";
    }
    if (excluded > 0) {
      text += warning + std::to_string(excluded) + " of the " + std::to_string(c.runs.size()) +
              " runs were disturbed and are left out of the figures\n";
    }
    return text;
  }
  const double wanted = o.precision / 100;
  const std::string drifttest = "drift test p = " + fixed(l.drifttest.p, 2);
  if (!l.claimed && c.given && static_cast<int>(c.runs.size()) < o.maxruns) {
    return warning + "the times end after " + std::to_string(c.runs.size()) +
           " runs, before the stop rule would stop (at most " + std::to_string(o.maxruns) + "): ±" +
           percent(l.estimated.precision) + " so far, not the ±" + shortest(100 * wanted) +
           "% asked for" + left + "; " + behaviour(l, countedtimes(c)) + "\n";
  }
  if (l.claimed) {
    return "precise to ±" + percent(l.estimated.precision) + " after " + std::to_string(l.n) +
           " runs" + left + "; the runs look independent (" + drifttest + ")\n";
  }
  if (l.precise) {
    return warning + "precision not claimed: ±" + percent(l.estimated.precision) + " after " +
           std::to_string(l.n) + " runs" + left + ", but their order is not clearly random (" +
           drifttest + "), and the interval assumes independent runs\n";
  }
  std::string text = warning + "precision not reached: stopped at " +
                     std::to_string(c.runs.size()) + " runs" + left + ": ±" +
                     percent(l.estimated.precision) + ", not the ±" + shortest(100 * wanted) + "%" +
                     " asked for; ";
  text += behaviour(l, countedtimes(c));
  const int needed = runsfor(l.n, l.estimated.precision, wanted);
  if (needed <= MAX_RUNS) {
    text += "; about " + std::to_string(needed) + " runs would reach it (--max-runs " +
            std::to_string(std::max(needed, MIN_RUNS)) + ")";
  } else {
    text += "; more than " + std::to_string(MAX_RUNS) +
            " runs would be needed: calibrate on a quieter machine";
  }
  return text + "\n";
}

namespace {

// The files a calibration writes besides standard output, opened before
// the first run so that one that cannot be written is said at once; each
// closes (a record not written, removed) however the calibration ends.
struct outputs {
  appendfile log;  // --append FILE
  outfile record;  // --record FILE
};

// Opens what o names: no failure or the one line that says what cannot be
// written.
failure openoutputs(const options& o, FILE* out, outputs& files) {
  if (const int error = canwrite(out)) {
    return failure::because(std::string("cannot write to standard output: ") + strerror(error));
  }
  if (failure same = sameproblem({}, {"-", o.record, o.append}, out)) {
    return same;
  }
  if (!o.append.empty() && o.append != "-") {
    if (const int error = openappend(files.log, o.append)) {
      return failure::because("cannot append to " + o.append + ": " + strerror(error));
    }
  }
  if (!o.record.empty()) {
    if (const int error = openout(files.record, o.record)) {
      return failure::because("cannot write the record " + o.record + ": " + strerror(error));
    }
  }
  return {};
}

// What is known before the first run: when, what for, the build, the
// machine and how it is doing.
calibration begin(const options& o, const environment& env) {
  calibration c;
  c.recordedat = utcnow();
  c.notes = o.notes;
  if (o.what == options::command::summarize) {
    // Times measured elsewhere: by a build and on a machine not known here.
    c.given = true;
    c.invalidbecause = "the times were given, not measured";
  } else {
    c.identity = thisbuild();
    c.invalidbecause = buildproblem(c.identity).why();
  }
  c.precision = o.runs > 0 ? -1 : o.precision / 100;
  c.maxruns = o.maxruns;
  c.host = env.describe();
  c.before = env.conditions();
  if (!c.given) {
    for (const checkline& l : judgereadiness(c.host, c.before)) {
      if (!l.ready) {
        c.notready.push_back(l.name + ": " + l.reading);
      }
    }
  }
  if (env.probe != nullptr) {
    c.probepositions = probepositions();
  }
  return c;
}

// Someone watching is told what the wait is for.
void announce(const options& o, FILE* err) {
  const std::string times = o.runs == 1  ? "once"
                            : o.runs > 0 ? std::to_string(o.runs) + " times"
                                         : "until precise to ±" + shortest(o.precision) +
                                               "%, at most " + std::to_string(o.maxruns) + " times";
  say(err, "solving the benchmark position " + times + "; a run takes " + WORKLOAD_TIME);
}

// The head and tail of run k's progress line, from the runs before it.
void progresshead(int k, int most, const options& o, const plan& p,
                  const std::vector<int32_t>& counted, const std::vector<int64_t>& walls) {
  const std::string lead = runline(k, o, timing{}, 0);
  head = statustext{};
  add(head, std::string_view(lead).substr(0, lead.find(':') + 2));
  tail = statustext{};
  if (walls.empty()) {
    return;
  }
  std::vector<int64_t> sorted = walls;
  std::sort(sorted.begin(), sorted.end());
  typical_s = static_cast<int>(sorted[sorted.size() / 2] / 1000);
  after_s = typical_s * (most - k);
  upto = o.runs == 0;
  if (counted.empty()) {
    return;  // the runs so far were all disturbed
  }
  const estimate e = lookat(counted, p).estimated;
  add(tail, "; median ");
  add(tail, static_cast<uint64_t>(e.median));
  add(tail, " ms");
  if (e.n > 1) {
    add(tail, ", ±" + percent(e.precision));
  }
}

// A reading of the probe, checked: false after a line on err when it could
// not be measured or did other work than its defined one.
bool readprobe(const environment& env, FILE* err, probereading& p) {
  if (!env.probe(p)) {
    return false;
  }
  if (p.problem) {
    say(err, p.problem.why() + ": no allowances");
    return false;
  }
  return true;
}

// Runs the solve as o asks, each run checked for its value and stores,
// with a line on err per run, into c; the probe, where there is one,
// measured before the first run and after each, each run's reading the
// mean of the two around it; a disturbed run is left out of the
// figures, and another takes its place within the runs allowed. Returns
// the last look at the runs that count, or nothing after a line on err
// when a run failed or did other work.
bool runall(const options& o, const environment& env, bool watched, FILE* err, calibration& c,
            look& last) {
  const plan p = makeplan(o.precision / 100, o.maxruns, o.runs);
  const int most = o.runs > 0 ? o.runs : o.maxruns;
  std::vector<int32_t> counted;
  std::vector<int64_t> walls;
  // The probe's reading just before the next run, for the run's own.
  probereading before;
  if (env.probe != nullptr && !readprobe(env, err, before)) {
    return false;
  }
  for (int k = 1; k <= most; k++) {
    if (watched) {
      progresshead(k, most, o, p, counted, walls);
      startstatus(describe);
    }
    runoutcome result{};
    const bool ran = env.runonce(result);
    if (watched) {
      stopstatus();
    }
    if (!ran) {
      return false;
    }
    if (result.none) {
      break;  // the times given end here
    }
    c.score = result.score;
    c.stores = result.stores;
    if (const failure problem = workloadproblem(result.score, result.stores)) {
      say(err, problem.why());
      return false;
    }
    result.timed.excluded = !disturbances(c, result.timed).empty();
    if (env.probe != nullptr) {
      probereading after;
      if (!readprobe(env, err, after)) {
        return false;
      }
      result.timed.probems = probearound(before, after);
      before = after;
    }
    c.runs.push_back(result.timed);
    walls.push_back(result.timed.wall_ms);
    if (!result.timed.excluded) {
      counted.push_back(result.timed.ms);
    }
    fputs(runline(k, o, result.timed, c.host.logicalcpus).c_str(), err);
    if (o.runs == 0 && !counted.empty() && lookat(counted, p).claimed) {
      break;
    }
  }
  if (counted.empty()) {
    // Every run disturbed: there is nothing else to count.
    for (timing& r : c.runs) {
      r.excluded = false;
    }
    counted = countedtimes(c);
  }
  last = lookat(counted, p);
  c.estimated = last.estimated;
  c.sequential = last.ruled;
  return true;
}

// The report (or the record) to out, the record to its files: false after
// a line on err when one could not be written.
bool writeoutputs(const options& o, const calibration& c, FILE* out, FILE* err, outputs& files) {
  const std::string text = recordtext(c);
  const std::string oneline = recordtext(c, true);
  const bool written = o.json ? deliver(out, text, "the record", err)
                       : o.append == "-"
                           ? deliver(out, oneline, "the record", err)
                           : deliver(out, reporttext(c.estimated.median), "the report", err);
  if (!written) {
    return false;
  }
  // One write in append mode: calibrations appending at once never tear
  // each other's lines.
  if (files.log.f != nullptr && !deliver(files.log, oneline, ("to " + o.append).c_str(), err)) {
    return false;
  }
  return files.record.f == nullptr ||
         deliver(files.record, text, ("the record " + o.record).c_str(), err);
}

}  // namespace

int calibrate(const options& o, const environment& env, FILE* out, FILE* err) {
  // Minutes of runs for an output that cannot take their result: said at once.
  outputs files;
  if (const failure problem = openoutputs(o, out, files)) {
    say(err, problem.why());
    return STATUS_FAILED;
  }
  calibration c = begin(o, env);
  const bool given = o.what == options::command::summarize;
  if (!given) {
    fputs(buildwarning().c_str(), err);
  }
  if (!c.notready.empty()) {
    std::string what;
    for (const std::string& n : c.notready) {
      what += (what.empty() ? "" : "; ") + n;
    }
    say(err, "warning: the machine is not ready for a calibration (" + what +
                 "): other work can slow the runs, which then make the figure too high; "
                 "--check says more, and the record keeps it");
  }
  const int64_t start = readcounters().wall_ms;
  const bool watched = !given && isterminal(err);
  if (watched) {
    announce(o, err);
  }
  look last{};
  if (!runall(o, env, watched, err, c, last)) {
    return STATUS_FAILED;
  }
  c.after = env.conditions();
  c.seconds = given ? 0 : static_cast<double>(readcounters().wall_ms - start) / 1000;
  if (!writeoutputs(o, c, out, err, files)) {
    return STATUS_FAILED;
  }
  fputs(estimateline(c.estimated).c_str(), err);
  fputs(probeline(probeof(c)).c_str(), err);
  fputs(outcomeline(last, o, c).c_str(), err);
  return STATUS_OK;
}

int checkmachine(const environment& env, FILE* out, FILE* err) {
  const std::vector<checkline> lines = judgereadiness(env.describe(), env.conditions());
  if (!deliver(out, checktext(lines), "to standard output", err)) {
    return STATUS_FAILED;
  }
  return ready(lines) ? STATUS_OK : STATUS_NOT_READY;
}

int showprobe(FILE* out, FILE* err) {
  const probereading p = measureprobe();
  if (p.problem) {
    say(err, p.problem.why());
    return STATUS_FAILED;
  }
  std::string line = std::to_string(p.median) + " ms, the median of";
  for (const int32_t ms : p.ms) {
    line += " " + std::to_string(ms);
  }
  return deliver(out, line + " ms\n", "to standard output") ? STATUS_OK : STATUS_FAILED;
}

}  // namespace kelva
