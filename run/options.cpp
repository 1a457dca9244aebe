#include "run/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "program/status.h"
#include "program/text.h"

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A whole number from low to high in decimal digits, or -1.
int64_t wholenumber(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int64_t n = std::stoll(text);
  return n >= low && n <= high ? n : -1;
}

// Seconds from 0 to MAX_GRACE, or -1.
double seconds(const std::string& text) {
  char* end = nullptr;
  const double s = strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(s >= 0 && s <= MAX_GRACE)) {
    return -1;
  }
  return s;
}

// The options that take a value, as the command line's split needs them.
const char* const VALUED[] = {"--nurses", "--record", "--report", "--ms", "--grace", "--json"};

bool valued(const char* word) {
  return std::any_of(std::begin(VALUED), std::end(VALUED),
                     [word](const char* v) { return strcmp(word, v) == 0; });
}

}  // namespace

std::string parserunoptions(int argc, const char* const* argv, runoptions& o) {
  // The options end at "--" or at the first word that is neither an option
  // nor an option's value; the rest is the command, untouched.
  int split = 1;
  while (split < argc && strcmp(argv[split], "--") != 0 &&
         (argv[split][0] == '-' && argv[split][1] != '\0')) {
    split += valued(argv[split]) && split + 1 < argc ? 2 : 1;
  }
  for (int a = 1; a < split; a++) {
    o.help = o.help || strcmp(argv[a], "--help") == 0;
    o.version = o.version || strcmp(argv[a], "--version") == 0;
  }
  if (o.help || o.version) {
    return "";
  }
  const int commandat = split < argc && strcmp(argv[split], "--") == 0 ? split + 1 : split;
  o.command.assign(argv + commandat, argv + argc);

  CLI::App app("kelva-run");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  std::string nurses;
  std::string ms;
  std::string grace;
  CLI::Option* nursesoption =
      app.add_option("--nurses", nurses)->required()->check([](const std::string& v) {
        return wholenumber(v, MIN_NURSES, MAX_NURSES) > 0
                   ? ""
                   : "invalid number of nurses " + quoted(v) + " (" + std::to_string(MIN_NURSES) +
                         " to " + std::to_string(MAX_NURSES) + ": 3N - 50 must be positive)";
      });
  CLI::Option* record = app.add_option("--record", o.record);
  CLI::Option* report = app.add_option("--report", o.report);
  CLI::Option* msoption = app.add_option("--ms", ms)->check([](const std::string& v) {
    return wholenumber(v, 1, INT32_MAX) > 0
               ? ""
               : "invalid time " + quoted(v) + " (whole milliseconds, 1 to " +
                     std::to_string(INT32_MAX) + ")";
  });
  app.add_flag("--wall", o.wall);
  CLI::Option* graceoption = app.add_option("--grace", grace)->check([](const std::string& v) {
    return seconds(v) >= 0
               ? ""
               : "invalid grace " + quoted(v) + " (seconds, 0 to " + shortest(MAX_GRACE) + ")";
  });
  CLI::Option* json = app.add_option("--json", o.json);
  app.add_flag("--any-host", o.anyhost);
  record->excludes(report)->excludes(msoption);
  report->excludes(msoption);
  for (CLI::Option* option : {nursesoption, record, report, msoption, graceoption, json}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  std::vector<std::string> words(argv + 1, argv + split);
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  if (record->count() + report->count() + msoption->count() == 0) {
    return "no limit: give --record CALIBRATION, --report ALLOWANCES or --ms MS";
  }
  if (o.command.empty()) {
    return "no command to run (give it after --)";
  }
  if (o.json == "-") {
    return "--json -: standard output is the command's; give the record a file";
  }
  o.nurses = static_cast<int>(wholenumber(nurses, MIN_NURSES, MAX_NURSES));
  if (!ms.empty()) {
    o.ms = static_cast<int32_t>(wholenumber(ms, 1, INT32_MAX));
  }
  if (!grace.empty()) {
    o.grace = seconds(grace);
  }
  return "";
}

std::string runusage() {
  const auto n = [](double v) { return shortest(v); };
  return "usage: kelva-run --nurses N (--record CALIBRATION | --report ALLOWANCES | --ms MS)\n"
         "                 [--wall] [--grace SECONDS] [--json FILE] [--any-host]\n"
         "                 [--] COMMAND [ARG]...\n"
         "Runs COMMAND for the allowance of a problem of N nurses on this machine: the\n"
         "CPU time (user + system) of its whole process tree is limited to it. At the\n"
         "limit every process of the tree gets TERM, and KILL after the grace.\n"
         "Standard input, output and error are the command's.\n"
         "  --nurses N          the problem's size, " +
         n(MIN_NURSES) + " to " + n(MAX_NURSES) +
         "\n"
         "  --record FILE       the allowance of this calibration's median (a record of\n"
         "                      kelva-calibrate on this machine)\n"
         "  --report FILE       the seconds of the line for N of a saved report\n"
         "  --ms MS             the allowance of a solve of MS milliseconds\n"
         "  --wall              limit elapsed (wall-clock) time instead\n"
         "  --grace SECONDS     between TERM and KILL (default " +
         n(DEFAULT_GRACE) +
         ")\n"
         "  --json FILE         write the run's record to FILE, whole or not at all\n"
         "  --any-host          take a calibration of another machine\n"
         "  --help              print this help and exit\n"
         "  --version           print the version and exit\n"
         "Exit status: the command's own when it ended by itself; " +
         n(STATUS_TIMED_OUT) +
         " the limit was\n"
         "reached and the tree ended after TERM; " +
         n(STATUS_KILLED) + " KILL was needed; " + n(STATUS_RUNNER_FAILED) +
         " kelva-run\n"
         "failed (bad usage, a calibration refused, an output not writable); " +
         n(STATUS_CANNOT_RUN) +
         " the\n"
         "command cannot be run; " +
         n(STATUS_NOT_FOUND) +
         " it was not found; 128+N the command was killed by\n"
         "signal N, or kelva-run got signal N and passed it to the tree.\n";
}
