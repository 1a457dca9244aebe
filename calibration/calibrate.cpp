#include "calibration/calibrate.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "calibration/report.h"
#include "calibration/workload.h"
#include "platform/io.h"
#include "program/program.h"
#include "search/search.h"
#include "table/table.h"
#include "version.h"

std::string usage() {
  return "usage: kelva-calibrate [--runs N] [--json]\n"
         "Solves the benchmark position N times, each exactly as Benchmark_KELVA\n"
         "does, and prints the allowance report of the median time. Standard error\n"
         "gets a line per run, then the median, minimum, maximum and spread of the\n"
         "times, and a warning when they spread by more than " +
         std::to_string(STEADY_PERCENT) +
         "% of the median.\n"
         "  --runs N   number of runs, 1 to " +
         std::to_string(MAX_RUNS) + " (default " + std::to_string(DEFAULT_RUNS) +
         ")\n"
         "  --json     print the times, the allowances and the machine as JSON\n"
         "             instead of the report\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n";
}

namespace {

// A run count: 1 to MAX_RUNS in decimal digits; 0 for anything else.
int runcount(const char* text) {
  int n = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') {
      return 0;
    }
    n = n * 10 + (*p - '0');
    if (n > MAX_RUNS) {
      return 0;
    }
  }
  return n;
}

std::string quoted(const char* text) { return std::string("'") + text + "'"; }

std::string percent(double fraction) {
  char text[32];
  snprintf(text, sizeof text, "%.1f%%", 100 * fraction);
  return text;
}

}  // namespace

std::string parseoptions(int argc, const char* const* argv, options& o) {
  for (int a = 1; a < argc; a++) {
    const char* arg = argv[a];
    const char* value = nullptr;
    if (strcmp(arg, "--help") == 0) {
      o.help = true;
      return "";
    }
    if (strcmp(arg, "--version") == 0) {
      o.version = true;
      return "";
    }
    if (strcmp(arg, "--json") == 0) {
      o.json = true;
      continue;
    }
    if (strncmp(arg, "--runs=", 7) == 0) {
      value = arg + 7;
    } else if (strcmp(arg, "--runs") == 0) {
      if (a + 1 == argc) {
        return "option '--runs' needs a value (a number of runs from 1 to " +
               std::to_string(MAX_RUNS) + ")";
      }
      value = argv[++a];
    } else if (arg[0] == '-') {
      return "unknown option " + quoted(arg);
    } else {
      return "unexpected argument " + quoted(arg);
    }
    o.runs = runcount(value);
    if (o.runs == 0) {
      return "invalid number of runs " + quoted(value) + " (1 to " + std::to_string(MAX_RUNS) + ")";
    }
  }
  return "";
}

bool unsteady(int32_t min, int32_t max, int32_t median) {
  return (int64_t{max} - min) * 100 > int64_t{STEADY_PERCENT} * median;
}

stats summarize(std::vector<int32_t> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  stats s{};
  s.median =
      n % 2 == 1 ? ms[n / 2] : static_cast<int32_t>((int64_t{ms[n / 2 - 1]} + ms[n / 2]) / 2);
  s.min = ms.front();
  s.max = ms.back();
  s.spread = s.median > 0 ? static_cast<double>(s.max - s.min) / s.median : 0;
  s.unsteady = unsteady(s.min, s.max, s.median);
  return s;
}

std::string runline(int k, int n, int32_t ms) {
  return "run " + std::to_string(k) + " of " + std::to_string(n) + ": " + std::to_string(ms) +
         " ms\n";
}

std::string summarytext(const stats& s, int runs) {
  const std::string median = std::to_string(s.median) + " ms";
  if (runs == 1) {
    return "median " + median +
           " of a single run: no spread to judge it by (use --runs 3 or more)\n";
  }
  std::string text = "median " + median + ", min " + std::to_string(s.min) + " ms, max " +
                     std::to_string(s.max) + " ms: spread " + percent(s.spread) +
                     " of the median\n";
  if (s.unsteady) {
    text += "kelva-calibrate: warning: the times spread by " + percent(s.spread) + " (more than " +
            std::to_string(STEADY_PERCENT) +
            "%): the machine's speed changed during the runs, so the allowances are uncertain by "
            "about that much; run again on a quiet machine (no other load) or with more runs "
            "(--runs " +
            std::to_string(std::min(MAX_RUNS, 2 * runs + 1)) + ")\n";
  }
  return text;
}

std::string jsontext(const std::vector<int32_t>& ms, int score, uint64_t stores, const machine& m) {
  const stats s = summarize(ms);
  nlohmann::ordered_json j;
  j["program"] = "kelva-calibrate";
  j["version"] = KELVA_VERSION;
  j["runs_ms"] = ms;
  j["median_ms"] = s.median;
  j["min_ms"] = s.min;
  j["max_ms"] = s.max;
  j["spread"] = s.spread;
  j["unsteady"] = s.unsteady;
  j["value"] = valuename(score);
  j["stores"] = stores;
  // The report's own digits, so that the two never disagree.
  nlohmann::ordered_json allowances = nlohmann::ordered_json::array();
  for (const int n : NURSE_COUNTS) {
    allowances.push_back({{"nurses", n}, {"seconds", std::stod(allowance(n, s.median))}});
  }
  j["allowances"] = allowances;
  j["machine"] = {
      {"cpu", m.cpu},
      {"logical_cpus", m.logicalcpus},
      {"os", m.os},
      {"target", KELVA_TARGET},
      {"compiler", KELVA_COMPILER},
      {"transparent_hugepages", m.hugepages},
  };
  // A system's text that is not UTF-8 gets replacement characters.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int calibrate(const options& o, int (*solveonce)(), FILE* out, FILE* err) {
  // Minutes of runs for an output that cannot take their result: said at once.
  if (const int error = canwrite(out)) {
    say(err, std::string("cannot write to standard output: ") + strerror(error));
    return STATUS_FAILED;
  }
  if (isterminal(err)) {
    const std::string times = o.runs == 1 ? "once" : std::to_string(o.runs) + " times";
    say(err, "solving the benchmark position " + times + "; a run takes " + WORKLOAD_TIME);
  }
  std::vector<int32_t> ms;
  int score = 0;
  uint64_t stores = 0;
  for (int k = 1; k <= o.runs; k++) {
    score = solveonce();
    stores = posed;
    if (!checkworkload(err, score, stores)) {
      return STATUS_FAILED;
    }
    ms.push_back(msecs);
    fputs(runline(k, o.runs, msecs).c_str(), err);
  }
  const stats s = summarize(ms);
  const bool written =
      o.json ? deliver(out, jsontext(ms, score, stores, describemachine()), "the JSON", err)
             : deliver(out, reporttext(s.median), "the report", err);
  if (!written) {
    return STATUS_FAILED;
  }
  fputs(summarytext(s, o.runs).c_str(), err);
  return STATUS_OK;
}
