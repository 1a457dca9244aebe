#include "comparison/series.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "comparison/chart.h"
#include "comparison/compare.h"
#include "platform/outputs.h"
#include "program/files.h"
#include "program/program.h"
#include "program/text.h"

namespace kelva {

namespace {

// The hardware a record is of: its processor, cores, memory and target.
std::string hardwareof(const calibration& c) {
  if (c.given && c.host.cpu.empty() && c.host.logicalcpus == 0) {
    return "times given (summarize): machine and build unknown";
  }
  std::string key = c.host.cpu.empty() ? "unknown processor" : c.host.cpu;
  key += ", " + (c.host.cores > 0 ? std::to_string(c.host.cores) + " cores"
                                  : std::to_string(c.host.logicalcpus) + " processors");
  if (c.host.memorybytes > 0) {
    key += ", " + std::to_string((c.host.memorybytes + (int64_t{1} << 29)) >> 30) + " GiB";
  }
  return key + ", " + c.identity.target;
}

// The machine of a host and a target.
std::string machineof(const std::string& host, const std::string& target) {
  return host + "\n" + target;
}

// The machine a record is of: its host and the build's target; a record
// that names no host (version 1) by its hardware.
std::string machineof(const calibration& c) {
  return c.host.host.empty() ? hardwareof(c) : machineof(c.host.host, c.identity.target);
}

// What a machine's series is called: its host and what its hardware is now.
std::string nameof(const calibration& c) {
  return c.host.host.empty() ? hardwareof(c) : c.host.host + ": " + hardwareof(c);
}

// The number of the digits at text[at .. at + n), or -1.
int digits(const std::string& text, size_t at, size_t n) {
  int v = 0;
  for (size_t k = at; k < at + n; k++) {
    if (k >= text.size() || text[k] < '0' || text[k] > '9') {
      return -1;
    }
    v = 10 * v + (text[k] - '0');
  }
  return v;
}

}  // namespace

double epoch(const std::string& iso) {
  const int year = digits(iso, 0, 4);
  const int month = digits(iso, 5, 2);
  const int day = digits(iso, 8, 2);
  const int hour = digits(iso, 11, 2);
  const int minute = digits(iso, 14, 2);
  const int second = digits(iso, 17, 2);
  if (year < 0 || month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0) {
    return 0;
  }
  // Days from the civil date, counted in eras of 400 Gregorian years from
  // March of year 0, so that the leap day ends each year.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearofera = y - era * 400;
  const int dayofyear = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const int dayofera = yearofera * 365 + yearofera / 4 - yearofera / 100 + dayofyear;
  const double days = era * 146097.0 + dayofera - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// A calibration against the one before it, as compare judges them.
void judgeagainst(const entry& before, point& now, double margin) {
  if (incomparable(before, *now.logentry)) {
    now.change = "not comparable: did other work";
    return;
  }
  now.judged = true;
  now.against = compared(before.record, now.logentry->record, margin);
  now.change = verdict(now.against, before.record, now.logentry->record);
  now.changed = differences(before.record, now.logentry->record);
}

// "2026-12-23 19:02" of "2026-12-23T19:02:11Z".
std::string whenof(const std::string& iso) { return iso.substr(0, 10) + " " + iso.substr(11, 5); }

std::vector<chartseries> chartof(const std::vector<series>& all) {
  std::vector<chartseries> chart;
  for (const series& s : all) {
    chartseries one{s.name, {}};
    if (s.points.size() > 1) {
      const agreement a = agreementof(s);
      one.band = !a.agree;
      one.bandlow = a.lowest;
      one.bandhigh = a.highest;
    }
    for (const point& p : s.points) {
      const calibration& c = p.logentry->record;
      one.points.push_back({epoch(c.recordedat), whenof(c.recordedat), c.estimated.median,
                            c.estimated.low, c.estimated.high, c.estimated.coverage});
    }
    one.scale = s.scale;
    for (const reading& r : s.readings) {
      one.readings.push_back({epoch(r.recordedat), whenof(r.recordedat), r.ms});
    }
    chart.push_back(std::move(one));
  }
  return chart;
}

}  // namespace

agreement agreementof(const series& s) {
  int32_t low = 0;
  int32_t high = INT32_MAX;
  std::vector<int32_t> medians;
  for (const point& p : s.points) {
    low = std::max(low, p.logentry->record.estimated.low);
    high = std::min(high, p.logentry->record.estimated.high);
    medians.push_back(p.logentry->record.estimated.median);
  }
  const int n = static_cast<int>(medians.size());
  const estimate e = estimateof(medians, fixedk(n), coverage(n, fixedk(n)));
  return {low <= high, e.min, e.max, e};
}

std::vector<series> seriesof(const std::vector<entry>& all, double margin,
                             const std::vector<hostreading>& readings) {
  // Each machine's records with their times, found once, in the order
  // they come; a machine's place among them by its key.
  std::vector<std::vector<std::pair<double, const entry*>>> timed;
  std::unordered_map<std::string, size_t> keys;
  for (const entry& e : all) {
    const auto [at, fresh] = keys.emplace(machineof(e.record), timed.size());
    if (fresh) {
      timed.emplace_back();
    }
    timed[at->second].emplace_back(epoch(e.record.recordedat), &e);
  }
  std::vector<series> machines;
  machines.reserve(timed.size());
  for (auto& records : timed) {
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    machines.push_back({"", {}});
    series& m = machines.back();
    m.points.reserve(records.size());
    for (const auto& [time, e] : records) {
      m.points.push_back({e, ""});
    }
    for (size_t k = 1; k < m.points.size(); k++) {
      judgeagainst(*m.points[k - 1].logentry, m.points[k], margin);
    }
    m.margin = margin;
    m.name = nameof(m.points.back().logentry->record);
    for (const point& p : m.points) {
      const probefigures probe = probeof(p.logentry->record);
      if (probe.known) {
        m.readings.push_back({p.logentry->record.recordedat, probe.medianms, p.logentry});
        m.scale = m.scale > 0 ? m.scale : probe.ratio;
      }
    }
  }
  for (const hostreading& r : readings) {
    const auto k = keys.find(machineof(r.host, r.target));
    if (k != keys.end() && !r.host.empty()) {
      machines[k->second].readings.push_back({r.recordedat, r.ms, nullptr});
    }
  }
  for (series& m : machines) {
    std::stable_sort(m.readings.begin(), m.readings.end(), [](const reading& a, const reading& b) {
      return epoch(a.recordedat) < epoch(b.recordedat);
    });
  }
  return machines;
}

int showhistory(const std::vector<std::string>& files, double margin, format f,
                const std::string& svg, FILE* out, FILE* err, runreader readrun) {
  if (const failure same = sameproblem(files, {"-", svg}, out)) {
    say(err, same.why());
    return STATUS_FAILED;
  }
  std::vector<entry> all;
  std::vector<hostreading> readings;
  size_t skips = 0;
  for (const std::string& file : files) {
    if (std::vector<hostreading> around;
        readrun != nullptr && file != "-" && readrun(file, around)) {
      if (around.empty()) {
        say(err, "note: " + file + " is the record of a run without the probe: nothing to show");
      }
      readings.insert(readings.end(), around.begin(), around.end());
      continue;
    }
    std::vector<std::string> skipped;
    const failure problem = readlog(file, all, skipped);
    for (const std::string& s : skipped) {
      say(err, "warning: " + s + " (passed over)");
    }
    skips += skipped.size();
    if (problem) {
      say(err, problem.why());
      return STATUS_FAILED;
    }
  }
  // The same record twice is one calibration: the records kept, in place,
  // are those whose text (all that a record says) no record before has.
  // Texts are compared only where records share their time, host and run
  // times, which records of one text do.
  std::unordered_multimap<size_t, size_t> byfigures;  // the hash of those, a kept record
  size_t kept = 0;
  for (entry& e : all) {
    std::string figures = e.record.recordedat + "\n" + e.record.host.host;
    for (const timing& r : e.record.runs) {
      figures += "," + std::to_string(r.ms);
    }
    const size_t hash = std::hash<std::string>()(figures);
    const entry* first = nullptr;
    const auto [from, to] = byfigures.equal_range(hash);
    for (auto at = from; at != to && first == nullptr; ++at) {
      if (recordtext(all[at->second].record) == recordtext(e.record)) {
        first = &all[at->second];
      }
    }
    if (first != nullptr) {
      say(err, "note: " + shown(e.where) + " is the record of " + shown(first->where) +
                   " again (shown once)");
      continue;
    }
    byfigures.emplace(hash, kept);
    if (&all[kept] != &e) {
      all[kept] = std::move(e);
    }
    kept++;
  }
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
  outfile chart;
  if (!svg.empty()) {
    if (const int error = openout(chart, svg)) {
      say(err, "cannot write " + svg + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }
  if (all.empty()) {
    say(err, "history needs calibration records: the files hold runs' records only");
    return STATUS_FAILED;
  }
  const std::vector<series> machines = seriesof(all, margin, readings);
  if (chart.f != nullptr && !deliver(chart, svgchart(chartof(machines)), svg.c_str(), err)) {
    return STATUS_FAILED;
  }
  piecewriter text(out);
  writerfor(f).history(machines, text);
  if (!deliver(text, "to standard output", err)) {
    return STATUS_FAILED;
  }
  return skips == 0 ? STATUS_OK : STATUS_SKIPPED;
}

}  // namespace kelva
