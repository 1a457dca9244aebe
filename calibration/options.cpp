#include "calibration/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "probe/probe.h"
#include "program/files.h"
#include "program/optioncli.h"
#include "program/status.h"
#include "program/text.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

// The check of a value.
using check = std::function<std::string(const std::string&)>;

// A check of a whole number of runs from low to high.
check runsfrom(int low, int high) {
  return [low, high](const std::string& v) {
    if (std::string option = optionlike(v, "number"); !option.empty()) {
      return option;
    }
    const bool good =
        decimal(v, false) && v.size() <= 3 && std::stoi(v) >= low && std::stoi(v) <= high;
    return good ? std::string()
                : "invalid number of runs " + inquotes(v) + " (" + std::to_string(low) + " to " +
                      std::to_string(high) + ")";
  };
}

// A check of a percentage above 0 and at most MAX_PRECISION.
check percentage(const char* what) {
  return [what](const std::string& v) {
    if (std::string option = optionlike(v, "number"); !option.empty()) {
      return option;
    }
    const bool good =
        decimal(v, true) && v.size() <= 16 && std::stod(v) > 0 && std::stod(v) <= MAX_PRECISION;
    return good ? std::string()
                : std::string("invalid ") + what + " " + inquotes(v) +
                      " (a percentage above 0, at most " + shortest(MAX_PRECISION) + ")";
  };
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

// The check of a format's word.
std::string badformat(const std::string& v) {
  if (std::string option = optionlike(v, "format"); !option.empty()) {
    return option;
  }
  for (const auto& [word, f] : FORMATS) {
    if (v == word) {
      return "";
    }
  }
  return "invalid format " + inquotes(v) + " (text, markdown, csv or json)";
}

// The format of a word that badformat passed.
format formatof(const std::string& word) {
  for (const auto& [name, f] : FORMATS) {
    if (word == name) {
      return f;
    }
  }
  return format::text;
}

// The bit of a command among an option's commands.
constexpr unsigned bit(options::command c) { return 1U << static_cast<unsigned>(c); }

// The options of a calibration's runs: the calibration's and summarize's.
constexpr unsigned RUNS = bit(options::command::calibrate) | bit(options::command::summarize);
// The options given before any command: the calibration's and --check.
constexpr unsigned TOP = RUNS | bit(options::command::check);
constexpr unsigned COMPARISONS = bit(options::command::compare) | bit(options::command::history);

// The name of the command of a subcommand's app.
options::command commandof(const CLI::App* app) {
  const std::string& name = app->get_name();
  return name == "compare"     ? options::command::compare
         : name == "history"   ? options::command::history
         : name == "summarize" ? options::command::summarize
                               : options::command::probe;
}

// An option of the calibration given to a command: what its place says,
// and for --json how the command writes JSON.
std::string notanoption(const std::string& option, const std::string& command) {
  const bool formats = command == "compare" || command == "history";
  return option + " is not an option of " + command +
         (option == "--json" && formats ? " (--format json writes its JSON)" : "");
}

// A usage error in the program's own words, whatever CLI11 found.
failure ownwords(const CLI::Error& e) {
  std::string what = e.what();
  switch (static_cast<CLI::ExitCodes>(e.get_exit_code())) {
    case CLI::ExitCodes::RequiredError:
      // "records is required", "file is required": the comparisons' files
      return failure::because(what.rfind("records ", 0) == 0
                                  ? "compare needs one or more RECORD files"
                              : what.rfind("file ", 0) == 0 ? "history needs one or more FILEs"
                                                            : what);
    case CLI::ExitCodes::ArgumentMismatch:
      // "--runs: 1 required TEXT missing"
      return failure::because(what.substr(0, what.find(':')) + " needs a value");
    default:
      // The checks' own messages, "--runs: invalid number of runs '0' (1 to 99)".
      return failure::because(what);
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
// option of the calibration given to a command.
failure leftover(const CLI::App* app, const std::vector<std::string>& extras,
                 const optiontable& table) {
  const std::string& first = extras.front();
  const optiondecl* known = findoption(table, first.substr(0, first.find('=')));
  if (app->get_parent() != nullptr && known != nullptr && known->counts != counting::ending &&
      (known->commands & TOP) != 0) {
    return failure::because(notanoption(known->name, app->get_name()));
  }
  if (first.size() > 1 && first[0] == '-') {
    return failure::because("unknown option " + inquotes(first));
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
  return failure::because("unexpected argument " + inquotes(first) +
                          (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

// What the options given exclude, once CLI11 has read them.
failure excluded(const optiontable& table, const clivalues& read) {
  if (const conflict c = findconflict(table, [&read](size_t k) { return given(read, k); })) {
    return failure::because(c.other + " and " + c.option + " cannot be given together");
  }
  return {};
}

// The command given, or nullptr; probe and summarize before the
// comparisons where words after "--" made CLI11 take more than one.
const CLI::App* commandgiven(const std::vector<CLI::App*>& subs) {
  for (const options::command what : {options::command::probe, options::command::summarize,
                                      options::command::compare, options::command::history}) {
    for (const CLI::App* sub : subs) {
      if (sub->parsed() && commandof(sub) == what) {
        return sub;
      }
    }
  }
  return nullptr;
}

// The command, once the options are taken: "" or what was wrong. top is
// the program's app, sub the command given or nullptr.
failure command(const optiontable& table, const clivalues& read, const CLI::App* top,
                const CLI::App* sub, options& o) {
  if (sub != nullptr) {
    o.what = commandof(sub);
    if (o.what == options::command::summarize && o.files.size() > 1) {
      return failure::because("unexpected argument " + inquotes(o.files[1]));
    }
    // Options given before the command that are not its own.
    for (size_t k = 0; k < table.size(); k++) {
      if ((table[k].commands & bit(o.what)) == 0 && given(read, k, top) > 0) {
        return failure::because(notanoption(table[k].name, sub->get_name()));
      }
    }
  }
  if (o.notes.size() > MOST_NOTES) {
    return failure::because("--note: " + std::to_string(o.notes.size()) + " notes (at most " +
                            std::to_string(MOST_NOTES) + ")");
  }
  if (o.json && o.append == "-") {
    return failure::because("--json and --append - would both write the record to standard output");
  }
  return {};
}

}  // namespace

optiontable calibrationtable(options& o) {
  const auto n = [](double v) { return shortest(v); };
  return {
      option("--precision", "P",
             "run at least " + n(MIN_RUNS) +
                 " times (7 with 13 to 32 runs allowed, 8 beyond)\n"
                 "and stop once the interval's larger half is within P\n"
                 "percent of the median and the runs look independent\n"
                 "(default " +
                 n(DEFAULT_PRECISION) + ")",
             into(o.precision), percentage("precision"))
          .of(RUNS)
          .excluding({"--runs"}),
      option("--max-runs", "M",
             "but at most M runs, " + n(MIN_RUNS) + " to " + n(MAX_RUNS) + " (default " +
                 n(DEFAULT_MAX_RUNS) + ")",
             into(o.maxruns), runsfrom(MIN_RUNS, MAX_RUNS))
          .of(RUNS)
          .excluding({"--runs"}),
      option("--runs", "N", "exactly N runs instead, 1 to " + n(MAX_RUNS), into(o.runs),
             runsfrom(1, MAX_RUNS))
          .of(RUNS),
      flag("--json", "print the calibration's record (JSON) instead of the report", into(o.json))
          .of(RUNS),
      option("--record", "FILE", "write the record to FILE as well, whole or not at all",
             into(o.record), badfile)
          .of(RUNS),
      option("--append", "FILE",
             "add the record to FILE as one line of JSON (a log); with\n"
             "FILE -, the line goes to standard output instead of the report",
             into(o.append), badoutput)
          .of(RUNS),
      option("--note", "TEXT",
             "a note of your own for the record (repeatable: up to " + n(MOST_NOTES) +
                 ",\n"
                 "each of up to " +
                 n(MOST_NOTE_BYTES) + " bytes)",
             into(o.notes), badnote)
          .of(RUNS)
          .counted(counting::each),
      flag("--check", "say whether the machine is ready for a calibration",
           [&o](const std::string& /*flag*/) { o.what = options::command::check; })
          .of(bit(options::command::check))
          .excluding(
              {"--runs", "--precision", "--max-runs", "--json", "--record", "--note", "--append"}),
      option("--margin", "P", "the same speed within P percent (default " + n(DEFAULT_MARGIN) + ")",
             into(o.margin), percentage("margin"))
          .of(COMPARISONS),
      option("--fail-if-slower", "P",
             "exit " + n(STATUS_SLOWER) + " when NEW is slower by more than P percent",
             into(o.failifslower), percentage("percentage"))
          .of(bit(options::command::compare)),
      option(
          "--format", "F", "text, markdown (tables), csv (a row per run) or json",
          [&o](const std::string& word) { o.output = formatof(word); }, badformat)
          .of(COMPARISONS),
      option("--svg", "OUT", "the history as a chart, an SVG file", into(o.svg), badfile)
          .of(bit(options::command::history)),
      helpflag(into(o.help)),
      versionflag(into(o.version)),
  };
}

failure parseoptions(int argc, const char* const* argv, options& o) {
  const optiontable table = calibrationtable(o);
  std::vector<std::string> words;
  for (int a = 1; a < argc && strcmp(argv[a], "--") != 0; a++) {
    words.emplace_back(argv[a]);
  }
  if (takeending(table, words)) {
    return {};
  }
  CLI::App app("kelva-calibrate");
  app.set_help_flag();
  app.allow_windows_style_options(false);
  app.allow_extras();
  clivalues read;
  addoptions(app, table, TOP, read);
  std::vector<CLI::App*> subs;
  for (const char* name : {"compare", "history", "summarize", "probe"}) {
    CLI::App* sub = subs.emplace_back(app.add_subcommand(name));
    sub->set_help_flag();
    sub->allow_extras();
    addoptions(*sub, table, bit(commandof(sub)), read);
    if (commandof(sub) != options::command::probe) {
      CLI::Option* files =
          sub->add_option(commandof(sub) == options::command::compare ? "records" : "file", o.files)
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      // A comparison's files are required, which is also how CLI11 reads
      // the words after "--": "-- history summarize" is a history of the
      // file summarize.
      files->required(commandof(sub) != options::command::summarize);
    }
  }
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RequiredError& e) {
    // A comparison's files missing, which CLI11 finds after the options'
    // checks: what they exclude is said first.
    if (failure bad = excluded(table, read)) {
      return bad;
    }
    return ownwords(e);
  } catch (const CLI::ParseError& e) {
    return ownwords(e);
  }
  if (failure bad = excluded(table, read)) {
    return bad;
  }
  if (!app.remaining().empty()) {
    return leftover(&app, app.remaining(), table);
  }
  for (const CLI::App* a : subs) {
    if (!a->remaining().empty()) {
      return leftover(a, a->remaining(), table);
    }
  }
  const CLI::App* sub = commandgiven(subs);
  takevalues(table, read);
  return command(table, read, &app, sub, o);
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

// The options' blocks of --help: the calibration's and --check, then the
// comparisons', then --help and --version, aligned with the first.
std::vector<const optiondecl*> calibrationblock(const optiontable& table) {
  return listed(table, [](const optiondecl& s) { return (s.commands & ~TOP) == 0; });
}
std::vector<const optiondecl*> comparisonsblock(const optiontable& table) {
  return listed(table, [](const optiondecl& s) { return (s.commands & ~COMPARISONS) == 0; });
}
std::vector<const optiondecl*> endingblock(const optiontable& table) {
  return listed(table, [](const optiondecl& s) { return s.counts == counting::ending; });
}

// The calibration itself.
std::string calibrationhelp() {
  const std::string level = shortest(100 * LEVEL) + "%";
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
         "record get the mean of the two readings around it.\n";
}

// The comparisons.
std::string comparisonshelp() {
  return "compare: NEW / OLD (the last against the first), the median of the ratios of\n"
         "their runs, with a " +
         shortest(100 * LEVEL) +
         "% interval and a verdict: the same speed within the margin,\n"
         "slower or faster, or cannot tell and why; three records or more: a table,\n"
         "fastest first.\n"
         "history: per machine, each calibration of the files against the one before;\n"
         "kelva-run's records of runs among them add the probe's readings around the runs.\n";
}

// summarize and the probe.
std::string commandshelp() {
  return "summarize: the same statistics, lines and record for times measured\n"
         "elsewhere, in ms, one a line, in the order they ran (FILE, or - for\n"
         "standard input; decimals rounded to the nearest ms, a half up). Only as\n"
         "many times as the runs can use are read; a note says what was left.\n"
         "probe: how fast the machine is now, in about a second: a short piece of the\n"
         "benchmark's work (three positions of its game tree, each solved from a\n"
         "cleared table and checked), timed " +
         shortest(PROBE_REPEATS) +
         " times; prints the median and each time,\n"
         "in ms. history shows each calibration's probe reading and the benchmark's\n"
         "time to it.\n";
}

}  // namespace

std::string usage() {
  const auto n = [](double v) { return shortest(v); };
  options o;
  const optiontable table = calibrationtable(o);
  const std::vector<const optiondecl*> calibrating = calibrationblock(table);
  const std::vector<const optiondecl*> comparing = comparisonsblock(table);
  return synopsis() + calibrationhelp() + helplines(calibrating, helpcolumn(calibrating)) +
         comparisonshelp() + helplines(comparing, helpcolumn(comparing)) + commandshelp() +
         helplines(endingblock(table), helpcolumn(calibrating)) +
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
