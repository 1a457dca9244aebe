// Benchmark_KELVA: solves one fixed position exactly, times the search in
// user CPU milliseconds and prints how long a solver may run on this machine.
// Any failure (no memory for the table, a solve that did other work than the
// defined one, a report that could not be written) is said on standard error
// with a non-zero exit status, never as allowances.
#include <cstdio>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "benchmark/workload.h"
#include "platform/terminal.h"
#include "program/optiontable.h"
#include "program/program.h"
#include "program/ticker.h"
#include "search/search.h"
#include "table/table.h"
#include "version.h"

namespace kelva {

namespace {

// The benchmark's options, which count only given alone.
optiontable benchmarktable(bool& help, bool& version) {
  return {
      flag("--help", "print this help and exit", into(help)).counted(counting::ending),
      versionflag(into(version)),
  };
}

std::string usage() {
  bool help = false;
  bool version = false;
  const optiontable table = benchmarktable(help, version);
  const std::vector<const optiondecl*> options = listed(table);
  return "usage: Benchmark_KELVA\n"
         "Solves the benchmark position exactly, times the search in user CPU\n"
         "milliseconds and prints how long a nurse-rostering solver may run on this\n"
         "machine: a heading and a line per problem size, \"30 nurses ---> 56.68\n"
         "seconds\". Arguments are ignored, but --help or --version given alone.\n" +
         helplines(options, helpcolumn(options)) +
         "Exit status: 0 the report written; 1 a failure, said on standard error (no\n"
         "memory for the table, a solve that did other work than the defined one, a\n"
         "report that could not be written); 128+N ended by signal N.\n";
}

// Someone watching sees how far the search is.
void describe(statustext& t, int ticks) {
  add(t, "Benchmark_KELVA: ");
  workprogress(t, posed, ticks * TICK_MS / 1000);
}

}  // namespace

int programmain(int argc, char** argv) {
  startprogram("Benchmark_KELVA");
  // --help or --version alone prints and ends; any other arguments are
  // ignored, and the benchmark runs.
  bool help = false;
  bool version = false;
  if (argc == 2 && takeending(benchmarktable(help, version), {argv[1]})) {
    const std::string text = help ? usage() : "Benchmark_KELVA " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_FAILED;
  }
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
    startstatus(describe);
  }
  const int score = solveworkload();
  if (watched) {
    stopstatus();
    say(stderr, "the search took " + std::to_string(msecs) + " ms of user CPU time");
  }
  if (const failure problem = workloadproblem(score, posed)) {
    say(stderr, problem.why());
    return STATUS_FAILED;
  }
  return deliver(stdout, reporttext(msecs), "the report") ? STATUS_OK : STATUS_FAILED;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
