// The decision at each look of a calibration: from the run times so far
// (the ones that count: the caller leaves disturbed runs out), whether to
// stop, whether a precision may be claimed, the estimate and the drift
// found.
//
// The estimate is the median's order-statistic interval (stats.h): at a
// look of the stop rule, the rule's, whose looks together hold the median
// with rule.coverage; elsewhere (fixed runs, or before the rule's first
// look) the single interval of fixedk. Both assume independent runs of
// one distribution, and only that. So each look also tests the runs for
// drift (drift.h), and a precision is claimed only where the interval is
// within it and the runs come nowhere near drifting (p >= INDEPENDENT_
// LEVEL). Where they do not, the runs go on up to the maximum, where the
// last look reports what it found; the interval is then given with its
// assumption, not as a precision reached.
//
// What this keeps and what it does not, in seeded simulations of 2,000
// calibrations (tests/simulation_test.cpp, ±2% asked, at most 15 runs):
// for independent runs the claims hold the median as the rule says (normal
// 2%: 95% of the claims, which are 49% of the calibrations against 54%
// without the test), and drift is signalled at the end of 4% of them. For
// runs whose speed wanders it claims less often (AR(1) rho 0.9: 49% of
// the calibrations against 96%), but the claims it still makes are no
// better than before (38% hold the median): their order looked random,
// and with 7 to 15 runs no test of the order tells a slowly wandering
// speed from a steady one often enough (drift.h). Nor does any rule that
// claims on the interval's width hold 93% of its claims where the runs
// vary far more than the precision asked (normal 5%: 1% claim, 71% of
// those hold): what holds there is the rule's promise for all its looks.
#pragma once

#include <cstdint>
#include <vector>

#include "statistics/drift.h"
#include "statistics/stats.h"

namespace kelva {

// What a calibration asks for: a precision (a fraction) with at most
// maxruns runs, or a fixed number of runs (runs > 0, precision unused).
struct plan {
  double precision;
  int maxruns;
  int runs;
  stoprule rule;  // of maxruns; of no look with fixed runs
};

plan makeplan(double precision, int maxruns, int runs);

// The fewest runs after which the rule may stop: its first look with an
// interval (6 for at most 6 to 12 runs, 7 for 13 to 32, 8 for 33 to 99).
int fewestruns(const stoprule& rule);

struct look {
  int n;
  estimate estimated;  // of the runs so far (none of 0 runs)
  bool ruled;          // estimated's interval is the stop rule's (a look of the rule)
  drift drifttest;     // the test of the runs so far, in their order
  bool precise;        // at a look of the rule, estimated's larger half within the precision asked
  bool claimed;        // precise, and the runs independent as far as the test can tell
  bool stop;           // no further run: claimed, at the maximum, or the fixed runs made
};

look lookat(const std::vector<int32_t>& ms, const plan& p);

}  // namespace kelva
