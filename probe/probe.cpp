/*
 * Times a fixed set of solves and takes the median of the repeated sums, stopping at the first
 * solve whose value or store count differs from the table's.
 */
#include "probe/probe.h"

#include <algorithm>

#include "board/movetext.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

int32_t medianms(std::vector<int32_t> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  if (n == 0) {
    return 0;
  }
  if (n % 2 == 1) {
    return times[n / 2];
  }
  // The sum is made in 64 bits, as two large int32_t values could overflow 32. For 10 and 13 it
  // gives 24 / 2 = 12.
  return static_cast<int32_t>((int64_t{times[n / 2 - 1]} + times[n / 2] + 1) / 2);
}

probereading measureprobe() {
  probereading p;
  for (int k = 0; k < PROBE_REPEATS; k++) {
    int32_t total = 0;
    for (const probeposition& at : PROBE_POSITIONS) {
      static_cast<void>(setposition(at.moves));  // valid: a test plays them
      emptyTT();
      const int score = solve();
      // A return here leaves median at 0 and ms with the finished repetitions only, so problem
      // must be looked at first.
      if (score != at.score || posed != at.stores) {
        p.problem = failure::because(
            std::string("the probe did not do the defined work (") + at.moves + ": game value " +
            std::to_string(score) + ", expected " + std::to_string(at.score) + "; " +
            std::to_string(posed) + " table stores, expected " + std::to_string(at.stores) + ")");
        return p;
      }
      total += msecs;
    }
    p.ms.push_back(total);
  }
  p.median = medianms(p.ms);
  return p;
}

std::string probepositions() {
  std::string text;
  for (const probeposition& at : PROBE_POSITIONS) {
    text += (text.empty() ? "" : " ") + std::string(at.moves);
  }
  return text;
}

}  // namespace kelva
