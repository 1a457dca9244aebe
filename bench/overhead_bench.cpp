// What kelva-solve spends on a position besides its search: reading the line
// and clearing what the previous search stored.
#include <benchmark/benchmark.h>

#include <string>

#include "board/movetext.h"
#include "search/search.h"
#include "solve/input.h"
#include "table/table.h"

namespace kelva {

namespace {

// line: the input line; previous: the position solved before it, whose
// stores the clear must undo.
void overhead(benchmark::State& state, const char* line, const char* previous) {
  static const bool allocated = trans_init();
  if (!allocated) {
    state.SkipWithError("cannot allocate the transposition table");
    return;
  }
  const std::string text = line;
  uint64_t cleared = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
    state.PauseTiming();
    cleanTT();
    static_cast<void>(setposition(previous));  // valid: the cases below
    solve();
    cleared = posed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(setposition(firsttoken(text)));
    cleanTT();
  }
  state.counters["cleared stores"] = static_cast<double>(cleared);
}

// After a small search only its entries are cleared; after one of more than
// TRACK_STORES stores, the whole table.
BENCHMARK_CAPTURE(overhead, after_small, "5223654764743352664 draw", "552217524334546223")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(overhead, after_large, "5223654764743352664 draw", "45273172461213")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace kelva

// The benchmarks' main, outside the namespace: the program's entry.
BENCHMARK_MAIN();
