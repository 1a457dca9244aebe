#include "run/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "allowance/allowance.h"
#include "program/files.h"
#include "program/optioncli.h"
#include "program/status.h"
#include "program/text.h"
#include "run/limit.h"

namespace kelva {

namespace {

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

// A check of a number's value: what an option looks like, then the
// number's own check.
std::function<std::string(const std::string&)> number(
    const std::function<std::string(const std::string&)>& check) {
  return [check](const std::string& v) {
    const std::string option = optionlike(v, "number");
    return option.empty() ? check(v) : option;
  };
}

// A file, never a standard stream: those are the command's.
std::string badfile(const std::string& path) { return badfilename(path, false); }

// The run's record's file.
std::string badrecord(const std::string& path) {
  return path == "-" ? "standard output is the command's; give the record a file" : badfile(path);
}

std::string badnurses(const std::string& v) {
  return wholenumber(v, MIN_NURSES, MAX_NURSES) > 0
             ? ""
             : "invalid number of nurses " + inquotes(v) + " (" + std::to_string(MIN_NURSES) +
                   " to " + std::to_string(MAX_NURSES) + ": 3N - 50 must be positive)";
}

std::string badms(const std::string& v) {
  return wholenumber(v, 1, INT32_MAX) > 0
             ? ""
             : "invalid time " + inquotes(v) + " (whole milliseconds, 1 to " +
                   std::to_string(INT32_MAX) + ")";
}

std::string badgrace(const std::string& v) {
  return seconds(v) >= 0
             ? ""
             : "invalid grace " + inquotes(v) + " (seconds, or a number and s, m, h or d; 0 to " +
                   shortest(MAX_GRACE) + " s)";
}

// Where the options end: at "--" or at the first word that is neither an
// option nor an option's value; the rest is the command, untouched.
int optionsend(const optiontable& table, int argc, const char* const* argv) {
  int split = 1;
  while (split < argc && strcmp(argv[split], "--") != 0 &&
         (argv[split][0] == '-' && argv[split][1] != '\0')) {
    const optiondecl* known = findoption(table, argv[split]);
    split += known != nullptr && hasvalue(*known) && split + 1 < argc ? 2 : 1;
  }
  return split;
}

// The first of the options (the words before split) that kelva-run does
// not have, "unknown option 'WORD'"; or "".
failure unknownoption(const optiontable& table, int split, const char* const* argv) {
  for (int a = 1; a < split; a++) {
    const std::string word = argv[a];
    const std::string name = word.substr(0, word.find('='));
    // By its name: "-h" is --help only alone, where it ended the parse.
    const optiondecl* named = findoption(table, name);
    if (named == nullptr || named->name != name) {
      return failure::because("unknown option " + inquotes(word));
    }
    const optiondecl* known = findoption(table, word);
    a += known != nullptr && hasvalue(*known) ? 1 : 0;
  }
  return {};
}

// What the options lack or give together that cannot be: limits counts
// --calibration, --report and --ms, records --record and jsons --json as
// given; "" or what is wrong.
failure combination(const runoptions& o, size_t limits, size_t records, size_t jsons) {
  // --record alone may be the old spelling of --calibration: settlerecord
  // looks at its file.
  if (limits + records == 0) {
    return failure::because(NOLIMIT);
  }
  if (o.printlimit && !o.command.empty()) {
    return failure::because("--print-limit runs nothing: give no command");
  }
  if (o.printlimit && records + jsons > 0 && limits > 0) {
    return failure::because("--print-limit runs nothing and writes no record");
  }
  if (o.command.empty() && !o.printlimit) {
    return failure::because("no command to run (give it after --)");
  }
  return {};
}

// The values of the options (the words before split) into o, each checked
// and then all together: "" or what is wrong.
failure parsevalues(const optiontable& table, int split, const char* const* argv, runoptions& o) {
  CLI::App app("kelva-run");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  clivalues read;
  addoptions(app, table, EVERY_COMMAND, read);
  std::vector<std::string> words(argv + 1, argv + split);
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  std::string extras;
  try {
    app.parse(words);
  } catch (const CLI::ExtrasError& e) {
    // Words of no option ("--help=x"), which CLI11 finds after what the
    // options lack or exclude.
    extras = e.what();
  } catch (const CLI::ParseError& e) {
    return failure::because(e.what());
  }
  // In CLI11's own words, as kelva-run has said them.
  const conflict c = findconflict(table, [&read](size_t k) { return given(read, k); });
  if (c.what == conflict::kind::missing) {
    return failure::because(c.option + " is required");
  }
  if (c) {
    return failure::because(c.option + " excludes " + c.other);
  }
  if (!extras.empty()) {
    return failure::because(extras);
  }
  takevalues(table, read);
  const size_t limits = given(read, table, "--calibration") + given(read, table, "--report") +
                        given(read, table, "--ms");
  return combination(o, limits, given(read, table, "--record"), given(read, table, "--json"));
}

}  // namespace

optiontable runtable(runoptions& o) {
  const auto n = [](double v) { return shortest(v); };
  return {
      option(
          "--nurses", "N", "the problem's size, " + n(MIN_NURSES) + " to " + n(MAX_NURSES),
          [&o](const std::string& v) {
            o.nurses = static_cast<int>(wholenumber(v, MIN_NURSES, MAX_NURSES));
          },
          number(badnurses))
          .mandatory(),
      option("--calibration", "FILE",
             "the allowance of this calibration's median (a record of\n"
             "kelva-calibrate on this machine; in a log of several,\n"
             "this machine's newest valid one)",
             into(o.calibration), badfile)
          .excluding({"--report", "--ms"}),
      option("--report", "FILE", "the seconds of the line for N of a saved report", into(o.report),
             badfile)
          .excluding({"--ms"}),
      option(
          "--ms", "MS", "the allowance of a solve of MS milliseconds",
          [&o](const std::string& v) { o.ms = static_cast<int32_t>(wholenumber(v, 1, INT32_MAX)); },
          number(badms)),
      flag("--wall", "limit elapsed (wall-clock) time instead", into(o.wall)),
      option(
          "--grace", "SECONDS",
          "between TERM and KILL (default " + n(DEFAULT_GRACE) + "), at most " + n(MAX_GRACE) +
              ";\n"
              "or a number and s, m, h or d (\"1.5m\")",
          [&o](const std::string& v) { o.grace = seconds(v); }, number(badgrace)),
      option("--record", "FILE",
             "write the run's record to FILE, whole or not at all\n"
             "(never over a calibration)",
             into(o.record), badrecord),
      // The old spelling of --record, which --help names among the old
      // spellings rather than lists.
      option("--json", "FILE", "", into(o.json), badrecord),
      flag("--any-host", "take a calibration of another machine", into(o.anyhost)),
      flag("--adjust",
           "limit to the allowance at the machine's speed measured\n"
           "before the run (unadjusted where it is not known)",
           into(o.adjust)),
      flag("--print-limit", "print the limit in seconds and exit, running nothing",
           into(o.printlimit)),
      helpflag(into(o.help)),
      versionflag(into(o.version)),
  };
}

failure parserunoptions(int argc, const char* const* argv, runoptions& o) {
  const optiontable table = runtable(o);
  const int split = optionsend(table, argc, argv);
  if (takeending(table, std::vector<std::string>(argv + 1, argv + split))) {
    return {};
  }
  // An option unknown is said first, before what the known ones lack.
  if (failure unknown = unknownoption(table, split, argv)) {
    return unknown;
  }
  const int commandat = split < argc && strcmp(argv[split], "--") == 0 ? split + 1 : split;
  o.command.assign(argv + commandat, argv + argc);
  return parsevalues(table, split, argv, o);
}

failure settlerecord(runoptions& o) {
  const bool limited = !o.calibration.empty() || !o.report.empty() || o.ms > 0;
  if (!limited && !o.record.empty() && holdscalibration(o.record)) {
    o.calibration = o.record;
    o.record.clear();
    o.notes.emplace_back(
        "--record CALIBRATION is now --calibration CALIBRATION; --record FILE "
        "writes the run's record");
  } else if (!limited) {
    return failure::because(std::string(NOLIMIT) + " (--record FILE writes the run's record)");
  }
  if (!o.json.empty()) {
    if (!o.record.empty()) {
      return failure::because(
          "--record and --json both name the run's record: give --record alone");
    }
    o.record = o.json;
    o.notes.emplace_back(
        "--json FILE is now --record FILE; --calibration FILE reads a calibration");
  }
  if (!o.record.empty() && holdscalibration(o.record)) {
    return failure::because(o.record +
                            " is a calibration: kelva-run never writes a run's record over one");
  }
  return {};
}

std::string runusage() {
  const auto n = [](double v) { return shortest(v); };
  runoptions o;
  const optiontable table = runtable(o);
  const std::vector<const optiondecl*> options = listed(table);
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
         "machine is against when it was calibrated.\n" +
         helplines(options, helpcolumn(options)) +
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
