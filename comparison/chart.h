// The chart of calibrations over time: time across, the median's
// milliseconds up, each machine a series of points on their intervals'
// bars, as an SVG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct chartpoint {
  double time;       // seconds since 1970
  std::string when;  // as a label shows it: "2026-12-23"
  int32_t median, low, high;
  double coverage;  // of the interval
};

struct chartseries {
  std::string name;
  std::vector<chartpoint> points;  // oldest first
};

std::string svgchart(const std::vector<chartseries>& all);
