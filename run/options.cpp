#include "run/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "allowance/allowance.h"
#include "program/files.h"
#include "program/status.h"
#include "program/text.h"
#include "run/limit.h"

namespace kelva {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

constexpr const char* NOLIMIT =
    "no limit: give --calibration CALIBRATION, --report ALLOWANCES or --ms MS";

// A whole number from low to high in decimal digits, or -1.
int64_t wholenumber(const std::string& text, int64_t low, int64_t high) {
  if (text.size() > 10 || !decimal(text, false)) {
    return -1;
  }
  const int64_t n = std::stoll(text);
  return n >= low && n <= high ? n : -1;
}

// GNU timeout's units of a duration, a plain number being seconds.
constexpr std::pair<char, double> UNITS[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};

// Seconds from 0 to MAX_GRACE, in decimal, of seconds or of a unit of
// UNITS ("5", "5s", "1.5m"), or -1.
double seconds(const std::string& text) {
  std::string number = text;
  double unit = 1;
  for (const auto& [suffix, length] : UNITS) {
    if (!number.empty() && number.back() == suffix) {
      number.pop_back();
      unit = length;
      break;
    }
  }
  if (number.size() > 16 || !decimal(number, true)) {
    return -1;
  }
  const double s = std::stod(number) * unit;
  return s <= MAX_GRACE ? s : -1;
}

// The options that take a value, as the command line's split needs them.
const char* const VALUED[] = {"--nurses", "--calibration", "--record", "--report",
                              "--ms",     "--grace",       "--json"};

// The options that take none.
const char* const FLAGS[] = {"--wall",   "--any-host", "--print-limit",
                             "--adjust", "--help",     "--version"};

bool valued(const char* word) {
  return std::any_of(std::begin(VALUED), std::end(VALUED),
                     [word](const char* v) { return strcmp(word, v) == 0; });
}

// A check of a number's value: what an option looks like, then the
// number's own check.
CLI::Validator number(const std::function<std::string(const std::string&)>& check) {
  return {[check](const std::string& v) {
            const std::string option = optionlike(v, "number");
            return option.empty() ? check(v) : option;
          },
          ""};
}

// A file, never a standard stream: those are the command's.
std::string badfile(const std::string& path) { return badfilename(path, false); }

// The run's record's file.
std::string badrecord(const std::string& path) {
  return path == "-" ? "standard output is the command's; give the record a file" : badfile(path);
}

// Where the options end: at "--" or at the first word that is neither an
// option nor an option's value; the rest is the command, untouched.
int optionsend(int argc, const char* const* argv) {
  int split = 1;
  while (split < argc && strcmp(argv[split], "--") != 0 &&
         (argv[split][0] == '-' && argv[split][1] != '\0')) {
    split += valued(argv[split]) && split + 1 < argc ? 2 : 1;
  }
  return split;
}

// The first of the options (the words before split) that kelva-run does
// not have, "unknown option 'WORD'"; or "".
std::string unknownoption(int split, const char* const* argv) {
  for (int a = 1; a < split; a++) {
    const std::string word = argv[a];
    const std::string name = word.substr(0, word.find('='));
    if (!valued(name.c_str()) && std::none_of(std::begin(FLAGS), std::end(FLAGS),
                                              [&name](const char* f) { return name == f; })) {
      return "unknown option " + quoted(word);
    }
    a += valued(argv[a]) ? 1 : 0;
  }
  return "";
}

// What the options lack or give together that cannot be: limits counts
// --calibration, --report and --ms, records --record and jsons --json as
// given; "" or what is wrong.
std::string combination(const runoptions& o, size_t limits, size_t records, size_t jsons) {
  // --record alone may be the old spelling of --calibration: settlerecord
  // looks at its file.
  if (limits + records == 0) {
    return NOLIMIT;
  }
  if (o.printlimit && !o.command.empty()) {
    return "--print-limit runs nothing: give no command";
  }
  if (o.printlimit && records + jsons > 0 && limits > 0) {
    return "--print-limit runs nothing and writes no record";
  }
  if (o.command.empty() && !o.printlimit) {
    return "no command to run (give it after --)";
  }
  return "";
}

// The values of the options (the words before split) into o, each checked
// and then all together: "" or what is wrong.
std::string parsevalues(int split, const char* const* argv, runoptions& o) {
  CLI::App app("kelva-run");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  std::string nurses;
  std::string ms;
  std::string grace;
  CLI::Option* nursesoption =
      app.add_option("--nurses", nurses)->required()->check(number([](const std::string& v) {
        return wholenumber(v, MIN_NURSES, MAX_NURSES) > 0
                   ? ""
                   : "invalid number of nurses " + quoted(v) + " (" + std::to_string(MIN_NURSES) +
                         " to " + std::to_string(MAX_NURSES) + ": 3N - 50 must be positive)";
      }));
  CLI::Option* calibration = app.add_option("--calibration", o.calibration)->check(badfile);
  CLI::Option* report = app.add_option("--report", o.report)->check(badfile);
  CLI::Option* msoption = app.add_option("--ms", ms)->check(number([](const std::string& v) {
    return wholenumber(v, 1, INT32_MAX) > 0
               ? ""
               : "invalid time " + quoted(v) + " (whole milliseconds, 1 to " +
                     std::to_string(INT32_MAX) + ")";
  }));
  app.add_flag("--wall", o.wall);
  CLI::Option* graceoption =
      app.add_option("--grace", grace)->check(number([](const std::string& v) {
        return seconds(v) >= 0 ? ""
                               : "invalid grace " + quoted(v) +
                                     " (seconds, or a number and s, m, h or d; 0 to " +
                                     shortest(MAX_GRACE) + " s)";
      }));
  CLI::Option* record = app.add_option("--record", o.record)->check(badrecord);
  CLI::Option* json = app.add_option("--json", o.json)->check(badrecord);
  app.add_flag("--any-host", o.anyhost);
  app.add_flag("--print-limit", o.printlimit);
  app.add_flag("--adjust", o.adjust);
  calibration->excludes(report)->excludes(msoption);
  report->excludes(msoption);
  for (CLI::Option* option :
       {nursesoption, calibration, report, msoption, graceoption, record, json}) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  std::vector<std::string> words(argv + 1, argv + split);
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  const size_t limits = calibration->count() + report->count() + msoption->count();
  if (std::string why = combination(o, limits, record->count(), json->count()); !why.empty()) {
    return why;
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

}  // namespace

std::string parserunoptions(int argc, const char* const* argv, runoptions& o) {
  const int split = optionsend(argc, argv);
  for (int a = 1; a < split; a++) {
    o.help = o.help || strcmp(argv[a], "--help") == 0 || strcmp(argv[a], "-h") == 0;
    o.version = o.version || strcmp(argv[a], "--version") == 0;
  }
  if (o.help || o.version) {
    return "";
  }
  // An option unknown is said first, before what the known ones lack.
  if (std::string unknown = unknownoption(split, argv); !unknown.empty()) {
    return unknown;
  }
  const int commandat = split < argc && strcmp(argv[split], "--") == 0 ? split + 1 : split;
  o.command.assign(argv + commandat, argv + argc);
  return parsevalues(split, argv, o);
}

std::string settlerecord(runoptions& o) {
  const bool limited = !o.calibration.empty() || !o.report.empty() || o.ms > 0;
  if (!limited && !o.record.empty() && holdscalibration(o.record)) {
    o.calibration = o.record;
    o.record.clear();
    o.notes.emplace_back(
        "--record CALIBRATION is now --calibration CALIBRATION; --record FILE "
        "writes the run's record");
  } else if (!limited) {
    return std::string(NOLIMIT) + " (--record FILE writes the run's record)";
  }
  if (!o.json.empty()) {
    if (!o.record.empty()) {
      return "--record and --json both name the run's record: give --record alone";
    }
    o.record = o.json;
    o.notes.emplace_back(
        "--json FILE is now --record FILE; --calibration FILE reads a calibration");
  }
  if (!o.record.empty() && holdscalibration(o.record)) {
    return o.record + " is a calibration: kelva-run never writes a run's record over one";
  }
  return "";
}

std::string runusage() {
  const auto n = [](double v) { return shortest(v); };
  return "usage: kelva-run --nurses N (--calibration FILE | --report FILE | --ms MS)\n"
         "                 [--wall] [--grace SECONDS] [--record FILE] [--any-host]\n"
         "                 [--adjust] [--] COMMAND [ARG]...\n"
         "       kelva-run --nurses N (--calibration FILE | --report FILE | --ms MS)\n"
         "                 [--any-host] [--adjust] --print-limit\n"
         "Runs COMMAND for the allowance of a problem of N nurses on this machine: the\n"
         "CPU time (user + system) of its whole process tree is limited to it. At the\n"
         "limit every process of the tree gets TERM, and KILL after the grace.\n"
         "Standard input, output and error are the command's. With a calibration that\n"
         "has a probe, kelva-run measures the probe (about a second of its own CPU time,\n"
         "not the command's) before the command and after it, and says how fast the\n"
         "machine is against when it was calibrated.\n"
         "  --nurses N          the problem's size, " +
         n(MIN_NURSES) + " to " + n(MAX_NURSES) +
         "\n"
         "  --calibration FILE  the allowance of this calibration's median (a record of\n"
         "                      kelva-calibrate on this machine; in a log of several,\n"
         "                      this machine's newest valid one)\n"
         "  --report FILE       the seconds of the line for N of a saved report\n"
         "  --ms MS             the allowance of a solve of MS milliseconds\n"
         "  --wall              limit elapsed (wall-clock) time instead\n"
         "  --grace SECONDS     between TERM and KILL (default " +
         n(DEFAULT_GRACE) + "), at most " + n(MAX_GRACE) +
         ";\n"
         "                      or a number and s, m, h or d (\"1.5m\")\n"
         "  --record FILE       write the run's record to FILE, whole or not at all\n"
         "                      (never over a calibration)\n"
         "  --any-host          take a calibration of another machine\n"
         "  --adjust            limit to the allowance at the machine's speed measured\n"
         "                      before the run (unadjusted where it is not known)\n"
         "  --print-limit       print the limit in seconds and exit, running nothing\n"
         "  --help              print this help and exit\n"
         "  --version           print the version and exit\n"
         "The old spellings still work, each with a note: --json FILE for --record FILE,\n"
         "and --record CALIBRATION, the only limit given, for --calibration.\n"
         "Exit status: the command's own when it ended by itself; " +
         n(STATUS_UNRECORDED) +
         " the command ran,\n"
         "but its record could not be written; " +
         n(STATUS_TIMED_OUT) +
         " the limit was reached and the tree\n"
         "ended after TERM; " +
         n(STATUS_KILLED) + " KILL was needed; " + n(STATUS_RUNNER_FAILED) +
         " kelva-run failed (bad usage, a\n"
         "calibration refused, an output not writable); " +
         n(STATUS_CANNOT_RUN) + " the command cannot be run;\n" + n(STATUS_NOT_FOUND) +
         " it was not found; 128+N the command was killed by signal N, or\n"
         "kelva-run got signal N and passed it to the tree.\n";
}

}  // namespace kelva
