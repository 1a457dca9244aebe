#include "comparison/chart.h"

#include <algorithm>
#include <cmath>

#include "program/text.h"

namespace {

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
std::string svgof(const std::vector<chartseries>& machines) {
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
  for (const chartseries& m : machines) {
    for (const chartpoint& r : m.points) {
      t0 = std::min(t0, r.time);
      t1 = std::max(t1, r.time);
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
  for (const chartseries& m : machines) {
    for (const chartpoint& r : m.points) {
      dates.emplace_back(x(r.time), r.when);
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
    const chartseries& m = machines[k];
    std::string points;
    for (const chartpoint& r : m.points) {
      const double at = x(r.time);
      points += number(at);
      points += ",";
      points += number(y(r.median));
      points += " ";
      std::string tip = r.when;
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

std::string svgchart(const std::vector<chartseries>& all) { return svgof(all); }
