/*
 * Words the status line of a running solve.
 */
#include "solve/progress.h"

namespace kelva {

void progress(statustext& t, int ticks, uint64_t stores) {
  if (ticks < QUIET_TICKS) {
    return;
  }
  add(t, "solving: ");
  // Rounds down: 5 ticks of 500 ms show 2 s.
  add(t, static_cast<uint64_t>(ticks) * TICK_MS / 1000);
  add(t, " s, ");
  add(t, stores);
  add(t, " stores so far");
}

}  // namespace kelva
