#include "calibration/calibrate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "benchmark/report.h"
#include "benchmark/workload.h"
#include "calibration/check.h"
#include "machine/sysinfo.h"
#include "platform/io.h"
#include "program/files.h"
#include "program/program.h"
#include "program/progress.h"
#include "program/text.h"
#include "search/search.h"
#include "table/table.h"

namespace {

bool measuredrun(outcome& o) {
  trans_release();
  if (!trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return false;
  }
  o.r = timing{};
  o.r.load = readreadiness(0).load1;
  const counters before = readcounters();
  o.score = solveworkload();
  const counters after = readcounters();
  o.stores = posed;
  o.r.ms = msecs;
  o.r.user_ms = after.user_ms - before.user_ms;
  o.r.system_ms = after.system_ms - before.system_ms;
  o.r.wall_ms = after.wall_ms - before.wall_ms;
  if (before.involuntary >= 0 && after.involuntary >= 0) {
    o.r.involuntary = after.involuntary - before.involuntary;
  }
  o.r.stealpercent =
      stealpercent({before.stealticks, before.totalticks}, {after.stealticks, after.totalticks});
  o.r.hugepagebytes = hugepagebytes(ht);
  o.r.mhz = readreadiness(0).mhz;
  return true;
}

readiness sampled() { return readreadiness(500); }

// The progress line of a run on a terminal. tick runs in a signal handler
// (or on a timer thread): it only counts, fills the line's fixed buffer
// and writes; what it shows of the calibration so far is made before the
// run, and it reads posed while the search updates it.
constexpr int TICK_MS = 500;
volatile int ticks = 0;
statusline line{};
statustext head{};  // "run 3 of at most 15: "
statustext tail{};  // "; median 19234 ms, ±2.1%"
int typical_s = 0;  // a run's seconds so far, 0 before the first
int after_s = 0;    // the runs' after this one (at most, to a precision)
bool upto = false;  // the runs may stop before the last

void tick() {
  ticks = ticks + 1;
  const int elapsed = ticks * TICK_MS / 1000;
  statustext t = head;
  workprogress(t, posed, elapsed);
  if (typical_s > 0) {
    add(t, upto ? "; at most " : "; about ");
    add(t,
        static_cast<uint64_t>(std::max(typical_s - elapsed, 0)) + static_cast<uint64_t>(after_s));
    add(t, " s left");
  }
  add(t, std::string_view(tail.text, tail.length));
  show(line, t);
  writeerr(bytes(line));
}

void clearprogress() {
  clear(line);
  writeerr(bytes(line));
}

// The interval of the runs so far, as the calibration would report it.
estimate current(const std::vector<int32_t>& ms, const options& o, const stoprule& rule) {
  const int n = static_cast<int>(ms.size());
  if (o.runs > 0 || n > rule.maxruns || rule.k[n] < 1) {
    const int k = fixedk(n);
    return estimateof(ms, k, coverage(n, k));
  }
  return estimateof(ms, rule.k[n], rule.coverage);
}

}  // namespace

environment realenvironment() { return {measuredrun, describemachine, sampled}; }

std::string buildwarning() {
  const std::string problem = buildproblem();
  return problem.empty() ? ""
                         : std::string(programname()) + ": warning: " + problem +
                               ": its times are not the benchmark's, and its record says "
                               "\"valid\": false\n";
}

std::string runline(int k, const options& o, const timing& r) {
  std::string text =
      "run " + std::to_string(k) + " of " +
      (o.runs > 0 ? std::to_string(o.runs) : "at most " + std::to_string(o.maxruns)) + ": " +
      std::to_string(r.ms) + " ms";
  const std::vector<std::string> why = disturbances(r);
  for (size_t i = 0; i < why.size(); i++) {
    text += (i == 0 ? " (disturbed: " : ", ") + why[i];
  }
  return text + (why.empty() ? "\n" : ")\n");
}

std::string summaryline(const estimate& e) {
  std::string text = "median " + std::to_string(e.median) + " ms";
  if (e.n == 1) {
    return text + " of a single run: no interval for it (use --runs 3 or more)\n";
  }
  const std::string level = e.coverage >= LEVEL ? percent(LEVEL, 0) : percent(e.coverage);
  const double below = e.median > 0 ? static_cast<double>(e.median - e.low) / e.median : 0;
  const double above = e.median > 0 ? static_cast<double>(e.high - e.median) / e.median : 0;
  return text + ", " + level + " interval " + std::to_string(e.low) + "-" + std::to_string(e.high) +
         " ms (-" + percent(below) + " +" + percent(above) + ")\n";
}

std::string precisionline(const estimate& e, const options& o, const std::vector<timing>& runs) {
  const double wanted = o.precision / 100;
  if (e.precision <= wanted) {
    return "precise to ±" + percent(e.precision) + " after " + std::to_string(e.n) + " runs\n";
  }
  std::string text = std::string(programname()) + ": warning: precision not reached: stopped at " +
                     std::to_string(e.n) + " runs: ±" + percent(e.precision) + ", not the ±" +
                     shortest(100 * wanted) + "%" + " asked for; ";
  int disturbed = 0;
  for (const timing& r : runs) {
    disturbed += disturbances(r).empty() ? 0 : 1;
  }
  if (disturbed > 0) {
    text += std::to_string(disturbed) + " of the runs were disturbed (other work, steal)";
  } else {
    std::vector<int32_t> ms;
    ms.reserve(runs.size());
    for (const timing& r : runs) {
      ms.push_back(r.ms);
    }
    text += "the times vary by about " + percent(variation(ms)) + " from run to run";
  }
  const int needed = runsfor(e.n, e.precision, wanted);
  if (needed <= MAX_RUNS) {
    text += "; about " + std::to_string(needed) + " runs would reach it (--max-runs " +
            std::to_string(needed) + ")";
  } else {
    text += "; more than " + std::to_string(MAX_RUNS) +
            " runs would be needed: calibrate on a quieter machine";
  }
  return text + "\n";
}

int calibrate(const options& o, const environment& env, FILE* out, FILE* err) {
  // Minutes of runs for an output that cannot take their result: said at once.
  if (const int error = canwrite(out)) {
    say(err, std::string("cannot write to standard output: ") + strerror(error));
    return STATUS_FAILED;
  }
  if (const std::string same = sameproblem({}, {"-", o.record, o.append}, out); !same.empty()) {
    say(err, same);
    return STATUS_FAILED;
  }
  const bool appendtoout = o.append == "-";
  appendfile history;
  if (!o.append.empty() && !appendtoout) {
    if (const int error = openappend(history, o.append)) {
      say(err, "cannot append to " + o.append + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }
  outfile record;
  if (!o.record.empty()) {
    if (const int error = openout(record, o.record)) {
      say(err, "cannot write the record " + o.record + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }

  calibration c;
  c.recordedat = utcnow();
  c.notes = o.notes;
  c.b = thisbuild();
  c.precision = o.runs > 0 ? -1 : o.precision / 100;
  c.maxruns = o.maxruns;
  c.sequential = o.runs == 0;
  fputs(buildwarning().c_str(), err);
  c.m = env.describe();
  c.before = env.conditions();
  const int64_t start = readcounters().wall_ms;

  const bool watched = isterminal(err);
  if (watched) {
    onterminate(clearprogress);
    fitterminal(line);
    const std::string times = o.runs == 1 ? "once"
                              : o.runs > 0
                                  ? std::to_string(o.runs) + " times"
                                  : "until precise to ±" + shortest(o.precision) + "%" +
                                        ", at most " + std::to_string(o.maxruns) + " times";
    say(err, "solving the benchmark position " + times + "; a run takes " + WORKLOAD_TIME);
  }
  const stoprule rule = makestoprule(o.runs > 0 ? MIN_RUNS : o.maxruns);
  const int most = o.runs > 0 ? o.runs : o.maxruns;
  std::vector<int32_t> ms;
  std::vector<int64_t> walls;
  for (int k = 1; k <= most; k++) {
    if (watched) {
      const std::string lead = runline(k, o, timing{});
      head = statustext{};
      add(head, std::string_view(lead).substr(0, lead.find(':') + 2));
      tail = statustext{};
      if (!ms.empty()) {
        const estimate e = current(ms, o, rule);
        add(tail, "; median ");
        add(tail, static_cast<uint64_t>(e.median));
        add(tail, " ms");
        if (e.n > 1) {
          add(tail, ", ±" + percent(e.precision));
        }
        std::vector<int64_t> sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        typical_s = static_cast<int>(sorted[sorted.size() / 2] / 1000);
        after_s = typical_s * (most - k);
        upto = o.runs == 0;
      }
      ticks = 0;
      startticker(tick, TICK_MS);
    }
    outcome result{};
    const bool ran = env.runonce(result);
    if (watched) {
      stopticker();
      clearprogress();
    }
    if (!ran) {
      return STATUS_FAILED;
    }
    c.score = result.score;
    c.stores = result.stores;
    if (!checkworkload(err, result.score, result.stores)) {
      return STATUS_FAILED;
    }
    c.runs.push_back(result.r);
    ms.push_back(result.r.ms);
    walls.push_back(result.r.wall_ms);
    fputs(runline(k, o, result.r).c_str(), err);
    if (o.runs == 0 && k >= MIN_RUNS && rule.k[k] >= 1 &&
        current(ms, o, rule).precision <= o.precision / 100) {
      break;
    }
  }
  c.e = current(ms, o, rule);
  c.after = env.conditions();
  c.seconds = static_cast<double>(readcounters().wall_ms - start) / 1000;

  const std::string text = recordtext(c);
  const std::string oneline = recordtext(c, true);
  const bool written = o.json        ? deliver(out, text, "the record", err)
                       : appendtoout ? deliver(out, oneline, "the record", err)
                                     : deliver(out, reporttext(c.e.median), "the report", err);
  if (!written) {
    return STATUS_FAILED;
  }
  // One write in append mode: calibrations appending at once never tear
  // each other's lines.
  if (history.f != nullptr && !deliver(history, oneline, ("to " + o.append).c_str(), err)) {
    return STATUS_FAILED;
  }
  if (record.f != nullptr && !deliver(record, text, ("the record " + o.record).c_str(), err)) {
    return STATUS_FAILED;
  }
  fputs(summaryline(c.e).c_str(), err);
  if (o.runs == 0) {
    fputs(precisionline(c.e, o, c.runs).c_str(), err);
  }
  return STATUS_OK;
}

int checkmachine(const environment& env, FILE* out, FILE* err) {
  const std::vector<checkline> lines = judge(env.describe(), env.conditions());
  if (!deliver(out, checktext(lines), "to standard output", err)) {
    return STATUS_FAILED;
  }
  return ready(lines) ? STATUS_OK : STATUS_NOT_READY;
}
