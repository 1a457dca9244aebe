/*
 * Judges finished runs by their records: whether each kept to the limit that one of the given
 * calibrations set for it. checkruns loads the calibrations first, then reads each run's text and
 * passes it to judgerun, which fills a verdict; the table goes out once the runs are judged, and
 * verdictstatus turns the verdicts into the exit status. judgerun is a row of gates, each ending
 * in "not checkable" with its reason, and a run that passes them reaches settle, which weighs time
 * used against the limit. A file that cannot be read ends the whole check, while a text that is no
 * run record costs only its own verdict.
 */
#include "check/check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "allowance/allowance.h"
#include "comparison/texttable.h"
#include "platform/places.h"
#include "platform/streams.h"
#include "program/program.h"
#include "program/status.h"
#include "program/text.h"
#include "run/limit.h"
#include "run/runrecord.h"
#include "run/speed.h"

namespace kelva {

namespace {

// The limit in microseconds, as the watch holds the tree to it.
int64_t limitus(double seconds) { return static_cast<int64_t>(std::ceil(seconds * 1e6)); }

// A time may differ from the limit by the record's rounding.
constexpr int64_t ROUNDING_US = 1;

// True when text is a calibration's record (given among the runs).
bool calibrationtext(const std::string& text) {
  // Parsed without exceptions: malformed text gives a discarded value, which is no object, so the
  // answer is simply false.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains("program") && j["program"] == "kelva-calibrate";
}

std::string joined(const std::vector<std::string>& phrases) {
  std::string list;
  for (const std::string& p : phrases) {
    list += (list.empty() ? "" : "; ") + p;
  }
  return list;
}

// The calibration given that the run's limit came from, or nullptr with
// why none can be said to be.
const entry* findcalibration(const limitsource& s, const std::vector<entry>& all,
                             std::string& why) {
  // Without a commit, equal figures could not show which build's calibration it was, so the search
  // is not begun.
  if (s.commit.empty()) {
    why =
        "the build that made its calibration is not known (its commit is null in the run's "
        "record)";
    return nullptr;
  }
  // Near misses, kept only to word the reason; a later one replaces an earlier one of its sort.
  const entry* unknown = nullptr;  // of the run's calibration's figures, of no known build
  const entry* other = nullptr;    // of its figures, of another build
  for (const entry& e : all) {
    const calibration& c = e.record;
    // Time and figures are compared exactly, without tolerance: a single difference makes it
    // another calibration.
    if (c.recordedat != s.recordedat || c.estimated.median != s.medianms ||
        c.estimated.low != s.lowms || c.estimated.high != s.highms ||
        c.estimated.coverage != s.coverage) {
      continue;
    }
    // The first full match in the order given wins. s.commit is not empty here, so a calibration
    // of no known build cannot match and goes to the near misses.
    if (c.identity.commit == s.commit) {
      return &e;
    }
    (c.identity.commit.empty() ? unknown : other) = &e;
  }
  // An unknown build is reported before another build: it may be the right one, while the other is
  // known not to be.
  if (unknown != nullptr) {
    why = "the build that made its calibration is not known (its commit is null in " +
          unknown->where + ")";
  } else if (other != nullptr) {
    why = "its calibration is not among those given (" + other->where +
          " has its time and figures, but of another build, " + other->record.identity.commit + ")";
  } else {
    why = "its calibration is not among those given (recorded at " + s.recordedat + ", median " +
          std::to_string(s.medianms) + " ms)";
  }
  return nullptr;
}

// How the calibration's machine differs from the run's, as kelva-run
// judges it.
std::vector<std::string> differences(const calibration& c, const runrecord& r) {
  // The calibration's host is put in the form of a run's limit source, so that otherhost compares
  // it with the run's machine by its own rules.
  limitsource s;
  s.what = limitsource::kind::calibration;
  s.host = c.host.host;
  s.cpu = c.host.cpu;
  s.logicalcpus = c.host.logicalcpus;
  s.memorybytes = c.host.memorybytes;
  s.target = c.identity.target;
  return otherhost(s, r.here, r.identity.target);
}

// Why the run's calibration c may not limit it here, or no failure.
failure othermachine(const calibration& c, const runrecord& r,
                     const std::vector<std::string>& differ) {
  if (differ.empty()) {
    return {};
  }
  // Two differing host names say it best; otherwise the differences are listed. A calibration of
  // host a and a run with no host name give "calibrated on host a, run on an unknown host".
  std::string why = !c.host.host.empty() && c.host.host != r.here.host
                        ? "calibrated on host " + c.host.host + ", run on " +
                              (r.here.host.empty() ? std::string("an unknown host") : r.here.host)
                        : "calibrated on another machine (" + joined(differ) + ")";
  // Read only when the check was not given its own acceptance: with both, judgerun drops this
  // failure.
  if (r.anyhost) {
    why += "; the run was given --any-host, which --any-host-ok accepts";
  }
  return failure::because(why);
}

// The verdict on a run that read and was limited by a calibration given,
// of its machine or accepted (differ): how it ended and how its time
// stands to the limit.
void settle(verdict& v, const runrecord& r, const std::vector<std::string>& differ) {
  const watchresult& w = r.watched;
  // v.limit must be set by now. Part of a microsecond counts as a whole one: 1.0000001 s becomes
  // 1000001.
  const int64_t limit = limitus(v.limit);
  const int64_t used = r.wall ? w.wall_us : w.usage.user_us + w.usage.system_us;
  const bool incomplete = !w.usage.incomplete.empty();
  const char* clock = r.wall ? " of wall time" : "";
  // With a limit of 10000000 us, 10000001 used is still within the rounding and 10000002 is over.
  // The order of the cases below matters: time over the limit counts even when the CPU time is
  // incomplete, since a short count can only hide more, but an incomplete count below it proves
  // nothing.
  const bool over = w.overlimit || used > limit + ROUNDING_US;
  if (!r.notrun.empty()) {
    v.result = limitoutcome::notrun;
    v.text = std::string(outcomeword(v.result)) + " (" + r.notrun + ")";
  } else if (over && !w.limitreached) {
    v.result = limitoutcome::over;
    // The rounding is not taken off here. The floor of 0 is for a record that says it went over
    // although its time does not exceed the limit.
    v.over = static_cast<double>(std::max<int64_t>(0, used - limit)) / 1e6;
    v.text = std::string(outcomeword(v.result)) + " by " +
             (incomplete && !r.wall ? "at least " : "") + fixed(v.over, 3) + " s" + clock;
    if (w.signal != 0) {
      v.text += " (then interrupted by signal " + std::to_string(w.signal) + ")";
    }
  } else if (incomplete) {
    v.result = limitoutcome::unchecked;
    v.text = "not checkable: its CPU time may be counted short (" + w.usage.incomplete + ")";
  } else if (w.limitreached) {
    v.result = limitoutcome::stopped;
    // How far past the limit TERM went out (a version 1 record says it by
    // its time at TERM).
    const int64_t atterm = r.wall ? w.termwall_us : w.termcpu_us;
    // A negative pastlimit_us means the record does not give it. TERM at 10.25 s under a limit of
    // 10 s then gives 0.250 s.
    const int64_t pastus =
        w.pastlimit_us >= 0 ? w.pastlimit_us : std::max<int64_t>(0, atterm - limit);
    const double past = static_cast<double>(pastus) / 1e6;
    v.text = std::string(outcomeword(v.result)) + " (TERM " + fixed(past, 3) + " s" + clock +
             " past it" + (w.killed ? ", KILL after the grace" : "") +
             (w.signal != 0 ? ", then interrupted by signal " + std::to_string(w.signal) : "") +
             ")";
  } else if (w.signal != 0) {
    // Below the limit, but cut short by a signal: that does not show that the whole run would have
    // fitted, so it is not "within".
    v.result = limitoutcome::interrupted;
    v.text = std::string(outcomeword(v.result)) + " (by signal " + std::to_string(w.signal) + ")";
  } else {
    v.result = limitoutcome::within;
    v.text = std::string(outcomeword(v.result)) + clock;
    if (!differ.empty()) {
      v.text += " (of another machine's calibration, accepted: " + joined(differ) + ")";
    }
  }
}

}  // namespace

// unchecked leaves the switch for the last return, which also serves a value outside the
// enumeration.
const char* outcomeword(limitoutcome o) {
  switch (o) {
    case limitoutcome::within:
      return "within the limit";
    case limitoutcome::stopped:
      return "stopped at the limit";
    case limitoutcome::over:
      return "over the limit";
    case limitoutcome::interrupted:
      return "interrupted";
    case limitoutcome::notrun:
      return "not run";
    case limitoutcome::unchecked:
      break;
  }
  return "not checkable";
}

namespace {

// The run's speed into v, as its record has it.
void speedof(verdict& v, const runrecord& r, double margin) {
  speedside before;
  // No speed in the record: v keeps its defaults, and judgerun then skips its comparison of the
  // probe figures.
  if (!speedbefore(r, before)) {
    return;
  }
  v.speedknown = true;
  v.speedpercent = before.percent;
  v.speed = before.verdict == "same" ? "same" : speedphrase(before);
  // (A percentage that the arithmetic puts a few units of its last place
  // past the margin, 10.000000000000009 for 10, is at it.)
  v.flagged = before.verdict != "same" && std::fabs(before.percent) > margin + 1e-9;
}

// Whether the probe's figures the run's record gives are the calibration's.
bool sameprobe(const probefigures& a, const probefigures& b) {
  return a.known == b.known && a.runs == b.runs && a.medianms == b.medianms && a.ratio == b.ratio &&
         a.low == b.low && a.high == b.high && a.coverage == b.coverage;
}

}  // namespace

// The order of the gates is part of the result, since the first that fails gives the reason. The
// calibration must be found before its validity, machine, allowance and probe are looked at, and
// settle comes last.
verdict judgerun(const std::string& run, const std::string& text,
                 const std::vector<entry>& calibrations, bool anyhostok, double speedmargin) {
  verdict v;
  v.run = run;
  // Returns a copy of v as filled so far, so a run refused late still shows its host, time and
  // speed.
  const auto unchecked = [&v](const std::string& why) {
    v.result = limitoutcome::unchecked;
    v.text = "not checkable: " + why;
    return v;
  };
  // readrunfile cuts a longer file to one byte past this size, which is what is caught here.
  if (text.size() > LONGEST_RECORD) {
    return unchecked("longer than a run record can be (" + std::to_string(LONGEST_RECORD) +
                     " bytes)");
  }
  runrecord r;
  if (const failure why = readrunrecord(text, r)) {
    return unchecked(why.why() + (calibrationtext(text) ? " (give it with --calibration)" : ""));
  }
  v.read = true;
  v.host = r.here.host;
  v.nurses = r.nurses;
  v.limit = r.limit;
  v.cpu = static_cast<double>(r.watched.usage.user_us + r.watched.usage.system_us) / 1e6;
  v.how = endedhow(r);
  speedof(v, r, speedmargin);
  if (r.source.what == limitsource::kind::report) {
    return unchecked("limited by a report");
  }
  if (r.source.what == limitsource::kind::ms) {
    return unchecked("limited by a time given");
  }
  std::string why;
  const entry* match = findcalibration(r.source, calibrations, why);
  if (match == nullptr) {
    return unchecked(why);
  }
  const calibration& c = match->record;
  if (!c.invalidbecause.empty()) {
    return unchecked("its calibration " + match->where + " is not valid (" + c.invalidbecause +
                     ")");
  }
  const std::vector<std::string> differ = differences(c, r);
  // Another machine is accepted only if both the run and this check allowed it. differ is still
  // handed to settle, which mentions it for a run within the limit.
  if (const failure other = othermachine(c, r, differ); other && !(r.anyhost && anyhostok)) {
    return unchecked(other.why());
  }
  // The reader holds the limit to its source's median, which is this
  // calibration's: the limit is its allowance, or the record is no run of
  // it.
  const double allowed = allowanceseconds(r.nurses, c.estimated.median);
  // The unadjusted limit is compared, as r.limit may have been scaled to the machine's speed. The
  // tolerance is relative: for 10000 s it is 1e-8 s.
  if (std::fabs(allowed - r.unadjusted) > 1e-12 * allowed) {
    return unchecked("its limit " + shortest(r.unadjusted) +
                     " s is not the allowance of its calibration's median (" + shortest(allowed) +
                     " s)");
  }
  if (v.speedknown && !sameprobe(r.source.probe, probeof(c))) {
    return unchecked("its speed is of other probe figures than its calibration's (" + match->where +
                     ")");
  }
  settle(v, r, differ);
  // Added after settle, which assigns the text anew. A run that never started gets no such remark.
  if (r.adjusted && r.notrun.empty()) {
    v.text += " (of its limit adjusted to the machine's speed, " + fixed(r.limit, 3) +
              " s for the allowance of " + fixed(r.unadjusted, 3) + " s)";
  }
  return v;
}

// Succeeds for a text that is too long as well, leaving that to judgerun, so one oversized record
// does not stop the others from being judged.
failure readrunfile(const std::string& path, std::string& text) {
  const std::string name = path == "-" ? "standard input" : path;
  if (path != "-") {
    const filekind kind = kindof(path);
    if (kind == filekind::directory || kind == filekind::device) {
      return failure::because("the run record " + path + " is a " +
                              (kind == filekind::directory ? "directory" : "device") +
                              ", not a file");
    }
  }
  infile in;
  if (const int error = openin(in, path)) {
    return failure::because("cannot read " + name + ": " + strerror(error));
  }
  // The caller reuses one string for its runs, and the loop below appends.
  text.clear();
  char buf[16384];
  for (;;) {
    // A negative result is an error number with its sign turned, and 0 is the end of the input.
    const long got = readin(in, buf, sizeof buf);
    if (got < 0) {
      return failure::because("cannot read " + name + ": " + strerror(static_cast<int>(-got)));
    }
    if (got == 0) {
      return {};
    }
    text.append(buf, static_cast<size_t>(got));
    if (text.size() > LONGEST_RECORD) {
      // One byte too many is enough to be recognized as too long; the rest is left unread, which
      // bounds the memory used.
      text.resize(LONGEST_RECORD + 1);
      return {};
    }
  }
}

// The worst verdict decides: within, not checkable and over together give STATUS_OVER_LIMIT. A run
// stopped at the limit counts as good, since the limit held; an interrupted or unstarted one does
// not. No verdicts at all give STATUS_OK.
int verdictstatus(const std::vector<verdict>& all) {
  const auto any = [&all](bool (*is)(const verdict&)) {
    return std::any_of(all.begin(), all.end(), is);
  };
  if (any([](const verdict& v) { return v.result == limitoutcome::over; })) {
    return STATUS_OVER_LIMIT;
  }
  if (any([](const verdict& v) {
        return v.result != limitoutcome::within && v.result != limitoutcome::stopped;
      })) {
    return STATUS_UNCHECKED;
  }
  return STATUS_OK;
}

int checkruns(const checkoptions& o, FILE* out, FILE* err) {
  std::vector<entry> calibrations;
  for (const std::string& file : o.calibrations) {
    std::vector<std::string> skipped;
    const failure problem = readlog(file, calibrations, skipped);
    // Warned of before the failure is looked at, so lines passed over are reported even when the
    // file then fails.
    for (const std::string& s : skipped) {
      say(err, "warning: " + s + " (passed over)");
    }
    if (problem) {
      say(err, problem.why());
      return STATUS_FAILED;
    }
  }
  std::vector<verdict> all;
  std::string text;
  for (const std::string& run : o.runs) {
    if (const failure problem = readrunfile(run, text)) {
      say(err, problem.why());
      return STATUS_FAILED;
    }
    all.push_back(judgerun(run, text, calibrations, o.anyhostok, o.speedmargin));
  }
  // A table that could not be written outranks the verdicts: the status is then a failure, even
  // with a run over its limit.
  if (!deliver(out, verdicttable(all, o.output, o.speedmargin), "to standard output", err)) {
    return STATUS_FAILED;
  }
  return verdictstatus(all);
}

}  // namespace kelva
