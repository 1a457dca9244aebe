#include "comparison/series.h"

#include <algorithm>
#include <cstring>
#include <map>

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
  if (c.given && c.m.cpu.empty() && c.m.logicalcpus == 0) {
    return "times given (summarize): machine and build unknown";
  }
  std::string key = c.m.cpu.empty() ? "unknown processor" : c.m.cpu;
  key += ", " + (c.m.cores > 0 ? std::to_string(c.m.cores) + " cores"
                               : std::to_string(c.m.logicalcpus) + " processors");
  if (c.m.memorybytes > 0) {
    key += ", " + std::to_string((c.m.memorybytes + (int64_t{1} << 29)) >> 30) + " GiB";
  }
  return key + ", " + c.b.target;
}

// The machine of a host and a target.
std::string machineof(const std::string& host, const std::string& target) {
  return host + "\n" + target;
}

// The machine a record is of: its host and the build's target; a record
// that names no host (version 1) by its hardware.
std::string machineof(const calibration& c) {
  return c.m.host.empty() ? hardwareof(c) : machineof(c.m.host, c.b.target);
}

// What a machine's series is called: its host and what its hardware is now.
std::string nameof(const calibration& c) {
  return c.m.host.empty() ? hardwareof(c) : c.m.host + ": " + hardwareof(c);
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
  if (incomparable(before, *now.e)) {
    now.change = "not comparable: did other work";
    return;
  }
  now.judged = true;
  now.j = compared(before.c, now.e->c, margin);
  now.change = verdict(now.j, before.c, now.e->c);
  now.changed = differences(before.c, now.e->c);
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
      const calibration& c = p.e->c;
      one.points.push_back(
          {epoch(c.recordedat), whenof(c.recordedat), c.e.median, c.e.low, c.e.high, c.e.coverage});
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
    low = std::max(low, p.e->c.e.low);
    high = std::min(high, p.e->c.e.high);
    medians.push_back(p.e->c.e.median);
  }
  const int n = static_cast<int>(medians.size());
  const estimate e = estimateof(medians, fixedk(n), coverage(n, fixedk(n)));
  return {low <= high, e.min, e.max, e};
}

std::vector<series> seriesof(const std::vector<entry>& all, double margin,
                             const std::vector<hostreading>& readings) {
  std::vector<series> machines;
  std::vector<std::string> keys;
  for (const entry& e : all) {
    const std::string key = machineof(e.c);
    const size_t k = std::find(keys.begin(), keys.end(), key) - keys.begin();
    if (k == keys.size()) {
      keys.push_back(key);
      machines.push_back({"", {}});
    }
    machines[k].points.push_back({&e, ""});
  }
  for (series& m : machines) {
    std::stable_sort(m.points.begin(), m.points.end(), [](const point& a, const point& b) {
      return epoch(a.e->c.recordedat) < epoch(b.e->c.recordedat);
    });
    for (size_t k = 1; k < m.points.size(); k++) {
      judgeagainst(*m.points[k - 1].e, m.points[k], margin);
    }
    m.margin = margin;
    m.name = nameof(m.points.back().e->c);
    for (const point& p : m.points) {
      const probefigures probe = probeof(p.e->c);
      if (probe.known) {
        m.readings.push_back({p.e->c.recordedat, probe.medianms, p.e});
        m.scale = m.scale > 0 ? m.scale : probe.ratio;
      }
    }
  }
  for (const hostreading& r : readings) {
    const size_t k =
        std::find(keys.begin(), keys.end(), machineof(r.host, r.target)) - keys.begin();
    if (k < keys.size() && !r.host.empty()) {
      machines[k].readings.push_back({r.recordedat, r.ms, nullptr});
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
  // The same record twice is one calibration.
  std::vector<entry> once;
  std::map<std::string, std::string> firstat;  // a record's text, where it was first
  for (entry& e : all) {
    const auto [at, fresh] = firstat.emplace(recordtext(e.c), e.where);
    if (fresh) {
      once.push_back(std::move(e));
    } else {
      say(err, "note: " + shown(e.where) + " is the record of " + shown(at->second) +
                   " again (shown once)");
    }
  }
  all = std::move(once);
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
  const std::string text = writerfor(f).history(machines);
  if (chart.f != nullptr && !deliver(chart, svgchart(chartof(machines)), svg.c_str(), err)) {
    return STATUS_FAILED;
  }
  if (!deliver(out, text, "to standard output", err)) {
    return STATUS_FAILED;
  }
  return skips == 0 ? STATUS_OK : STATUS_SKIPPED;
}

}  // namespace kelva
