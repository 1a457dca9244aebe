// The conditions a solver ran under, as kelva-calibrate records them for
// each of its runs: the steal over the run, the load average and the
// processors' frequency, sampled from the watch's loop at most once a
// second (after a look, so that no look waits for it), at kelva-run's own
// cost.
#pragma once

#include <cstdint>

namespace kelva {

struct conditions {
  int samples = 0;
  double stealpercent = -1;  // of the system's processor time over the run
  double loadstart = -1, loadhighest = -1, loadend = -1;
  int mhzlowest = -1, mhzhighest = -1;
};

// The least time between two samples.
constexpr int64_t CONDITIONS_US = 1000000;

// At the command's start: the system's counters, and a first sample.
void startconditions();

// A sample, for the watch (treeapi's conditions).
void sampleconditions();

// At the tree's end: a last sample, and what they came to.
conditions endconditions();

}  // namespace kelva
