// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
// Any failure (no memory for the table, a solve that did other work than the
// defined one, a report that could not be written) is said on standard error
// with a non-zero exit status, never as allowances.
#include <cstdio>
#include <string>

#include "benchmark/report.h"
#include "benchmark/workload.h"
#include "platform/io.h"
#include "program/program.h"
#include "program/progress.h"
#include "search/search.h"
#include "table/table.h"

namespace {

// Someone watching sees how far the search is. tick runs in a signal
// handler (or on a timer thread): it only counts, fills the line's fixed
// buffer and writes; it reads posed while the search updates it.
constexpr int TICK_MS = 500;
volatile int ticks = 0;
statusline line{};

void tick() {
  ticks = ticks + 1;
  statustext t{};
  add(t, "Benchmark_KELVA: ");
  workprogress(t, posed, ticks * TICK_MS / 1000);
  show(line, t);
  writeerr(bytes(line));
}

void clearprogress() {
  clear(line);
  writeerr(bytes(line));
}

}  // namespace

int main() {
  startprogram("Benchmark_KELVA");
  if (!trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return STATUS_FAILED;
  }
  // Someone watching gets told what the wait is for and how far it is;
  // scripts and files get nothing here. The lines stay outside the timed
  // search, the ticker's signals apart, which cost it nothing measurable.
  const bool watched = isterminal(stderr);
  if (watched) {
    say(stderr, std::string("solving the benchmark position; this takes ") + WORKLOAD_TIME);
    onterminate(clearprogress);
    fitterminal(line);
    startticker(tick, TICK_MS);
  }
  const int score = solveworkload();
  if (watched) {
    stopticker();
    clearprogress();
    say(stderr, "the search took " + std::to_string(msecs) + " ms of user CPU time");
  }
  if (!checkworkload(stderr, score, posed)) {
    return STATUS_FAILED;
  }
  return deliver(stdout, reporttext(msecs), "the report") ? STATUS_OK : STATUS_FAILED;
}
