// The benchmark's workload solved: its position (workload/workload.h)
// solved exactly from a cleared table, the check of what the solve came to,
// and how far it is. Benchmark_KELVA and kelva-calibrate run it the same
// way.
#pragma once

#include <cstdint>

#include "failure/failure.h"
#include "program/progress.h"
#include "workload/workload.h"

namespace kelva {

// How far a solve of the workload is, for a line on a terminal: "41% of
// the work (29903147 of 72936946 stores), 8 s", the stores optional. Only
// fills t: a signal handler may call it.
void workprogress(statustext& t, uint64_t stores, int seconds);

// Sets up the opening, clears the table and solves: the timed search leaves
// its milliseconds in msecs and its stores in posed. Returns the game value.
// The table must have been allocated (trans_init).
int solveworkload();

// No failure when a solve gave the expected value and store count;
// otherwise "the solve did not do the defined work (...): no allowances",
// naming what differed.
failure workloadproblem(int score, uint64_t stores, int workload_score = WORKLOAD_SCORE,
                        uint64_t workload_stores = WORKLOAD_STORES);

}  // namespace kelva
