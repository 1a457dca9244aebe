/*
 * Turns kelva-check's command line into a checkoptions and writes its help text from the same
 * option table, so that what is read and what is listed cannot drift apart. The bad... functions
 * check one value each and answer "" for a good one or a message for a bad one. Parsing runs in
 * stages: an early look for a help or version option, CLI11's pass over the whole line, a refusal
 * of unknown options, the storing of the values into the options, and last the checks that need
 * all of them together.
 */
#include "check/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <utility>

#include "program/files.h"
#include "program/optioncli.h"
#include "program/status.h"
#include "program/text.h"

namespace kelva {

namespace {

// The words of --format.
constexpr std::pair<const char*, checkformat> FORMATS[] = {{"text", checkformat::text},
                                                           {"markdown", checkformat::markdown},
                                                           {"csv", checkformat::csv},
                                                           {"json", checkformat::json}};

// optionlike's message, when there is one, goes before the list of formats, since it says more
// about a value that is really a mistyped option. The words are compared exactly, so "JSON" is
// refused.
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

std::string badmargin(const std::string& v) {
  if (std::string option = optionlike(v, "number"); !option.empty()) {
    return option;
  }
  // The order matters: std::stod throws on text that is no number, so it is reached only once
  // decimal has accepted the word, and the cap of 16 characters keeps the number far from the
  // range where stod would throw for overflow. The bound itself is allowed: 1000 passes, 1000.5
  // does not.
  if (v.size() > 16 || !decimal(v, true) || std::stod(v) > MAX_SPEED_MARGIN) {
    return "invalid margin " + inquotes(v) + " (a percentage in decimal, 0 to " +
           shortest(MAX_SPEED_MARGIN) + ")";
  }
  return "";
}

// A file, or "-" for standard input.
std::string badinput(const std::string& path) { return badfilename(path); }

// A usage error in the program's own words, whatever CLI11 found.
failure ownwords(const CLI::Error& e) {
  std::string what = e.what();
  // A missing value is the one case reworded: the text up to the first colon is kept, which is the
  // option's name. Without a colon, find gives npos and the whole text is kept.
  if (static_cast<CLI::ExitCodes>(e.get_exit_code()) == CLI::ExitCodes::ArgumentMismatch) {
    // "--calibration: 1 required TEXT missing"
    return failure::because(what.substr(0, what.find(':')) + " needs a value");
  }
  // The checks' own messages, "--format: invalid format 'x' (...)".
  return failure::because(what);
}

// The files given, once read: "" or what is wrong with them together.
failure files(const checkoptions& o) {
  // An empty name is looked for first, so that it is reported even when the calibrations are
  // missing too.
  for (const std::string& run : o.runs) {
    if (run.empty()) {
      return failure::because("an empty file name for a run record");
    }
  }
  if (o.calibrations.empty()) {
    return failure::because(
        "no calibration: give --calibration FILE (a record of kelva-calibrate, or a log of "
        "them) for each");
  }
  if (o.runs.empty()) {
    return failure::because("no run record to check: give the files that kelva-run --record wrote");
  }
  const auto dashes = [](const std::vector<std::string>& files) {
    return std::count(files.begin(), files.end(), "-");
  };
  // The dashes of both lists are added up, because both would read the same stream: one "-" for a
  // calibration and one for a run make 2 and are refused.
  if (dashes(o.calibrations) + dashes(o.runs) > 1) {
    return failure::because("standard input ('-') is given twice: it can be read once");
  }
  return {};
}

}  // namespace

// The table keeps references into o, so o must outlive it, and using the table's values writes to
// that o.
optiontable checktable(checkoptions& o) {
  return {
      option("--calibration", "FILE",
             "a calibration record of kelva-calibrate, or a log of\n"
             "them, one a line (repeatable; - for standard input)",
             into(o.calibrations), badinput)
          .counted(counting::each),
      flag("--any-host-ok",
           "accept a run of another machine's calibration when the\n"
           "run says it was given --any-host",
           into(o.anyhostok)),
      option("--speed-margin", "P",
             "flag a run on a machine more than P% slower or faster\n"
             "than when calibrated (default " +
                 shortest(DEFAULT_SPEED_MARGIN) + ")",
             into(o.speedmargin), badmargin),
      option(
          "--format", "F", "text (default), markdown, csv or json",
          [&o](const std::string& word) {
            // Goes through all the formats and keeps the current output for each that does not
            // match. A word that matched none would leave output as it was, but badformat has
            // refused such a word before.
            for (const auto& [name, f] : FORMATS) {
              o.output = word == name ? f : o.output;
            }
          },
          badformat),
      helpflag(into(o.help)).alsospelt("-h", true),
      versionflag(into(o.version)),
  };
}

failure parsecheckoptions(int argc, const char* const* argv, checkoptions& o) {
  // The table is bound to the caller's o, so the values end up there without being copied at the
  // end.
  const optiontable table = checktable(o);
  std::vector<std::string> words;
  // Stops at "--", so that a run record named "--help" can be given after it.
  for (int a = 1; a < argc && strcmp(argv[a], "--") != 0; a++) {
    words.emplace_back(argv[a]);
  }
  // Success is returned here, before CLI11 or files() can complain, so that a line with --help
  // alone is not refused for having no calibration.
  if (takeending(table, words)) {
    return {};
  }
  CLI::App app("kelva-check");
  // Called without a name, this takes away CLI11's built-in help flag, which would otherwise clash
  // with the table's own --help and -h.
  app.set_help_flag();
  app.allow_windows_style_options(false);
  // With extras allowed, an unknown option does not make parse throw but is left in remaining(),
  // where the loop below words the error itself.
  app.allow_extras();
  clivalues read;
  addoptions(app, table, EVERY_COMMAND, read);
  // The run records are the positional words, and CLI11 puts them straight into o.runs, while the
  // options' values wait in read until takevalues.
  app.add_option("run", o.runs)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ownwords(e);
  }
  // What no option took ("--" itself stays among them).
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") {
      return failure::because("unknown option " + inquotes(extra));
    }
  }
  // The values must be in o before files() looks at o.calibrations, and they are taken only after
  // the parse and the unknown options have passed.
  takevalues(table, read);
  return files(o);
}

std::string checkusage() {
  const auto n = [](int v) { return std::to_string(v); };
  // A throwaway checkoptions: the table needs one to refer to, but here nothing is parsed into it.
  checkoptions o;
  const optiontable table = checktable(o);
  const std::vector<const optiondecl*> options = listed(table);
  return "usage: kelva-check --calibration FILE [--calibration FILE]... [--any-host-ok]\n"
         "                   [--speed-margin P] [--format text|markdown|csv|json]\n"
         "                   [--] RUN...\n"
         "Checks each RUN, a record that kelva-run --record wrote, against the\n"
         "calibrations given: that it reads and its figures agree, that its limit came\n"
         "from one of those calibrations, made on the host and machine it ran on, and\n"
         "that it kept within that limit. Prints one table, a row for each run: its\n"
         "host, nurses, limit, CPU time used, how it ended, the machine's speed\n"
         "against when it was calibrated (by kelva-run's probe) and the verdict.\n"
         "A run is within its limit when it was not over it and every process's CPU\n"
         "time was counted; one stopped at its limit was over it.\n" +
         helplines(options, helpcolumn(options)) + "Exit status: " + n(STATUS_OK) +
         " every run within its limit or stopped at it; " + n(STATUS_OVER_LIMIT) +
         " a run over it;\n" + n(STATUS_UNCHECKED) +
         " else a run not checkable, interrupted or not run;\n" + n(STATUS_FAILED) +
         " an input that cannot be read, or no calibration in a FILE; " + n(STATUS_USAGE) +
         " bad usage;\n128+N ended by signal N.\n";
}

}  // namespace kelva
