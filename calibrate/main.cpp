// kelva-calibrate: runs the benchmark's defined solve several times and
// prints the allowance report of the median time, with the spread of the
// times on standard error, or all of it as JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "Benchmark_KELVA/workload.h"
#include "calibrate/calibrate.h"
#include "platform/platform.h"
#include "table/table.h"

int main(int argc, char** argv) {
  // A reader that went away is a write error to report, not a silent death.
  ignorebrokenpipe();
  binarystdio();  // "\n" line ends on every system

  options o;
  const std::string bad = parseoptions(argc, argv, o);
  if (!bad.empty()) {
    fprintf(stderr, "kelva-calibrate: %s\n%s", bad.c_str(), USAGE);
    return 2;
  }
  if (o.help || o.version) {
    const int error = writewhole(stdout, o.help ? USAGE : "kelva-calibrate " KELVA_VERSION "\n");
    if (error != 0) {
      fprintf(stderr, "kelva-calibrate: cannot write to standard output: %s\n", strerror(error));
      return 1;
    }
    return 0;
  }
  if (!trans_init()) {
    fprintf(stderr, "kelva-calibrate: cannot allocate the %" PRIu64 "-byte transposition table\n",
            TABLE_BYTES);
    return 1;
  }
  return calibrate(o, solveworkload, stdout, stderr);
}
