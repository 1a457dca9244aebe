// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
#include <cstdio>

#include "Benchmark_KELVA/report.h"
#include "board/board.h"
#include "search/search.h"

int main() {
  reset();
  for (const char* p = OPENING_MOVES; *p != '\0'; p++) {
    if (*p >= '1' && *p <= '7') {
      makemove(*p - '1');
    }
  }
  solve();
  report(stdout, msecs);
  return 0;
}
