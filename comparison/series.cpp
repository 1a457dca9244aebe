// kelva-calibrate history: the records of a file, per machine, over time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "comparison/compare.h"
#include "comparison/texttable.h"
#include "platform/io.h"
#include "program/files.h"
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

table rowsof(const machinehistory& m, double margin) {
  table t{{"recorded", "median", "interval", "runs", "against the one before"},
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

std::string xml(const std::string& text) {
  std::string escaped;
  for (const char ch : text) {
    switch (ch) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

std::string number(double v) { return fixed(v, 1); }

// A step for the time axis's ticks: 1, 2 or 5 times a power of ten, for
// about five ticks over range.
double tickstep(double range) {
  const double raw = range / 5;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double f : {1.0, 2.0, 5.0}) {
    if (f * power >= raw) {
      return f * power;
    }
  }
  return 10 * power;
}

// The chart: time across, the median's milliseconds up, each machine in a
// colour of its own, every calibration a point on its interval's bar.
std::string svgof(const std::vector<machinehistory>& machines) {
  constexpr double WIDTH = 900;
  constexpr double HEIGHT = 480;
  constexpr double LEFT = 90;
  constexpr double RIGHT = 30;
  constexpr double TOP = 50;
  constexpr double BOTTOM = 70 + 20.0;
  const char* const COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
  double t0 = 1e300;
  double t1 = -1e300;
  double lo = 1e300;
  double hi = -1e300;
  for (const machinehistory& m : machines) {
    for (const record& r : m.records) {
      t0 = std::min(t0, epoch(r.recordedat));
      t1 = std::max(t1, epoch(r.recordedat));
      lo = std::min(lo, static_cast<double>(r.low));
      hi = std::max(hi, static_cast<double>(r.high));
    }
  }
  if (t1 <= t0) {
    t0 -= 43200;
    t1 += 43200;
  }
  const double margin = (t1 - t0) * 0.05;  // no point on an axis
  t0 -= margin;
  t1 += margin;
  const double pad = std::max((hi - lo) * 0.1, 1.0);
  const double step = tickstep(hi - lo + 2 * pad);
  lo = std::floor((lo - pad) / step) * step;
  hi = std::ceil((hi + pad) / step) * step;
  const double legend = 22.0 * static_cast<double>(machines.size());
  const double plotheight = HEIGHT - TOP - BOTTOM - legend;
  const auto x = [&](double t) { return LEFT + (t - t0) / (t1 - t0) * (WIDTH - LEFT - RIGHT); };
  const auto y = [&](double ms) { return TOP + (hi - ms) / (hi - lo) * plotheight; };

  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='" + number(WIDTH) + "' height='" +
                  number(HEIGHT) + "' viewBox='0 0 " + number(WIDTH) + " " + number(HEIGHT) +
                  "' font-family='sans-serif' font-size='13'>\n"
                  "<title>kelva-calibrate history</title>\n"
                  "<rect width='100%' height='100%' fill='white'/>\n"
                  "<text x='" +
                  number(WIDTH / 2) +
                  "' y='28' text-anchor='middle' font-size='16'>The benchmark's search "
                  "time per machine: medians with their intervals</text>\n";
  // Axes, the time's ticks up the side and the dates along the bottom.
  const double bottom = TOP + plotheight;
  s += "<g stroke='#444' fill='none'><line x1='" + number(LEFT) + "' y1='" + number(TOP) +
       "' x2='" + number(LEFT) + "' y2='" + number(bottom) + "'/><line x1='" + number(LEFT) +
       "' y1='" + number(bottom) + "' x2='" + number(WIDTH - RIGHT) + "' y2='" + number(bottom) +
       "'/></g>\n";
  const auto ticks = static_cast<int>(std::lround((hi - lo) / step));
  for (int tick = 0; tick <= ticks; tick++) {
    const double v = lo + tick * step;
    s += "<line x1='" + number(LEFT - 5) + "' y1='" + number(y(v)) + "' x2='" +
         number(WIDTH - RIGHT) + "' y2='" + number(y(v)) + "' stroke='#ddd'/>\n<text x='" +
         number(LEFT - 8) + "' y='" + number(y(v) + 4) + "' text-anchor='end'>" +
         std::to_string(static_cast<int64_t>(v)) + "</text>\n";
  }
  s += "<text transform='translate(20 " + number(TOP + plotheight / 2) +
       ") rotate(-90)' text-anchor='middle'>search time, ms</text>\n";
  // The calibrations' dates under them, none closer than a label's width.
  std::vector<std::pair<double, std::string>> dates;
  for (const machinehistory& m : machines) {
    for (const record& r : m.records) {
      dates.emplace_back(x(epoch(r.recordedat)), r.recordedat.substr(0, 10));
    }
  }
  std::sort(dates.begin(), dates.end());
  double last = -1e300;
  for (const auto& [at, d] : dates) {
    if (at - last >= 90) {
      s += "<text x='" + number(at) + "' y='" + number(bottom + 18) + "' text-anchor='middle'>" +
           xml(d) + "</text>\n";
      last = at;
    }
  }
  for (size_t k = 0; k < machines.size(); k++) {
    const char* const colour = COLOURS[k % std::size(COLOURS)];
    const machinehistory& m = machines[k];
    std::string points;
    for (const record& r : m.records) {
      const double at = x(epoch(r.recordedat));
      points += number(at);
      points += ",";
      points += number(y(r.median));
      points += " ";
      std::string tip = r.recordedat;
      tip += ": median ";
      tip += std::to_string(r.median);
      tip += " ms, interval ";
      tip += std::to_string(r.low);
      tip += "-";
      tip += std::to_string(r.high);
      tip += " ms";
      s += "<g stroke='";
      s += colour;
      s += "' stroke-width='2'><line x1='" + number(at) + "' y1='" + number(y(r.low)) + "' x2='" +
           number(at) + "' y2='" + number(y(r.high)) + "'/><line x1='" + number(at - 5) + "' y1='" +
           number(y(r.low)) + "' x2='" + number(at + 5) + "' y2='" + number(y(r.low)) +
           "'/><line x1='" + number(at - 5) + "' y1='" + number(y(r.high)) + "' x2='" +
           number(at + 5) + "' y2='" + number(y(r.high)) + "'/></g>\n<circle cx='" + number(at) +
           "' cy='" + number(y(r.median)) + "' r='5' fill='" + colour + "'><title>" + xml(tip) +
           "</title></circle>\n";
    }
    s += "<polyline points='";
    s += points;
    s += "' fill='none' stroke='";
    s += colour;
    s += "' stroke-opacity='0.5'/>\n";
    const double ly = HEIGHT - legend - 20 + 22.0 * static_cast<double>(k) + 14;
    s += "<rect x='" + number(LEFT) + "' y='" + number(ly - 10) +
         "' width='14' height='14' fill='" + colour + "'/>\n<text x='" + number(LEFT + 22) +
         "' y='" + number(ly + 2) + "'>" + xml(m.name) + "</text>\n";
  }
  return s + "</svg>\n";
}

}  // namespace

int showhistory(const std::string& file, double margin, format f, const std::string& svg, FILE* out,
                FILE* err) {
  if (const std::string same = sameproblem({file}, {"-", svg}, out); !same.empty()) {
    say(err, same);
    return STATUS_FAILED;
  }
  std::vector<record> all;
  const std::string problem = readrecords(file, all);
  if (!problem.empty()) {
    say(err, problem);
    return STATUS_FAILED;
  }
  const std::vector<machinehistory> machines = bymachine(all);
  outfile chart;
  if (!svg.empty()) {
    if (const int error = openout(chart, svg)) {
      say(err, "cannot write " + svg + ": " + strerror(error));
      return STATUS_FAILED;
    }
  }
  std::string text;
  if (f == format::csv) {
    table t{{"machine", "recorded_at", "run", "ms"}, {}, {}};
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
      const table t = rowsof(m, margin);
      text += (text.empty() ? "" : "\n") + (f == format::markdown
                                                ? "### " + m.name + "\n\n" + asmarkdown(t)
                                                : m.name + "\n" + astext(t));
    }
  }
  if (chart.f != nullptr && !deliver(chart, svgof(machines), svg.c_str(), err)) {
    return STATUS_FAILED;
  }
  return deliver(out, text, "to standard output", err) ? STATUS_OK : STATUS_FAILED;
}
