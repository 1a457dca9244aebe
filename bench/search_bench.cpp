// The measured workload on mid-game positions of the fixture: each solve
// starts from a cleared table and fresh history, as the benchmark's does.
#include <benchmark/benchmark.h>

#include "board/movetext.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

namespace {

void solveposition(benchmark::State& state, const char* moves) {
  static const bool allocated = trans_init();
  if (!allocated) {
    state.SkipWithError("cannot allocate the transposition table");
    return;
  }
  uint64_t stores = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
    state.PauseTiming();
    cleanTT();
    static_cast<void>(setposition(moves));  // valid: the cases below
    state.ResumeTiming();
    benchmark::DoNotOptimize(solve());
    stores += posed;
  }
  state.counters["stores"] =
      benchmark::Counter(static_cast<double>(stores), benchmark::Counter::kIsRate);
  state.counters["stores/solve"] = static_cast<double>(posed);
}

// 14, 15 and 19 plies, from about 19,000 to 116,000 stores a solve.
BENCHMARK_CAPTURE(solveposition, p14, "45273172461213")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(solveposition, p15, "411417735166175")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(solveposition, p19, "5223654764743352664")->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace kelva

// The benchmarks' main, outside the namespace: the program's entry.
BENCHMARK_MAIN();
