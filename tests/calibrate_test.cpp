// kelva-calibrate's logic in process: its options, the calibration of runs
// that stand-ins give (the report, the lines on standard error, where the
// runs stop, the record and its file) and the readiness check.
#include "calibration/calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "allowance/allowance.h"
#include "calibration/check.h"
#include "calibration/summarize.h"
#include "program/program.h"
#include "program/text.h"
#include "run.h"
#include "version.h"
#include "workload/workload.h"

namespace kelva {

namespace {

TEST(CalibrateOptions, ReadsTheOptionsAndSaysWhatIsWrong) {
  using command = options::command;
  // What o must hold after one argument list, defaults included. A runs of 0 means that no fixed
  // number was asked for, so {"--precision", "0.5"} expects 0 there, and {"--runs", "5"} expects
  // the precision to stay at its default.
  struct option_case {
    std::vector<const char*> args;
    const char* error;  // "" when the arguments are good
    double precision;
    int runs;
    int maxruns;
    command what;
    bool json;
  } cases[] = {
      {{}, "", DEFAULT_PRECISION, 0, DEFAULT_MAX_RUNS, command::calibrate, false},
      {{"--json"}, "", DEFAULT_PRECISION, 0, DEFAULT_MAX_RUNS, command::calibrate, true},
      {{"--runs", "5"}, "", DEFAULT_PRECISION, 5, DEFAULT_MAX_RUNS, command::calibrate, false},
      {{"--runs=7", "--json"},
       "",
       DEFAULT_PRECISION,
       7,
       DEFAULT_MAX_RUNS,
       command::calibrate,
       true},
      {{"--runs", "99"}, "", DEFAULT_PRECISION, 99, DEFAULT_MAX_RUNS, command::calibrate, false},
      {{"--runs", "4", "--runs", "2"},
       "",
       DEFAULT_PRECISION,
       2,
       DEFAULT_MAX_RUNS,
       command::calibrate,
       false},
      {{"--precision", "0.5"}, "", 0.5, 0, DEFAULT_MAX_RUNS, command::calibrate, false},
      {{"--precision", "1", "--max-runs", "8"}, "", 1, 0, 8, command::calibrate, false},
      {{"--max-runs=99"}, "", DEFAULT_PRECISION, 0, 99, command::calibrate, false},
      {{"--check"}, "", DEFAULT_PRECISION, 0, DEFAULT_MAX_RUNS, command::check, false},
      // Decimal, as the check reads them: never octal.
      {{"--runs", "010"}, "", DEFAULT_PRECISION, 10, DEFAULT_MAX_RUNS, command::calibrate, false},
      {{"--max-runs", "08"}, "", DEFAULT_PRECISION, 0, 8, command::calibrate, false},
      // An option of the runs before summarize is summarize's.
      {{"--runs", "3", "summarize", "--json"},
       "",
       DEFAULT_PRECISION,
       3,
       DEFAULT_MAX_RUNS,
       command::summarize,
       true},
      {{"--runs", "3", "summarize", "--runs", "4"},
       "",
       DEFAULT_PRECISION,
       4,
       DEFAULT_MAX_RUNS,
       command::summarize,
       false},
  };
  for (const auto& t : cases) {
    // The first element stands for the program's name, as in main()'s argv; the arguments proper
    // start at index 1.
    std::vector<const char*> argv = {"kelva-calibrate"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    options o;
    // Each case reads into a fresh options object, so a field that its arguments do not set is
    // compared at its default and not at the value of the case before.
    const std::string error = parseoptions(static_cast<int>(argv.size()), argv.data(), o).why();
    const std::string what = t.args.empty() ? "(none)" : t.args[0];
    EXPECT_EQ(error, t.error) << what;
    if (*t.error == '\0') {
      EXPECT_EQ(o.runs, t.runs) << what;
      EXPECT_EQ(o.precision, t.precision) << what;
      EXPECT_EQ(o.maxruns, t.maxruns) << what;
      EXPECT_EQ(o.json, t.json) << what;
      EXPECT_EQ(o.what, t.what) << what;
    }
  }
  // Refused argument lists with the whole message. The limits are tried from just outside: 0 and
  // 100 for 1 to 99, and 5 for 6 to 99. 4294967299 is 2^32 + 3, which would pass as 3 runs if it
  // were cut to 32 bits before the range is checked.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } bad[] = {
      {{"--runs", "0"}, "--runs: invalid number of runs '0' (1 to 99)"},
      {{"--runs", "100"}, "--runs: invalid number of runs '100' (1 to 99)"},
      {{"--runs", "x"}, "--runs: invalid number of runs 'x' (1 to 99)"},
      {{"--runs", "-3"}, "--runs: invalid number of runs '-3' (1 to 99)"},
      {{"--runs", "5 "}, "--runs: invalid number of runs '5 ' (1 to 99)"},
      {{"--runs", "4294967299"}, "--runs: invalid number of runs '4294967299' (1 to 99)"},
      {{"--max-runs", "5"}, "--max-runs: invalid number of runs '5' (6 to 99)"},
      {{"--precision", "0"},
       "--precision: invalid precision '0' (a percentage above 0, at most 50)"},
      {{"--precision", "2%"},
       "--precision: invalid precision '2%' (a percentage above 0, at most 50)"},
      {{"--precision", "nan"},
       "--precision: invalid precision 'nan' (a percentage above 0, at most 50)"},
      // Decimal numbers only.
      {{"--precision", "0x10"},
       "--precision: invalid precision '0x10' (a percentage above 0, at most 50)"},
      {{"--precision", "0x1p1"},
       "--precision: invalid precision '0x1p1' (a percentage above 0, at most 50)"},
      {{"--precision", " 2"},
       "--precision: invalid precision ' 2' (a percentage above 0, at most 50)"},
      {{"--precision", "1e-320"},
       "--precision: invalid precision '1e-320' (a percentage above 0, at most 50)"},
      {{"--precision", "-1"},
       "--precision: invalid precision '-1' (a percentage above 0, at most 50)"},
      {{"--runs", "0x5"}, "--runs: invalid number of runs '0x5' (1 to 99)"},
      {{"--runs", "5", "--precision", "1"}, "--runs and --precision cannot be given together"},
      {{"--max-runs", "9", "--runs", "5"}, "--runs and --max-runs cannot be given together"},
      {{"--check", "--json"}, "--json and --check cannot be given together"},
      {{"--runs"}, "--runs needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"3"}, "unexpected argument '3'"},
      {{"--json", "--append", "-"},
       "--json and --append - would both write the record to standard output"},
      {{"compare"}, "compare needs one or more RECORD files"},
      {{"compare", "a.json", "--runs", "3"}, "--runs is not an option of compare"},
      {{"--runs", "3", "compare", "a.json", "b.json"}, "--runs is not an option of compare"},
      {{"compare", "a", "b", "--margin", "0"},
       "--margin: invalid margin '0' (a percentage above 0, at most 50)"},
      {{"compare", "a", "b", "--format", "html"},
       "--format: invalid format 'html' (text, markdown, csv or json)"},
      {{"compare", "a", "b", "--format", "JSON"},
       "--format: invalid format 'JSON' (text, markdown, csv or json)"},
      {{"history", "fleet.jsonl", "--json"},
       "--json is not an option of history (--format json writes its JSON)"},
      {{"--json", "compare", "a", "b"},
       "--json is not an option of compare (--format json writes its JSON)"},
      {{"history"}, "history needs one or more FILEs"},
      // What a command is given before it is held against what it is given.
      {{"--runs", "5", "summarize", "--precision", "1"},
       "--runs and --precision cannot be given together"},
      {{"--check", "summarize"}, "--check is not an option of summarize"},
      {{"summarize", "--check"}, "--check is not an option of summarize"},
      {{"--json", "probe"}, "--json is not an option of probe"},
      // Another command's option is no option here.
      {{"compare", "a", "b", "--svg", "c.svg"}, "unknown option '--svg'"},
      {{"--margin", "5", "compare", "a", "b"}, "unknown option '--margin'"},
      {{"compare", "a", "b", "--help=x"}, "unknown option '--help=x'"},
      // A note is one word: the next is no second note.
      {{"--note", "a", "b"}, "unexpected argument 'b'"},
  };
  for (const auto& t : bad) {
    std::vector<const char*> argv = {"kelva-calibrate"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    options o;
    EXPECT_EQ(parseoptions(static_cast<int>(argv.size()), argv.data(), o).why(), t.error)
        << t.args[0];
  }
  options o;
  const char* compare[] = {"kelva-calibrate",  "compare", "old.json", "new.json", "--margin", "5",
                           "--fail-if-slower", "3",       "--format", "markdown"};
  // The first argument is the length of the array with the program's name, 10 here. An argument
  // added to the array without raising the number would leave the last one unread.
  EXPECT_EQ(parseoptions(10, compare, o).why(), "");
  EXPECT_EQ(o.what, command::compare);
  EXPECT_EQ(o.files, (std::vector<std::string>{"old.json", "new.json"}));
  EXPECT_EQ(o.margin, 5);
  EXPECT_EQ(o.failifslower, 3);
  EXPECT_EQ(o.output, format::markdown);
  options h;
  const char* history[] = {"kelva-calibrate", "history",  "fleet.jsonl", "--svg",
                           "fleet.svg",       "--format", "json"};
  EXPECT_EQ(parseoptions(7, history, h).why(), "");
  EXPECT_EQ(h.what, command::history);
  EXPECT_EQ(h.files, (std::vector<std::string>{"fleet.jsonl"}));
  EXPECT_EQ(h.svg, "fleet.svg");
  EXPECT_EQ(h.output, format::json);
  EXPECT_EQ(h.margin, DEFAULT_MARGIN);
  // An option given twice: the last one counts, for every option.
  options twice;
  const char* again[] = {"kelva-calibrate", "compare", "a",        "b",   "--margin", "2",
                         "--margin",        "10",      "--format", "csv", "--format", "text"};
  EXPECT_EQ(parseoptions(12, again, twice).why(), "");
  EXPECT_EQ(twice.margin, 10);
  EXPECT_EQ(twice.output, format::text);
  const char* runs[] = {"kelva-calibrate", "--runs", "1",        "--runs", "2",
                        "--record",        "x",      "--record", "y"};
  // The object that took compare's options is used again. Neither --runs nor --record was on that
  // first command line, so the values compared next can come from this one alone.
  EXPECT_EQ(parseoptions(9, runs, twice).why(), "");
  EXPECT_EQ(twice.runs, 2);
  EXPECT_EQ(twice.record, "y");
}

// A value that begins with "-" is refused as an option whose value was forgotten, and the message
// names what was expected: a number, a format, a note or a FILE. One bad use is enough, whatever
// stands before or after it: --record --json --record r.json still fails, although the last
// --record is good.
TEST(CalibrateOptions, NoValueIsTheNextOptionOrEmpty) {
  // Builds the message for the options that take a file. The value appears twice, the second time
  // as a path that no longer begins with "-": for --json it suggests ./--json.
  const auto file = [](const std::string& option, const std::string& value) {
    return option + ": '" + value + "' looks like an option, not a FILE (write ./" + value +
           " for a file of that name)";
  };
  // One byte over the limit. The table below keeps a bare pointer into this string, so it has to
  // be declared first and stay unchanged while the table is in use.
  const std::string longnote(MOST_NOTE_BYTES + 1, 'n');
  // error is a std::string here, and not a pointer as in the tables above, because file() returns
  // its message by value: a pointer into that temporary would dangle once the table is built.
  const struct {
    std::vector<const char*> args;
    std::string error;
  } bad[] = {
      {{"--record", "--json"}, file("--record", "--json")},
      {{"--record=--json"}, file("--record", "--json")},
      {{"--record", "-"}, file("--record", "-")},
      {{"--append", "--json"}, file("--append", "--json")},
      {{"--append", "-x"}, file("--append", "-x")},
      {{"--runs", "--json"}, "--runs: '--json' looks like an option, not a number"},
      {{"--max-runs", "--check"}, "--max-runs: '--check' looks like an option, not a number"},
      {{"--precision", "--json"}, "--precision: '--json' looks like an option, not a number"},
      {{"--note", "--json"}, "--note: '--json' looks like an option, not a note"},
      {{"--note", "ok", "--note", "--record", "r.json"},
       "--note: '--record' looks like an option, not a note"},
      {{"--note", longnote.c_str()}, "--note: a note of 1001 bytes (at most 1000)"},
      {{"--note", "1",      "--note", "2",      "--note", "3",      "--note", "4",      "--note",
        "5",      "--note", "6",      "--note", "7",      "--note", "8",      "--note", "9",
        "--note", "10",     "--note", "11",     "--note", "12",     "--note", "13",     "--note",
        "14",     "--note", "15",     "--note", "16",     "--note", "17",     "--note", "18",
        "--note", "19",     "--note", "20",     "--note", "21"},
       "--note: 21 notes (at most 20)"},
      {{"--record", "r.json", "--record", "--json"}, file("--record", "--json")},
      {{"--record", "--json", "--record", "r.json"}, file("--record", "--json")},
      {{"summarize", "--record", "--json"}, file("--record", "--json")},
      {{"summarize", "--runs", "-"}, "--runs: '-' looks like an option, not a number"},
      {{"compare", "a", "b", "--margin", "--format"},
       "--margin: '--format' looks like an option, not a number"},
      {{"compare", "a", "b", "--fail-if-slower", "--margin"},
       "--fail-if-slower: '--margin' looks like an option, not a number"},
      {{"compare", "a", "b", "--format", "--margin"},
       "--format: '--margin' looks like an option, not a format"},
      {{"history", "h", "--svg", "--margin"}, file("--svg", "--margin")},
      {{"history", "h", "--svg", "-"}, file("--svg", "-")},
      // Empty values (an unset variable).
      {{"--record", ""}, "--record: an empty file name"},
      {{"--append", ""}, "--append: an empty file name"},
      {{"history", "h", "--svg", ""}, "--svg: an empty file name"},
      {{"--runs", ""}, "--runs: invalid number of runs '' (1 to 99)"},
      {{"--max-runs", ""}, "--max-runs: invalid number of runs '' (6 to 99)"},
      {{"--precision", ""}, "--precision: invalid precision '' (a percentage above 0, at most 50)"},
      {{"compare", "a", "b", "--margin", ""},
       "--margin: invalid margin '' (a percentage above 0, at most 50)"},
      {{"compare", "a", "b", "--format", ""},
       "--format: invalid format '' (text, markdown, csv or json)"},
      // Decimal numbers only.
      {{"--runs", "1e1"}, "--runs: invalid number of runs '1e1' (1 to 99)"},
      {{"--runs", "+5"}, "--runs: invalid number of runs '+5' (1 to 99)"},
      {{"--runs", "5.0"}, "--runs: invalid number of runs '5.0' (1 to 99)"},
      {{"--precision", "inf"},
       "--precision: invalid precision 'inf' (a percentage above 0, at most 50)"},
      {{"--precision", "1."},
       "--precision: invalid precision '1.' (a percentage above 0, at most 50)"},
      {{"--precision", ".5"},
       "--precision: invalid precision '.5' (a percentage above 0, at most 50)"},
      {{"compare", "a", "b", "--fail-if-slower", "1e1"},
       "--fail-if-slower: invalid percentage '1e1' (a percentage above 0, at most 50)"},
  };
  for (const auto& t : bad) {
    std::vector<const char*> argv = {"kelva-calibrate"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    options o;
    EXPECT_EQ(parseoptions(static_cast<int>(argv.size()), argv.data(), o).why(), t.error)
        << t.args[0] << " " << t.args[1];
  }
  // "-" where it is standard output or input; a note that begins with a
  // negative number; a file of such a name written as the message says.
  options o;
  // --append takes "-" as standard output, while --record refuses the same value in the table
  // above.
  const char* good[] = {"kelva-calibrate", "--append", "-",        "--note",
                        "-5 C outside",    "--record", "./--json", "--runs=3"};
  ASSERT_EQ(parseoptions(8, good, o).why(), "");
  EXPECT_EQ(o.append, "-");
  EXPECT_EQ(o.notes, (std::vector<std::string>{"-5 C outside"}));
  EXPECT_EQ(o.record, "./--json");
  EXPECT_EQ(o.runs, 3);
  options in;
  // The same "-" is good as summarize's input and refused as the value of --runs: its place on the
  // command line decides.
  const char* summarize[] = {"kelva-calibrate", "summarize", "--runs", "2", "-"};
  ASSERT_EQ(parseoptions(5, summarize, in).why(), "");
  EXPECT_EQ(in.files, (std::vector<std::string>{"-"}));
  options history;
  const char* piped[] = {"kelva-calibrate", "history", "-", "--margin", "0.5"};
  ASSERT_EQ(parseoptions(5, piped, history).why(), "");
  EXPECT_EQ(history.files, (std::vector<std::string>{"-"}));
  EXPECT_EQ(history.margin, 0.5);
  // A note before summarize's file leaves the file summarize's, and notes
  // before and after the command count alike.
  options noted;
  const char* times[] = {"kelva-calibrate", "--note", "a", "summarize", "--note", "b", "times.txt"};
  ASSERT_EQ(parseoptions(7, times, noted).why(), "");
  EXPECT_EQ(noted.files, (std::vector<std::string>{"times.txt"}));
  EXPECT_EQ(noted.notes, (std::vector<std::string>{"a", "b"}));
}

// --help or --version anywhere drops the errors of the other arguments: --runs 0 is refused by
// itself, yet with --help the reason is empty and help is set. Since an empty reason then says
// nothing about the other options, help and version have to be looked at before these are used.
TEST(CalibrateOptions, HelpOrVersionAnywhereIsAllThatCounts) {
  // The first element spells out its type because the type of the whole list is deduced from it;
  // the bare braces of the other two give nothing to deduce from.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"--help"}, {"--bogus", "--help"}, {"--runs", "0", "--help"}}) {
    std::vector<const char*> argv = {"kelva-calibrate"};
    argv.insert(argv.end(), args.begin(), args.end());
    options o;
    EXPECT_EQ(parseoptions(static_cast<int>(argv.size()), argv.data(), o).why(), "");
    EXPECT_TRUE(o.help);
  }
  options o;
  const char* version[] = {"kelva-calibrate", "--version", "--runs", "0"};
  EXPECT_EQ(parseoptions(4, version, o).why(), "");
  EXPECT_TRUE(o.version);
  options notes;
  const char* repeated[] = {"kelva-calibrate", "--note",   "new fans", "--note",
                            "BIOS 1.2",        "--record", "r.json"};
  EXPECT_EQ(parseoptions(7, repeated, notes).why(), "");
  // --note adds up in the order given, unlike --runs or --record, where the last one replaces
  // those before it.
  EXPECT_EQ(notes.notes, (std::vector<std::string>{"new fans", "BIOS 1.2"}));
  EXPECT_EQ(notes.record, "r.json");
}

TEST(CalibrateOptions, HelpNamesTheNumbersOfTheCode) {
  const std::string text = usage();
  // The words are put together from the constants the program works with, so a changed limit,
  // default or status whose help text was not changed along with it fails here.
  for (const std::string& words :
       std::vector<std::string>{"--runs N", "1 to " + std::to_string(MAX_RUNS),
                                "(default " + std::to_string(DEFAULT_MAX_RUNS) + ")",
                                "run at least " + std::to_string(MIN_RUNS) + " times",
                                "95% interval", std::to_string(STATUS_NOT_READY) + " --check"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
  // Every line fits a terminal of 80 columns.
  std::istringstream lines(text);
  // size() counts bytes, so a character of several bytes counts several times; for plain ASCII
  // help it is the number of columns.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

// The help's synopsis names, for each command, the options the table gives
// it: the forms before any command those of the calibration and --check.
TEST(CalibrateOptions, TheSynopsisOfEachCommandNamesItsOptions) {
  std::map<std::string, std::set<std::string>> named;  // by the command of the form
  std::istringstream lines(usage());
  std::string command;
  // Reads the synopsis and no more: the line that begins with "usage: " and the indented lines
  // after it. The first line that is neither, an empty one included, ends the loop.
  for (std::string line;
       std::getline(lines, line) && (line.rfind("usage: ", 0) == 0 || line.rfind(' ', 0) == 0);) {
    std::istringstream words(line.rfind("usage: ", 0) == 0 ? line.substr(7) : line);
    std::string word;
    words >> word;
    // A line whose first word is the program's name opens a new form; other lines go on with the
    // form before. The next word is the command if it is all lower-case letters: "compare" is one,
    // while "[--runs" has a bracket and hyphens and leaves the command empty, which stands for the
    // calibration.
    if (word == "kelva-calibrate") {
      words >> word;
      command =
          word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos ? word : "";
      // Naming the key creates its entry even if the form lists no option, so that a command
      // without options is still found by the count below.
      named[command];
    }
    // Collects every "--" of the line with the letters and hyphens after it: "[--max-runs N]"
    // gives "--max-runs". For an option at the very end of the line end is npos, and substr() then
    // stops at the end of the line. The next search starts past the two hyphens just found.
    for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
      named[command].insert(line.substr(at, end - at));
    }
  }
  using c = options::command;
  // Each form with the bits that its options carry in the table, bit c for command c. The nameless
  // form covers calibrating and checking, so it has two bits, and an option of either one belongs
  // to it. A new command needs a line here, or the count at the end of the test fails.
  const std::pair<std::string, unsigned> commands[] = {
      {"", 1U << static_cast<unsigned>(c::calibrate) | 1U << static_cast<unsigned>(c::check)},
      {"compare", 1U << static_cast<unsigned>(c::compare)},
      {"history", 1U << static_cast<unsigned>(c::history)},
      {"summarize", 1U << static_cast<unsigned>(c::summarize)},
      {"probe", 1U << static_cast<unsigned>(c::probe)}};
  options o;
  const optiontable table = calibrationtable(o);
  for (const auto& [name, bits] : commands) {
    std::set<std::string> declared;
    for (const optiondecl& option : table) {
      // One bit in common is enough. Options whose counts is counting::ending are not expected in
      // any form; a form that named one would make the two sets differ.
      if ((option.commands & bits) != 0 && option.counts != counting::ending) {
        declared.insert(option.name);
      }
    }
    // Has to come before named[name] is used, since operator[] would add the missing form as an
    // empty set.
    ASSERT_EQ(named.count(name), 1U) << "no form for " << name;
    EXPECT_EQ(named[name], declared) << (name.empty() ? "the calibration" : name);
  }
  // The other direction: the synopsis has no form for a command that the list above does not know.
  EXPECT_EQ(named.size(), std::size(commands));
}

// Stand-ins for the runs and the machine: the next of the chosen times,
// the workload's value and stores except a wrong store count on run bad,
// and no run at all from run lost on.
std::vector<timing> runs;
// The index of the next time to hand out, and with it the number of runs done so far. Tests read
// it to see where a calibration stopped, with 0 for one refused before its first run.
size_t solved = 0;
size_t bad = 0;   // 1-based; 0 for none
size_t lost = 0;  // likewise

// Hands out runs[solved] and counts it. The number of the run about to start is solved + 1, so
// lost is tested against that, while bad is tested after the increment. With lost at 2 the first
// run succeeds, the second returns false and solved stays 1. The index is not checked: runs must
// hold as many times as the calibration may ask for.
bool fakerun(runoutcome& o) {
  if (solved + 1 == lost) {
    return false;
  }
  o.timed = runs[solved++];
  o.score = WORKLOAD_SCORE;
  o.stores = solved == bad ? WORKLOAD_STORES - 1 : WORKLOAD_STORES;
  return true;
}

// The fake machine's logical processors.
constexpr int FAKE_CPUS = 4;

// The processor count matters to the texts: a run's load is judged against it, and tests pass the
// same FAKE_CPUS to runline() to build the lines they expect.
machine fakemachine() {
  machine m;
  m.cpu = "Some CPU @ 2.00GHz";
  m.logicalcpus = FAKE_CPUS;
  m.os = "Linux 6.1.0";
  m.hugepages = "always [madvise] never";
  return m;
}

// Sets the load alone, and well under the four processors. Readings left at their defaults count
// as not reported, and such readings do not speak against the machine.
readiness fakeconditions() {
  readiness r;
  r.load1 = 0.25;
  return r;
}

// Gives no probe, so the run lines of calibrations in it carry no reading; PROBED further down is
// the same with one.
const environment FAKE = {fakerun, fakemachine, fakeconditions};

// A machine that other work keeps busy: 16.5 processors' worth on 4.
readiness busyconditions() {
  // These numbers reappear word for word in the warning and in the record: load 16.50, 17 tasks
  // runnable, 4 processors. Whoever changes them has to change those texts too.
  readiness r;
  r.load1 = 16.5;
  r.runnable = 17;
  return r;
}

const environment BUSY = {fakerun, fakemachine, busyconditions};

// The environment calibrated() calibrates in.
const environment* calibratingon = &FAKE;

// Makes timings of undisturbed runs. Wall time is 5 ms over CPU time, t + 75 against t + 40 + 30,
// which is next to nothing for a run of seconds. For runs of 1 to 4 ms it is a large share, so
// those count as disturbed, as one case below expects. Steal and load are left unset.
std::vector<timing> quiet(const std::vector<int32_t>& ms) {
  std::vector<timing> all;
  for (const int32_t t : ms) {
    timing r;
    r.ms = t;
    // Widened before the addition: one case uses 2147483647 ms, and adding 40 to that would
    // overflow 32 bits.
    r.user_ms = int64_t{t} + 40;
    r.system_ms = 30;
    r.wall_ms = int64_t{t} + 75;
    all.push_back(r);
  }
  return all;
}

struct result3 {
  int status;
  std::string out;
  std::string err;
};

result3 calibrated(const options& o, const std::vector<timing>& chosen, size_t badrun = 0,
                   size_t lostrun = 0, FILE* out = scratchstream()) {
  // All four are set each time, so nothing of an earlier test, such as a run that was to fail,
  // carries over into this one.
  runs = chosen;
  solved = 0;
  bad = badrun;
  lost = lostrun;
  FILE* err = scratchstream();
  EXPECT_NE(out, nullptr);
  EXPECT_NE(err, nullptr);
  // Names the program before anything is written: the expected messages begin with this name.
  startprogram("kelva-calibrate");
  const int status = calibrate(o, *calibratingon, out, err);
  return {status, readback(out), readback(err)};
}

// The last line of a text, with its line end.
std::string lastline(const std::string& text) {
  // The search starts before the final line end, so that it finds the one that closes the line
  // before. In "a\nb\n" it starts at position 2, finds the line end at 1 and returns "b\n". A text
  // of one line comes back whole. For an empty text size() - 2 wraps round to a huge position,
  // nothing is found and the result is empty.
  const size_t end = text.rfind('\n', text.size() - 2);
  return end == std::string::npos ? text : text.substr(end + 1);
}

// Asks for exactly n runs, whatever their precision. With json the record takes the report's place
// on standard output.
options fixed(int n, bool json = false) {
  options o;
  o.runs = n;
  o.json = json;
  return o;
}

// Leaves runs at 0, so the stop rule decides when to end, at maxruns at the latest. The precision
// is a percentage as on the command line: 2 asks for ±2%.
options toprecision(double percent, int maxruns) {
  options o;
  o.precision = percent;
  o.maxruns = maxruns;
  return o;
}

// For an even number of runs the median is the mean of the middle two, rounded down: 100 and 201
// give 150.5 and so 150, and 1, 2, 3, 4 give 2. The ends are given relative to the rounded median:
// 100 is -33.3% and 201 is +34.0% of 150. The pair next to 2147483647 shows that the sum of the
// two may not be taken in 32 bits.
TEST(Calibrate, ReportsTheMedianWithALinePerRunAndTheInterval) {
  // Up to six runs the interval goes from the lowest to the highest time. It misses the true
  // median if all n runs fall on one side of it, so it covers 1 - 2/2^n: 50% for two runs, 75% for
  // three, 93.8% for five. Six reach 96.9%, and from 95% on the line says just 95%.
  struct runset {
    std::vector<int32_t> ms;
    int32_t median;
    const char* summary;
  } cases[] = {
      {{17196},
       17196,
       "median 17196 ms of a single run: no interval for it (use --runs 3 or more)\n"},
      {{201, 100},
       150,
       "median 150 ms, 50.0% interval 100-201 ms (-33.3% +34.0%), assuming independent runs\n"},
      {{300, 100, 200},
       200,
       "median 200 ms, 75.0% interval 100-300 ms (-50.0% +50.0%), assuming independent runs\n"},
      {{4, 1, 3, 2},
       2,
       "median 2 ms, 87.5% interval 1-4 ms (-50.0% +100.0%), assuming independent runs\n"},
      {{40000, 41000, 39000, 45000, 40500},
       40500,
       "median 40500 ms, 93.8% interval 39000-45000 ms (-3.7% +11.1%), assuming independent "
       "runs\n"},
      {{1000, 1010, 990, 1020, 980, 1005},
       1002,
       "median 1002 ms, 95% interval 980-1020 ms (-2.2% +1.8%), assuming independent runs\n"},
      // Nine: the second-lowest and second-highest times.
      {{900, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 2000},
       1003,
       "median 1003 ms, 95% interval 1000-1006 ms (-0.3% +0.3%), assuming independent runs\n"},
      {{2147483647, 2147483646},
       2147483646,
       "median 2147483646 ms, 50.0% interval 2147483646-2147483647 ms (-0.0% +0.0%), assuming "
       "independent runs\n"},
  };
  for (const auto& t : cases) {
    const int n = static_cast<int>(t.ms.size());
    const result3 r = calibrated(fixed(n), quiet(t.ms));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reporttext(t.median)) << t.ms[0];
    std::string lines;
    // The lines follow the order of the runs, not of the sorted times, and are numbered from 1.
    for (int k = 0; k < n; k++) {
      lines += runline(k + 1, fixed(n), quiet(t.ms)[k], FAKE_CPUS);
    }
    // And what went wrong: the tiny runs' wall time is over their CPU
    // time; nine runs in rising order drift.
    const std::string last =
        t.ms.size() == 4 ? "kelva-calibrate: warning: every run was disturbed (other work, steal): "
                           "no figure is claimed, and the report is of the median of all 4 runs; "
                           "calibrate on a quieter machine\n"
        : t.ms.size() == 9 ? driftline(driftof(t.ms))
                           : "";
    // The whole of standard error in its order: the build's warning, a line per run, the summary,
    // then what went wrong. Any further line fails the comparison.
    EXPECT_EQ(r.err, buildwarning() + lines + (t.summary + last)) << t.ms[0];
    EXPECT_EQ(solved, t.ms.size());
  }
  EXPECT_EQ(runline(2, fixed(3), quiet({17196})[0], FAKE_CPUS), "run 2 of 3: 17196 ms\n");
  // A build that does not measure the benchmark says so first.
  startprogram("kelva-calibrate");
  // Holds in every build: the warning is empty exactly if buildproblem() has nothing to say, and
  // the branch after it checks the text in the builds that have a problem.
  EXPECT_EQ(buildwarning().empty(), !buildproblem());
  if (buildproblem()) {
    EXPECT_EQ(buildwarning(), "kelva-calibrate: warning: " + buildproblem().why() +
                                  ": its times are not the benchmark's, and its record says "
                                  "\"valid\": false\n");
  }
  EXPECT_EQ(runline(2, toprecision(2, 15), quiet({17196})[0], FAKE_CPUS),
            "run 2 of at most 15: 17196 ms\n");
}

// The expected stopping point is worked out from the stop rule itself and not written down, so the
// test follows a change of the rule.
TEST(Calibrate, StopsOnceThePrecisionIsReached) {
  // Steady times: the interval of the first look that has one (7 runs for
  // a rule of up to 15) is [min, max], within 1%.
  std::vector<int32_t> steady;
  steady.reserve(15);
  for (int k = 0; k < 15; k++) {
    // Goes round 19950, 20000 and 20050 ms, at most 0.25% from the middle. The stop is therefore
    // decided by how early the rule allows an interval, not by the spread.
    steady.push_back(20000 + (k % 3) * 50 - 50);
  }
  const stoprule rule = makestoprule(15);
  int first = MIN_RUNS;
  // rule.k[n] tells how far in from each end of the sorted times the interval lies after n runs, 1
  // being the lowest and the highest time. Below 1 there is no interval at n runs, so the
  // calibration cannot stop there.
  while (rule.k[first] < 1) {
    first++;
  }
  const result3 r = calibrated(toprecision(1, 15), quiet(steady));
  EXPECT_EQ(r.status, 0);
  // Fifteen times were on offer; the ones after the stop must not have been asked for.
  EXPECT_EQ(solved, static_cast<size_t>(first));
  const std::vector<int32_t> done(steady.begin(), steady.begin() + first);
  const estimate e = estimateof(done, rule.k[first], rule.coverage);
  // A fraction here, while the option is a percentage: 0.01 is the 1% asked for.
  EXPECT_LE(e.precision, 0.01);
  EXPECT_EQ(r.out, reporttext(e.median));
  EXPECT_NE(r.err.find(estimateline(e)), std::string::npos) << r.err;
  char reached[128];
  snprintf(reached, sizeof reached,
           "precise to ±%.1f%% after %d runs; the runs look independent (drift test p = %.2f)\n",
           100 * e.precision, first, driftof(done).p);
  EXPECT_EQ(lastline(r.err), reached);
}

TEST(Calibrate, SaysWhyThePrecisionWasNotReached) {
  // Times that spread by 5%: eight runs stop at their maximum.
  const std::vector<int32_t> wide = {20000, 20400, 19600, 20300, 19800, 20500, 19500, 20200};
  // Four runs are changed, but three count as disturbed: run 3 by its wall time, run 6 by steal
  // and run 7 by its load. Run 8 has a load of 3.9, which is still under the machine's 4
  // processors.
  std::vector<timing> disturbed = quiet(wide);
  // Run 3 used 19640 + 30 = 19670 ms of CPU time, and its wall time becomes 24670 ms: it waited
  // for 5 seconds.
  disturbed[2].wall_ms = disturbed[2].user_ms + disturbed[2].system_ms + 5000;
  disturbed[5].stealpercent = 4.0;
  disturbed[6].load = 16.5;  // other work on all 4 processors, though the run did not wait
  disturbed[7].load = 3.9;   // some, not on every one
  for (const bool withdisturbed : {false, true}) {
    const result3 r = calibrated(toprecision(2, 8), withdisturbed ? disturbed : quiet(wide));
    EXPECT_EQ(r.status, 0) << "a warning, not a failure";
    EXPECT_EQ(solved, 8U);
    const std::string last = lastline(r.err);
    // Compared from the start of the line up to the ± sign; the figure reached depends on which
    // runs are left out, so it is not pinned down. The number left out is named only if there are
    // any.
    EXPECT_EQ(last.rfind(std::string("kelva-calibrate: warning: precision not reached: stopped at "
                                     "8 runs") +
                             (withdisturbed ? " (3 disturbed runs left out)" : "") + ": ±",
                         0),
              0U)
        << last;
    EXPECT_NE(last.find(", not the ±2% asked for; "), std::string::npos) << last;
    EXPECT_NE(last.find("the times vary by about "), std::string::npos) << last;
    EXPECT_NE(last.find("runs would reach it (--max-runs "), std::string::npos) << last;
  }
  // Once more for the lines of the single runs. They count from 1, so disturbed[2] is run 3. Each
  // disturbed line gives its own reason, and run 8 has to end right after its time.
  const result3 r = calibrated(toprecision(2, 8), disturbed);
  EXPECT_NE(r.err.find("run 3 of at most 8: 19600 ms (disturbed: wall time "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("run 6 of at most 8: 20500 ms (disturbed: steal 4.0%)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("run 7 of at most 8: 19500 ms (disturbed: load 16.50 at the start, over "
                       "the 4 processors)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("run 8 of at most 8: 20200 ms\n"), std::string::npos) << r.err;
  // Times that spread by 30%: no number of runs would do.
  const result3 hopeless = calibrated(
      toprecision(2, 8), quiet({20000, 26000, 14000, 23000, 17000, 25000, 15000, 21000}));
  EXPECT_NE(lastline(hopeless.err)
                .find("; more than 99 runs would be needed: calibrate on a "
                      "quieter machine\n"),
            std::string::npos)
      << hopeless.err;
}

// On a machine a readiness check finds not ready, the calibration says so
// at its start, in one line, and its record keeps what was not ready; on a
// ready one neither.
TEST(Calibrate, OnAMachineNotReadyItSaysSoAndTheRecordKeepsIt) {
  for (const bool busy : {true, false}) {
    calibratingon = busy ? &BUSY : &FAKE;
    const result3 r = calibrated(fixed(3, true), quiet({20000, 20100, 19900}));
    // Put back before the first ASSERT: a failed one leaves the test at once, and later tests
    // would then calibrate on the busy machine.
    calibratingon = &FAKE;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line =
        "kelva-calibrate: warning: the machine is not ready for a calibration (load: 16.50 over "
        "the last minute, 17 tasks runnable, 4 processors): other work can slow the runs, "
        "which then make the figure too high; --check says more, and the record keeps it\n";
    // One comparison for both rounds: the line must be there if the machine is busy and must be
    // missing if it is not.
    EXPECT_EQ(r.err.find(line) != std::string::npos, busy) << r.err;
    EXPECT_EQ(r.err.find("not ready") != std::string::npos, busy) << r.err;
    if (busy) {
      // At the start: before the runs (after a sanitizer build's warning).
      EXPECT_LT(r.err.find(line), r.err.find("run 1 of 3")) << r.err;
    }
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // One entry for each reading that is not ready, in the words of the warning. A ready machine
    // gives an empty array, not null.
    EXPECT_EQ(j["conditions"]["not_ready"],
              busy ? nlohmann::json::array(
                         {"load: 16.50 over the last minute, 17 tasks runnable, 4 processors"})
                   : nlohmann::json::array());
  }
}

TEST(Calibrate, AFailedRunEndsTheCalibrationWithoutReport) {
  // The second run reports one store too few, 72936945 for 72936946. The line of the first run is
  // out by then; the second gets none, because its work is checked before its time is reported.
  const result3 check = calibrated(fixed(3), quiet({1000, 1001, 1002}), 2);
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, buildwarning() + runline(1, fixed(3), quiet({1000})[0], FAKE_CPUS) +
                           "kelva-calibrate: the solve did not do the defined work (72936945 "
                           "table stores, expected 72936946): no allowances\n");
  EXPECT_EQ(solved, 2U);  // no third run
  // Here the second run gives no result at all. fakerun() returns false before it counts, so
  // solved stays at 1.
  const result3 gone = calibrated(fixed(3), quiet({1000, 1001, 1002}), 0, 2);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(solved, 1U);
}

TEST(Calibrate, UnwritableOutputIsAFailureWithoutSummary) {
  // Not every system has an output that is always full; without one there is nothing to test.
  if (const char* why = unavailable(output::full)) {
    GTEST_SKIP() << why;
  }
  for (const bool json : {false, true}) {
    // Both runs succeed, and then the report or the record cannot be written. Standard error has
    // the two run lines and the failure but no median line, so the output is written before the
    // summary. The run lines are the same with and without --json.
    const result3 r =
        calibrated(fixed(2, json), quiet({1000, 1001}), 0, 0, failingstream(output::full));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, buildwarning() + runline(1, fixed(2), quiet({1000})[0], FAKE_CPUS) +
                         runline(2, fixed(2), quiet({1001})[0], FAKE_CPUS) +
                         "kelva-calibrate: cannot write the " + (json ? "record" : "report") +
                         ": No space left on device\n");
  }
}

TEST(CalibrateRecord, HoldsTheRunsTheIntervalAndTheAllowancesOfBothEnds) {
  options o = fixed(6, true);
  o.notes = {"a note", "another"};
  // Sorted, the middle two are 132420 and 132421, so the median is 132420; the ends are 132418 and
  // 385551.
  const std::vector<int32_t> ms = {132420, 132421, 385550, 132419, 132418, 385551};
  const result3 r = calibrated(o, quiet(ms));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // For six fixed runs the interval is the lowest to the highest time, with a coverage of 1 - 2/64
  // = 0.96875.
  const estimate e = estimateof(ms, fixedk(6), coverage(6, fixedk(6)));
  EXPECT_EQ(j.at("schema_version"), SCHEMA_VERSION);
  EXPECT_EQ(j.at("program"), "kelva-calibrate");
  EXPECT_EQ(j.at("version"), KELVA_VERSION);
  // Depends on the build the tests are compiled in, so that the test also holds in one whose times
  // are not the benchmark's.
  EXPECT_EQ(j.at("valid"), !buildproblem());
  EXPECT_EQ(j.at("notes"), (std::vector<std::string>{"a note", "another"}));
  EXPECT_EQ(j.at("runs_ms").get<std::vector<int32_t>>(), ms);
  EXPECT_EQ(j.at("runs").size(), ms.size());
  EXPECT_EQ(j.at("runs")[0].at("wall_ms"), ms[0] + 75);
  // null is "not known", which is not the same as a steal of 0: quiet() reports none.
  EXPECT_EQ(j.at("runs")[0].at("steal_percent"), nullptr);
  EXPECT_EQ(j.at("runs")[0].at("disturbed"), false);
  EXPECT_EQ(j.at("median_ms"), e.median);
  EXPECT_EQ(j.at("interval").at("low_ms"), e.low);
  EXPECT_EQ(j.at("interval").at("high_ms"), e.high);
  EXPECT_DOUBLE_EQ(j.at("interval").at("coverage").get<double>(), 1 - 2.0 / 64);
  EXPECT_EQ(j.at("interval").at("rule"), "fixed runs");
  // Fixed runs have no precision to reach, so nothing was asked for; with the stop rule this would
  // be a number.
  EXPECT_EQ(j.at("precision").at("asked"), nullptr);
  EXPECT_EQ(j.at("value"), "draw");
  EXPECT_EQ(j.at("stores"), WORKLOAD_STORES);
  EXPECT_EQ(j.at("build").at("target"), KELVA_TARGET);
  EXPECT_EQ(j.at("build").at("compiler"), KELVA_COMPILER);
  EXPECT_EQ(j.at("machine").at("cpu"), "Some CPU @ 2.00GHz");
  EXPECT_EQ(j.at("conditions").at("before").at("load"), 0.25);
  // Each allowance as the report prints it, for the median and for the
  // interval's ends (132418 and 385551 are times whose digits depend on
  // the report's rounding).
  const auto& allowances = j.at("allowances");
  // An ASSERT, since the loop below indexes the array by the position of each nurse count.
  ASSERT_EQ(allowances.size(), std::size(NURSE_COUNTS));
  size_t k = 0;
  for (const int n : NURSE_COUNTS) {
    EXPECT_EQ(allowances[k].at("nurses"), n);
    // allowance() returns the text that the report prints. Turning it back into a number holds the
    // record to the report's rounded digits, not to a more exact figure.
    EXPECT_EQ(allowances[k].at("seconds").get<double>(), std::stod(allowance(n, e.median)));
    EXPECT_EQ(allowances[k].at("low_seconds").get<double>(), std::stod(allowance(n, e.low)));
    EXPECT_EQ(allowances[k].at("high_seconds").get<double>(), std::stod(allowance(n, e.high)));
    k++;
  }
}

// The record goes to a file next to the report, which still appears on standard output. The file
// must be known to be writable before the first run, since a calibration can take long, and may
// change only once the calibration has succeeded.
TEST(CalibrateRecord, GoesToItsFileWholeBesideTheReport) {
  const std::string path = scratchfile("record.json");
  // A file left by an earlier, broken-off test would otherwise pass for this one's record.
  remove(path.c_str());
  options o = fixed(3);
  o.record = path;
  const result3 r = calibrated(o, quiet({3000, 2000, 2500}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reporttext(2500));
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const nlohmann::json j = nlohmann::json::parse(readback(f));
  EXPECT_EQ(j.at("median_ms"), 2500);
  remove(path.c_str());
  // A record that cannot be written is said before any run.
  o.record = scratchfile("no-such-folder/r.json");
  const result3 nowhere = calibrated(o, quiet({3000, 2000, 2500}));
  EXPECT_EQ(nowhere.status, 1);
  // What follows the prefix is the system's own reason, which differs between systems.
  EXPECT_EQ(nowhere.err.rfind("kelva-calibrate: cannot write the record " + o.record + ": ", 0), 0U)
      << nowhere.err;
  EXPECT_EQ(solved, 0U);
  // A failed run leaves no record, and the file as it was.
  f = fopen(path.c_str(), "wb");
  fputs("before", f);
  fclose(f);
  o.record = path;
  // Run 2 does the wrong work. Had the file been opened for writing in place at the start, its old
  // content would be gone by now.
  EXPECT_EQ(calibrated(o, quiet({3000, 2000, 2500}), 2).status, 1);
  f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readback(f), "before");
  remove(path.c_str());
}

// A stand-in probe: the next of the chosen medians (each reading's three
// times about it), a reading that did other work at reading badprobe, and
// no reading at all from reading lostprobe on (both 1-based, 0 for none).
std::vector<int32_t> probes;
// The number of readings handed out, as solved is for the runs.
size_t probed = 0;
size_t badprobe = 0;
size_t lostprobe = 0;

// Works as fakerun() does, with two differences. The reading at badprobe still returns true and
// carries its problem along, so the calibration has to look at p.problem as well as at the result.
// And at() throws if more readings are asked for than the test supplied.
bool fakeprobe(probereading& p) {
  if (probed + 1 == lostprobe) {
    return false;
  }
  const int32_t median = probes.at(probed++);
  // The three times are neither equal nor sorted, so a first or last time taken for the median
  // would show.
  p = probereading{{median + 3, median, median - 1}, median, {}};
  if (probed == badprobe) {
    p.problem = failure::because(
        "the probe did not do the defined work (13333111733: game value 0, expected 2; 328507 "
        "table stores, expected 328507)");
  }
  return true;
}

const environment PROBED = {fakerun, fakemachine, fakeconditions, fakeprobe};

// The counterpart of calibrated() with a probe. readings needs one more entry than the calibration
// makes runs: one is taken before the first run and one after each. bad and lost are cleared too,
// so that just the probe can fail here.
result3 withprobe(const options& o, const std::vector<timing>& chosen,
                  const std::vector<int32_t>& readings, size_t badreading = 0,
                  size_t lostreading = 0) {
  runs = chosen;
  solved = 0;
  bad = 0;
  lost = 0;
  probes = readings;
  probed = 0;
  badprobe = badreading;
  lostprobe = lostreading;
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  startprogram("kelva-calibrate");
  const int status = calibrate(o, PROBED, out, err);
  return {status, readback(out), readback(err)};
}

TEST(CalibrateProbe, EachRunsReadingIsTheMeanOfTheReadingsAroundIt) {
  // Third run disturbed: it keeps its reading, but the figures leave it out.
  std::vector<timing> three = quiet({20000, 20400, 19800});
  // 3% steal makes the run disturbed, so two of the three runs count towards the figures.
  three[2].stealpercent = 3;
  // A run's reading is the mean of the one before and the one after it. Readings 250, 251, 248,
  // 251 give 250.5, 249.5 and 249.5, rounded up to 251, 250 and 250. In the last case the two 999s
  // lie past the reading that follows run 7 and must not be taken.
  const struct {
    const char* name;
    options o;
    std::vector<timing> runs;
    std::vector<int32_t> readings;  // one more than the runs
    std::vector<int32_t> each;      // each run's
    int counted;                    // the runs the figures are of
  } cases[] = {
      {"one run", fixed(1, true), quiet({20000}), {250, 260}, {255}, 1},
      // 250.5 and 249.5: half a millisecond rounds up.
      {"halves round up", fixed(3, true), three, {250, 251, 248, 251}, {251, 250, 250}, 2},
      // The stop rule stops at 7 steady runs: a reading after the last too.
      {"the stop rule",
       [] {
         options o = toprecision(1, 15);
         o.json = true;
         return o;
       }(),
       quiet({20000, 20050, 19950, 20000, 20050, 19950, 20000, 20000, 20000}),
       {200, 202, 204, 206, 208, 210, 212, 214, 999, 999},
       {201, 203, 205, 207, 209, 211, 213},
       7},
  };
  for (const auto& t : cases) {
    const result3 r = withprobe(t.o, t.runs, t.readings);
    ASSERT_EQ(r.status, 0) << t.name << r.err;
    // Neighbouring runs share the reading between them, so n runs need n + 1 readings and not 2n.
    EXPECT_EQ(probed, t.each.size() + 1) << t.name << ": a reading before each run and after";
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.at("runs").size(), t.each.size()) << t.name;
    // The record is read back to get the runs with their readings; the expected lines and figures
    // are then built from it by the program's own functions.
    calibration c;
    ASSERT_EQ(readrecord(r.out, c).why(), "") << t.name;
    std::string lines;
    for (size_t k = 0; k < t.each.size(); k++) {
      EXPECT_EQ(j.at("runs")[k].at("probe_ms"), t.each[k]) << t.name << " run " << k + 1;
      EXPECT_EQ(c.runs[k].probems, t.each[k]);
      lines += runline(static_cast<int>(k + 1), t.o, c.runs[k], c.host.logicalcpus);
    }
    EXPECT_EQ(j.at("probe").at("positions"), probepositions()) << t.name;
    const probefigures p = probeof(c);
    ASSERT_TRUE(p.known) << t.name;
    EXPECT_EQ(p.runs, t.counted) << t.name;
    EXPECT_EQ(j.at("probe").at("figures").at("runs"), t.counted) << t.name;
    // The lines: each run with its reading, the probe's after the median.
    const std::string head = buildwarning() + lines + "median ";
    ASSERT_EQ(r.err.rfind(head, 0), 0U) << t.name << "\n" << r.err;
    // head ends inside the median's line, so the next line end closes that line and the probe's
    // line starts right after it.
    const size_t after = r.err.find('\n', head.size()) + 1;
    EXPECT_EQ(r.err.substr(after, r.err.find('\n', after) + 1 - after), probeline(p))
        << t.name << "\n"
        << r.err;
  }
  EXPECT_EQ(runline(2, fixed(3), three[0], FAKE_CPUS), "run 2 of 3: 20000 ms\n")
      << "no reading, no probe";
  timing r = three[0];
  r.probems = 231;
  EXPECT_EQ(runline(2, fixed(5), r, FAKE_CPUS), "run 2 of 5: 20000 ms (probe 231 ms)\n");
  r = three[2];
  r.probems = 231;
  // A disturbed run with a reading has one pair of brackets for both, with the reason first.
  EXPECT_EQ(runline(3, toprecision(2, 15), r, FAKE_CPUS),
            "run 3 of at most 15: 19800 ms (disturbed: steal 3.0%; probe 231 ms)\n");
}

TEST(CalibrateProbe, TheSummarysLineForTheProbe) {
  // Varies the number of runs and the coverage, which decide the wording. The other figures stay
  // fixed and show the rounding to one decimal: 74.44 prints as 74.4, 73.91 as 73.9 and 75.08 as
  // 75.1.
  const auto figures = [](int n, double covered) {
    return probefigures{true, n, 231, 74.44, 73.91, 75.08, covered};
  };
  const struct {
    probefigures p;
    const char* line;
  } cases[] = {
      {probefigures{}, ""},
      {figures(1, 0),
       "probe 231 ms, a single run's reading; a run takes 74.4 times as long as the probe: no "
       "interval for it\n"},
      {figures(3, 0.75),
       "probe 231 ms, the median of 3 runs' readings; a run takes 74.4 times as long as the "
       "probe, 75.0% interval 73.9-75.1, assuming independent runs\n"},
      {figures(7, coverage(7, fixedk(7))),
       "probe 231 ms, the median of 7 runs' readings; a run takes 74.4 times as long as the "
       "probe, 95% interval 73.9-75.1, assuming independent runs\n"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(probeline(t.p), t.line);
  }
}

TEST(CalibrateProbe, AProbeThatDidOtherWorkOrCouldNotRunFailsTheCalibration) {
  const std::string other =
      "kelva-calibrate: the probe did not do the defined work (13333111733: game value 0, "
      "expected 2; 328507 table stores, expected 328507): no allowances\n";
  // A run's line waits for the reading after it, since its figure needs both. Reading 3 follows
  // run 2, so if it is bad two runs have been made but one line is out; if reading 2 is lost, one
  // run and no line. A reading that could not be taken adds no message from calibrate() itself,
  // hence the empty reason.
  const struct {
    const char* name;
    size_t bad, lost;    // the reading that did other work, the first not measured
    size_t ran;          // the runs
    size_t lines;        // run lines before the failure
    const char* reason;  // the last line
  } cases[] = {
      {"before the first run", 1, 0, 0, 0, other.c_str()},
      {"after the second run", 3, 0, 2, 1, other.c_str()},
      {"not measured after the first", 0, 2, 1, 0, ""},
  };
  const std::vector<timing> chosen = quiet({20000, 20100, 19900});
  for (const auto& t : cases) {
    const std::string path = scratchfile("probed.json");
    remove(path.c_str());
    options o = fixed(3);
    o.record = path;
    const result3 r = withprobe(o, chosen, {250, 251, 252, 253}, t.bad, t.lost);
    EXPECT_EQ(r.status, STATUS_FAILED) << t.name;
    EXPECT_EQ(r.out, "") << t.name;
    EXPECT_EQ(solved, t.ran) << t.name << ": no run after it";
    std::string expected = buildwarning();
    if (t.lines == 1) {
      timing first = chosen[0];
      // The mean of 250 and 251 is 250.5, and the half goes up.
      first.probems = 251;  // between 250 and 251
      expected += runline(1, o, first, FAKE_CPUS);
    }
    EXPECT_EQ(r.err, expected + t.reason) << t.name;
    // The file was removed above, so being unable to open it shows that the failed calibration
    // left no record behind.
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << t.name << ": no record";
    if (f != nullptr) {
      fclose(f);
    }
  }
}

// A steady machine whose runs vary by 2% (normal), as a seeded stand-in:
// the median of its times is MEDIAN.
constexpr int32_t MEDIAN = 20000;
// NOLINTNEXTLINE(cert-err58-cpp,cert-msc32-c,cert-msc51-cpp): seeded on purpose
std::mt19937 steady(20261223);

// A run that takes MEDIAN times 1 + 0.02 z, with z from a standard normal distribution: z = 1
// gives 20400 ms. The generator is shared and not reseeded, so the times of a trial depend on the
// trials before it; adding or reordering simulations changes the later ones.
bool steadyrun(runoutcome& o) {
  // Box and Muller's normal deviate from two uniform ones.
  const auto uniform = [] { return (static_cast<double>(steady()) + 0.5) / 4294967296.0; };
  // acos(-1) is pi.
  const double z = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::acos(-1.0) * uniform());
  o.timed = quiet({static_cast<int32_t>(std::lround(MEDIAN * (1 + 0.02 * z)))})[0];
  o.score = WORKLOAD_SCORE;
  o.stores = WORKLOAD_STORES;
  return true;
}

struct simulated {
  double covered;  // the share of intervals that held MEDIAN
  double stated;   // the coverage they claimed, the least of them
  double warned;   // the share that did not reach the precision
  int fewest, most;
};

// Calibrates trials times on the steady machine and sums up what the records say. covered and
// warned are counts inside the loop and become shares after it.
simulated simulate(const options& o, int trials) {
  const environment env = {steadyrun, fakemachine, fakeconditions};
  options asked = o;
  asked.json = true;
  // Starting values for the minima and maxima: stated begins at 1 and fewest at MAX_RUNS, so that
  // the first trial can lower them, and most begins at 0.
  simulated s{0, 1, 0, MAX_RUNS, 0};
  startprogram("kelva-calibrate");
  // One stream takes the lines of all trials and is closed by hand at the end, as it does not go
  // through readback(). Standard output needs a new stream per trial, because each record is
  // parsed by itself.
  FILE* err = scratchstream();  // the lines of every trial, unread
  for (int t = 0; t < trials; t++) {
    FILE* out = scratchstream();
    EXPECT_EQ(calibrate(asked, env, out, err), 0);
    const nlohmann::json j = nlohmann::json::parse(readback(out));
    const auto& interval = j.at("interval");
    s.covered += interval.at("low_ms") <= MEDIAN && MEDIAN <= interval.at("high_ms") ? 1 : 0;
    s.stated = std::min(s.stated, interval.at("coverage").get<double>());
    // reached is a fraction and o.precision a percentage, hence the division.
    s.warned += j.at("precision").at("reached").get<double>() > o.precision / 100 ? 1 : 0;
    const int n = static_cast<int>(j.at("runs").size());
    s.fewest = std::min(s.fewest, n);
    s.most = std::max(s.most, n);
  }
  fclose(err);
  s.covered /= trials;
  s.warned /= trials;
  return s;
}

TEST(Calibrate, IntervalsHoldTheMedianAsOftenAsTheySayWithTheStopRuleInForce) {
  constexpr int TRIALS = 1500;
  // A share of TRIALS may fall short of the truth by chance: three
  // standard errors of it.
  const auto slack = [](double p) { return 3 * std::sqrt(p * (1 - p) / TRIALS); };
  double warned = 1;
  // The caps have to rise, because each share of warnings is compared with that of the cap before;
  // warned starts at 1, which no share exceeds.
  for (const int cap : {6, 11, 21}) {
    const simulated s = simulate(toprecision(2, cap), TRIALS);
    EXPECT_GE(s.fewest, MIN_RUNS) << cap;
    EXPECT_LE(s.most, cap) << cap;
    // stated is the lowest coverage that any trial claimed, so this holds for every single
    // interval and not just on average.
    EXPECT_GE(s.stated, LEVEL) << cap;
    EXPECT_GE(s.covered, s.stated - slack(s.stated)) << cap;
    // More runs allowed can only make the warning rarer.
    EXPECT_LE(s.warned, warned) << cap;
    warned = s.warned;
    std::cout << "[ NOTE     ] up to " << cap << " runs: " << s.fewest << " to " << s.most
              << " runs, " << 100 * s.covered << "% of the intervals held the median ("
              << 100 * s.stated << "% stated), " << 100 * s.warned << "% warned\n";
  }
  // Fixed runs are held to their own coverage and not to LEVEL: three runs can claim 75% at most
  // and five 93.75%, while nine with the second-lowest and second-highest time claim about 96%.
  for (const int n : {3, 5, 9}) {
    const simulated s = simulate(fixed(n), TRIALS);
    EXPECT_EQ(s.fewest, n);
    EXPECT_EQ(s.most, n);
    EXPECT_DOUBLE_EQ(s.stated, coverage(n, fixedk(n)));
    EXPECT_GE(s.covered, s.stated - slack(s.stated)) << n;
  }
}

TEST(CalibrateRecord, AppendsItselfAsOneLineOfAHistory) {
  const std::string path = scratchfile("history.jsonl");
  remove(path.c_str());
  options o = fixed(2);
  o.append = path;
  o.notes = {"first"};
  EXPECT_EQ(calibrated(o, quiet({3000, 2000})).status, 0);
  o.notes = {"second"};
  EXPECT_EQ(calibrated(o, quiet({3100, 2100})).status, 0);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string text = readback(f);
  // Two line ends for two calibrations: each record is on one line and ends it, and the second did
  // not replace the first.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  const size_t first = text.find('\n');
  EXPECT_EQ(nlohmann::json::parse(text.substr(0, first)).at("notes")[0], "first");
  EXPECT_EQ(nlohmann::json::parse(text.substr(first + 1)).at("notes")[0], "second");
  remove(path.c_str());
  // "-": the line on standard output, in place of the report.
  o.append = "-";
  // Without --json, yet standard output is a single line that parses as JSON: the compact form,
  // not the indented one.
  const result3 r = calibrated(o, quiet({3000, 2000}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out).at("median_ms"), 2500);
  // A history that cannot be appended to is said before any run.
  o.append = scratchfile("no-such-folder/history.jsonl");
  const result3 nowhere = calibrated(o, quiet({3000, 2000}));
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err.rfind("kelva-calibrate: cannot append to " + o.append + ": ", 0), 0U)
      << nowhere.err;
  EXPECT_EQ(solved, 0U);
}

// What calibrate writes, read back and written again, is the same text:
// fixed runs and the stop rule, pretty and one a line, with notes.
TEST(CalibrateRecord, ReadsBackAsItWasWritten) {
  options sequential = toprecision(2, 15);
  sequential.json = true;
  // Quotes and letters outside ASCII have to survive being escaped on writing and read back.
  sequential.notes = {"rack 4, \"quiet\" room", "\u00e9t\u00e9 2026"};
  options oneline = fixed(5);
  oneline.append = "-";
  // Seven times are enough for the stop rule: a rule of up to 15 runs has its first interval at 7,
  // and 19900 to 20100 is ±0.5% about a median of 20000, within the 2% asked for.
  const std::vector<int32_t> quietruns = {20000, 20100, 19900, 20050, 19950, 20020, 19990};
  // A single run has no interval, so its record covers the fields that are then empty; four runs
  // have one of less than 95%.
  for (const options& o : {fixed(1, true), fixed(4, true), sequential, oneline}) {
    const result3 r = calibrated(o, quiet(quietruns));
    ASSERT_EQ(r.status, 0) << r.err;
    calibration c;
    ASSERT_EQ(readrecord(r.out, c).why(), "") << r.out;
    // Text is compared and not values, so the order of the fields, the digits and the spacing must
    // come out the same. The second argument picks the one-line form.
    EXPECT_EQ(recordtext(c, o.append == "-"), r.out);
  }
}

TEST(CalibrateRecord, AppendedToAHistoryWhoseLastLineHasNoEndStartsALineOfItsOwn) {
  const std::string path = scratchfile("unended.jsonl");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("{\"schema_version\":1}", f);  // cut short of its line end
  fclose(f);
  options o = fixed(2);
  o.append = path;
  ASSERT_EQ(calibrated(o, quiet({3000, 2000})).status, 0);
  f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string text = readback(f);
  const size_t first = text.find('\n');
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, first), "{\"schema_version\":1}");
  EXPECT_EQ(nlohmann::json::parse(text.substr(first + 1)).at("median_ms"), 2500);
  // One line end closes the line that was cut short and one ends the new record; a blank line
  // between them would make three.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  remove(path.c_str());
}

// Two outputs into one file would destroy each other's content, so the clash has to be found
// before a run is made and before the file is touched.
TEST(CalibrateRecord, OneFileAsTwoOutputsIsRefusedBeforeAnyRun) {
  const std::string path = scratchfile("both.jsonl");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Known content, so that a truncation or a stray write shows when the file is read back at the
  // end.
  fputs("{}\n{}\n{}\n", f);
  fclose(f);
  options o = fixed(2);
  o.record = path;
  o.append = path;
  const result3 both = calibrated(o, quiet({3000, 2000}));
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "kelva-calibrate: the outputs " + path + " and " + path + " are one file\n");
  EXPECT_EQ(solved, 0U);
  // The record to the file that standard output is.
  o.append.clear();
  // The stream brings no name along, so the clash can be found only by asking which file is behind
  // it, not by comparing paths. Opened for appending, so that opening it here does not empty the
  // file.
  FILE* out = fopen(path.c_str(), "ab");
  ASSERT_NE(out, nullptr);
  const result3 tostdout = calibrated(o, quiet({3000, 2000}), 0, 0, out);
  EXPECT_EQ(tostdout.status, 1);
  EXPECT_EQ(tostdout.err,
            "kelva-calibrate: standard output and the output " + path + " are one file\n");
  EXPECT_EQ(solved, 0U);
  f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readback(f), "{}\n{}\n{}\n");
  remove(path.c_str());
}

TEST(Check, JudgesEachReading) {
  machine m = fakemachine();
  m.virtualization = "KVM";
  // A machine that passes every reading; each case below spoils a copy of it, so the verdict can
  // come from nothing else. The name hides the function quiet() inside this test.
  readiness quiet;
  quiet.load1 = 0.1;
  quiet.runnable = 1;
  quiet.stealpercent = 0.2;
  quiet.governor = "performance";
  quiet.power = "ac";
  EXPECT_TRUE(ready(judgereadiness(m, quiet)));
  EXPECT_EQ(lastline(checktext(judgereadiness(m, quiet))), "ready\n");
  EXPECT_TRUE(ready(judgereadiness(m, readiness{})));  // nothing reported: nothing against it
  const struct {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*spoil)(readiness&);
    const char* verdict;
  } cases[] = {
      {"governor", [](readiness& r) { r.governor = "powersave"; }, "not ready: governor\n"},
      {"load", [](readiness& r) { r.load1 = READY_LOAD; }, "not ready: load\n"},
      {"steal", [](readiness& r) { r.stealpercent = 1.5; }, "not ready: steal\n"},
      {"power", [](readiness& r) { r.power = "battery"; }, "not ready: power\n"},
      {"two",
       [](readiness& r) {
         // Power is spoiled first, yet the verdict says "load, power": its order is that of the
         // checks.
         r.power = "battery";
         r.load1 = 3;
       },
       "not ready: load, power\n"},
      {"boost is advice only", [](readiness& r) { r.boost = "on"; }, "ready\n"},
      {"SMT is advice only", [](readiness& r) { r.smt = "on"; }, "ready\n"},
  };
  for (const auto& t : cases) {
    readiness r = quiet;
    t.spoil(r);
    EXPECT_EQ(lastline(checktext(judgereadiness(m, r))), t.verdict) << t.name;
    // The first letter tells the two verdicts apart: "ready" or "not ready".
    EXPECT_EQ(ready(judgereadiness(m, r)), *t.verdict == 'r') << t.name;
  }
}

// --check's lines fit 80 columns: a reading and its advice go on under the
// reading's column, word for word what they say.
TEST(Check, ItsLinesFitEightyColumns) {
  machine m = fakemachine();
  m.virtualization = "KVM";
  readiness r;
  // Every reading is given a value that brings advice or a verdict with it, so that the lines are
  // as long and as many as this machine can make them.
  r.load1 = 10.71;
  r.runnable = 11;
  r.governor = "powersave";
  r.boost = "on";
  r.stealpercent = 3;
  r.smt = "on";
  r.power = "battery";
  const std::string text = checktext(judgereadiness(m, r));
  std::istringstream lines(text);
  std::string words;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(columns(line), 80U) << line;
    // A line that begins with a space continues the one above and must start exactly under the
    // reading, at column 16 counted from 0.
    if (line.rfind(' ', 0) == 0) {
      EXPECT_EQ(line.find_first_not_of(' '), 16U) << line;
    }
    // Taking the text apart at white space makes the comparison independent of where the lines
    // were broken, while a word lost, doubled or split in wrapping still shows.
    std::istringstream each(line);
    for (std::string w; each >> w;) {
      words += w + " ";
    }
  }
  std::string expected;
  // The same readings before wrapping, joined as the lines should read: the name, the reading,
  // "not ready" if it is not, and the advice if there is any.
  for (const checkline& l : judgereadiness(m, r)) {
    std::istringstream each(l.name + ": " + l.reading + (l.ready ? "" : ": not ready") +
                            (l.advice.empty() ? "" : ": " + l.advice));
    for (std::string w; each >> w;) {
      expected += w + " ";
    }
  }
  // The verdict is the last line of the text. Boost and SMT are on as well but are missing from
  // it, because they bring advice and do not make a machine unready.
  EXPECT_EQ(words, expected + "not ready: governor, load, steal, power ");
}

// --check through stand-ins for the machine: its lines on standard output
// and the status that says whether it is ready.
readiness busy() {
  readiness r;
  r.load1 = 6.47;
  r.runnable = 7;
  return r;
}

TEST(Check, SaysNotReadyWithItsOwnStatus) {
  const struct {
    readiness (*conditions)();
    int status;
    const char* verdict;
  } cases[] = {
      {fakeconditions, STATUS_OK, "ready\n"},
      {busy, STATUS_NOT_READY, "not ready: load\n"},
  };
  for (const auto& t : cases) {
    const environment env = {fakerun, fakemachine, t.conditions};
    FILE* out = scratchstream();
    FILE* err = scratchstream();
    startprogram("kelva-calibrate");
    // Not being ready has a status of its own, apart from success, so that a script can tell. Both
    // verdicts go to standard output and leave standard error empty.
    EXPECT_EQ(checkmachine(env, out, err), t.status) << t.verdict;
    const std::string text = readback(out);
    EXPECT_EQ(lastline(text), t.verdict) << text;
    EXPECT_EQ(readback(err), "");
  }
}

// summarize: times measured elsewhere, as a calibration of them.
result3 summarized(const std::vector<std::string>& args, const std::string& times) {
  // Writes the times to a file and goes through parseoptions(), as a command line would, with the
  // file as the last argument; args holds the options alone. The results come back as from
  // calibrated().
  const std::string path = scratchfile("times.txt");
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  fputs(times.c_str(), f);
  fclose(f);
  std::vector<const char*> argv = {"kelva-calibrate", "summarize"};
  for (const std::string& a : args) {
    // argv keeps pointers into args and path, which both outlive its use.
    argv.push_back(a.c_str());
  }
  argv.push_back(path.c_str());
  options o;
  EXPECT_EQ(parseoptions(static_cast<int>(argv.size()), argv.data(), o).why(), "");
  EXPECT_EQ(o.what, options::command::summarize);
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  startprogram("kelva-calibrate");
  const int status = summarize(o, out, err);
  remove(path.c_str());
  return {status, readback(out), readback(err)};
}

TEST(Summarize, GivenTimesAreCalibratedAsRunsWouldBe) {
  // Eight runs of a machine slowing down, one a line as separate
  // Benchmark_KELVA processes gave them.
  const std::vector<int32_t> slowing = {21967, 22977, 22823, 21729, 24694, 25401, 26733, 28198};
  std::string text = "# one a line, in the order they ran\n";
  for (const int32_t t : slowing) {
    // The blank lines and the comment line are passed over and do not count as runs: the eighth
    // time is run 8 in the output.
    text += std::to_string(t) + "\n\n";
  }
  const result3 r = summarized({"--precision", "2", "--max-runs", "8"}, text);
  EXPECT_EQ(r.status, 0) << r.err;
  // The plan that the options above ask for, with 2% as the fraction 0.02 and at most 8 runs.
  const estimate e = lookat(slowing, makeplan(0.02, 8, 0)).estimated;
  EXPECT_EQ(r.out, reporttext(e.median));
  EXPECT_NE(r.err.find("run 8 of at most 8: 28198 ms\n" + estimateline(e)), std::string::npos)
      << r.err;
  EXPECT_EQ(lastline(r.err), driftline(driftof(slowing)));
  EXPECT_NE(lastline(r.err).find("the runs drift: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning: a "), std::string::npos) << "no build warning: " << r.err;

  // A step after the fourth run, and times that end before the rule would.
  const result3 step =
      summarized({}, "20100\n19800\n20050\n19900\n22100\n22000\n22200\n21900\n22050\n22150\n");
  EXPECT_EQ(step.status, 0);
  EXPECT_NE(lastline(step.err).find("the times end after 10 runs, before the stop rule would "
                                    "stop (at most 15)"),
            std::string::npos)
      << step.err;
  EXPECT_NE(lastline(step.err).find("after run 4"), std::string::npos) << step.err;
}

TEST(Summarize, TheRecordSaysTheTimesWereGiven) {
  const result3 r = summarized({"--runs", "5", "--json"}, "20100\n19800\n20050\n19900\n20200\n");
  ASSERT_EQ(r.status, 0) << r.err;
  calibration c;
  ASSERT_EQ(readrecord(r.out, c).why(), "") << r.out;
  // Given times are never valid as a measurement, whatever the build. Build and machine stay
  // empty, and appear as null in the record, because the computer that summarizes need not be the
  // one that ran.
  EXPECT_TRUE(c.given);
  EXPECT_EQ(c.invalidbecause, "the times were given, not measured");
  EXPECT_EQ(c.identity.target, "");
  EXPECT_EQ(c.host.cpu, "");
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("source"), "given");
  EXPECT_EQ(j.at("valid"), false);
  EXPECT_EQ(j.at("build").at("target"), nullptr);
  EXPECT_EQ(j.at("runs_ms"), (std::vector<int>{20100, 19800, 20050, 19900, 20200}));
  // No probe: the times were not measured here.
  EXPECT_EQ(j.at("probe"), nlohmann::json({{"positions", nullptr}, {"figures", nullptr}}));
  for (const auto& run : j.at("runs")) {
    EXPECT_EQ(run.at("probe_ms"), nullptr) << run;
  }
  EXPECT_EQ(r.err.find("probe"), std::string::npos) << r.err;
}

// Times that never go down, the first five equal: every order of the tie
// drifts (p 0.0454 at most), and so do the times, in the record and the
// warning alike.
TEST(Summarize, TiedTimesAreTestedAsTheOrderOfTheirTiesThatDriftsLeast) {
  // Five equal times have no order among themselves, so the test has to choose one for them.
  const std::string stairs = "20000\n20000\n20000\n20000\n20000\n20100\n20200\n20300\n20400\n";
  const result3 r = summarized({"--runs", "9", "--json"}, stairs);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("schema_version"), SCHEMA_VERSION);
  const nlohmann::json& d = j.at("drift");
  // Among the orders of the tie, ranks such as 3 5 2 4 1 6 7 8 9 have the largest steps between
  // neighbours: 2 + 3 + 2 + 3 + 5 + 1 + 1 + 1 = 18. Nine steadily rising ranks would give 8, so 18
  // is the value that speaks least for a drift.
  EXPECT_EQ(d.at("statistic"), 18);
  EXPECT_LE(d.at("p").get<double>(), 0.04541);
  EXPECT_DOUBLE_EQ(d.at("p").get<double>(), successivecdf(9, 18));
  EXPECT_EQ(d.at("independent"), false);
  EXPECT_EQ(d.at("signalled"), true);
  calibration c;
  EXPECT_EQ(readrecord(r.out, c).why(), "") << r.out;
  const result3 text = summarized({"--runs", "9"}, stairs);
  // The two levels fit the medians on either side of the step: 20000 for the first six times and
  // 20300 for the last three.
  EXPECT_EQ(lastline(text.err),
            "kelva-calibrate: warning: the times changed from about 20000 ms to about 20300 ms "
            "after run 6 (drift test p = 0.045); the interval assumes independent runs and does "
            "not hold here: calibrate when the machine is quiet (--check), and follow it over "
            "time with history\n");
}

// Only the times a calibration can use are read: those past them are
// left, and said to be; decimal times are rounded, and said to be.
TEST(Summarize, ReadsWhatItCanUseAndSaysWhatItLeft) {
  // With --runs 2 reading stops after two times, so a bad third line is no error, and the note can
  // just say that the rest was not read. With a precision all 8 times allowed are read, 6 suffice,
  // and the note can count the 2 left. A comment after the last time used is nothing left out.
  // 20100.5 becomes 20101 and 19800.49 becomes 19800.
  const struct {
    std::vector<std::string> args;
    std::string times;
    std::vector<int> used;
    std::string note;  // the last line, "" for none
  } cases[] = {
      {{"--runs", "3"}, "20100\n19800\n20050\n", {20100, 19800, 20050}, ""},
      {{"--runs", "3"}, "20100\n19800\n20050\n\n# done\n", {20100, 19800, 20050}, ""},
      {{"--runs", "2"},
       "20100\n19800\n20050\n",
       {20100, 19800},
       "note: the times after the first 2 were not read: the calibration took 2 runs"},
      // What follows the times used is not read, so not judged either.
      {{"--runs", "2"},
       "20100\n19800\nabc\n",
       {20100, 19800},
       "note: the times after the first 2 were not read: the calibration took 2 runs"},
      {{"--runs", "2"},
       "20100\n19800\n" + std::string(1000, '7') + "\n",
       {20100, 19800},
       "note: the times after the first 2 were not read: the calibration took 2 runs"},
      // Precise after 6 runs, of 8 given.
      {{"--precision", "2", "--max-runs", "8"},
       "20000\n20010\n19990\n20005\n19995\n20002\n25000\n25000\n",
       {20000, 20010, 19990, 20005, 19995, 20002},
       "note: 2 of the 8 times given were left unused: the calibration took 6 runs"},
      {{"--runs", "3"}, "20100.5\n19800.49\n20050.0\n", {20101, 19800, 20050}, ""},
  };
  for (const auto& t : cases) {
    std::vector<std::string> args = t.args;
    // The record is asked for because it lists the times that were used.
    args.emplace_back("--json");
    const result3 r = summarized(args, t.times);
    ASSERT_EQ(r.status, 0) << t.times << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.at("runs_ms"), t.used) << t.times;
    const std::string last = lastline(r.err);
    if (t.note.empty()) {
      EXPECT_EQ(last.find("note: the times after"), std::string::npos) << r.err;
      EXPECT_EQ(last.find("left unused"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(last, "kelva-calibrate: " + t.note + "\n") << r.err;
    }
    const bool decimal = t.times.find('.') != std::string::npos;
    // The rounding is announced exactly if the times had a decimal point, compared in both
    // directions.
    EXPECT_EQ(r.err.find("were rounded to the nearest whole one (a half up)") != std::string::npos,
              decimal)
        << r.err;
  }
}

TEST(Summarize, RefusesWhatIsNoTime) {
  for (const auto& [times, message] : std::vector<std::pair<std::string, std::string>>{
           {"20100\nabc\n", ": line 2: not a time in milliseconds: 'abc'"},
           {"0\n", ": line 1: not a time in milliseconds: '0'"},
           {"-5\n", ": line 1: not a time in milliseconds: '-5'"},
           {"2147483648\n", ": line 1: not a time in milliseconds: '2147483648'"},
           {"1e4\n", ": line 1: not a time in milliseconds: '1e4'"},
           {"0.4\n", ": line 1: not a time in milliseconds: '0.4'"},
           {"20100.\n", ": line 1: not a time in milliseconds: '20100.'"},
           {".5\n", ": line 1: not a time in milliseconds: '.5'"},
           {"20100,5\n", ": line 1: not a time in milliseconds: '20100,5'"},
           // What came from outside, shown: nothing reaches a terminal raw.
           {"20100\nabc\x1b[2J\n", ": line 2: not a time in milliseconds: 'abc\\x1b[2J'"},
           {"20\r100\n", ": line 1: not a time in milliseconds: '20\\r100'"},
           {"20100\xff\n", ": line 1: not a time in milliseconds: '20100\\xff'"},
           {"# nothing\n\n", ": no times in it"},
           {std::string(100, '7') + "\n", ": line 1: not a time in milliseconds"},
       }) {
    const result3 r = summarized({}, times);
    EXPECT_EQ(r.status, STATUS_FAILED) << times;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // The whole of standard error is one line: no run lines before it, and no line break let
    // through from the input.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace

}  // namespace kelva
