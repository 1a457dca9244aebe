// The benchmark's workload: one fixed position, solved exactly from a
// cleared table, and what that solve must come to. Benchmark_KELVA and
// kelva-calibrate run it the same way.
#pragma once

#include <cstdint>
#include <string>

#include "board/score.h"
#include "program/progress.h"

// The benchmark position as move text, columns '1'..'7'.
constexpr const char* OPENING_MOVES = "13333111";

// What solving it must come to: its game value for the side to move (a
// draw) and the number of table stores of the defined search, the same on
// every target. A solve that ends otherwise did some other work, and its
// time says nothing about this machine.
constexpr int WORKLOAD_SCORE = SCORE_DRAW;
constexpr uint64_t WORKLOAD_STORES = 72936946;

// How long one solve takes, for the programs to tell someone watching.
constexpr const char* WORKLOAD_TIME =
    "from about 15 s on a fast machine to a few minutes on a slow one";

// How far a solve of the workload is, for a line on a terminal: "41% of
// the work (29903147 of 72936946 stores), 8 s", the stores optional. Only
// fills t: a signal handler may call it.
void workprogress(statustext& t, uint64_t stores, int seconds);

// Sets up the opening, clears the table and solves: the timed search leaves
// its milliseconds in msecs and its stores in posed. Returns the game value.
// The table must have been allocated (trans_init).
int solveworkload();

// "" when a solve gave the expected value and store count; otherwise
// "the solve did not do the defined work (...): no allowances", naming what
// differed.
std::string workloadproblem(int score, uint64_t stores, int workload_score = WORKLOAD_SCORE,
                            uint64_t workload_stores = WORKLOAD_STORES);
