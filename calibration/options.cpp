#include "calibration/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "probe/probe.h"
#include "program/files.h"
#include "program/status.h"
#include "program/text.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

std::string inquotes(const std::string& text) { return "'" + text + "'"; }

// A check of a whole number of runs from low to high.
CLI::Validator runsfrom(int low, int high) {
  return {[low, high](const std::string& v) {
            if (std::string option = optionlike(v, "number"); !option.empty()) {
              return option;
            }
            const bool good =
                decimal(v, false) && v.size() <= 3 && std::stoi(v) >= low && std::stoi(v) <= high;
            return good ? std::string()
                        : "invalid number of runs " + inquotes(v) + " (" + std::to_string(low) +
                              " to " + std::to_string(high) + ")";
          },
          ""};
}

// A check of a percentage above 0 and at most MAX_PRECISION.
CLI::Validator percentage(const char* what) {
  return {[what](const std::string& v) {
            if (std::string option = optionlike(v, "number"); !option.empty()) {
              return option;
            }
            const bool good = decimal(v, true) && v.size() <= 16 && std::stod(v) > 0 &&
                              std::stod(v) <= MAX_PRECISION;
            return good ? std::string()
                        : std::string("invalid ") + what + " " + inquotes(v) +
                              " (a percentage above 0, at most " + shortest(MAX_PRECISION) + ")";
          },
          ""};
}

// A file, never standard output: "-" would be a file of that name.
std::string badfile(const std::string& path) { return badfilename(path, false); }

// A file, or "-" for standard output.
std::string badoutput(const std::string& path) { return badfilename(path); }

// A note, which never begins with "-": the option before it would have
// taken the next one for it.
std::string badnote(const std::string& text) {
  if (text.size() > MOST_NOTE_BYTES) {
    return "a note of " + std::to_string(text.size()) + " bytes (at most " +
           std::to_string(MOST_NOTE_BYTES) + ")";
  }
  return optionlike(text, "note");
}

// The words of --format.
constexpr std::pair<const char*, format> FORMATS[] = {{"text", format::text},
                                                      {"markdown", format::markdown},
                                                      {"csv", format::csv},
                                                      {"json", format::json}};

// The word of a format, checked and turned into the number of its value.
CLI::Validator formatname() {
  return {[](std::string& v) {
            if (std::string option = optionlike(v, "format"); !option.empty()) {
              return option;
            }
            for (const auto& [word, f] : FORMATS) {
              if (v == word) {
                v = std::to_string(static_cast<int>(f));
                return std::string();
              }
            }
            return "invalid format " + inquotes(v) + " (text, markdown, csv or json)";
          },
          ""};
}

// The options of every command; a subcommand's are its own.
const char* const CALIBRATION_OPTIONS[] = {"--runs",   "--precision", "--max-runs", "--json",
                                           "--record", "--note",      "--check",    "--append"};

// An option of the calibration given to a command: what its place says,
// and for --json how the command writes JSON.
std::string notanoption(const std::string& option, const std::string& command) {
  const bool formats = command == "compare" || command == "history";
  return option + " is not an option of " + command +
         (option == "--json" && formats ? " (--format json writes its JSON)" : "");
}

// A usage error in the program's own words, whatever CLI11 found.
std::string ownwords(const CLI::App* /*app*/, const CLI::Error& e) {
  std::string what = e.what();
  switch (static_cast<CLI::ExitCodes>(e.get_exit_code())) {
    case CLI::ExitCodes::RequiredError:
      // "records is required", "file is required": the subcommands' files
      return what.rfind("records ", 0) == 0 ? "compare needs one or more RECORD files"
             : what.rfind("file ", 0) == 0  ? "history needs one or more FILEs"
                                            : what;
    case CLI::ExitCodes::ArgumentMismatch:
      // "--runs: 1 required TEXT missing"
      return what.substr(0, what.find(':')) + " needs a value";
    case CLI::ExitCodes::ExcludesError: {
      // "--runs excludes --precision"
      const size_t space = what.find(' ');
      return what.substr(0, space) + " and " + what.substr(what.rfind(' ') + 1) +
             " cannot be given together";
    }
    default:
      // The checks' own messages, "--runs: invalid number of runs '0' (1 to 99)".
      return what;
  }
}

// The fewest insertions, deletions and replacements that make a into b.
size_t edits(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What was left over: an unknown option, an argument of no place, or an
// option of another command.
std::string leftover(const CLI::App* app, const std::vector<std::string>& extras) {
  const std::string& first = extras.front();
  if (app->get_parent() != nullptr) {
    for (const char* name : CALIBRATION_OPTIONS) {
      if (first == name || first.rfind(std::string(name) + "=", 0) == 0) {
        return notanoption(name, app->get_name());
      }
    }
  }
  if (first.size() > 1 && first[0] == '-') {
    return "unknown option " + inquotes(first);
  }
  // A command mistyped: the one it is nearest to, two edits at most.
  std::string nearest;
  size_t least = 3;
  for (const char* command : {"compare", "history", "summarize", "probe"}) {
    if (const size_t d = edits(first, command); d < least && app->get_parent() == nullptr) {
      least = d;
      nearest = command;
    }
  }
  return "unexpected argument " + inquotes(first) +
         (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
}

}  // namespace

namespace {

// The options of a calibration's runs and outputs, in app, into o.
std::vector<CLI::Option*> addruns(CLI::App& app, options& o) {
  CLI::Option* runs = app.add_option("--runs", o.runs)->check(runsfrom(1, MAX_RUNS));
  CLI::Option* precision =
      app.add_option("--precision", o.precision)->check(percentage("precision"));
  CLI::Option* maxruns =
      app.add_option("--max-runs", o.maxruns)->check(runsfrom(MIN_RUNS, MAX_RUNS));
  runs->excludes(precision)->excludes(maxruns);
  return {runs,
          precision,
          maxruns,
          app.add_flag("--json", o.json),
          app.add_option("--record", o.record)->check(badfile),
          app.add_option("--note", o.notes)
              ->check(badnote)
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll),
          app.add_option("--append", o.append)->check(badoutput)};
}

// The calibration's options, in app, into o; check is --check.
std::vector<CLI::Option*> addcalibration(CLI::App& app, options& o, bool& check) {
  std::vector<CLI::Option*> all = addruns(app, o);
  CLI::Option* checkoption = app.add_flag("--check", check);
  for (CLI::Option* option : all) {
    checkoption->excludes(option);
  }
  all.push_back(checkoption);
  return all;
}

// summarize [FILE]: the calibration of times given, with the runs' options.
CLI::App* addsummarize(CLI::App& app, options& o) {
  CLI::App* summarize = app.add_subcommand("summarize", "the calibration of times given");
  summarize->set_help_flag();
  summarize->allow_extras();
  addruns(*summarize, o);
  summarize->add_option("file", o.files)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return summarize;
}

// The comparisons, compare RECORD... and history FILE..., as subcommands of
// app, into o.
void addcomparisons(CLI::App& app, options& o, CLI::App*& compare, CLI::App*& history) {
  compare = app.add_subcommand("compare", "compare records");
  history = app.add_subcommand("history", "a history of records");
  for (CLI::App* sub : {compare, history}) {
    sub->set_help_flag();
    sub->allow_extras();
    sub->add_option("--margin", o.margin)->check(percentage("margin"));
    sub->add_option("--format", o.output)->transform(formatname());
    sub->add_option(sub == compare ? "records" : "file", o.files)
        ->required()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  compare->add_option("--fail-if-slower", o.failifslower)->check(percentage("percentage"));
  history->add_option("--svg", o.svg)->check(badfile);
  app.require_subcommand(0, 1);
}

// The command, once CLI11 has read the options: "" or what was wrong.
std::string command(const std::vector<CLI::Option*>& calibrating, const CLI::App* compare,
                    const CLI::App* history, const CLI::App* summarize, const CLI::App* probe,
                    bool check, options& o) {
  if (probe->parsed()) {
    o.what = options::command::probe;
    for (const CLI::Option* option : calibrating) {
      if (option->count() > 0) {
        return option->get_name() + " is not an option of probe";
      }
    }
  } else if (summarize->parsed()) {
    o.what = options::command::summarize;
    if (o.files.size() > 1) {
      return "unexpected argument " + inquotes(o.files[1]);
    }
    if (check) {
      return "--check is not an option of summarize";
    }
  } else if (compare->parsed() || history->parsed()) {
    const char* name = compare->parsed() ? "compare" : "history";
    for (const CLI::Option* option : calibrating) {
      if (option->count() > 0) {
        return notanoption(option->get_name(), name);
      }
    }
    o.what = compare->parsed() ? options::command::compare : options::command::history;
  } else if (check) {
    o.what = options::command::check;
  }
  if (o.notes.size() > MOST_NOTES) {
    return "--note: " + std::to_string(o.notes.size()) + " notes (at most " +
           std::to_string(MOST_NOTES) + ")";
  }
  if (o.json && o.append == "-") {
    return "--json and --append - would both write the record to standard output";
  }
  return "";
}

}  // namespace

std::string parseoptions(int argc, const char* const* argv, options& o) {
  for (int a = 1; a < argc && strcmp(argv[a], "--") != 0; a++) {
    o.help = o.help || strcmp(argv[a], "--help") == 0 || strcmp(argv[a], "-h") == 0;
    o.version = o.version || strcmp(argv[a], "--version") == 0;
  }
  if (o.help || o.version) {
    return "";
  }
  CLI::App app("kelva-calibrate");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  app.allow_extras();
  app.failure_message(ownwords);
  // One rule for an option given twice: the last one counts.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool check = false;
  const std::vector<CLI::Option*> calibrating = addcalibration(app, o, check);
  CLI::App* compare = nullptr;
  CLI::App* history = nullptr;
  addcomparisons(app, o, compare, history);
  const CLI::App* summarize = addsummarize(app, o);
  CLI::App* probe = app.add_subcommand("probe", "the probe's reading of the machine's speed");
  probe->set_help_flag();
  probe->allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ownwords(&app, e);
  }
  for (const CLI::App* a :
       {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(compare),
        static_cast<const CLI::App*>(history), summarize, static_cast<const CLI::App*>(probe)}) {
    if (!a->remaining().empty()) {
      return leftover(a, a->remaining());
    }
  }
  return command(calibrating, compare, history, summarize, probe, check, o);
}

namespace {

std::string synopsis() {
  return "usage: kelva-calibrate [--precision P] [--max-runs M] [--json] [--record FILE]\n"
         "                       [--append FILE] [--note TEXT]...\n"
         "       kelva-calibrate --runs N [--json] [--record FILE] [--append FILE]\n"
         "                       [--note TEXT]...\n"
         "       kelva-calibrate --check\n"
         "       kelva-calibrate compare [--margin P] [--fail-if-slower P] [--format F]\n"
         "                       RECORD...\n"
         "       kelva-calibrate history [--margin P] [--format F] [--svg OUT] FILE...\n"
         "       kelva-calibrate summarize [--precision P] [--max-runs M | --runs N]\n"
         "                       [--json] [--record FILE] [--append FILE] [--note TEXT]...\n"
         "                       [FILE|-]\n"
         "       kelva-calibrate probe\n";
}

// The calibration itself and its options.
std::string calibrationhelp() {
  const auto n = [](double v) { return shortest(v); };
  const std::string level = n(100 * LEVEL) + "%";
  return "Solves the benchmark position several times, each run exactly as\n"
         "Benchmark_KELVA does, and prints the allowance report of the median time.\n"
         "Standard error gets a line per run, the median with a " +
         level +
         " interval for it, and\n"
         "what precision was reached. The interval is two of the sorted times,\n"
         "chosen so that it holds the median of such runs at least " +
         level +
         " of the time\n"
         "if the runs are independent, whatever their distribution; the runs are\n"
         "tested for drift, and disturbed runs are left out and replaced. The probe\n"
         "(below) is measured before the first run and after each, outside the runs'\n"
         "times: about a second of CPU time more per run, and each run's line and the\n"
         "record get the mean of the two readings around it.\n"
         "  --precision P  run at least " +
         n(MIN_RUNS) +
         " times (7 with 13 to 32 runs allowed, 8 beyond)\n"
         "                 and stop once the interval's larger half is within P\n"
         "                 percent of the median and the runs look independent\n"
         "                 (default " +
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
         "  --append FILE  add the record to FILE as one line of JSON (a log); with\n"
         "                 FILE -, the line goes to standard output instead of the report\n"
         "  --note TEXT    a note of your own for the record (repeatable: up to " +
         n(MOST_NOTES) +
         ",\n"
         "                 each of up to " +
         n(MOST_NOTE_BYTES) +
         " bytes)\n"
         "  --check        say whether the machine is ready for a calibration\n";
}

// The commands over records and times, and the probe.
std::string commandshelp() {
  const auto n = [](double v) { return shortest(v); };
  return "compare: NEW / OLD (the last against the first), the median of the ratios of\n"
         "their runs, with a " +
         n(100 * LEVEL) +
         "% interval and a verdict: the same speed within the margin,\n"
         "slower or faster, or cannot tell and why; three records or more: a table,\n"
         "fastest first.\n"
         "history: per machine, each calibration of the files against the one before;\n"
         "kelva-run's records of runs among them add the probe's readings around the runs.\n"
         "  --margin P          the same speed within P percent (default " +
         n(DEFAULT_MARGIN) +
         ")\n"
         "  --fail-if-slower P  exit " +
         n(STATUS_SLOWER) +
         " when NEW is slower by more than P percent\n"
         "  --format F          text, markdown (tables), csv (a row per run) or json\n"
         "  --svg OUT           the history as a chart, an SVG file\n"
         "summarize: the same statistics, lines and record for times measured\n"
         "elsewhere, in ms, one a line, in the order they ran (FILE, or - for\n"
         "standard input; decimals rounded to the nearest ms, a half up). Only as\n"
         "many times as the runs can use are read; a note says what was left.\n"
         "probe: how fast the machine is now, in about a second: a short piece of the\n"
         "benchmark's work (three positions of its game tree, each solved from a\n"
         "cleared table and checked), timed " +
         n(PROBE_REPEATS) +
         " times; prints the median and each time,\n"
         "in ms. history shows each calibration's probe reading and the benchmark's\n"
         "time to it.\n";
}

}  // namespace

std::string usage() {
  const auto n = [](double v) { return shortest(v); };
  return synopsis() + calibrationhelp() + commandshelp() +
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n"
         "Exit status: 0 the report (or record) written, also when the precision was\n"
         "not reached; 1 a failure, said on standard error; 2 bad usage; " +
         n(STATUS_NOT_READY) +
         " --check\n"
         "found the machine not ready; " +
         n(STATUS_SLOWER) + " NEW slower than --fail-if-slower allows;\n" + n(STATUS_SKIPPED) +
         " compare or history passed over lines that were not records; 128+N ended\n"
         "by signal N.\n";
}

}  // namespace kelva
