/*
 * Folds load samples into one file-wide result: starting resets it and reads the counters, each
 * sample updates it, and ending adds a last sample and the steal between the two counter readings.
 */
#include "run/conditions.h"

#include <algorithm>

#include "machine/machine.h"

namespace kelva {

namespace {

conditions seen;
counters first;

void take(const loadsample& s) {
  seen.samples++;
  if (s.load1 >= 0) {
    seen.loadhighest = std::max(seen.loadhighest, s.load1);
    seen.loadend = s.load1;
  }
  if (s.lowmhz > 0) {
    // The initial -1 has to be replaced outright, since it would win every min.
    seen.mhzlowest = seen.mhzlowest < 0 ? s.lowmhz : std::min(seen.mhzlowest, s.lowmhz);
  }
  seen.mhzhighest = std::max(seen.mhzhighest, s.highmhz);
}

}  // namespace

void startconditions() {
  seen = conditions{};
  first = readcounters();
  const loadsample s = readload();
  seen.loadstart = s.load1;
  take(s);
}

void sampleconditions() { take(readload()); }

conditions endconditions() {
  take(readload());
  const counters last = readcounters();
  // Without a usable start count, or when steal went back or no ticks passed, stealpercent stays
  // -1; 30 stolen of 6000 ticks gives 0.5.
  if (first.stealticks >= 0 && last.stealticks >= first.stealticks &&
      last.totalticks > first.totalticks) {
    seen.stealpercent = 100.0 * static_cast<double>(last.stealticks - first.stealticks) /
                        static_cast<double>(last.totalticks - first.totalticks);
  }
  return seen;
}

}  // namespace kelva
