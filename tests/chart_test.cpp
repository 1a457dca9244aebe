// The history's chart over plain data: well-formed XML whatever the names
// hold (by xmllint), its geometry from 1 to 50 series (read back by
// Python's XML parser), a bounded drawing of 20,000 points, one point and
// one time, coverage below the level, and the time axis's labels.
#include "comparison/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "comparison/svg.h"
#include "python.h"
#include "run.h"

namespace kelva {

namespace {

constexpr double DEC1 = 1796083200;  // 2026-12-01 00:00 UTC
constexpr double HOUR = 3600;
constexpr double DAY = 86400;

// The interval is the median give or take 100 ms, so 20000 gives the 19900-20100 that the expected
// titles spell out. The default coverage is above the 95% level; a test that wants a hollow mark
// passes a lower one. Nothing ties when to time: a caller that checks labels must keep the two in
// step itself.
chartpoint pointat(double time, const std::string& when, int32_t median, double coverage = 0.98) {
  return {time, when, median, median - 100, median + 100, coverage};
}

// n series of points calibrations each, a day apart from December 1st.
std::vector<chartseries> made(int n, int points) {
  std::vector<chartseries> all;
  for (int k = 0; k < n; k++) {
    chartseries s{"host-" + std::to_string(k + 1) + ", AMD EPYC 7763 64-Core Processor, 8 cores",
                  {}};
    for (int i = 0; i < points; i++) {
      // Within a series the times rise by a day, which the geometry test needs to see each x
      // greater than the last. The minute per series keeps two series from sharing a time: the
      // third one's second point is at DEC1 + 86400 + 120.
      const double t = DEC1 + i * DAY + k * 60.0;
      // The medians climb by series and wave within it: k = 1 and i = 10 give 20000 + 300 + 150 =
      // 20450. One calibration in nine, from i = 4, is below the level, so both kinds of mark are
      // drawn. The day in the label wraps after 28 and has no leading zero, so it is no date to
      // check against.
      s.points.push_back(pointat(t, "2026-12-" + std::to_string(1 + i % 28) + " 09:00",
                                 20000 + 300 * k + 50 * (i % 7), i % 9 == 4 ? 0.75 : 0.98));
    }
    all.push_back(std::move(s));
  }
  return all;
}

std::string written(const std::string& svg, const std::string& name) {
  std::string path = scratchfile(name);
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  fwrite(svg.data(), 1, svg.size(), f);
  fclose(f);
  return path;
}

// The search resumes one character after each match's start, so overlapping matches count too:
// "aa" is in "aaa" twice. A what that stops at the word mark, without the closing quote, counts
// the hollow marks along with the plain ones.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    n++;
  }
  return n;
}

// The texts of the elements of this class, in the document's order.
std::vector<std::string> texts(const std::string& svg, const std::string& cls) {
  std::vector<std::string> found;
  // The class goes into the pattern as it is, so it must be free of regex characters, and it must
  // be the element's first attribute, in single quotes. What is captured is the escaped text of
  // the document: an apostrophe comes back as its entity.
  const std::regex text("<text class='" + cls + "'[^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

std::vector<std::string> titles(const std::string& svg) {
  std::vector<std::string> found;
  // A mark's title must follow its group's tag after exactly one line feed. The open end of the
  // class takes in both the plain marks and those below the level.
  const std::regex title("<g class='mark[^']*'>\n<title>([^<]*)</title>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), title); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// Markup characters become entities, even in text that looks escaped already, so that a reader
// gets back the very text given. What XML cannot hold or a viewer would not show, such as control
// characters, U+FFFE and bytes that are not UTF-8, becomes a visible backslash escape, while valid
// UTF-8 passes through.
TEST(Chart, TextAndNumbersAsXmlHasThem) {
  const struct {
    std::string text, xml;
  } cases[] = {
      {"<a & b>", "&lt;a &amp; b&gt;"},
      {"'single' \"double\"", "&apos;single&apos; &quot;double&quot;"},
      {"&amp;", "&amp;amp;"},
      {"SOH \x01, ESC \x1b", "SOH \\x01, ESC \\x1b"},
      {"line\nfeed", "line\\nfeed"},
      {"U+FFFE \xef\xbf\xbe", "U+FFFE \\ufffe"},
      {"not UTF-8 \xff", "not UTF-8 \\xff"},
      {"Zürich", "Zürich"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(xmltext(t.text), t.xml);
  }
  // One decimal is kept. A small negative number that rounds to zero loses its sign, and NaN and
  // infinity turn into zero, since a coordinate attribute must hold a number.
  EXPECT_EQ(svgnumber(12.345), "12.3");
  EXPECT_EQ(svgnumber(-0.04), "0.0");
  EXPECT_EQ(svgnumber(std::nan("")), "0.0");
  EXPECT_EQ(svgnumber(HUGE_VAL), "0.0");
}

TEST(Chart, WellFormedXmlWhateverTheTextHolds) {
  if (const char* why = cannotrun("xmllint", "libxml2-utils")) {
    GTEST_SKIP() << why;
  }
  // The second name is built with a length because a NUL would end it otherwise. In the fifth, the
  // digit 2 is written as \x32: a plain 2 after \x9b would be read as part of that hex escape.
  const std::string hostile[] = {
      "ESC \x1b[2J clear, \x1b]0;title\x07 OSC",
      std::string("NUL \0 SOH \x01 BS \b DEL \x7f", 21),
      "quotes ' and \", <script>alert(1)</script> & &amp; ]]>",
      "invalid UTF-8 \xff\xfe, overlong \xc0\xaf, surrogate \xed\xa0\x80, cut \xe2\x82",
      "C1 \xc2\x9b\x32J and NEL \xc2\x85, U+FFFE \xef\xbf\xbe, U+FFFF \xef\xbf\xbf",
      "line\nfeed, tab\t, carriage\rreturn",
  };
  std::vector<chartseries> series;
  for (const std::string& name : hostile) {
    // Each name stands both as the series' name and as the calibration's time text, so it enters
    // the document by both ways. The size before the push sets the hour: 0 for the first, 5 for
    // the sixth.
    series.push_back(
        {name, {pointat(DEC1 + HOUR * static_cast<double>(series.size()), name, 20000, 0.75)}});
  }
  const std::string svg = svgchart(series);
  int status = 0;
  const std::string said = tool("xmllint", {"--noout", written(svg, "hostile.svg")}, status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
  // The cast matters where char is signed: the bytes of a multibyte character, such as 0xc3, would
  // be negative and fail the comparison. A line feed is allowed because the chart's own markup has
  // them between elements; raw tabs and carriage returns are not.
  for (const char ch : svg) {
    ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n')
        << "a raw control character " << static_cast<int>(ch);
  }
  // Shown, not dropped: each name in the legend's tooltips, escaped.
  EXPECT_NE(svg.find("<title>ESC \\x1b[2J clear, \\x1b]0;title\\x07 OSC</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("quotes &apos; and &quot;, &lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                     "&amp;amp; ]]&gt;"),
            std::string::npos);
  EXPECT_NE(svg.find("invalid UTF-8 \\xff\\xfe, overlong \\xc0\\xaf"), std::string::npos);
  EXPECT_NE(svg.find("C1 \\u009b2J and NEL \\u0085, U+FFFE \\ufffe"), std::string::npos);
}

// The chart's geometry as Python's XML parser reads it back: the plot's
// rectangle, the value axis's labels, the legend's keys and the marks of
// each series.
const char* const GEOMETRY = R"(
import json, sys, xml.etree.ElementTree as ET
SVG = '{http://www.w3.org/2000/svg}'
HREF = '{http://www.w3.org/1999/xlink}href'
root = ET.parse(sys.argv[1]).getroot()
def has(e, c): return c in e.get('class', '').split()
out = {'height': float(root.get('height')), 'series': []}
for e in root.iter(SVG + 'rect'):
    if has(e, 'plot'):
        out['plot'] = [float(e.get(k)) for k in ('x', 'y', 'width', 'height')]
out['values'] = [[float(t.text), float(t.get('y'))] for t in root.iter(SVG + 'text') if has(t, 'value')]
out['keys'] = [[u.get(HREF), u.get('stroke')] for u in root.iter(SVG + 'use') if has(u, 'key')]
out['legend'] = [float(t.get('y')) for g in root.iter(SVG + 'g') if has(g, 'entry') for t in g.iter(SVG + 'text')]
for g in root.iter(SVG + 'g'):
    if has(g, 'series'):
        uses = list(g.iter(SVG + 'use'))
        out['series'].append({'stroke': g.get('stroke'),
                              'shapes': sorted(set(u.get(HREF) for u in uses)),
                              'x': [float(u.get('x')) for u in uses],
                              'y': [float(u.get('y')) for u in uses]})
print(json.dumps(out))
)";

TEST(Chart, GeometryFromOneToFiftySeries) {
  if (const char* why = cannotrun("xml.etree.ElementTree")) {
    GTEST_SKIP() << why;
  }
  constexpr double PLOT_FLOOR = 300;  // px: the plot is never squashed below this
  double plotheight = 0;
  for (const int n : {1, 7, 18, 50}) {
    const std::string svg = svgchart(made(n, 12));
    int status = 0;
    const std::string text =
        python(GEOMETRY, {written(svg, "geometry" + std::to_string(n) + ".svg")}, status);
    ASSERT_EQ(status, 0) << text;
    const nlohmann::json g = nlohmann::json::parse(text);
    const double top = g["plot"][1];
    const double bottom = top + g["plot"][3].get<double>();
    const double left = g["plot"][0];
    const double right = left + g["plot"][2].get<double>();
    EXPECT_GE(bottom - top, PLOT_FLOOR) << n << " series";
    // Zero means not yet measured: the first count of series sets the height, and every later one
    // must equal it. The comparison is exact, as the same top and height give the same difference.
    if (plotheight == 0) {
      plotheight = bottom - top;
    }
    EXPECT_EQ(bottom - top, plotheight) << n << " series: the plot keeps its size";
    // Up the value axis, greater values higher (a smaller y), inside the plot.
    ASSERT_GE(g["values"].size(), 3U) << n;
    for (size_t k = 1; k < g["values"].size(); k++) {
      EXPECT_GT(g["values"][k][0].get<double>(), g["values"][k - 1][0].get<double>());
      EXPECT_LT(g["values"][k][1].get<double>(), g["values"][k - 1][1].get<double>())
          << n << " series: the value axis is inverted";
    }
    // A key per series, no two alike, and each series' marks in its key's
    // colour and shape, in the plot, later times further right.
    ASSERT_EQ(g["keys"].size(), static_cast<size_t>(n));
    ASSERT_EQ(g["series"].size(), static_cast<size_t>(n));
    std::set<std::pair<std::string, std::string>> keys;
    // The keys and the series' groups are paired by their order in the document. The set drops a
    // repeated pair of shape and colour, so its size is n only if all the keys differ.
    for (size_t k = 0; k < g["keys"].size(); k++) {
      keys.emplace(g["keys"][k][0], g["keys"][k][1]);
      const nlohmann::json& s = g["series"][k];
      EXPECT_EQ(s["stroke"], g["keys"][k][1]) << n << " series, series " << k;
      // The script gives the distinct shapes of a series' marks, so equality with an array of one
      // says that all its marks use the shape of its key.
      EXPECT_EQ(s["shapes"], nlohmann::json::array({g["keys"][k][0]})) << n << ", " << k;
      ASSERT_EQ(s["x"].size(), 12U);
      for (size_t i = 0; i < s["x"].size(); i++) {
        EXPECT_TRUE(s["x"][i] >= left && s["x"][i] <= right) << s["x"][i];
        EXPECT_TRUE(s["y"][i] >= top && s["y"][i] <= bottom) << s["y"][i];
        if (i > 0) {
          EXPECT_GT(s["x"][i].get<double>(), s["x"][i - 1].get<double>()) << "time runs right";
        }
      }
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(n)) << "markers repeat at " << n << " series";
    // The legend under the plot and its axis, inside the document.
    ASSERT_EQ(g["legend"].size(), static_cast<size_t>(n));
    for (const double y : g["legend"]) {
      EXPECT_GT(y, bottom + 30) << n;
      EXPECT_LT(y, g["height"].get<double>()) << n;
    }
  }
}

TEST(Chart, TwentyThousandPointsDrawABoundedNumberOfMarks) {
  const auto marks = [](const std::string& svg) { return occurrences(svg, "<g class='mark"); };
  // One series of 20,000, and 50 of 400: each grouped into CHART_MARKS marks
  // at most, every point counted in one of them.
  const std::string one = svgchart(made(1, 20000));
  EXPECT_LE(marks(one), static_cast<size_t>(CHART_MARKS));
  // The lower bound completes the upper one: a chart that put everything into a few marks would
  // pass the first check alone.
  EXPECT_GE(marks(one), static_cast<size_t>(CHART_MARKS) * 8 / 10) << "the time axis is filled";
  size_t counted = 0;
  for (const std::string& t : titles(one)) {
    std::smatch m;
    // A mark of one calibration, or of several at one time, is worded differently, so the match
    // also asserts that each mark groups calibrations of different times. Their counts must then
    // add up to the 20,000 given.
    ASSERT_TRUE(std::regex_search(t, m, std::regex(": ([0-9]+) calibrations from "))) << t;
    counted += std::stoul(m[1]);
  }
  EXPECT_EQ(counted, 20000U);
  const std::string fifty = svgchart(made(50, 400));
  EXPECT_LE(marks(fifty), 50U * CHART_MARKS);
  // Twice the points over twice the time: as many marks, about as long a
  // document.
  const std::string twice = svgchart(made(50, 800));
  EXPECT_EQ(marks(twice), marks(fifty));
  // The sizes are converted before they are subtracted, because an unsigned difference would wrap
  // around when the second document is the shorter one.
  EXPECT_LT(std::fabs(static_cast<double>(twice.size()) - static_cast<double>(fifty.size())),
            0.05 * static_cast<double>(fifty.size()))
      << fifty.size() << " and " << twice.size() << " bytes";
}

// The x of each mark's marker.
std::vector<double> markxs(const std::string& svg) {
  std::vector<double> xs;
  // A shape has one digit, and x must come right after the reference. The legend's keys are use
  // elements as well; the exact counts asserted on this function's result hold only while their
  // tags are written in another form.
  const std::regex use("<use xlink:href='#shape[0-9]' x='([-0-9.]+)'");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), use); it != std::sregex_iterator();
       ++it) {
    xs.push_back(std::stod((*it)[1]));
  }
  return xs;
}

TEST(Chart, OnePointAndOneTimeStandInTheMiddle) {
  const std::regex plot("<rect class='plot' x='([0-9.]+)' y='[0-9.]+' width='([0-9.]+)'");
  const auto middle = [&](const std::string& svg) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, plot));
    return std::stod(m[1]) + std::stod(m[2]) / 2;
  };
  const std::string alone = svgchart({{"alone", {pointat(DEC1, "2026-12-01 00:00", 20000)}}});
  ASSERT_EQ(markxs(alone).size(), 1U);
  EXPECT_NEAR(markxs(alone)[0], middle(alone), 0.1);
  EXPECT_EQ(texts(alone, "time"), std::vector<std::string>{"2026-12-01"});
  // Three machines calibrated at one time, one of them twice: a mark each.
  const std::string once = svgchart(
      {{"a", {pointat(DEC1, "2026-12-01 00:00", 20000), pointat(DEC1, "2026-12-01 00:00", 20400)}},
       {"b", {pointat(DEC1, "2026-12-01 00:00", 25000)}},
       {"c", {pointat(DEC1, "2026-12-01 00:00", 30000)}}});
  ASSERT_EQ(markxs(once).size(), 3U);
  for (const double x : markxs(once)) {
    EXPECT_NEAR(x, middle(once), 0.1);
  }
  // The median of an even count is the mean of the middle two, (20000 + 20400) / 2 = 20200. The
  // interval runs from the lowest low, 20000 - 100, to the highest high, 20400 + 100.
  EXPECT_EQ(titles(once)[0],
            "a: 2 calibrations at 2026-12-01 00:00: medians 20000-20400 ms (their median 20200 "
            "ms), intervals within 19900-20500 ms");
}

// The extremes span more than an int32_t can hold, the interval of b has its low above its high,
// and two times lie 2e300 apart. A point whose time is NaN or infinite has no place and is left
// out, which leaves two marks in each of the first two series and none in the empty one.
TEST(Chart, ForgedValuesStillDrawAChart) {
  constexpr int32_t least = std::numeric_limits<int32_t>::min();
  constexpr int32_t most = std::numeric_limits<int32_t>::max();
  const std::string svg =
      svgchart({{"extremes",
                 {{DEC1, "a", least, least, most, std::nan("")},
                  {DEC1 + DAY, "b", most, most, least, -1},  // low above high
                  {std::nan(""), "no time", 1, 1, 1, 1},
                  {HUGE_VAL, "no time either", 1, 1, 1, 1}}},
                {"far apart", {{-1e300, "long ago", 5, 4, 6, 1}, {1e300, "far ahead", 5, 4, 6, 1}}},
                {"empty", {}}});
  EXPECT_EQ(svg.rfind("<svg ", 0), 0U);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(occurrences(svg, "<g class='mark"), 4U) << "the points without a time left out";
  EXPECT_NE(svg.find("extremes: a: median -2147483648 ms, interval of unknown coverage"),
            std::string::npos);
  // The whole document is searched, names included, so no name or time text in this test may hold
  // these letters.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svgchart({}).find("<g class='mark"), std::string::npos);
}

TEST(Chart, IntervalsBelowTheLevelAreMarkedAndTheirCoverageNamed) {
  const std::string svg =
      svgchart({{"m",
                 {pointat(DEC1, "2026-12-01 09:00", 20000, 0.984375),
                  pointat(DEC1 + DAY, "2026-12-02 09:00", 20000, 0.75),
                  pointat(DEC1 + 2 * DAY, "2026-12-03 09:00", 20000, 0.9375)}}});
  // The closing quote after mark limits the first count to the plain class. 0.9375 is below 0.95
  // and is shown rounded, as 93.8%; 0.984375 is not below it, and its title says just 95%.
  EXPECT_EQ(occurrences(svg, "<g class='mark'>"), 1U);
  EXPECT_EQ(occurrences(svg, "<g class='mark below'>"), 2U);
  EXPECT_EQ(titles(svg), (std::vector<std::string>{
                             "m: 2026-12-01 09:00: median 20000 ms, 95% interval 19900-20100 ms",
                             "m: 2026-12-02 09:00: median 20000 ms, 75.0% interval, below 95% "
                             "19900-20100 ms",
                             "m: 2026-12-03 09:00: median 20000 ms, 93.8% interval, below 95% "
                             "19900-20100 ms"}));
  EXPECT_NE(svg.find("hollow and dashed: an interval of less than 95% coverage"),
            std::string::npos);
  const std::string all95 = svgchart({{"m", {pointat(DEC1, "2026-12-01 09:00", 20000, 0.96875)}}});
  EXPECT_EQ(all95.find("hollow and dashed"), std::string::npos) << "no key for what is not drawn";
}

// A label is its date, and its time of day as well when another label has the same date. The two
// on the 1st, at 09:00 and 21:00, both need it, while the 2nd stands alone, hence five texts for
// three labels.
TEST(Chart, TheTimeOfDayWhereTwoLabelsShowOneDate) {
  // Half a day apart: the labels fall on two calibrations of December 1st
  // and one of the 2nd.
  const std::string hours = svgchart({{"m",
                                       {pointat(DEC1 + 9 * HOUR, "2026-12-01 09:00", 20000),
                                        pointat(DEC1 + 21 * HOUR, "2026-12-01 21:00", 20100),
                                        pointat(DEC1 + 33 * HOUR, "2026-12-02 09:00", 20200)}}});
  EXPECT_EQ(texts(hours, "time"),
            (std::vector<std::string>{"2026-12-01", "09:00", "2026-12-01", "21:00", "2026-12-02"}));
  // A week apart: dates alone.
  const std::string weeks = svgchart({{"m",
                                       {pointat(DEC1, "2026-12-01 09:00", 20000),
                                        pointat(DEC1 + 7 * DAY, "2026-12-08 09:00", 20100),
                                        pointat(DEC1 + 14 * DAY, "2026-12-15 09:00", 20200)}}});
  EXPECT_EQ(texts(weeks, "time"),
            (std::vector<std::string>{"2026-12-01", "2026-12-08", "2026-12-15"}));
}

// The probe's dots: the y and the title of each, in the document's order.
std::vector<std::pair<double, std::string>> dots(const std::string& svg) {
  std::vector<std::pair<double, std::string>> found;
  const std::regex dot(
      "<circle class='reading' cx='[-0-9.]+' cy='([-0-9.]+)'[^>]*>\n<title>([^<]*)</title>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), dot); it != std::sregex_iterator();
       ++it) {
    found.emplace_back(std::stod((*it)[1]), (*it)[2]);
  }
  return found;
}

// The y of each mark's marker.
std::vector<double> markys(const std::string& svg) {
  std::vector<double> ys;
  const std::regex use("<use xlink:href='#shape[0-9]' x='[-0-9.]+' y='([-0-9.]+)'");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), use); it != std::sregex_iterator();
       ++it) {
    ys.push_back(std::stod((*it)[1]));
  }
  return ys;
}

TEST(Chart, ProbeReadingsSitOnTheBenchmarksScale) {
  chartseries m{"m",
                {pointat(DEC1, "2026-12-01 09:00", 20000),
                 pointat(DEC1 + 2 * DAY, "2026-12-03 09:00", 21000)}};
  // The same series without readings, as the measure for what readings add: a taller value axis
  // and one more row, and for an unusable scale nothing at all.
  const std::string bare = svgchart({m});
  m.scale = 80;
  m.readings = {{DEC1 + 2 * DAY, "2026-12-03 09:00", 262},  // in any order
                {DEC1, "2026-12-01 09:00", 250},
                {DEC1 + DAY, "2026-12-02 09:00", 300},  // between: far above the medians
                {std::nan(""), "no time", 1}};
  const std::string svg = svgchart({m});
  const auto found = dots(svg);
  ASSERT_EQ(found.size(), 3U) << svg;
  // A reading times the scale is on the medians' axis: 250 * 80 = 20000, 300 * 80 = 24000 and 262
  // * 80 = 20960. The readings were given out of order, and the dots come out by time; the one
  // without a time is dropped.
  EXPECT_EQ(
      found[0].second,
      "m: 2026-12-01 09:00: probe 250 ms, 20000 ms on the benchmark&apos;s scale (\u00d780.0)");
  EXPECT_EQ(
      found[1].second,
      "m: 2026-12-02 09:00: probe 300 ms, 24000 ms on the benchmark&apos;s scale (\u00d780.0)");
  EXPECT_EQ(
      found[2].second,
      "m: 2026-12-03 09:00: probe 262 ms, 20960 ms on the benchmark&apos;s scale (\u00d780.0)");
  // 250 ms times 80 is the first median: the dot on its mark; the value
  // axis reaches up to the reading above them, inside the plot.
  const std::vector<double> ys = markys(svg);
  ASSERT_EQ(ys.size(), 2U);
  EXPECT_NEAR(found[0].first, ys[0], 0.1);
  EXPECT_LT(found[1].first, ys[1]) << "24000 ms above 21000 ms";
  EXPECT_GE(found[1].first, 56) << "inside the plot";
  EXPECT_NE(texts(svg, "value").back(), texts(bare, "value").back()) << "the axis grew";
  // The key under the legend, a row more; none where nothing is drawn.
  EXPECT_EQ(occurrences(svg, "class='readingkey'"), 1U);
  const auto height = [](const std::string& doc) {
    std::smatch h;
    EXPECT_TRUE(std::regex_search(doc, h, std::regex("height='([0-9.]+)'")));
    return std::stod(h[1]);
  };
  EXPECT_DOUBLE_EQ(height(svg), height(bare) + 20);
  for (const double scale : {0.0, -1.0, std::nan("")}) {
    m.scale = scale;
    EXPECT_EQ(svgchart({m}), bare) << scale << ": readings that no scale puts on the chart";
  }
}

TEST(Chart, TwentyThousandReadingsDrawABoundedNumberOfDots) {
  std::vector<chartseries> one = made(1, 3);
  one[0].scale = 80;
  for (int i = 0; i < 20000; i++) {
    // Ten seconds apart, 20,000 readings cover 200,000 s, about 2.3 days, which is a little beyond
    // the last calibration at DEC1 + 2 * DAY. The values repeat 250 to 256 every seven readings,
    // so a dot of many readings has all seven values and their middle, 253, which gives 253 * 80 =
    // 20240 ms.
    one[0].readings.push_back({DEC1 + i * 10.0, "2026-12-01 09:00", 250 + i % 7});
  }
  const std::string svg = svgchart(one);
  const auto found = dots(svg);
  EXPECT_LE(found.size(), static_cast<size_t>(CHART_MARKS));
  EXPECT_GE(found.size(), static_cast<size_t>(CHART_MARKS) * 8 / 10) << "the time axis is filled";
  size_t counted = 0;
  for (const auto& [y, t] : found) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, std::regex(": ([0-9]+) probe readings from "))) << t;
    counted += std::stoul(m[1]);
    EXPECT_NE(t.find(": 250-256 ms (their median 253 ms), 20240 ms on the benchmark&apos;s scale"),
              std::string::npos)
        << t;
  }
  EXPECT_EQ(counted, 20000U);
}

}  // namespace

}  // namespace kelva
