// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
// Any failure (no memory for the table, a solve that did other work than the
// defined one, a report that could not be written) is said on standard error
// with a non-zero exit status, never as allowances.
#include <cstdio>
#include <string>

#include "calibration/report.h"
#include "calibration/workload.h"
#include "platform/io.h"
#include "program/program.h"
#include "search/search.h"
#include "table/table.h"

int main() {
  startprogram("Benchmark_KELVA");
  if (!allocatetable()) {
    return STATUS_FAILED;
  }
  // Someone watching gets told what the wait is for; scripts and files get
  // nothing here. Both lines stay outside the timed search.
  const bool watched = isterminal(stderr);
  if (watched) {
    say(stderr, std::string("solving the benchmark position; this takes ") + WORKLOAD_TIME);
  }
  const int score = solveworkload();
  if (watched) {
    say(stderr, "the search took " + std::to_string(msecs) + " ms of user CPU time");
  }
  if (!checkworkload(stderr, score, posed)) {
    return STATUS_FAILED;
  }
  return deliver(stdout, reporttext(msecs), "the report") ? STATUS_OK : STATUS_FAILED;
}
