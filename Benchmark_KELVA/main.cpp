// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
// Any failure (no memory for the table, a solve that did other work than the
// defined one, a report that could not be written) is said on standard error
// with a non-zero exit status, never as allowances.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Benchmark_KELVA/report.h"
#include "Benchmark_KELVA/workload.h"
#include "platform/platform.h"
#include "search/search.h"
#include "table/table.h"

int main() {
  // A reader that went away is a write error to report, not a silent death.
  ignorebrokenpipe();
  binarystdio();  // "\n" line ends on every system

  if (!trans_init()) {
    fprintf(stderr, "Benchmark_KELVA: cannot allocate the %" PRIu64 "-byte transposition table\n",
            TABLE_BYTES);
    return 1;
  }
  // Someone watching gets told what the wait is for; scripts and files get
  // nothing here. Both lines stay outside the timed search.
  const bool watched = isterminal(stderr);
  if (watched) {
    fputs(
        "Benchmark_KELVA: solving the benchmark position; this takes about a minute on a "
        "typical machine (15 s on a fast one, a few minutes on a slow one)\n",
        stderr);
  }
  const int score = solveworkload();
  if (watched) {
    fprintf(stderr, "Benchmark_KELVA: the search took %" PRId32 " ms of user CPU time\n", msecs);
  }
  if (!checkworkload(stderr, "Benchmark_KELVA", score, posed)) {
    return 1;
  }
  const int error = report(stdout, msecs);
  if (error != 0) {
    fprintf(stderr, "Benchmark_KELVA: cannot write the report: %s\n", strerror(error));
    return 1;
  }
  return 0;
}
