// Comparing calibrations: two records (is the new machine, or this machine
// now, as fast as before?), several (which machine is fastest?), and a
// history of records appended one a line (how has each machine done over
// time?). Records are the JSON that --json, --record and --append write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program/status.h"

// What a comparison needs of a record.
struct record {
  std::string name;  // where it came from: "old.json", "fleet.jsonl:3"
  std::string recordedat;
  std::vector<int32_t> ms;
  int32_t median, low, high;
  double coverage;
  std::string value;
  uint64_t stores;
  std::string opening;
  bool valid;
  std::string cpu, os, target, buildtype, compiler, version, commit, flags, governor, hugepages,
      virtualization;
  int cores, logicalcpus;
  int64_t memory;
  double load;    // the median load average at the runs' starts; -1 unknown
  int disturbed;  // runs marked disturbed
  std::vector<std::string> notes;
};

// The records of a file: one JSON record, or JSON Lines of them. Returns ""
// or one line naming the file and what is wrong with it.
std::string readrecords(const std::string& path, std::vector<record>& out);

// The ratio of two records' times, NEW / OLD, with a 95% interval: Welch's
// t interval of the difference of the mean logarithms of their run times,
// which needs at least two runs in each and takes unequal counts.
struct ratio {
  bool known;  // false with a single run on either side
  double value, low, high;
};
ratio ratioof(const std::vector<int32_t>& old, const std::vector<int32_t>& now);

// What the interval says with a margin (a fraction): "same speed", "N%
// slower", "N% faster", or "cannot tell" with about how many runs each
// record would decide it.
std::string verdict(const ratio& r, double margin, size_t oldruns, size_t newruns);

// Why two records cannot be compared at all (they did different work), or "".
std::string incomparable(const record& a, const record& b);

// What makes two records a comparison of something other than machines
// (another target, another build type, an invalid build): a line each.
std::vector<std::string> caveats(const record& a, const record& b);

// What differs between two records' machines, builds and conditions:
// "os: Linux 6.1.0 -> Linux 6.5.0", a line each.
std::vector<std::string> differences(const record& a, const record& b);

// The output formats of compare and history.
enum class format { text, markdown, csv };

// compare OLD NEW, or compare A B C ...: the text on out; returns the exit
// status (STATUS_SLOWER when failifslower >= 0 and NEW is slower than that
// fraction with 95% confidence).
int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err);

// history FILE: per machine, a dated row per calibration judged against
// the one before; svg, when not empty, gets the same as a chart.
int showhistory(const std::string& file, double margin, format f, const std::string& svg, FILE* out,
                FILE* err);
