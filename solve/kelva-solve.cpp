// kelva-solve: solves positions with the benchmark's own search and reports
// each one's value, table stores and search time.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/movetext.h"
#include "platform/places.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "program/program.h"
#include "search/search.h"
#include "solve/args.h"
#include "solve/input.h"
#include "solve/progress.h"
#include "table/table.h"
#include "version.h"

namespace kelva {

namespace {

// Positions with fewer moves than this can take minutes to hours.
constexpr int SHORT_PLIES = 8;

std::string usage() {
  request r;
  const optiontable table = solvetable(r);
  const std::vector<const optiondecl*> options = listed(table);
  return "usage: kelva-solve [MOVES|-]... [-- MOVES...]\n"
         "Solves each position exactly with the benchmark's search and prints\n"
         "  <moves> <value> <stores> <msecs>\n"
         "value is win, draw or loss for the side to move, stores the transposition\n"
         "table stores of the solve, msecs its user CPU milliseconds plus one.\n"
         "MOVES are the columns played from the empty board, '1' (leftmost) to '7'.\n"
         "'-', or no MOVES at all, reads positions from standard input, one a line:\n"
         "the first word of a line is the position, the rest is ignored, and blank\n"
         "lines and lines starting with '#' are skipped. After '--' every argument\n"
         "is a position. A position of fewer than " +
         std::to_string(SHORT_PLIES) + " moves may take hours.\n" +
         helplines(options, helpcolumn(options)) +
         "Exit status: 0 every position solved; 1 a position refused, input that\n"
         "could not be read, results that could not be written or no memory for\n"
         "the table; 2 an unknown option; 128+N ended by signal N (every result\n"
         "finished before it is on standard output as a whole line).\n";
}

// Writes text to standard output as one piece: a reader never sees half a
// line, and a file that fills up keeps only whole lines. False after
// saying so when it could not: the program then ends, since results that
// were not delivered must not look delivered.
bool put(std::string_view text) { return deliver(stdout, text, "to standard output"); }

// What became of a position: answered; refused, said, while the others go
// on; or its answer not delivered, said, and nothing more can be.
enum class fate { answered, refused, undelivered };

// Progress on a terminal. A torn read of posed on a 32-bit target shows
// one wrong number for half a second, nothing worse.
//
// The warning that a short position may take long is made before its solve
// and shown by the first tick that finds its search storing results: a
// position answered at once never shows it.
std::string warning;
volatile bool warn = false;

void describe(statustext& t, int ticks) {
  if (warn && posed != 0) {
    warn = false;
    statusabove(warning);
  }
  progress(t, ticks, posed);
}

int timedsolve(bool terminal) {
  if (!terminal) {
    return solve();
  }
  warn = nplies < SHORT_PLIES;
  startstatus(describe);
  const int score = solve();
  stopstatus();
  return score;
}

// Solves one position from a cleared table and fresh history (solve seeds
// the history itself) and prints its line. where names it in messages:
// "argument 2", "line 14".
fate answer(std::string_view text, const std::string& where, bool terminal) {
  if (const failure f =
          text.empty() ? failure::because("no moves: an empty position") : setposition(text)) {
    say(stderr, where + ": " + f.why());
    return fate::refused;
  }
  std::string result(text);
  // solve needs a free cell, except for a board whose last move made four,
  // which it answers before looking further.
  if (nplies == CELLS && !lastmoverwon()) {
    result += " draw 0 1\n";  // a full board is a draw
  } else {
    if (terminal) {
      warning = std::string(programname()) + ": " + where + ": a position of fewer than " +
                std::to_string(SHORT_PLIES) + " moves may take minutes to hours to solve\n";
    }
    cleanTT();
    const int score = timedsolve(terminal);
    char numbers[64];
    snprintf(numbers, sizeof numbers, " %s %" PRIu64 " %" PRId32 "\n", valuename(score), posed,
             msecs);
    result += numbers;
  }
  return put(result) ? fate::answered : fate::undelivered;
}

long readinput(void* /*context*/, char* buf, size_t size) { return readstdin(buf, size); }

// Answers every position of standard input: refused when one was or
// reading failed, undelivered as soon as an answer was.
fate answerinput(bool terminal) {
  linereader in{};
  in.source = {readinput, nullptr};
  forpositions(in);
  std::string text;
  fate all = fate::answered;
  while (nextline(in, text)) {
    const std::string_view token = firsttoken(text);
    if (!token.empty()) {
      const fate f = answer(token, "line " + std::to_string(in.number), terminal);
      if (f == fate::undelivered) {
        return f;
      }
      all = f == fate::refused ? f : all;
    }
  }
  if (in.error != 0) {
    say(stderr, std::string("cannot read standard input: ") + strerror(in.error));
    return fate::refused;
  }
  return all;
}

}  // namespace

int programmain(int argc, char** argv) {
  startprogram("kelva-solve");
  request r;
  if (const failure bad = parseargs(argc, argv, r)) {
    sayusage(stderr, bad.why());
    return STATUS_USAGE;
  }
  switch (r.what) {
    case request::kind::help:
      return put(usage()) ? STATUS_OK : STATUS_FAILED;
    case request::kind::version:
      return put("kelva-solve " KELVA_VERSION "\n") ? STATUS_OK : STATUS_FAILED;
    case request::kind::solve:
      break;
  }
  for (const source& s : r.sources) {
    if (s.input && samefile(stdin, stdout)) {
      // Each answer would be read again as input, without end.
      say(stderr, "input file is output file (standard input and output are one file)");
      return STATUS_FAILED;
    }
  }
  if (!trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return STATUS_FAILED;
  }
  const bool terminal = isterminal(stderr);
  bool refused = false;
  for (const source& s : r.sources) {
    const fate f = s.input ? answerinput(terminal)
                           : answer(s.moves, "argument " + std::to_string(s.argument), terminal);
    if (f == fate::undelivered) {
      return STATUS_FAILED;
    }
    refused = refused || f == fate::refused;
  }
  return refused ? STATUS_FAILED : STATUS_OK;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
