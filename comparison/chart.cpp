#include "comparison/chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "comparison/svg.h"
#include "program/text.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

// The layout, in the document's pixels. The plot is a fixed rectangle;
// what is around it (title, axes' labels, legend) has room of its own.
constexpr double WIDTH = 960;
constexpr double PLOT_LEFT = 84;   // room for the value axis's labels and title
constexpr double PLOT_RIGHT = 26;  // from the plot to the right edge
constexpr double PLOT_TOP = 56;    // room for the title
constexpr double PLOT_HEIGHT = 340;
constexpr double PLOT_WIDTH = WIDTH - PLOT_LEFT - PLOT_RIGHT;
constexpr double PLOT_BOTTOM = PLOT_TOP + PLOT_HEIGHT;
constexpr double SLICE = PLOT_WIDTH / CHART_MARKS;  // the time axis's slices for grouping

constexpr double FONT_SIZE = 13;
constexpr double TITLE_SIZE = 16;
constexpr double TITLE_BASELINE = 30;
constexpr double LABEL_SIZE = 12;                 // the axes' labels and the legend's names
constexpr double CHAR_WIDTH = 0.62 * LABEL_SIZE;  // a generous average for a sans-serif face
constexpr double LINE_HEIGHT = 15;

constexpr double TICK_LENGTH = 5;
constexpr double VALUE_LABEL_GAP = 8;   // from a value label's end to the axis
constexpr double VALUE_LABEL_DROP = 4;  // a baseline below its tick puts the digits' middle on it
constexpr double VALUE_TITLE_X = 22;    // the rotated "search time, ms"
constexpr double VALUE_TICKS = 8;       // about as many ticks up the value axis, one more at most
constexpr double VALUE_PAD = 0.08;      // of the values' span, above and below them
constexpr double VALUE_LEAST_PAD = 1;   // ms: room around values that are all one
constexpr double TIME_LABEL_BASELINE = PLOT_BOTTOM + 18;
constexpr double TIME_LABEL_SPACING = 100;  // the least distance between two labels' middles
constexpr double TIME_PAD = 0.05;           // of the times' span, before and after them
constexpr double LONE_SPAN = 86400;         // s: the span shown around times that are all one

constexpr double LEGEND_TOP = TIME_LABEL_BASELINE + LINE_HEIGHT + 26;  // the first row's middle
constexpr double LEGEND_ROW = 20;
constexpr double LEGEND_SWATCH = 28;  // the line with its marker before a name
constexpr double LEGEND_GAP = 18;     // between two columns
constexpr double BOTTOM_MARGIN = 12;
// The longest name a line of the legend holds, and two columns hold: names
// are shortened to the first while the legend has no more than
// LEGEND_ONE_COLUMN entries, to the second beyond.
constexpr auto LEGEND_LINE_CHARS = static_cast<size_t>((PLOT_WIDTH - LEGEND_SWATCH) / CHAR_WIDTH);
constexpr auto LEGEND_CHARS =
    static_cast<size_t>(((PLOT_WIDTH + LEGEND_GAP) / 2 - LEGEND_GAP - LEGEND_SWATCH) / CHAR_WIDTH);
constexpr size_t LEGEND_ONE_COLUMN = 8;

constexpr double CAP = 4;  // half an interval's cap
constexpr double BAR_WIDTH = 1.5;
constexpr double LINE_WIDTH = 1.5;
constexpr double MARKER_LINE_WIDTH = 1.2;
constexpr const char* LINE_OPACITY = "0.45";
constexpr const char* BAND_OPACITY = "0.12";   // the spread of a machine's medians
constexpr const char* BELOW_DASHES = "3 2";    // an interval below the level
constexpr const char* READING_DASHES = "1 3";  // the line through the probe's readings
constexpr double READING_RADIUS = 2.5;
constexpr const char* AXIS_COLOUR = "#444";
constexpr const char* GRID_COLOUR = "#e2e2e2";
constexpr const char* KEY_COLOUR = "#555";

// Ten colours apart on white, and six marker shapes of about one size,
// drawn about the origin. Series k takes colour k mod 10 and shape
// (k + k / 10) mod 6: the pairs differ for 60 series, and neighbours
// differ in both.
constexpr const char* COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr const char* SHAPES[] = {
    "M-4.5,0a4.5,4.5 0 1,0 9,0a4.5,4.5 0 1,0 -9,0Z",               // circle
    "M-4,-4h8v8h-8Z",                                              // square
    "M0,-5.2L4.8,3.6H-4.8Z",                                       // triangle up
    "M0,-5.6L5.6,0L0,5.6L-5.6,0Z",                                 // diamond
    "M0,5.2L4.8,-3.6H-4.8Z",                                       // triangle down
    "M-1.7,-5h3.4v3.3h3.3v3.4h-3.3v3.3h-3.4v-3.3h-3.3v-3.4h3.3Z",  // plus
};
constexpr size_t NCOLOURS = std::size(COLOURS);
constexpr size_t NSHAPES = std::size(SHAPES);

const char* colourof(size_t k) { return COLOURS[k % NCOLOURS]; }
std::string shapeof(size_t k) { return "#shape" + std::to_string((k + k / NCOLOURS) % NSHAPES); }

std::string ms(double v) { return std::to_string(std::llround(v)); }

// The date of a point's when (what comes before its first blank), and its
// time of day (what comes after).
std::string dateof(const std::string& when) { return when.substr(0, when.find(' ')); }
std::string timeof(const std::string& when) {
  const size_t blank = when.find(' ');
  return blank == std::string::npos ? "" : when.substr(blank + 1);
}

bool below(double coverage) { return !(coverage >= LEVEL); }

// Whether a series' probe readings are drawn: its scale is a number above 0.
bool drawsreadings(const chartseries& s) {
  return s.scale > 0 && std::isfinite(s.scale) && !s.readings.empty();
}

std::string intervaltext(double coverage) {
  if (!below(coverage)) {
    return percent(LEVEL, 0) + " interval";
  }
  return std::isfinite(coverage) ? percent(coverage, 1) + " interval, below " + percent(LEVEL, 0)
                                 : "interval of unknown coverage";
}

// A step for ticks over range: 1, 2 or 5 times a power of ten, whole
// milliseconds, for about VALUE_TICKS of them.
double tickstep(double range) {
  const double raw = range / VALUE_TICKS;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double f : {1.0, 2.0, 5.0, 10.0}) {
    if (f * power >= raw) {
      return std::max(1.0, f * power);
    }
  }
  return std::max(1.0, 10 * power);
}

// Where times and milliseconds go on the plot.
struct scales {
  double t0, t1;  // the time axis's ends
  double lo, hi;  // the value axis's, lo at the bottom
  double step;    // between the value axis's ticks, at its multiples
  [[nodiscard]] double x(double t) const { return PLOT_LEFT + (t - t0) / (t1 - t0) * PLOT_WIDTH; }
  [[nodiscard]] double y(double v) const { return PLOT_TOP + (hi - v) / (hi - lo) * PLOT_HEIGHT; }
};

scales scalesof(const std::vector<chartseries>& series) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double t0 = inf;
  double t1 = -inf;
  double lo = inf;
  double hi = -inf;
  for (const chartseries& s : series) {
    for (const chartpoint& p : s.points) {
      if (!std::isfinite(p.time)) {
        continue;
      }
      t0 = std::min(t0, p.time);
      t1 = std::max(t1, p.time);
      lo = std::min({lo, static_cast<double>(p.low), static_cast<double>(p.high),
                     static_cast<double>(p.median)});
      hi = std::max({hi, static_cast<double>(p.low), static_cast<double>(p.high),
                     static_cast<double>(p.median)});
    }
    for (const chartreading& r : drawsreadings(s) ? s.readings : std::vector<chartreading>{}) {
      if (std::isfinite(r.time)) {
        t0 = std::min(t0, r.time);
        t1 = std::max(t1, r.time);
        lo = std::min(lo, r.ms * s.scale);
        hi = std::max(hi, r.ms * s.scale);
      }
    }
  }
  if (t0 > t1) {  // nothing to draw
    t0 = t1 = 0;
    lo = hi = 0;
  }
  if (t1 - t0 < 1) {
    const double middle = t0 / 2 + t1 / 2;
    t0 = middle - LONE_SPAN / 2;
    t1 = middle + LONE_SPAN / 2;
  } else {
    const double pad = (t1 - t0) * TIME_PAD;
    t0 -= pad;
    t1 += pad;
  }
  const double pad = std::max((hi - lo) * VALUE_PAD, VALUE_LEAST_PAD);
  return {t0, t1, lo - pad, hi + pad, tickstep(hi - lo + 2 * pad)};
}

// The median of values (at least one), of an even count the mean of the two
// in the middle; values are reordered.
double medianof(std::vector<int32_t>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  double m = *middle;
  if (values.size() % 2 == 0) {
    m = (m + *std::max_element(values.begin(), middle)) / 2;
  }
  return m;
}

// Items (points or readings) with a finite time, in time order, grouped:
// those at one time together, or, beyond CHART_MARKS of them, those in one
// slice of the time axis.
template <class item>
std::vector<std::vector<const item*>> groupsof(const std::vector<item>& all, const scales& at) {
  std::vector<const item*> items;
  items.reserve(all.size());
  for (const item& p : all) {
    if (std::isfinite(p.time)) {
      items.push_back(&p);
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const item* a, const item* b) { return a->time < b->time; });
  const bool slices = items.size() > static_cast<size_t>(CHART_MARKS);
  const auto sliceof = [&](const item* p) {
    return std::clamp(std::floor((at.x(p->time) - PLOT_LEFT) / SLICE), 0.0, CHART_MARKS - 1.0);
  };
  std::vector<std::vector<const item*>> groups;
  std::vector<const item*> group;
  for (size_t k = 0; k < items.size(); k++) {
    group.push_back(items[k]);
    const bool ends = k + 1 == items.size() || (slices ? sliceof(items[k + 1]) != sliceof(items[k])
                                                       : items[k + 1]->time != items[k]->time);
    if (ends) {
      groups.push_back(std::move(group));
      group.clear();
    }
  }
  return groups;
}

// The mean x of a group's times.
template <class item>
double xof(const std::vector<const item*>& group, const scales& at) {
  double x = 0;
  for (const item* p : group) {
    x += at.x(p->time);
  }
  return x / static_cast<double>(group.size());
}

// What a series draws for a group of its points: one mark.
struct mark {
  double x, median, low, high;
  bool below;
  std::string title;
};

mark markof(const std::string& name, const std::vector<const chartpoint*>& group, double x) {
  const chartpoint& first = *group.front();
  const chartpoint& last = *group.back();
  mark m{x,
         static_cast<double>(first.median),
         static_cast<double>(std::min(first.low, first.high)),
         static_cast<double>(std::max(first.low, first.high)),
         below(first.coverage),
         ""};
  if (group.size() == 1) {
    m.title = name + ": " + first.when + ": median " + ms(first.median) + " ms, " +
              intervaltext(first.coverage) + " " + ms(first.low) + "-" + ms(first.high) + " ms";
    return m;
  }
  std::vector<int32_t> medians;
  medians.reserve(group.size());
  double lowest = std::numeric_limits<double>::infinity();  // coverage
  for (const chartpoint* p : group) {
    medians.push_back(p->median);
    m.low = std::min({m.low, static_cast<double>(p->low), static_cast<double>(p->high)});
    m.high = std::max({m.high, static_cast<double>(p->low), static_cast<double>(p->high)});
    m.below = m.below || below(p->coverage);
    lowest = std::isfinite(p->coverage) ? std::min(lowest, p->coverage) : lowest;
  }
  m.median = medianof(medians);
  const auto [least, most] = std::minmax_element(medians.begin(), medians.end());
  m.title =
      name + ": " + std::to_string(group.size()) + " calibrations " +
      (first.time == last.time ? "at " + first.when : "from " + first.when + " to " + last.when) +
      ": medians " + ms(*least) + "-" + ms(*most) + " ms (their median " + ms(m.median) +
      " ms), intervals within " + ms(m.low) + "-" + ms(m.high) + " ms";
  if (m.below) {
    m.title += ", some below " + percent(LEVEL, 0) +
               (std::isfinite(lowest) ? " (the least " + percent(lowest, 1) + ")" : "");
  }
  return m;
}

// A series' marks in time order: a mark a time, or, for a series of more
// than CHART_MARKS points, a mark a slice of the time axis.
std::vector<mark> marksof(const chartseries& s, const scales& at) {
  std::vector<mark> marks;
  for (const std::vector<const chartpoint*>& group : groupsof(s.points, at)) {
    marks.push_back(markof(s.name, group, xof(group, at)));
  }
  return marks;
}

// What a series draws for a group of its probe readings: a dot at their
// median on the benchmark's scale.
struct dot {
  double x, value;
  std::string title;
};

// A series' dots in time order, a dot a time or a slice as its marks.
std::vector<dot> dotsof(const chartseries& s, const scales& at) {
  std::vector<dot> dots;
  if (!drawsreadings(s)) {
    return dots;
  }
  const std::string scale = " ms on the benchmark's scale (\u00d7" + fixed(s.scale, 1) + ")";
  for (const std::vector<const chartreading*>& group : groupsof(s.readings, at)) {
    const chartreading& first = *group.front();
    const chartreading& last = *group.back();
    std::vector<int32_t> values;
    values.reserve(group.size());
    for (const chartreading* r : group) {
      values.push_back(r->ms);
    }
    const double median = medianof(values);
    dot d{xof(group, at), median * s.scale, ""};
    if (group.size() == 1) {
      d.title = s.name + ": " + first.when + ": probe " + std::to_string(first.ms) + " ms, " +
                ms(d.value) + scale;
    } else {
      const auto [least, most] = std::minmax_element(values.begin(), values.end());
      d.title = s.name + ": " + std::to_string(group.size()) + " probe readings " +
                (first.time == last.time ? "at " + first.when
                                         : "from " + first.when + " to " + last.when) +
                ": " + ms(*least) + "-" + ms(*most) + " ms (their median " + ms(median) + " ms), " +
                ms(d.value) + scale;
    }
    dots.push_back(std::move(d));
  }
  return dots;
}

// text cut to at most n columns, in its middle.
std::string shortened(const std::string& text, size_t n) {
  if (columns(text) <= n) {
    return text;
  }
  // Where each character starts.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at++) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      starts.push_back(at);
    }
  }
  starts.push_back(text.size());
  const size_t tail = (n - 1) / 3;
  size_t head = 0;
  while (head + 1 < starts.size() && columns(text.substr(0, starts[head + 1])) <= n - 1 - tail) {
    head++;
  }
  size_t from = starts.size() - 1;
  while (from > head && columns(text.substr(starts[from - 1])) <= tail) {
    from--;
  }
  return text.substr(0, starts[head]) + "\u2026" + text.substr(starts[from]);
}

void drawtitle(svgwriter& w) {
  w.leaf("title", {}, "kelva-calibrate history");
  w.leaf("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  w.leaf("text",
         {{"x", svgnumber(WIDTH / 2)},
          {"y", svgnumber(TITLE_BASELINE)},
          {"text-anchor", "middle"},
          {"font-size", svgnumber(TITLE_SIZE)}},
         "The benchmark's search time per machine: medians with their intervals");
  w.open("defs");
  for (size_t k = 0; k < NSHAPES; k++) {
    w.leaf("path", {{"id", "shape" + std::to_string(k)}, {"d", SHAPES[k]}});
  }
  w.close();
}

void drawvalueaxis(svgwriter& w, const scales& at) {
  w.open("g", {{"class", "values"}, {"font-size", svgnumber(LABEL_SIZE)}});
  const auto first = static_cast<int64_t>(std::ceil(at.lo / at.step));
  const auto last = static_cast<int64_t>(std::floor(at.hi / at.step));
  for (int64_t tick = first; tick <= last; tick++) {
    const double v = static_cast<double>(tick) * at.step;
    const std::string y = svgnumber(at.y(v));
    w.leaf("line", {{"x1", svgnumber(PLOT_LEFT - TICK_LENGTH)},
                    {"y1", y},
                    {"x2", svgnumber(PLOT_LEFT + PLOT_WIDTH)},
                    {"y2", y},
                    {"stroke", GRID_COLOUR}});
    w.leaf("text",
           {{"class", "value"},
            {"x", svgnumber(PLOT_LEFT - VALUE_LABEL_GAP)},
            {"y", svgnumber(at.y(v) + VALUE_LABEL_DROP)},
            {"text-anchor", "end"}},
           ms(v));
  }
  w.leaf("text",
         {{"transform", "translate(" + svgnumber(VALUE_TITLE_X) + " " +
                            svgnumber(PLOT_TOP + PLOT_HEIGHT / 2) + ") rotate(-90)"},
          {"text-anchor", "middle"}},
         "search time, ms");
  w.close();
}

// Labels under calibrations, none nearer another than TIME_LABEL_SPACING:
// the date, and the time of day under it where another label shows the
// same date (the time axis is then short enough for a day's calibrations
// to stand apart).
void drawtimeaxis(svgwriter& w, const std::vector<chartseries>& series, const scales& at) {
  std::vector<std::pair<double, const chartpoint*>> all;
  for (const chartseries& s : series) {
    for (const chartpoint& p : s.points) {
      if (std::isfinite(p.time)) {
        all.emplace_back(at.x(p.time), &p);
      }
    }
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<double, const chartpoint*>> labelled;
  std::unordered_map<std::string, int> labels;  // of each date
  for (const auto& [x, p] : all) {
    if (labelled.empty() || x - labelled.back().first >= TIME_LABEL_SPACING) {
      labelled.emplace_back(x, p);
      labels[dateof(p->when)]++;
    }
  }
  w.open("g",
         {{"class", "times"}, {"font-size", svgnumber(LABEL_SIZE)}, {"text-anchor", "middle"}});
  for (const auto& [x, p] : labelled) {
    const std::string xs = svgnumber(x);
    w.leaf("line", {{"x1", xs},
                    {"y1", svgnumber(PLOT_TOP)},
                    {"x2", xs},
                    {"y2", svgnumber(PLOT_BOTTOM)},
                    {"stroke", GRID_COLOUR}});
    w.leaf("line", {{"x1", xs},
                    {"y1", svgnumber(PLOT_BOTTOM)},
                    {"x2", xs},
                    {"y2", svgnumber(PLOT_BOTTOM + TICK_LENGTH)},
                    {"stroke", AXIS_COLOUR}});
    const std::string date = dateof(p->when);
    w.leaf("text", {{"class", "time"}, {"x", xs}, {"y", svgnumber(TIME_LABEL_BASELINE)}}, date);
    if (labels[date] > 1 && !timeof(p->when).empty()) {
      w.leaf("text",
             {{"class", "time"}, {"x", xs}, {"y", svgnumber(TIME_LABEL_BASELINE + LINE_HEIGHT)}},
             timeof(p->when));
    }
  }
  w.close();
  w.leaf("path", {{"class", "axes"},
                  {"d", "M" + svgnumber(PLOT_LEFT) + "," + svgnumber(PLOT_TOP) + "V" +
                            svgnumber(PLOT_BOTTOM) + "H" + svgnumber(PLOT_LEFT + PLOT_WIDTH)},
                  {"fill", "none"},
                  {"stroke", AXIS_COLOUR}});
}

// A mark: its interval's bar with caps, its marker on the median, hollow
// and dashed below the level.
void drawmark(svgwriter& w, const mark& m, const scales& at, const std::string& shape,
              const char* colour) {
  w.open("g", {{"class", m.below ? "mark below" : "mark"}});
  w.leaf("title", {}, m.title);
  const std::string x = svgnumber(m.x);
  const std::string left = svgnumber(m.x - CAP);
  const std::string right = svgnumber(m.x + CAP);
  const std::string low = svgnumber(at.y(m.low));
  const std::string high = svgnumber(at.y(m.high));
  w.leaf("path", {{"d", "M" + x + "," + low + "V" + high + "M" + left + "," + low + "H" + right +
                            "M" + left + "," + high + "H" + right},
                  {"stroke-width", svgnumber(BAR_WIDTH)},
                  {"stroke-dasharray", m.below ? BELOW_DASHES : "none"}});
  w.leaf("use", {{"xlink:href", shape},
                 {"x", x},
                 {"y", svgnumber(at.y(m.median))},
                 {"fill", m.below ? "white" : colour},
                 {"stroke-width", svgnumber(MARKER_LINE_WIDTH)}});
  w.close();
}

// The probe's dots of a series, on a dotted line, under its marks.
void drawreadings(svgwriter& w, const std::vector<dot>& dots, const scales& at,
                  const char* colour) {
  if (dots.empty()) {
    return;
  }
  w.open("g", {{"class", "readings"}});
  if (dots.size() > 1) {
    std::string line;
    for (const dot& d : dots) {
      line += (line.empty() ? "" : " ") + svgnumber(d.x) + "," + svgnumber(at.y(d.value));
    }
    w.leaf("polyline", {{"points", line},
                        {"fill", "none"},
                        {"stroke-width", svgnumber(BAR_WIDTH)},
                        {"stroke-dasharray", READING_DASHES},
                        {"stroke-opacity", LINE_OPACITY}});
  }
  for (const dot& d : dots) {
    w.open("circle", {{"class", "reading"},
                      {"cx", svgnumber(d.x)},
                      {"cy", svgnumber(at.y(d.value))},
                      {"r", svgnumber(READING_RADIUS)},
                      {"fill", colour}});
    w.leaf("title", {}, d.title);
    w.close();
  }
  w.close();
}

void drawseries(svgwriter& w, const chartseries& s, size_t k, const scales& at) {
  const std::vector<mark> marks = marksof(s, at);
  w.open("g", {{"class", "series"}, {"stroke", colourof(k)}});
  if (s.band && !marks.empty()) {
    const double left = marks.front().x - CAP;
    const double right = marks.back().x + CAP;
    w.leaf("rect", {{"class", "band"},
                    {"x", svgnumber(left)},
                    {"y", svgnumber(at.y(s.bandhigh))},
                    {"width", svgnumber(right - left)},
                    {"height", svgnumber(at.y(s.bandlow) - at.y(s.bandhigh))},
                    {"fill", colourof(k)},
                    {"fill-opacity", BAND_OPACITY},
                    {"stroke", "none"}});
  }
  std::string line;
  for (const mark& m : marks) {
    line += svgnumber(m.x) + "," + svgnumber(at.y(m.median)) + " ";
  }
  if (marks.size() > 1) {
    line.pop_back();
    w.leaf("polyline", {{"points", line},
                        {"fill", "none"},
                        {"stroke-width", svgnumber(LINE_WIDTH)},
                        {"stroke-opacity", LINE_OPACITY}});
  }
  drawreadings(w, dotsof(s, at), at, colourof(k));
  for (const mark& m : marks) {
    drawmark(w, m, at, shapeof(k), colourof(k));
  }
  w.close();
}

// The legend's columns for these names, and its rows.
struct legendlayout {
  size_t columns, rows;
  double column;  // a column's width
  size_t chars;   // the longest name it shows whole
};

legendlayout legendof(const std::vector<chartseries>& series) {
  const size_t n = std::max<size_t>(series.size(), 1);
  size_t longest = 1;
  for (const chartseries& s : series) {
    longest = std::max(longest, columns(shown(s.name)));
  }
  // Long names in one column while it is short; beyond, two columns at least.
  const size_t chars = std::min(longest, n <= LEGEND_ONE_COLUMN ? LEGEND_LINE_CHARS : LEGEND_CHARS);
  const double column = LEGEND_SWATCH + static_cast<double>(chars) * CHAR_WIDTH;
  const auto fit = static_cast<size_t>((PLOT_WIDTH + LEGEND_GAP) / (column + LEGEND_GAP));
  const size_t rows = (n + std::clamp<size_t>(fit, 1, n) - 1) / std::clamp<size_t>(fit, 1, n);
  // As few columns as those rows need, so the last is not left emptier.
  return {(n + rows - 1) / rows, rows, column, chars};
}

// A legend's swatch at (x, y): a stroke of the line with the marker on it.
void drawswatch(svgwriter& w, double x, double y, const char* cls, const std::string& shape,
                const char* colour, const char* fill, const char* dashes) {
  w.leaf("line", {{"x1", svgnumber(x)},
                  {"y1", svgnumber(y)},
                  {"x2", svgnumber(x + LEGEND_SWATCH - CAP * 2)},
                  {"y2", svgnumber(y)},
                  {"stroke", colour},
                  {"stroke-width", svgnumber(LINE_WIDTH)},
                  {"stroke-dasharray", dashes}});
  w.leaf("use", {{"class", cls},
                 {"xlink:href", shape},
                 {"x", svgnumber(x + LEGEND_SWATCH / 2 - CAP)},
                 {"y", svgnumber(y)},
                 {"fill", fill},
                 {"stroke", colour},
                 {"stroke-width", svgnumber(MARKER_LINE_WIDTH)}});
}

void drawlegend(svgwriter& w, const std::vector<chartseries>& series, const legendlayout& l,
                bool anybelow, bool anyband, bool anyreadings) {
  w.open("g", {{"class", "legend"}, {"font-size", svgnumber(LABEL_SIZE)}});
  for (size_t k = 0; k < series.size(); k++) {
    const size_t column = k / l.rows;  // down each column, then across
    const double x = PLOT_LEFT + static_cast<double>(column) * (l.column + LEGEND_GAP);
    const double y = LEGEND_TOP + static_cast<double>(k % l.rows) * LEGEND_ROW;
    const std::string name = shown(series[k].name);
    w.open("g", {{"class", "entry"}});
    w.leaf("title", {}, name);
    drawswatch(w, x, y, "key", shapeof(k), colourof(k), colourof(k), "none");
    w.leaf("text", {{"x", svgnumber(x + LEGEND_SWATCH)}, {"y", svgnumber(y + VALUE_LABEL_DROP)}},
           shortened(name, l.chars));
    w.close();
  }
  if (anyband) {
    const double y = LEGEND_TOP + static_cast<double>(l.rows + (anybelow ? 1 : 0)) * LEGEND_ROW;
    w.leaf("rect", {{"x", svgnumber(PLOT_LEFT)},
                    {"y", svgnumber(y - CAP * 2)},
                    {"width", svgnumber(LEGEND_SWATCH - CAP * 2)},
                    {"height", svgnumber(CAP * 4)},
                    {"fill", KEY_COLOUR},
                    {"fill-opacity", BAND_OPACITY}});
    w.leaf("text",
           {{"x", svgnumber(PLOT_LEFT + LEGEND_SWATCH)}, {"y", svgnumber(y + VALUE_LABEL_DROP)}},
           "band: where a machine's medians lie from one calibration to the next, where its "
           "calibrations do not agree within their intervals");
  }
  if (anyreadings) {
    const double y =
        LEGEND_TOP +
        static_cast<double>(l.rows + (anybelow ? 1 : 0) + (anyband ? 1 : 0)) * LEGEND_ROW;
    w.open("g", {{"class", "readingkey"}});
    w.leaf("title", {},
           "Each machine's probe readings (a calibration's: the median of its runs' readings) "
           "times what its first calibration with a probe says the benchmark takes to the "
           "probe: on the benchmark's scale, they show how fast the machine was between its "
           "calibrations");
    w.leaf("line", {{"x1", svgnumber(PLOT_LEFT)},
                    {"y1", svgnumber(y)},
                    {"x2", svgnumber(PLOT_LEFT + LEGEND_SWATCH - CAP * 2)},
                    {"y2", svgnumber(y)},
                    {"stroke", KEY_COLOUR},
                    {"stroke-width", svgnumber(BAR_WIDTH)},
                    {"stroke-dasharray", READING_DASHES}});
    w.leaf("circle", {{"cx", svgnumber(PLOT_LEFT + LEGEND_SWATCH / 2 - CAP)},
                      {"cy", svgnumber(y)},
                      {"r", svgnumber(READING_RADIUS)},
                      {"fill", KEY_COLOUR}});
    w.leaf("text",
           {{"x", svgnumber(PLOT_LEFT + LEGEND_SWATCH)}, {"y", svgnumber(y + VALUE_LABEL_DROP)}},
           "dots: the probe's readings times the machine's first ratio of benchmark to probe: "
           "its speed between calibrations");
    w.close();
  }
  if (anybelow) {
    const double y = LEGEND_TOP + static_cast<double>(l.rows) * LEGEND_ROW;
    drawswatch(w, PLOT_LEFT, y, "belowkey", shapeof(0), KEY_COLOUR, "white", BELOW_DASHES);
    w.leaf("text",
           {{"x", svgnumber(PLOT_LEFT + LEGEND_SWATCH)}, {"y", svgnumber(y + VALUE_LABEL_DROP)}},
           "hollow and dashed: an interval of less than " + percent(LEVEL, 0) +
               " coverage (its coverage in its tooltip)");
  }
  w.close();
}

}  // namespace

std::string svgchart(const std::vector<chartseries>& series) {
  const scales at = scalesof(series);
  const legendlayout legend = legendof(series);
  bool anybelow = false;
  bool anyband = false;
  bool anyreadings = false;
  for (const chartseries& s : series) {
    anyband = anyband || s.band;
    anyreadings =
        anyreadings || (drawsreadings(s) &&
                        std::any_of(s.readings.begin(), s.readings.end(),
                                    [](const chartreading& r) { return std::isfinite(r.time); }));
    for (const chartpoint& p : s.points) {
      anybelow = anybelow || (std::isfinite(p.time) && below(p.coverage));
    }
  }
  const auto rows = static_cast<double>(legend.rows + (anybelow ? 1 : 0) + (anyband ? 1 : 0) +
                                        (anyreadings ? 1 : 0));
  const double height = LEGEND_TOP + (rows - 0.5) * LEGEND_ROW + BOTTOM_MARGIN;
  svgwriter w(WIDTH, height, {{"font-family", "sans-serif"}, {"font-size", svgnumber(FONT_SIZE)}});
  drawtitle(w);
  w.leaf("rect", {{"class", "plot"},
                  {"x", svgnumber(PLOT_LEFT)},
                  {"y", svgnumber(PLOT_TOP)},
                  {"width", svgnumber(PLOT_WIDTH)},
                  {"height", svgnumber(PLOT_HEIGHT)},
                  {"fill", "none"}});
  drawvalueaxis(w, at);
  drawtimeaxis(w, series, at);
  for (size_t k = 0; k < series.size(); k++) {
    drawseries(w, series[k], k, at);
  }
  drawlegend(w, series, legend, anybelow, anyband, anyreadings);
  return w.finish();
}

}  // namespace kelva
