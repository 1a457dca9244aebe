#include "calibration/options.h"

#include <CLI/CLI.hpp>
#include <cstring>

#include "program/files.h"
#include "program/status.h"
#include "program/text.h"
#include "statistics/stats.h"

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A whole number from low to high in decimal digits, or -1.
int wholenumber(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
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
  CLI::Option* runsoption = app.add_option("--runs", runs)->check([](const std::string& v) {
    return wholenumber(v, 1, MAX_RUNS) > 0
               ? ""
               : "invalid number of runs " + quoted(v) + " (1 to " + std::to_string(MAX_RUNS) + ")";
  });
  CLI::Option* precisionoption =
      app.add_option("--precision", precision)->check([](const std::string& v) {
        return percentage(v) > 0
                   ? ""
                   : "invalid precision " + quoted(v) + " (a percentage above 0, at most " +
                         std::to_string(static_cast<int>(MAX_PRECISION)) + ")";
      });
  CLI::Option* maxoption = app.add_option("--max-runs", maxruns)->check([](const std::string& v) {
    return wholenumber(v, MIN_RUNS, MAX_RUNS) > 0
               ? ""
               : "invalid number of runs " + quoted(v) + " (" + std::to_string(MIN_RUNS) + " to " +
                     std::to_string(MAX_RUNS) + ")";
  });
  CLI::Option* jsonoption = app.add_flag("--json", o.json);
  CLI::Option* recordoption = app.add_option("--record", o.record)->check(badfilename);
  CLI::Option* noteoption = app.add_option("--note", o.notes);
  CLI::Option* checkoption = app.add_flag("--check", check);
  CLI::Option* appendoption = app.add_option("--append", o.append)->check(badfilename);

  // The comparisons: compare RECORD... and history FILE.
  const auto percentcheck = [](const char* what) {
    return [what](const std::string& v) {
      return percentage(v) > 0 ? std::string()
                               : std::string("invalid ") + what + " " + quoted(v) +
                                     " (a percentage above 0, at most " +
                                     std::to_string(static_cast<int>(MAX_PRECISION)) + ")";
    };
  };
  std::string margin;
  std::string failifslower;
  const auto formats = CLI::IsMember({"text", "markdown", "csv"});
  CLI::App* compare = app.add_subcommand("compare", "compare records");
  compare->set_help_flag();
  compare->add_option("records", o.files)->required();
  compare->add_option("--margin", margin)->check(percentcheck("margin"));
  compare->add_option("--fail-if-slower", failifslower)->check(percentcheck("percentage"));
  compare->add_option("--format", o.format)->check(formats);
  CLI::App* history = app.add_subcommand("history", "a history of records");
  history->set_help_flag();
  std::string historyfile;
  history->add_option("file", historyfile)->required();
  std::string historymargin;
  history->add_option("--margin", historymargin)->check(percentcheck("margin"));
  history->add_option("--format", o.format)->check(formats);
  history->add_option("--svg", o.svg)->check(badfilename);
  app.require_subcommand(0, 1);
  for (CLI::Option* option : {runsoption, precisionoption, maxoption, recordoption}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  runsoption->excludes(precisionoption)->excludes(maxoption);
  for (CLI::Option* option : {runsoption, precisionoption, maxoption, jsonoption, recordoption,
                              noteoption, appendoption}) {
    checkoption->excludes(option);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  if (o.json && o.append == "-") {
    return "--json and --append - would both write the record to standard output";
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
  if (compare->parsed() || history->parsed()) {
    // A subcommand takes no calibration options.
    for (const CLI::Option* option : {runsoption, precisionoption, maxoption, jsonoption,
                                      recordoption, noteoption, checkoption, appendoption}) {
      if (option->count() > 0) {
        return option->get_name() + " is not an option of " +
               (compare->parsed() ? "compare" : "history");
      }
    }
    o.what = compare->parsed() ? options::command::compare : options::command::history;
    if (history->parsed()) {
      o.files = {historyfile};
      margin = historymargin;
    }
    if (!margin.empty()) {
      o.margin = percentage(margin);
    }
    if (!failifslower.empty()) {
      o.failifslower = percentage(failifslower);
    }
  }
  return "";
}

std::string usage() {
  const auto n = [](double v) { return shortest(v); };
  return "usage: kelva-calibrate [--precision P] [--max-runs M] [--json] [--record FILE]\n"
         "                       [--append FILE] [--note TEXT]...\n"
         "       kelva-calibrate --runs N [--json] [--record FILE] [--append FILE]\n"
         "                       [--note TEXT]...\n"
         "       kelva-calibrate --check\n"
         "       kelva-calibrate compare [--margin P] [--fail-if-slower P] [--format F] RECORD...\n"
         "       kelva-calibrate history [--margin P] [--format F] [--svg OUT] FILE\n"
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
         "  --append FILE  add the record to FILE as one line of JSON (a history); with\n"
         "                 FILE -, the line goes to standard output instead of the report\n"
         "  --note TEXT    a note of your own for the record (repeatable)\n"
         "  --check        say whether the machine is ready for a calibration\n"
         "compare: the records' medians, NEW / OLD (the last against the first) with\n"
         "a 95% interval and a verdict: the same speed within the margin, slower or\n"
         "faster, or cannot tell; three records or more: a table, fastest first.\n"
         "history: per machine, each calibration of FILE against the one before.\n"
         "  --margin P          the same speed within P percent (default " +
         n(DEFAULT_MARGIN) +
         ")\n"
         "  --fail-if-slower P  exit " +
         n(STATUS_SLOWER) +
         " when NEW is slower by more than P percent\n"
         "  --format F          text, markdown (tables), or csv (a row per run)\n"
         "  --svg OUT           the history as a chart, an SVG file\n"
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n"
         "Exit status: 0 the report (or record) written, also when the precision was\n"
         "not reached; 1 a failure, said on standard error; 2 bad usage; " +
         n(STATUS_NOT_READY) +
         " --check\n"
         "found the machine not ready; " +
         n(STATUS_SLOWER) +
         " NEW slower than --fail-if-slower allows;\n"
         "128+N ended by signal N.\n";
}
