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
    "usage: kelva-solve [MOVES|-]... [-- MOVES...]\n"
    "Solves each position exactly with the benchmark's search and prints\n"
    "  <moves> <value> <stores> <msecs>\n"
    "value is win, draw or loss for the side to move, stores the transposition\n"
    "table stores of the solve, msecs its user CPU milliseconds plus one.\n"
    "MOVES are the columns played from the empty board, '1' (leftmost) to '7'.\n"
    "'-', or no MOVES at all, reads positions from standard input, one a line:\n"
    "the first word of a line is the position, the rest is ignored, and blank\n"
    "lines and lines starting with '#' are skipped. After '--' every argument\n"
    "is a position. A position of fewer than 8 moves may take hours.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "Exit status: 0 every position solved; 1 a position refused, input that\n"
    "could not be read, results that could not be written or no memory for\n"
    "the table; 2 an unknown option; 128+N ended by signal N (every result\n"
    "finished before it is on standard output as a whole line).\n";

// Positions with fewer moves than this can take minutes to hours.
constexpr int SHORT_PLIES = 8;
// A solve shows its progress on a terminal once it has run this long.
constexpr int TICK_MS = 500;
constexpr int QUIET_TICKS = 4;

bool invalid = false;

// Writes text to standard output as one piece: a reader never sees half a
// line, and a file that fills up keeps only whole lines. A failure ends the
// program, since results that were not delivered must not look delivered.
// The platform layer names the error the same on every system.
void put(std::string_view text) {
  const int error = writewhole(stdout, text);
  if (error != 0) {
    fprintf(stderr, "kelva-solve: cannot write to standard output: %s\n", strerror(error));
    exit(1);
  }
}

// Progress on a terminal. tick runs in a signal handler (or on a timer
// thread): it only counts, formats into a fixed buffer and writes. It reads
// posed while the search updates it; a torn read on a 32-bit target shows
// one wrong number for half a second, nothing worse.
volatile int ticks = 0;
volatile size_t shown = 0;  // length of the progress line on the terminal

size_t digits(char* out, uint64_t v) {
  char tmp[24];
  size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t k = 0; k < n; k++) {
    out[k] = tmp[n - 1 - k];
  }
  return n;
}

void tick() {
  const int t = ticks + 1;
  ticks = t;
  if (t < QUIET_TICKS) {
    return;
  }
  char line[96];
  size_t n = 0;
  const auto text = [&](const char* s) {
    while (*s != '\0') {
      line[n++] = *s++;
    }
  };
  text("\rsolving: ");
  n += digits(line + n, static_cast<uint64_t>(t) * TICK_MS / 1000);
  text(" s, ");
  n += digits(line + n, posed);
  text(" stores so far");
  const size_t length = n - 1;  // without the \r
  for (size_t k = length; k < shown; k++) {
    line[n++] = ' ';  // cover a longer line shown before
  }
  shown = length;
  writeerr(std::string_view(line, n));
}

void clearprogress() {
  if (shown == 0) {
    return;
  }
  char line[96];
  size_t n = 0;
  line[n++] = '\r';
  for (size_t k = 0; k < shown && n < sizeof line - 1; k++) {
    line[n++] = ' ';
  }
  line[n++] = '\r';
  shown = 0;
  writeerr(std::string_view(line, n));
}

int timedsolve(bool terminal) {
  if (!terminal) {
    return solve();
  }
  ticks = 0;
  startticker(tick, TICK_MS);
  const int score = solve();
  stopticker();
  clearprogress();
  return score;
}

// Solves one position from a cleared table and fresh history (solve seeds
// the history itself) and prints its line.
void answer(std::string_view text, long n, bool terminal) {
  const std::string error = text.empty() ? "no moves: an empty position" : setposition(text);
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
    if (terminal && nplies < SHORT_PLIES) {
      fprintf(stderr,
              "kelva-solve: line %ld: a position of fewer than %d moves may take minutes to "
              "hours to solve\n",
              n, SHORT_PLIES);
    }
    cleanTT();
    const int score = timedsolve(terminal);
    char result[64];
    snprintf(result, sizeof result, " %s %" PRIu64 " %" PRId32 "\n", valuename(score), posed,
             msecs);
    line += result;
  }
  put(line);
}

long readinput(void* /*context*/, char* buf, size_t size) { return readstdin(buf, size); }

// Answers every position of standard input; false when reading it failed.
bool answerinput(bool terminal) {
  linereader in{};
  in.source = {readinput, nullptr};
  std::string line;
  while (nextline(in, line)) {
    const std::string_view token = firsttoken(line);
    if (!token.empty()) {
      answer(token, in.number, terminal);
    }
  }
  if (in.error != 0) {
    fprintf(stderr, "kelva-solve: cannot read standard input: %s\n", strerror(in.error));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ignorebrokenpipe();  // a reader that went away is a write error
  binarystdio();       // input read and lines written as on Linux
  // Options may stand anywhere before "--"; a position never starts with
  // '-', and "-" alone is standard input.
  int end = argc;  // arguments from here on are positions whatever they look like
  bool positions = false;
  for (int a = 1; a < argc; a++) {
    if (a >= end || argv[a][0] != '-' || strcmp(argv[a], "-") == 0) {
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
  const bool terminal = isterminal(stderr);
  if (terminal) {
    onterminate(clearprogress);
  }
  bool readfailed = false;
  if (positions) {
    for (int a = 1; a < argc; a++) {
      if (a < end && strcmp(argv[a], "-") == 0) {
        readfailed = !answerinput(terminal) || readfailed;
      } else if (a > end || argv[a][0] != '-') {
        answer(argv[a], a, terminal);
      }
    }
  } else {
    readfailed = !answerinput(terminal);
  }
  return invalid || readfailed ? 1 : 0;
}
