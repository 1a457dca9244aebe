// The chart of a history: time across, the benchmark's search time up, a
// series (a machine) in a colour and a marker shape of its own, each
// calibration its median on its interval's bar. Plain data in, an SVG
// document out: nothing here knows what a record is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelva {

struct chartpoint {
  double time;                // seconds since 1970; a point whose time is not finite is left out
  std::string when;           // the time as titles and the time axis show it: "2026-12-23 19:02",
                              // a date, a blank, a time of day (the date alone is one too)
  int32_t median, low, high;  // milliseconds
  double coverage;            // the interval's; below 95% it is marked
};

// A reading of the probe, drawn on the benchmark's scale: its milliseconds
// times its series' scale.
struct chartreading {
  double time;       // as a point's; one whose time is not finite is left out
  std::string when;  // likewise
  int32_t ms;        // the probe's
};

struct chartseries {
  std::string name;
  std::vector<chartpoint> points;  // in any order
  // Where its medians lie from one calibration to the next, drawn as a
  // faint band across its times where they do not agree within their
  // intervals.
  bool band = false;
  int32_t bandlow = 0, bandhigh = 0;
  // The probe's readings (in any order) and what puts them on the
  // benchmark's scale: the benchmark's time to the probe's at the series'
  // first calibration with a probe. Not drawn where the scale is not above 0.
  std::vector<chartreading> readings{};
  double scale = 0;
};

// A series never draws more marks than this, however many points it has:
// beyond it, its points are grouped by the slice of the time axis (the plot's
// width in as many slices) they fall in, each slice one mark at the median
// of their medians, its bar from their lowest low to their highest high,
// marked when any of them is below 95% and titled with their count, times
// and spans. Points of one series at one time are always one mark.
constexpr int CHART_MARKS = 80;

// The chart as an SVG document. The plot keeps its size whatever the
// number of series: the legend goes under it, in as many columns as its
// names allow, and the document grows by the legend's rows. A name too long
// for its column is shortened in its middle (to a line for up to 8 series,
// to half a line for more), whole in its tooltip. Series are told apart by
// colour and marker shape together, distinct for the first 60 series. The
// time axis labels calibrations, none nearer another than a label's width,
// with their date, and with their time of day where two labels would show
// one date (a short time axis). Each point's tooltip names its series,
// time, median, interval and the interval's coverage; an interval of less
// than 95% is drawn dashed with a hollow marker. A single time (one point,
// or several at one time) stands in the middle of a day's time axis.
// A series' probe readings are small dots in its colour on a dotted line,
// grouped as its points are beyond CHART_MARKS, each titled with its
// reading and its value on the benchmark's scale; a line under the legend
// says what they are.
std::string svgchart(const std::vector<chartseries>& series);

}  // namespace kelva
