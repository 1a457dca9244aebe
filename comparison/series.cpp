// kelva-calibrate history: the records of a file, per machine, over time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "comparison/chart.h"
#include "comparison/compare.h"
#include "comparison/texttable.h"
#include "platform/io.h"
#include "program/program.h"
#include "program/text.h"
#include "statistics/stats.h"

namespace {

// The machine a record is of: its processor, cores, memory and target.
std::string machineof(const record& r) {
  std::string key = r.cpu.empty() ? "unknown processor" : r.cpu;
  key += ", " + (r.cores > 0 ? std::to_string(r.cores) + " cores"
                             : std::to_string(r.logicalcpus) + " processors");
  if (r.memory > 0) {
    key += ", " + std::to_string((r.memory + (int64_t{1} << 29)) >> 30) + " GiB";
  }
  return key + ", " + r.target;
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

// Seconds since 1970 of an ISO 8601 UTC time ("2026-12-23T19:02:11Z"), 0
// when it is not one.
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

struct machinehistory {
  std::string name;
  std::vector<record> records;  // oldest first
};

std::vector<machinehistory> bymachine(const std::vector<record>& all) {
  std::vector<machinehistory> machines;
  for (const record& r : all) {
    const std::string key = machineof(r);
    auto found = std::find_if(machines.begin(), machines.end(),
                              [&](const machinehistory& m) { return m.name == key; });
    if (found == machines.end()) {
      machines.push_back({key, {}});
      found = machines.end() - 1;
    }
    found->records.push_back(r);
  }
  for (machinehistory& m : machines) {
    std::stable_sort(m.records.begin(), m.records.end(), [](const record& a, const record& b) {
      return epoch(a.recordedat) < epoch(b.recordedat);
    });
  }
  return machines;
}

// Each calibration against the one before it, as compare judges them.
std::string change(const record& before, const record& now, double margin) {
  std::string text = incomparable(before, now);
  if (!text.empty()) {
    return "not comparable: did other work";
  }
  const ratio r = ratioof(before.ms, now.ms);
  text = verdict(r, margin, before.ms.size(), now.ms.size());
  for (const std::string& d : differences(before, now)) {
    text += "; " + d;
  }
  return text;
}

texttable rowsof(const machinehistory& m, double margin) {
  texttable t{{"recorded", "median", "interval", "runs", "against the one before"},
              {},
              {false, true, true, true, false}};
  for (size_t k = 0; k < m.records.size(); k++) {
    const record& r = m.records[k];
    t.rows.push_back({r.recordedat, std::to_string(r.median) + " ms",
                      std::to_string(r.low) + "-" + std::to_string(r.high) + " ms",
                      std::to_string(r.ms.size()),
                      k == 0 ? "" : change(m.records[k - 1], r, margin)});
  }
  return t;
}

// The chart of the machines' histories.
std::string svgof(const std::vector<machinehistory>& machines) {
  std::vector<chartseries> series;
  for (const machinehistory& m : machines) {
    chartseries s{m.name, {}};
    for (const record& r : m.records) {
      // "2026-12-23T19:02:11Z" as "2026-12-23 19:02"
      const std::string when = r.recordedat.size() >= 16 && r.recordedat[10] == 'T'
                                   ? r.recordedat.substr(0, 10) + " " + r.recordedat.substr(11, 5)
                                   : r.recordedat;
      s.points.push_back({epoch(r.recordedat), when, r.median, r.low, r.high, r.coverage});
    }
    series.push_back(std::move(s));
  }
  return svgchart(series);
}

}  // namespace

int showhistory(const std::string& file, double margin, format f, const std::string& svg, FILE* out,
                FILE* err) {
  std::vector<record> all;
  const std::string problem = readrecords(file, all);
  if (!problem.empty()) {
    say(err, problem);
    return STATUS_FAILED;
  }
  const std::vector<machinehistory> machines = bymachine(all);
  newfile chart;
  if (!svg.empty()) {
    if (const int error = opennewfile(chart, svg)) {
      say(err, "cannot write " + svg + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }
  std::string text;
  if (f == format::csv) {
    texttable t{{"machine", "recorded_at", "run", "ms"}, {}, {}};
    for (const machinehistory& m : machines) {
      for (const record& r : m.records) {
        for (size_t k = 0; k < r.ms.size(); k++) {
          t.rows.push_back({m.name, r.recordedat, std::to_string(k + 1), std::to_string(r.ms[k])});
        }
      }
    }
    text = ascsv(t);
  } else {
    for (const machinehistory& m : machines) {
      const texttable t = rowsof(m, margin);
      text += (text.empty() ? "" : "\n") +
              (f == format::markdown ? "### " + markdowntext(m.name) + "\n\n" + asmarkdown(t)
                                     : shown(m.name) + "\n" + astext(t));
    }
  }
  if (!svg.empty()) {
    if (const int error = commitnewfile(chart, svgof(machines))) {
      say(err, "cannot write " + svg + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }
  return deliver(out, text, "to standard output", err) ? STATUS_OK : STATUS_FAILED;
}
