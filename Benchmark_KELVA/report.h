// The allowance report: how long a rostering solver may run on this machine
// for each problem size, from the measured solve time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "search/search.h"

// The benchmark position as move text, columns '1'..'7'.
constexpr const char* OPENING_MOVES = "13333111";

// What solving it must come to: its game value for the side to move (a
// draw) and the number of table stores of the defined search, the same on
// every target. A solve that ends otherwise did some other work, and its
// time says nothing about this machine.
constexpr int WORKLOAD_SCORE = SCORE_DRAW;
constexpr uint64_t WORKLOAD_STORES = 72936946;

// Problem sizes reported, in numbers of nurses.
constexpr int NURSE_COUNTS[] = {30, 35, 40, 50, 60, 70, 80, 100, 110, 120};

// Seconds of allowance per measured millisecond per unit of weight.
constexpr double ALLOWANCE_FACTOR = 6.3e-5;

// Weight of a problem of n nurses.
constexpr int run_time(int n) { return 3 * n - 50; }

// Writes the 11-line report for a solve that took ms milliseconds and
// flushes it. Returns 0, or the errno of the write that failed.
int report(FILE* out, int32_t ms);

// True when a solve gave the expected value and store count; otherwise
// writes one line to err naming what differed.
bool checkworkload(FILE* err, int score, uint64_t stores, int workload_score,
                   uint64_t workload_stores);
