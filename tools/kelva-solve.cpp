// kelva-solve: solves positions with the benchmark's own search and reports
// each one's value, table stores and search time.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/movetext.h"
#include "platform/platform.h"
#include "search/search.h"
#include "table/table.h"
#include "tools/input.h"

namespace {

const char* const USAGE =
    "usage: kelva-solve [MOVES...]\n"
    "Solves each position exactly with the benchmark's search and prints\n"
    "  <moves> <value> <stores> <msecs>\n"
    "value is win, draw or loss for the side to move, stores the transposition\n"
    "table stores of the solve, msecs its user CPU milliseconds plus one.\n"
    "MOVES are the columns played from the empty board, '1' (leftmost) to '7'.\n"
    "With no MOVES, reads positions from standard input, one a line: the first\n"
    "word of a line is the position, the rest is ignored, and blank lines and\n"
    "lines starting with '#' are skipped.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

bool invalid = false;

// Writes text to standard output in one piece; a write that failed ends the
// program, since results that were not delivered must not look delivered.
// The platform layer names the error the same on every system.
void put(std::string_view text) {
  const int error = writewhole(stdout, text);
  if (error != 0) {
    fprintf(stderr, "kelva-solve: cannot write to standard output: %s\n", strerror(error));
    exit(1);
  }
}

const char* valuename(int score) {
  switch (score) {
    case SCORE_WIN:
      return "win";
    case SCORE_LOSS:
      return "loss";
    default:
      return "draw";
  }
}

// Solves one position from a cleared table and fresh history (solve seeds
// the history itself) and prints its line.
void answer(std::string_view text, long n) {
  const std::string error = setposition(text);
  if (!error.empty()) {
    fprintf(stderr, "kelva-solve: line %ld: %s\n", n, error.c_str());
    invalid = true;
    return;
  }
  std::string line(text);
  // solve needs a free cell, except for a board whose last move made four,
  // which it answers before looking further.
  if (nplies == CELLS && !lastmoverwon()) {
    line += " draw 0 1\n";  // a full board is a draw
  } else {
    cleanTT();
    const int score = solve();
    line += std::string(" ") + valuename(score) + " " + std::to_string(posed) + " " +
            std::to_string(msecs) + "\n";
  }
  put(line);
}

}  // namespace

int main(int argc, char** argv) {
  ignorebrokenpipe();  // a reader that went away is a write error
  binarystdio();       // input read and lines written as on Linux
  // Options may stand anywhere before "--"; a position never starts with '-'.
  int end = argc;  // arguments from here on are positions whatever they look like
  bool positions = false;
  for (int a = 1; a < argc; a++) {
    if (a >= end || argv[a][0] != '-') {
      positions = true;
    } else if (strcmp(argv[a], "--") == 0) {
      end = a;
    } else if (strcmp(argv[a], "--help") == 0) {
      put(USAGE);
      return 0;
    } else if (strcmp(argv[a], "--version") == 0) {
      put("kelva-solve " KELVA_VERSION "\n");
      return 0;
    } else {
      fprintf(stderr, "kelva-solve: unknown option '%s'\n%s", argv[a], USAGE);
      return 2;
    }
  }

  if (!trans_init()) {
    fprintf(stderr, "kelva-solve: cannot allocate the %" PRIu64 "-byte transposition table\n",
            TABLE_BYTES);
    return 1;
  }
  if (positions) {
    for (int a = 1; a < argc; a++) {
      if (a > end || argv[a][0] != '-') {
        answer(argv[a], a);
      }
    }
  } else {
    std::string line;
    for (long n = 1; readline(stdin, line); n++) {
      const std::string_view token = firsttoken(line);
      if (!token.empty()) {
        answer(token, n);
      }
    }
  }
  return invalid ? 1 : 0;
}
