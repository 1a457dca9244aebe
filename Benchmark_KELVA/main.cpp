// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
#include <cinttypes>
#include <cstdio>

#include "Benchmark_KELVA/report.h"
#include "board/board.h"
#include "search/search.h"
#include "table/table.h"

int main() {
  if (!trans_init()) {
    fprintf(stderr, "Benchmark_KELVA: cannot allocate the %" PRIu64 "-byte transposition table\n",
            TABLE_BYTES);
    return 1;
  }
  reset();
  for (const char* p = OPENING_MOVES; *p != '\0'; p++) {
    if (*p >= '1' && *p <= '7') {
      makemove(*p - '1');
    }
  }
  emptyTT();
  solve();
  report(stdout, msecs);
  return 0;
}
