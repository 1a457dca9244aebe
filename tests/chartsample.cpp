// Usage: chartsample SERIES POINTS DAYS OUT.svg
// Writes the history chart of SERIES made-up machines with POINTS
// calibrations each over DAYS days (every fifth the same day as the one
// before it, some intervals of 3 or 5 runs, a step up two thirds of the
// way), every other machine with the probe's readings (one at each
// calibration, and one between each two that is slower by a tenth), for the
// screenshot test and for looking at.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comparison/chart.h"

namespace kelva {

namespace {

constexpr double START = 1790812800;  // 2026-10-01 00:00 UTC
constexpr double DAY = 86400;

// "2026-12-23 19:02" of seconds since 1970, in UTC.
std::string whenof(double seconds) {
  const auto s = static_cast<int64_t>(seconds);
  const int64_t days = s / 86400;
  const int64_t rest = s % 86400;
  // The civil date of a day count, in eras of 400 years from March of year 0.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", static_cast<int>(year),
           static_cast<int>(month), static_cast<int>(day), static_cast<int>(rest / 3600),
           static_cast<int>(rest % 3600 / 60));
  return text;
}

const char* const CPUS[] = {"AMD EPYC 7763 64-Core Processor, 8 cores, 32 GiB",
                            "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz, 16 cores, 64 GiB",
                            "Apple M2, 8 cores, 16 GiB", "Neoverse-N1, 4 cores, 8 GiB"};

}  // namespace

int programmain(int argc, char** argv) {
  if (argc != 5) {
    fputs("usage: chartsample SERIES POINTS DAYS OUT.svg\n", stderr);
    return 2;
  }
  const auto nseries = static_cast<int>(strtol(argv[1], nullptr, 10));
  const auto npoints = static_cast<int>(strtol(argv[2], nullptr, 10));
  const double span = static_cast<double>(strtol(argv[3], nullptr, 10)) * DAY;
  std::vector<chartseries> series;
  for (int k = 0; k < nseries; k++) {
    char name[128];
    snprintf(name, sizeof name, "host-%02d, %s, linux-x86_64", k + 1, CPUS[k % 4]);
    chartseries s{name, {}};
    const double base = 16000 + 1000.0 * (k % 4) + 150.0 * k;
    for (int i = 0; i < npoints; i++) {
      // Evenly over the days, every fifth calibration three hours after
      // the one before it.
      const int d = i % 5 == 4 ? i - 1 : i;
      const double t =
          START + span * d / npoints + 9 * 3600 + 60.0 * (k % 30) + (d != i ? 3 * 3600 : 0);
      const int runs = i % 7 == 3 ? 3 : i % 11 == 5 ? 5 : 7;
      const double coverage = runs == 3 ? 0.75 : runs == 5 ? 0.9375 : 0.984375;
      const double median =
          base * (1 + 0.01 * std::sin(i * 0.7 + k)) * (i > npoints * 2 / 3 ? 1.04 : 1);
      const double half = median * (runs == 3 ? 0.012 : 0.006);
      s.points.push_back({t, whenof(t), static_cast<int32_t>(median),
                          static_cast<int32_t>(median - half), static_cast<int32_t>(median + half),
                          coverage});
      if (k % 2 == 0) {
        const double between = t + span / npoints / 2;
        s.readings.push_back({t, whenof(t), static_cast<int32_t>(median / 80)});
        s.readings.push_back({between, whenof(between), static_cast<int32_t>(median / 80 * 1.1)});
      }
    }
    s.scale = k % 2 == 0 ? 80.5 : 0;
    series.push_back(std::move(s));
  }
  FILE* f = fopen(argv[4], "wb");
  if (f == nullptr) {
    perror(argv[4]);
    return 1;
  }
  const std::string svg = svgchart(series);
  const bool written = fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  return fclose(f) == 0 && written ? 0 : 1;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
