// kelva-solve: reading positions, and the program run as users run it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/movetext.h"
#include "fixture.h"
#include "memoryinput.h"
#include "program/status.h"
#include "run.h"
#include "search/search.h"
#include "solve/args.h"
#include "solve/input.h"
#include "solve/progress.h"
#include "version.h"

namespace kelva {

namespace {

// This string and the next are each 42 moves, a full board of seven columns six high, so neither
// leaves room for another move. Appending any character to DRAWN_FULL therefore creates move 43,
// which the cases below use to reach the length check.
const char* const DRAWN_FULL = "112417632777346475517246116663534345352522";  // no four
const char* const WON_LAST = "776455261161457267341522443333667352157124";    // four at 42

// Compares the whole message, so the wording, the move number counted from 1 and the order of the
// checks are all fixed. A character that is no column is reported ahead of the length limit: after
// 42 moves, 'x' is "not a column" while '4' is "more than 42 moves".
TEST(SetPosition, AcceptsLegalMoveTextAndNamesTheFirstBadMove) {
  struct parse_case {
    // A std::string because one case holds a zero byte, at which a C string would end. That case
    // gives its length, 4, and splits the literal after \0 so that the following 3 is not read as
    // part of the octal escape.
    std::string text;
    const char* error;  // "" when valid
  } cases[] = {
      {"", ""},
      {"4455", ""},
      {DRAWN_FULL, ""},
      {WON_LAST, ""},   // the game ended with the last move
      {"1212121", ""},  // won by the last move
      {"1234567890", "move 8: '8' is not a column (1-7)"},
      {"0", "move 1: '0' is not a column (1-7)"},
      {"12a4", "move 3: 'a' is not a column (1-7)"},
      {"44 55", "move 3: ' ' is not a column (1-7)"},
      {std::string("12\0"
                   "3",
                   4),
       "move 3: byte 0x00 is not a column (1-7)"},
      {"1\xff", "move 2: byte 0xFF is not a column (1-7)"},
      {"4444444", "move 7 (column 4): column 4 is full"},
      {"12121213", "move 8 (column 3): the game was already won by move 7"},
      {std::string(DRAWN_FULL) + "4", "move 43: more than 42 moves"},
      {std::string(DRAWN_FULL) + "x", "move 43: 'x' is not a column (1-7)"},
      {std::string(100000, '1'), "move 7 (column 1): column 1 is full"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(setposition(t.text).why(), t.error) << t.text;
    // An accepted text must have been played to its end: "4455" leaves nplies at 4 and the empty
    // text leaves it at 0. After a refusal the state of the board is not checked.
    if (*t.error == '\0') {
      EXPECT_EQ(static_cast<size_t>(nplies), t.text.size()) << t.text;
    }
  }
}

TEST(SetPosition, LeavesTheBoardAsTheMovesMakeIt) {
  ASSERT_EQ(setposition("13333111").why(), "");
  // positioncode takes no argument and describes the one shared board, so the code has to be taken
  // before play changes that board.
  const uint64_t code = positioncode();
  play("13333111");
  EXPECT_EQ(positioncode(), code);
}

// A '#' starts a comment only where the token would begin, so "44#5" stays whole and is left for
// the move check to refuse. A carriage return counts as a blank, which keeps it out of the token
// in "\t4455\r".
TEST(FirstToken, SkipsBlanksAndCommentsAndIgnoresTheRest) {
  const std::map<std::string, std::string> cases = {
      {"4455 win", "4455"}, {"  \t4455\r", "4455"}, {"", ""},         {" \t\r", ""},
      {"# 4455", ""},       {"  #4455", ""},        {"44#5", "44#5"}, {"1 2 3", "1"},
  };
  for (const auto& [line, token] : cases) {
    EXPECT_EQ(firsttoken(line), token) << line;
  }
}

// The first deciding option ends the scan: "--help --bogus" is a request for help, while "--bogus
// --help" is an error. Help and version requests carry no sources, even when a position came
// before them.
TEST(Arguments, PositionsStandardInputAndOptions) {
  using kind = request::kind;
  // With no position named, the program reads standard input. Argument 0 marks that no argument
  // asked for it, since real arguments are numbered from 1; a '-' in first place gives the same
  // source with number 1.
  const source in = {true, "", 0};
  const struct {
    std::vector<const char*> args;
    kind what;
    const char* error;  // "" when the arguments are good
    // The last number of each source is its place on the command line with "--" counted: in "4455
    // -- --" the second "--" is position text and has number 3. After the first "--", a '-' is
    // also text and no longer means standard input.
    std::vector<source> sources;
  } cases[] = {
      {{}, kind::solve, "", {in}},
      {{"4455"}, kind::solve, "", {{false, "4455", 1}}},
      {{"4455", "-", "1"}, kind::solve, "", {{false, "4455", 1}, {true, "", 2}, {false, "1", 3}}},
      {{"-", "-"}, kind::solve, "", {{true, "", 1}, {true, "", 2}}},
      {{""}, kind::solve, "", {{false, "", 1}}},  // refused later, as an empty position
      {{"--"}, kind::solve, "", {in}},
      {{"--", "-1", "--help", "-"},
       kind::solve,
       "",
       {{false, "-1", 2}, {false, "--help", 3}, {false, "-", 4}}},
      {{"4455", "--", "--"}, kind::solve, "", {{false, "4455", 1}, {false, "--", 3}}},
      {{"--help"}, kind::help, "", {}},
      {{"4455", "-h"}, kind::help, "", {}},
      {{"4455", "--version", "--help"}, kind::version, "", {}},
      {{"--help", "--bogus"}, kind::help, "", {}},
      {{"--bogus", "--help"}, kind::solve, "unknown option '--bogus'", {}},
      {{"4455", "-x"}, kind::solve, "unknown option '-x'", {}},
      {{"--helpx"}, kind::solve, "unknown option '--helpx'", {}},
      {{"--help=x"}, kind::solve, "unknown option '--help=x'", {}},
  };
  for (const auto& t : cases) {
    // The program name takes index 0, so an index into argv is also the argument's number. No null
    // pointer is appended, so parseargs has to stop at the count it is given.
    std::vector<const char*> argv = {"kelva-solve"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    request r;
    const failure bad = parseargs(static_cast<int>(argv.size()), argv.data(), r);
    // The label is the last argument; the case without arguments needs its own, because back() on
    // an empty vector is undefined.
    const std::string what = t.args.empty() ? "(none)" : t.args.back();
    EXPECT_EQ(bad.why(), t.error) << what;
    // When the arguments are refused only the message matters, so the request is not looked at.
    if (bad) {
      continue;
    }
    EXPECT_EQ(r.what, t.what) << what;
    // An assertion that ends the test, since the loop below indexes both vectors by the same k.
    ASSERT_EQ(r.sources.size(), t.sources.size()) << what;
    for (size_t k = 0; k < t.sources.size(); k++) {
      EXPECT_EQ(r.sources[k].input, t.sources[k].input) << what << " " << k;
      EXPECT_EQ(r.sources[k].moves, t.sources[k].moves) << what << " " << k;
      EXPECT_EQ(r.sources[k].argument, t.sources[k].argument) << what << " " << k;
    }
  }
}

TEST(Progress, ShownFromTheFourthTickAndClearedWhole) {
  // One status line serves all the calls below, in order: what it last showed decides how many
  // spaces the next text needs, so moving a call changes the bytes expected after it.
  statusline s{};
  // What the ticker writes at a tick: the line, or nothing while it is empty.
  const auto drawn = [&s](int ticks, uint64_t stores) {
    statustext t{};
    progress(t, ticks, stores);
    // Drops the bytes of the previous tick, so that a tick which shows nothing yields an empty
    // string and not the old line again. The rest of s is kept, as the padding depends on it.
    s.length = 0;
    if (t.length > 0) {
      show(s, t);
    }
    return std::string(bytes(s));
  };
  for (int t = 1; t < QUIET_TICKS; t++) {
    EXPECT_EQ(drawn(t, 1000), "") << t << " ticks";
  }
  EXPECT_EQ(drawn(QUIET_TICKS, 123456), "\rsolving: 2 s, 123456 stores so far");
  // ticks of half a second: 2.5 s shows as 2
  EXPECT_EQ(drawn(5, 7000000), "\rsolving: 2 s, 7000000 stores so far");
  const std::string longer = "solving: 3 s, 7000001 stores so far";
  EXPECT_EQ(drawn(6, 7000001), "\r" + longer);
  // The text of 35 characters is followed by one of 30, so five spaces must follow to cover the
  // old ending. Twenty ticks of half a second give the 10 s.
  const std::string shorter = "solving: 10 s, 9 stores so far";
  // covers what the longer line left
  EXPECT_EQ(drawn(20, 9), "\r" + shorter + std::string(longer.size() - shorter.size(), ' '));
  // Blanks 30 columns and not 35, because the five beyond the shorter text were already
  // overwritten with spaces. The final carriage return puts the cursor back at the start for
  // whatever is printed next.
  clear(s);
  EXPECT_EQ(bytes(s), "\r" + std::string(shorter.size(), ' ') + "\r");
  // An hour is 7200 ticks and is still shown in seconds, not split into minutes.
  EXPECT_EQ(drawn(7200, uint64_t{641554802}), "\rsolving: 3600 s, 641554802 stores so far");
}

// What a reader delivered until it stopped: numbers[k] is the line number reported with lines[k],
// and error is 0 after a normal end or the errno value of the failed read.
struct lineread {
  std::vector<std::string> lines;
  std::vector<long> numbers;
  int error;
};

// Reads data to its end through a linereader, with chunk as the size of the reads and failwith as
// the error that follows the data, 0 for none. The reader holds a pointer to the local m, so
// nothing of the reader may leave this function; the results are copied out.
lineread readall(std::string_view data, size_t chunk, int failwith = 0) {
  memoryinput m{data, chunk, failwith};
  linereader in{};
  in.source = {readmemory, &m};
  forpositions(in);
  lineread r{{}, {}, 0};
  std::string line;
  while (nextline(in, line)) {
    r.lines.push_back(line);
    // Taken straight after nextline, because the reader has a single number field that moves on
    // with each line.
    r.numbers.push_back(in.number);
  }
  // nextline returns false both at the end of input and after a failed read; only the error tells
  // them apart.
  r.error = in.error;
  return r;
}

TEST(LineReader, EndsLinesAtLfCrAndCrlfWhereverTheReadsSplitThem) {
  using lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::string data;
    lines expected;
  } cases[] = {
      {"LF", "44 x\n55\n", {"44 x", "55"}},
      {"CRLF is one line end", "44\r\n55\r\n", {"44", "55"}},
      {"a bare CR ends a line", "44\r55\r66", {"44", "55", "66"}},
      {"CR CRLF is an empty line between", "44\r\r\n55", {"44", "", "55"}},
      {"LF CR is two line ends", "44\n\r55", {"44", "", "55"}},
      {"blank lines count", "\n\n4\n", {"", "", "4"}},
      {"leading blanks go", "  \t 44\n", {"44"}},
      {"the last line needs no line end", "44\n55", {"44", "55"}},
      {"empty input has no lines", "", {}},
  };
  for (const auto& t : cases) {
    // Reads of one byte put the CR and LF of every pair in different reads, so the reader must
    // remember that a CR came last. Reads of 4096 deliver each of these inputs whole. The result
    // must not depend on the size.
    for (const size_t chunk : {1, 2, 3, 4096}) {
      const lineread r = readall(t.data, chunk);
      EXPECT_EQ(r.lines, t.expected) << t.name << ", reads of " << chunk;
      EXPECT_EQ(r.error, 0);
      for (size_t k = 0; k < r.numbers.size(); k++) {
        EXPECT_EQ(r.numbers[k], static_cast<long>(k + 1)) << t.name;
      }
    }
  }
}

// The rest of an overlong line must be skipped up to its line end; if it came back as further
// lines, the count would exceed two and later numbers would be wrong. The 5000 leading spaces span
// more than one read and still leave "44" whole.
TEST(LineReader, KeepsABoundedPrefixOfAnyLine) {
  const std::string huge(1000000, '1');
  const lineread r = readall(huge + "\n" + std::string(5000, ' ') + "44\n", 4096);
  ASSERT_EQ(r.lines.size(), 2U);
  EXPECT_EQ(r.lines[0], huge.substr(0, LINE_KEEP));
  EXPECT_EQ(r.lines[1], "44");
}

// At a normal end of input "66" would count as a last line, but after an error it may be the start
// of a longer text, and solving it would answer a position nobody gave. Lines that were already
// ended are kept, and the error is reported even when no line was cut.
TEST(LineReader, AReadErrorEndsTheInputAndDropsTheLineItCut) {
  for (const size_t chunk : {1, 5, 4096}) {
    const lineread cut = readall("44\n55\n66", chunk, EIO);
    EXPECT_EQ(cut.lines, (std::vector<std::string>{"44", "55"})) << chunk;
    EXPECT_EQ(cut.error, EIO);
    const lineread whole = readall("44\n55\n", chunk, EIO);
    EXPECT_EQ(whole.lines, (std::vector<std::string>{"44", "55"})) << chunk;
    EXPECT_EQ(whole.error, EIO);
  }
}

// Splits output into rows of words at white space. An empty output line gives an empty row, so
// stray blank lines show up in the row counts that the tests assert.
std::vector<std::vector<std::string>> fields(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string w;
    while (words >> w) {
      row.push_back(w);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(KelvaSolve, AnswersEveryFixturePosition) {
  const std::vector<known_position> all = loadfixture("values.txt");
  std::string input;
  for (const auto& p : all) {
    // The value's name follows the moves as a second word, which the program has to ignore, since
    // it reads only the first token.
    input += p.text + " " + valuename(p.score) + "\n";
  }
  const result r = run({KELVA_SOLVE}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto rows = fields(r.out);
  ASSERT_EQ(rows.size(), all.size());
  for (size_t k = 0; k < all.size(); k++) {
    ASSERT_EQ(rows[k].size(), 4U) << k;
    EXPECT_EQ(rows[k][0], all[k].text);
    EXPECT_EQ(rows[k][1], valuename(all[k].score)) << all[k].text;
    // The third field is the number of stores and must be digits only. The fourth must be a number
    // of at least 1; its exact value is not compared.
    EXPECT_EQ(rows[k][2].find_first_not_of("0123456789"), std::string::npos) << rows[k][2];
    EXPECT_GE(std::stol(rows[k][3]), 1) << all[k].text;
  }
}

TEST(KelvaSolve, ReportsBadLinesAndAnswersTheRest) {
  // Three fixture positions whose searches store about 69000, 1400 and
  // 19000 results: more and fewer than the tool tracks for a cheap clear
  // (the clear itself, at the limit, is tested in process).
  const std::vector<known_position> all = loadfixture("values.txt");
  const known_position* valid[] = {&all[2], &all[4], &all[6]};
  const std::string input =
      "# positions\n"  // 1
      "\n"             // 2
      + valid[0]->text + " " + valuename(valid[0]->score) +
      "\n"            // 3
      "1234567890\n"  // 4
      "   \n"         // 5
      "4444444 x\n"   // 6
      + valid[1]->text +
      "\n"                        // 7
      "12121213\n"                // 8
      + DRAWN_FULL + "\n"         // 9
      + WON_LAST + "\n"           // 10
      + DRAWN_FULL + "1\n"        // 11
      + std::string("12\0\n", 4)  // 12
      + valid[2]->text +
      "\r\n"                   // 13
      "7\xe9\n"                // 14
      + valid[1]->text + "\n"  // 15
      + valid[0]->text;        // 16
  const result r = run({KELVA_SOLVE}, input);
  // One refused line is enough for status 1, although seven positions were answered.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kelva-solve: line 4: move 8: '8' is not a column (1-7)\n"
            "kelva-solve: line 6: move 7 (column 4): column 4 is full\n"
            "kelva-solve: line 8: move 8 (column 3): the game was already won by move 7\n"
            "kelva-solve: line 11: move 43: more than 42 moves\n"
            "kelva-solve: line 12: move 3: byte 0x00 is not a column (1-7)\n"
            "kelva-solve: line 14: move 2: byte 0xE9 is not a column (1-7)\n");
  const auto rows = fields(r.out);
  ASSERT_EQ(rows.size(), 7U) << r.out;
  // Finished games need no search and store nothing. The value is for the player to move, so a
  // game won by its last move is a loss.
  EXPECT_EQ(rows[2], (std::vector<std::string>{DRAWN_FULL, "draw", "0", "1"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{WON_LAST, "loss", "0", "1"}));

  // Each position was solved from a cleared table: alone, or again after
  // its own search filled the table, it stores as much.
  EXPECT_EQ(rows[5][0], rows[1][0]);
  EXPECT_EQ(rows[5][2], rows[1][2]);
  EXPECT_EQ(rows[6][0], rows[0][0]);
  EXPECT_EQ(rows[6][2], rows[0][2]);
  // The rows where valid[0], valid[1] and valid[2] are first answered. Rows 5 and 6 repeat two of
  // them and were compared above.
  const size_t row[] = {0, 1, 4};
  for (size_t k = 0; k < 3; k++) {
    const auto& answer = rows[row[k]];
    EXPECT_EQ(answer[0], valid[k]->text);
    EXPECT_EQ(answer[1], valuename(valid[k]->score)) << valid[k]->text;
    // A new process starts with an unused table, so an equal store count shows that nothing left
    // from earlier lines helped or hindered the search in the long run.
    const auto alone = fields(run({KELVA_SOLVE, valid[k]->text}).out);
    ASSERT_EQ(alone.size(), 1U);
    EXPECT_EQ(alone[0][2], answer[2]) << valid[k]->text;
  }
}

TEST(KelvaSolve, ReadsWindowsLineEndsAsLinuxOnes) {
  // The same lines ended by "\n" and by "\r\n" give the same answers and
  // errors; a Ctrl-Z byte, which ends a Windows text stream, is one bad move
  // and the lines after it are read. Output lines end in "\n" alone.
  std::vector<known_position> quick;
  for (const auto& p : loadfixture("short.txt")) {
    // Takes the first three positions with fewer than 100000 stores, to keep the two runs short.
    if (p.stores < 100000 && quick.size() < 3) {
      quick.push_back(p);
    }
  }
  ASSERT_EQ(quick.size(), 3U);
  std::string lf = "# three positions\n\n" + quick[0].text + " " + valuename(quick[0].score) +
                   "\n7\x1a\n" + quick[1].text + "\n  \n" + quick[2].text + "\n";
  std::string crlf;
  for (const char ch : lf) {
    crlf += ch == '\n' ? "\r\n" : std::string(1, ch);
  }
  const std::pair<const char*, std::string> inputs[] = {{"\\n", lf}, {"\\r\\n", crlf}};
  for (const auto& [ends, input] : inputs) {
    const result r = run({KELVA_SOLVE}, input);
    EXPECT_EQ(r.status, 1) << ends;
    EXPECT_EQ(r.err, "kelva-solve: line 4: move 2: byte 0x1A is not a column (1-7)\n") << ends;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << ends;
    const auto rows = fields(r.out);
    ASSERT_EQ(rows.size(), 3U) << ends << ": " << r.out;
    for (size_t k = 0; k < 3; k++) {
      ASSERT_EQ(rows[k].size(), 4U) << ends << ": " << r.out;
      EXPECT_EQ(rows[k][0], quick[k].text) << ends;
      EXPECT_EQ(rows[k][1], valuename(quick[k].score)) << ends << " " << quick[k].text;
      // Compared exactly with the count in the fixture, so a change to the search that alters the
      // number of stores needs new fixture values.
      EXPECT_EQ(rows[k][2], std::to_string(quick[k].stores)) << ends << " " << quick[k].text;
    }
  }
}

// Options are checked before any position is solved: "4455 -x" ends with status 2 and prints no
// answer for 4455.
TEST(KelvaSolve, Options) {
  struct option_case {
    std::vector<std::string> args;
    int status;
    const char* out_starts;
    const char* err_starts;
  } cases[] = {
      {{"--help"}, 0, "usage: kelva-solve", ""},
      {{"4455", "--help"}, 0, "usage: kelva-solve", ""},
      {{"--version"}, 0, "kelva-solve " KELVA_VERSION "\n", ""},
      {{"-h"}, 0, "usage: kelva-solve", ""},
      {{"--bogus"}, 2, "", "kelva-solve: unknown option '--bogus'; see kelva-solve --help\n"},
      {{"4455", "-x"}, 2, "", "kelva-solve: unknown option '-x'; see kelva-solve --help\n"},
  };
  for (const auto& t : cases) {
    std::vector<std::string> argv = {KELVA_SOLVE};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = run(argv);
    EXPECT_EQ(r.status, t.status) << t.args[0];
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(r.out.rfind(t.out_starts, 0), 0U) << r.out;
    EXPECT_EQ(r.err.rfind(t.err_starts, 0), 0U) << r.err;
    // An empty prefix matches any text, so a stream expected to be silent needs this check of its
    // own.
    if (*t.out_starts == '\0') {
      EXPECT_EQ(r.out, "");
    }
    if (*t.err_starts == '\0') {
      EXPECT_EQ(r.err, "");
    }
  }
}

// The phrases are looked for anywhere in the text, so the help can be rearranged as long as these
// words stay.
TEST(KelvaSolve, HelpListsTheExitStatusesAndDashes) {
  const result r = run({KELVA_SOLVE, "--help"});
  for (const char* words : {"Exit status: 0", "1 a position refused", "2 an unknown option",
                            "128+N", "After '--'", "'-'"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << words;
  }
}

// In "343434" the first player has three in column 3 and is to move, hence a win; "1212121"
// already holds a four by the last move, hence a loss for the side to move. Arguments are reported
// by their place, and lines of standard input by their line number.
TEST(KelvaSolve, AnswersAndRefusesByArgumentAndLine) {
  // Positions decided at once ("0 1"), so that every byte is known.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    // What standard input is for this case; text is what can be read from it, and stays empty for
    // a directory or a closed descriptor.
    input in;
    int status;
    const char* err;
    const char* out;
  } cases[] = {
      {"arguments are numbered by their place, '--' counted; after it all are positions",
       {"343434", "9", "--", "-1", "121212"},
       "",
       input::text,
       1,
       "kelva-solve: argument 2: move 1: '9' is not a column (1-7)\n"
       "kelva-solve: argument 4: move 1: '-' is not a column (1-7)\n",
       "343434 win 0 1\n121212 win 0 1\n"},
      {"'-' reads standard input in its place; an empty argument is no position",
       {"121212", "-", "", "1212121"},
       "343434\n\n12121213\n",
       input::text,
       1,
       "kelva-solve: line 3: move 8 (column 3): the game was already won by move 7\n"
       "kelva-solve: argument 3: no moves: an empty position\n",
       "121212 win 0 1\n343434 win 0 1\n1212121 loss 0 1\n"},
      {"a bare CR ends a line and CRLF is one line end",
       {},
       "121212\r9\r\n\r1212121\r343434x\r\n343434",
       input::text,
       1,
       "kelva-solve: line 2: move 1: '9' is not a column (1-7)\n"
       "kelva-solve: line 5: move 7: 'x' is not a column (1-7)\n",
       "121212 win 0 1\n1212121 loss 0 1\n343434 win 0 1\n"},
      // The arguments before and after unreadable input are still answered.
      {"standard input a directory",
       {"121212", "-", "1212121"},
       "",
       input::directory,
       1,
       "kelva-solve: cannot read standard input: Is a directory\n",
       "121212 win 0 1\n1212121 loss 0 1\n"},
      {"standard input closed",
       {"121212", "-", "1212121"},
       "",
       input::closed,
       1,
       "kelva-solve: cannot read standard input: Bad file descriptor\n",
       "121212 win 0 1\n1212121 loss 0 1\n"},
  };
  for (const auto& t : cases) {
    // Where the system cannot set up this kind of input, only this case is passed over. GTEST_SKIP
    // would return from the test and drop the cases that follow.
    if (const char* why = unavailable(t.in)) {
      std::cout << "[ SKIPPED  ] " << t.name << ": " << why << "\n";
      continue;
    }
    std::vector<std::string> argv = {KELVA_SOLVE};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    const result r = run(argv, t.text, output::captured, t.in);
    EXPECT_EQ(r.status, t.status) << t.name;
    EXPECT_EQ(r.err, t.err) << t.name;
    EXPECT_EQ(r.out, t.out) << t.name;
  }
}

TEST(KelvaSolve, AnInterruptInheritedAsIgnoredStaysIgnored) {
  // A background job's interrupt, sent after the first answer: the program
  // reads the next line after it came, answers it and ends as usual.
  if (const char* why = cannotinterrupt()) {
    GTEST_SKIP() << why;
  }
  // The 1 is the number of answers to wait for before the signal is sent. Status 0 and the second
  // answer show that the program did not put its own handler over the inherited setting.
  const result r = background({KELVA_SOLVE}, {"121212", "343434"}, 1, SIGINT);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "121212 win 0 1\n343434 win 0 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(KelvaSolve, RefusesToReadTheFileItAppendsTo) {
  // As cat does: each answer would be read again, without end.
  const std::string text = "121212\n";
  const result r = run({KELVA_SOLVE, "4455", "-"}, text, output::captured, input::output);
  // The program must notice this before it answers anything: 4455 comes ahead of '-', yet the file
  // must remain unchanged.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kelva-solve: input file is output file (standard input and output are one file)\n");
  EXPECT_EQ(r.out, text) << "the file as it was";
  // Positions given as arguments alone do not read it.
  const result args = run({KELVA_SOLVE, "343434"}, text, output::captured, input::output);
  EXPECT_EQ(args.status, 0);
  // Output is appended, so the file keeps its first line and gains the answer after it.
  EXPECT_EQ(args.out, text + "343434 win 0 1\n");
}

// Reading an empty non-blocking pipe fails with EAGAIN while the writer still has it open. Taking
// that for an error or for the end of input would lose the lines yet to come, so all four answers
// and an empty error stream are required.
TEST(KelvaSolve, WaitsForANonBlockingPipeThatIsNotReady) {
  const std::vector<known_position> all = loadfixture("values.txt");
  std::string text;
  for (size_t k = 4; k < 8; k++) {
    text += all[k].text + "\n";
  }
  if (const char* why = unavailable(input::trickle)) {
    GTEST_SKIP() << why;
  }
  const result r = run({KELVA_SOLVE}, text, output::captured, input::trickle);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto rows = fields(r.out);
  ASSERT_EQ(rows.size(), 4U) << r.out;
  for (size_t k = 0; k < 4; k++) {
    EXPECT_EQ(rows[k][0], all[4 + k].text);
  }
}

TEST(KelvaSolve, ASignalLeavesTheFinishedResultsAsWholeLines) {
  // Three quick answers, then a position that takes minutes: the signal
  // comes during its search.
  if (const char* why = cannotinterrupt()) {
    GTEST_SKIP() << why;
  }
  // The third position is one of the quick fixtures; the last line, a single move, is the long
  // search that the signal has to break off.
  const std::string text = "121212\n1212121\n" + loadfixture("values.txt")[4].text + "\n4\n";
  for (const int sig : {SIGINT, SIGTERM}) {
    // Both kinds of standard output are tried, since the finished answers must have reached either
    // one by the time the program ends.
    for (const bool topipe : {false, true}) {
      const result r = interrupt({KELVA_SOLVE}, text, 3, sig, topipe);
      // The status tells a caller which signal ended the run: by the 128+N of the help text,
      // SIGINT, which is 2, gives 130.
      EXPECT_EQ(r.status, STATUS_SIGNALLED + sig) << sig << (topipe ? " pipe" : " file");
      EXPECT_EQ(r.err, "");
      const auto rows = fields(r.out);
      ASSERT_EQ(rows.size(), 3U) << r.out;
      // Together with the four fields required of each row, this shows that no line was cut short.
      // The row count asserted above guarantees that back() has a character to return.
      EXPECT_EQ(r.out.back(), '\n');
      for (const auto& row : rows) {
        EXPECT_EQ(row.size(), 4U) << r.out;
      }
    }
  }
}

}  // namespace

}  // namespace kelva
