/*
 * Runs the timed solve of the opening and judges it by game value and store count, the count also
 * serving as the measure of progress.
 */
#include "benchmark/workload.h"

#include <string>

#include "board/movetext.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

int solveworkload() {
  static_cast<void>(setposition(OPENING_MOVES));  // valid: a test reads it
  // Entries left by an earlier solve could cut the search short and change the store count that
  // workloadproblem compares.
  emptyTT();
  return solve();
}

void workprogress(statustext& t, uint64_t stores, int seconds) {
  // Multiplies before the integer division, which would otherwise give 0 until the end; 36468473
  // stores give 50.
  add(t, stores * 100 / WORKLOAD_STORES);
  add(t, "% of the work");
  const size_t detail = t.length;  // left out first on a narrow terminal
  add(t, " (");
  add(t, stores);
  add(t, " of ");
  add(t, WORKLOAD_STORES);
  add(t, " stores)");
  optional(t, detail);
  add(t, ", ");
  add(t, static_cast<uint64_t>(seconds));
  add(t, " s");
}

failure workloadproblem(int score, uint64_t stores, int workload_score, uint64_t workload_stores) {
  if (score == workload_score && stores == workload_stores) {
    return {};
  }
  std::string what;
  if (score != workload_score) {
    what = "game value " + std::to_string(score) + ", expected " + std::to_string(workload_score);
  }
  if (stores != workload_stores) {
    what += what.empty() ? "" : "; ";
    what += std::to_string(stores) + " table stores, expected " + std::to_string(workload_stores);
  }
  return failure::because("the solve did not do the defined work (" + what + "): no allowances");
}

}  // namespace kelva
