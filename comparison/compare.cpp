/*
 * Turns logged calibrations into a comparison: it reads the records, refuses those that did
 * different work, judges or ranks the rest and hands the result to the writer of the chosen
 * format. comparerecords drives it all, and readall must succeed before anything is compared,
 * since the later steps count on at least two records of the same work. The judgements and
 * rankings rest on countedtimes, while caveats and differences only add words beside them.
 * Pairings and standings point into the one vector of entries that comparerecords holds, so that
 * vector must stay unchanged until the writer is done.
 */
#include "comparison/compare.h"

#include <algorithm>
#include <cmath>

#include "program/program.h"
#include "program/text.h"

namespace kelva {

namespace {

// The median load average at a record's runs' starts; -1 when unknown.
double medianload(const calibration& c) {
  // Negative loads are left out before sorting. With an even count the upper of the two middle
  // values is taken: 0.2, 0.4, 0.6, 1.0 gives index 2, so 0.6.
  std::vector<double> loads;
  for (const timing& r : c.runs) {
    if (r.load >= 0) {
      loads.push_back(r.load);
    }
  }
  std::sort(loads.begin(), loads.end());
  return loads.empty() ? -1 : loads[loads.size() / 2];
}

// A run counts once, however many disturbances are found in it.
int disturbedruns(const calibration& c) {
  int n = 0;
  for (const timing& r : c.runs) {
    n += disturbances(c, r).empty() ? 0 : 1;
  }
  return n;
}

}  // namespace

// Takes every run without looking at its excluded flag, unlike the comparisons here, which go
// through countedtimes.
std::vector<int32_t> runtimes(const calibration& c) {
  std::vector<int32_t> ms;
  ms.reserve(c.runs.size());
  for (const timing& r : c.runs) {
    ms.push_back(r.ms);
  }
  return ms;
}

// The order of the arguments sets the direction: swapped, a slower NEW would be reported as a
// faster one.
judgement compared(const calibration& old, const calibration& now, double margin) {
  return judge(countedtimes(old), countedtimes(now), margin);
}

// The first switch settles the three decided directions; only an unknown one goes on to j.why. The
// texts recount runs and drift from old and now, so these must be the records j was made from, in
// the same order.
std::string verdict(const judgement& j, const calibration& old, const calibration& now) {
  switch (j.direction) {
    case speed::same:
      return "same speed";
    case speed::slower:
      return fixed(j.percent, 0) + "% slower";
    case speed::faster:
      return fixed(j.percent, 0) + "% faster";
    case speed::unknown:
      break;
  }
  const auto drifting = [](const char* which, const calibration& c) {
    return std::string("cannot tell: ") + which +
           "'s runs drift (drift test p = " + fixed(driftof(countedtimes(c)).p, 3) +
           "), and the interval assumes independent runs";
  };
  switch (j.why) {
    case unknown::olddrifts:
      return drifting("OLD", old);
    case unknown::newdrifts:
      return drifting("NEW", now);
    case unknown::fewruns:
      return "cannot tell: too few runs for a " + percent(LEVEL, 0) + " interval (" +
             std::to_string(countedtimes(old).size()) + " and " +
             std::to_string(countedtimes(now).size()) + "; 6 runs each, or 3 against 5, would do)";
    case unknown::straddles:
    case unknown::none:
      break;
  }
  // Reached for an interval across the margin. A count of 0 in j.runs means that no number of runs
  // up to RATIO_MOST_RUNS was found to decide it.
  return j.runs > 0 ? "cannot tell: about " + std::to_string(j.runs) + " runs each would decide it"
                    : "cannot tell: more than " + std::to_string(RATIO_MOST_RUNS) +
                          " runs each would be needed";
}

// A plain equality of score, stores and opening, so records that each match a common one also
// match each other; readall relies on this.
failure incomparable(const entry& a, const entry& b) {
  const calibration& x = a.record;
  const calibration& y = b.record;
  if (x.score != y.score || x.stores != y.stores || x.opening != y.opening) {
    return failure::because(a.where + " and " + b.where + " did not do the same work (" +
                            valuename(x.score) + ", " + std::to_string(x.stores) + " stores; " +
                            valuename(y.score) + ", " + std::to_string(y.stores) +
                            " stores): their times cannot be compared");
  }
  return {};
}

std::vector<std::string> caveats(const entry& a, const entry& b) {
  std::vector<std::string> lines;
  const auto named = [](const std::string& s) { return s.empty() ? "unknown" : shown(s); };
  if (a.record.identity.target != b.record.identity.target) {
    lines.push_back(named(a.record.identity.target) + " and " + named(b.record.identity.target) +
                    " builds: not a comparison of machines");
  }
  if (a.record.identity.type != b.record.identity.type) {
    lines.push_back(named(a.record.identity.type) + " and " + named(b.record.identity.type) +
                    " builds: not a comparison of machines");
  }
  // A record of given times gets only that note, even where it also has a reason to be invalid.
  for (const entry* r : {&a, &b}) {
    if (r->record.given) {
      lines.push_back(r->where +
                      " is of times given (summarize), not measured here: its "
                      "machine and build are not known");
    } else if (!r->record.invalidbecause.empty()) {
      lines.push_back(r->where + " is of a build that does not measure the benchmark");
    }
  }
  return lines;
}

// Values are compared as the text that would be shown, so two unknown ones are equal and give no
// line, while one unknown against a known one shows as "(none)".
std::vector<std::string> differences(const calibration& a, const calibration& b) {
  std::vector<std::string> lines;
  const auto differ = [&](const char* what, const std::string& x, const std::string& y) {
    if (x != y) {
      lines.push_back(std::string(what) + ": " + (x.empty() ? "(none)" : x) + " -> " +
                      (y.empty() ? "(none)" : y));
    }
  };
  const auto count = [](int64_t n, const char* unit) {
    return n < 0 ? std::string() : std::to_string(n) + unit;
  };
  differ("cpu", a.host.cpu, b.host.cpu);
  differ("cores", count(a.host.cores, ""), count(b.host.cores, ""));
  // Bytes become whole MiB before comparing: 17179869184 >> 20 is 16384 MiB, and sizes that round
  // down to the same MiB give no line. A negative size stays negative, so that count makes it
  // empty.
  differ("memory", count(a.host.memorybytes < 0 ? -1 : a.host.memorybytes >> 20, " MiB"),
         count(b.host.memorybytes < 0 ? -1 : b.host.memorybytes >> 20, " MiB"));
  differ("os", a.host.os, b.host.os);
  differ("virtualization", a.host.virtualization, b.host.virtualization);
  differ("governor", a.before.governor, b.before.governor);
  // The load the runs met, where it changed by half a processor or more.
  const double la = medianload(a);
  const double lb = medianload(b);
  // Both loads must be known, or the -1 for unknown would pass for a change in load.
  if (la >= 0 && lb >= 0 && std::fabs(la - lb) >= 0.5) {
    lines.push_back("load at the runs' starts (median): " + fixed(la, 2) + " -> " + fixed(lb, 2));
  }
  const int da = disturbedruns(a);
  const int db = disturbedruns(b);
  if (da != db) {
    lines.push_back("disturbed runs: " + std::to_string(da) + " of " +
                    std::to_string(a.runs.size()) + " -> " + std::to_string(db) + " of " +
                    std::to_string(b.runs.size()));
  }
  differ("huge pages", a.host.hugepages, b.host.hugepages);
  differ("target", a.identity.target, b.identity.target);
  differ("build type", a.identity.type, b.identity.type);
  differ("version", a.identity.version, b.identity.version);
  differ("commit", a.identity.commit, b.identity.commit);
  differ("compiler", a.identity.compiler, b.identity.compiler);
  differ("flags", a.identity.flags, b.identity.flags);
  return lines;
}

// Needs at least one record, as the first is taken as a candidate unasked. The standings returned
// point into all, which must outlive them.
std::vector<standing> ranking(const std::vector<entry>& all) {
  // Each record against a candidate for the fastest; where one is faster
  // still by that ratio, it is the next candidate (at most once each).
  size_t fastest = 0;
  // The lowest median is only a starting guess: the ratio is estimated from the runs themselves
  // and can favour another record.
  for (size_t k = 1; k < all.size(); k++) {
    if (all[k].record.estimated.median < all[fastest].record.estimated.median) {
      fastest = k;
    }
  }
  std::vector<standing> order;
  std::vector<bool> tried(all.size(), false);
  // Each round marks a new candidate as tried, so there are at most as many rounds as records. If
  // record 2 has a ratio of 0.98 to the candidate and none is lower, it becomes the reference and
  // all the ratios are worked out anew.
  for (;;) {
    tried[fastest] = true;
    const std::vector<int32_t> reference = countedtimes(all[fastest].record);
    order.clear();
    size_t quicker = fastest;
    for (size_t k = 0; k < all.size(); k++) {
      standing s{&all[k], {1, false, 1, 1, 0, 0}};
      if (k != fastest) {
        s.to = ratioofmedians(reference, countedtimes(all[k].record));
        // order[quicker] exists already, because quicker was set at an earlier k and order is
        // still in the order of all.
        if (s.to.value < 1 && (quicker == fastest || s.to.value < order[quicker].to.value)) {
          quicker = k;
        }
      }
      order.push_back(s);
    }
    // Ratios can lead in a circle; stopping at a record already tried prevents an endless loop and
    // keeps the current reference, which order was just built against.
    if (quicker == fastest || tried[quicker]) {
      break;
    }
    fastest = quicker;
  }
  // The reference sorts as 0, ahead of ties at 1 and of any ratio below 1 left by a circle. Other
  // ties keep their order in all.
  std::stable_sort(order.begin(), order.end(), [&](const standing& x, const standing& y) {
    const double a = x.logentry == &all[fastest] ? 0 : x.to.value;
    const double b = y.logentry == &all[fastest] ? 0 : y.to.value;
    return a < b;
  });
  return order;
}

namespace {

// Reads every file's records, the lines it passed over said on err; no
// failure, or what made one unusable.
failure readall(const std::vector<std::string>& files, std::vector<entry>& all, size_t& skips,
                FILE* err) {
  for (const std::string& file : files) {
    std::vector<std::string> skipped;
    failure problem = readlog(file, all, skipped);
    // Warnings come before the check of problem, so the lines passed over are reported even when
    // the file then fails.
    for (const std::string& s : skipped) {
      say(err, "warning: " + s + " (passed over)");
    }
    skips += skipped.size();
    if (problem) {
      return problem;
    }
  }
  if (all.size() < 2) {
    return failure::because("compare needs two records or more, and " +
                            (files.empty() ? std::string("no file") : files[0]) + " holds one");
  }
  // Checking each against the first is enough, since equal work carries over from one pair to the
  // next.
  for (size_t k = 1; k < all.size(); k++) {
    if (failure problem = incomparable(all[0], all[k])) {
      return problem;
    }
  }
  return {};
}

}  // namespace

int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err) {
  std::vector<entry> all;
  size_t skips = 0;
  if (const failure problem = readall(files, all, skips, err)) {
    say(err, problem.why());
    return STATUS_FAILED;
  }
  std::string notes;
  for (size_t k = 1; k < all.size(); k++) {
    for (const std::string& c : caveats(all[0], all[k])) {
      notes += std::string(programname()) + ": note: " + c + "\n";
    }
  }
  // Lines passed over set the status first; a slower verdict below replaces it, and a failed
  // delivery overrides both.
  int status = skips > 0 ? STATUS_SKIPPED : STATUS_OK;
  // NEW is the last record, OLD the first, however many there are.
  const entry& first = all.front();
  const entry& last = all.back();
  // Judged within its own margin, apart from the one for the displayed verdict: 0.05 asks for
  // slower by more than 5%. Zero still tests; only a negative value turns it off.
  if (failifslower >= 0) {
    const judgement j = compared(first.record, last.record, failifslower);
    if (j.direction == speed::slower) {
      status = STATUS_SLOWER;
      notes += std::string(programname()) + ": " + last.where + " is slower than " + first.where +
               " by more than " + fixed(100 * failifslower, 0) + "% (" + percent(LEVEL, 0) +
               " interval of NEW / OLD " + fixed(j.ratio.low, 3) + "-" + fixed(j.ratio.high, 3) +
               ")\n";
    }
  }
  const writer& w = writerfor(f);
  piecewriter text(out);
  if (all.size() == 2) {
    const judgement j = compared(first.record, last.record, margin);
    w.pair({&first, &last, j, verdict(j, first.record, last.record), margin,
            differences(first.record, last.record)},
           text);
  } else {
    w.ranking(ranking(all), text);
  }
  // Must come before the notes: they follow a delivered document, and a failed delivery returns
  // without them.
  if (!deliver(text, "to standard output", err)) {
    return STATUS_FAILED;
  }
  fputs(notes.c_str(), err);
  return status;
}

}  // namespace kelva
