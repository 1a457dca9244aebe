#include "calibration/options.h"

#include <CLI/CLI.hpp>
#include <cstring>

#include "calibration/stats.h"

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A whole number from low to high in decimal digits, or -1.
int wholenumber(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int n = std::stoi(text);
  return n >= low && n <= high ? n : -1;
}

// A percentage above 0 and at most MAX_PRECISION, or -1.
double percentage(const std::string& text) {
  char* end = nullptr;
  const double p = strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(p > 0 && p <= MAX_PRECISION)) {
    return -1;
  }
  return p;
}

}  // namespace

std::string parseoptions(int argc, const char* const* argv, options& o) {
  for (int a = 1; a < argc && strcmp(argv[a], "--") != 0; a++) {
    o.help = o.help || strcmp(argv[a], "--help") == 0;
    o.version = o.version || strcmp(argv[a], "--version") == 0;
  }
  if (o.help || o.version) {
    return "";
  }
  CLI::App app("kelva-calibrate");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  std::string runs;
  std::string precision;
  std::string maxruns;
  bool check = false;
  CLI::Option* runsoption =
      app.add_option("--runs", runs)->check([](const std::string& v) {
        return wholenumber(v, 1, MAX_RUNS) > 0
                   ? ""
                   : "invalid number of runs " + quoted(v) + " (1 to " + std::to_string(MAX_RUNS) +
                         ")";
      });
  CLI::Option* precisionoption =
      app.add_option("--precision", precision)->check([](const std::string& v) {
        return percentage(v) > 0 ? ""
                                 : "invalid precision " + quoted(v) +
                                       " (a percentage above 0, at most " +
                                       std::to_string(static_cast<int>(MAX_PRECISION)) + ")";
      });
  CLI::Option* maxoption = app.add_option("--max-runs", maxruns)->check([](const std::string& v) {
    return wholenumber(v, MIN_RUNS, MAX_RUNS) > 0
               ? ""
               : "invalid number of runs " + quoted(v) + " (" + std::to_string(MIN_RUNS) + " to " +
                     std::to_string(MAX_RUNS) + ")";
  });
  CLI::Option* jsonoption = app.add_flag("--json", o.json);
  CLI::Option* recordoption = app.add_option("--record", o.record);
  CLI::Option* noteoption = app.add_option("--note", o.notes);
  CLI::Option* checkoption = app.add_flag("--check", check);
  for (CLI::Option* option : {runsoption, precisionoption, maxoption, recordoption}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  runsoption->excludes(precisionoption)->excludes(maxoption);
  for (CLI::Option* option :
       {runsoption, precisionoption, maxoption, jsonoption, recordoption, noteoption}) {
    checkoption->excludes(option);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  if (!runs.empty()) {
    o.runs = wholenumber(runs, 1, MAX_RUNS);
  }
  if (!precision.empty()) {
    o.precision = percentage(precision);
  }
  if (!maxruns.empty()) {
    o.maxruns = wholenumber(maxruns, MIN_RUNS, MAX_RUNS);
  }
  if (check) {
    o.what = options::command::check;
  }
  return "";
}

std::string usage() {
  const auto n = [](double v) {
    char text[16];
    snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  return "usage: kelva-calibrate [--precision P] [--max-runs M] [--json] [--record FILE]\n"
         "                       [--note TEXT]...\n"
         "       kelva-calibrate --runs N [--json] [--record FILE] [--note TEXT]...\n"
         "       kelva-calibrate --check\n"
         "Solves the benchmark position several times, each run exactly as\n"
         "Benchmark_KELVA does, and prints the allowance report of the median time.\n"
         "Standard error gets a line per run, the median with a " +
         n(100 * LEVEL) +
         "% interval for it, and\n"
         "what precision was reached. The interval is two of the sorted times,\n"
         "chosen so that it holds the median of such runs at least " +
         n(100 * LEVEL) +
         "% of the\n"
         "time, however the times are distributed.\n"
         "  --precision P  run at least " +
         n(MIN_RUNS) +
         " times and stop once the interval's larger half\n"
         "                 is within P percent of the median (default " +
         n(DEFAULT_PRECISION) +
         ")\n"
         "  --max-runs M   but at most M runs, " +
         n(MIN_RUNS) + " to " + n(MAX_RUNS) + " (default " + n(DEFAULT_MAX_RUNS) +
         ")\n"
         "  --runs N       exactly N runs instead, 1 to " +
         n(MAX_RUNS) +
         "\n"
         "  --json         print the calibration's record (JSON) instead of the report\n"
         "  --record FILE  write the record to FILE as well, whole or not at all\n"
         "  --note TEXT    a note of your own for the record (repeatable)\n"
         "  --check        say whether the machine is ready for a calibration\n"
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n"
         "Exit status: 0 the report (or record) written, also when the precision was\n"
         "not reached; 1 a failure, said on standard error; 2 bad usage; " +
         n(STATUS_NOT_READY) +
         " --check\n"
         "found the machine not ready; 128+N ended by signal N.\n";
}
