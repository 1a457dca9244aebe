#include "search/search.h"

#include "board/board.h"
#include "platform/clock.h"
#include "search/history.h"
#include "table/table.h"

namespace kelva {

namespace {

// The only move of a node: play it and return its score for this side.
int forced(int c, int alpha, int beta) {
  makemove(c);
  const int s = SCORE_FLIP - ab(SCORE_FLIP - beta, SCORE_FLIP - alpha);
  backmove();
  return s;
}

}  // namespace

// The node procedure is the work the benchmark times, one frame a node:
// split, it would be other code than the times and instruction counts
// taken so far measured.
// NOLINTNEXTLINE(readability-function-size): the timed work, kept whole
int ab(int alpha, int beta) {
  if (nplies == CELLS - 1) {
    return SCORE_DRAW;  // the last cell cannot win for the side to move
  }
  const int side = nplies & 1;
  const uint64_t other = color[side ^ 1];

  // Threat scan. An opponent threat forces the reply; a column whose upper
  // cell would complete four for the opponent is never a candidate.
  int cand[COLUMNS];
  int n = 0;
  for (int c = 0; c < COLUMNS; c++) {
    const uint64_t p = other | (uint64_t{1} << height[c]);
    if (!islegal(p)) {
      continue;  // column full
    }
    const bool ontop = islegalhaswon(other | (uint64_t{2} << height[c]));
    if (haswon(p) != 0) {
      if (ontop) {
        return SCORE_LOSS;
      }
      for (int d = c + 1; d < COLUMNS; d++) {
        if (islegalhaswon(other | (uint64_t{1} << height[d]))) {
          return SCORE_LOSS;  // a second threat
        }
      }
      if (nplies == CELLS - 2) {
        return SCORE_DRAW;
      }
      return forced(c, alpha, beta);
    }
    if (!ontop) {
      cand[n++] = c;
    }
  }
  if (n == 0) {
    return SCORE_LOSS;
  }
  if (nplies == CELLS - 2) {
    return SCORE_DRAW;
  }
  if (n == 1) {
    return forced(cand[0], alpha, beta);
  }

  // A remembered bound narrows the window to the draw side that is open.
  const int t = transpose();
  if (t == SCORE_AT_MOST_DRAW) {
    if (alpha >= SCORE_DRAW) {
      return t;
    }
    beta = SCORE_DRAW;
  } else if (t == SCORE_AT_LEAST_DRAW) {
    if (beta <= SCORE_DRAW) {
      return t;
    }
    alpha = SCORE_DRAW;
  } else if (t != SCORE_NONE) {
    return t;
  }
  // The children's searches overwrite the table's globals.
  const int slot = htindex;
  const int nodelock = lock;
  const uint64_t before = posed;

  int score = SCORE_LOSS;
  for (int i = 0; i < n; i++) {
    pickmove(cand, i, n, side);
    makemove(cand[i]);
    int val = SCORE_FLIP - ab(SCORE_FLIP - beta, SCORE_FLIP - alpha);
    backmove();
    if (val <= score) {
      continue;
    }
    if (val <= alpha) {
      score = val;
      continue;
    }
    if (val < beta) {
      score = val;
      alpha = val;
      continue;
    }
    // Cut-off. A draw with moves left untried is only a lower bound.
    if (val == SCORE_DRAW && i < n - 1) {
      val = SCORE_AT_LEAST_DRAW;
    }
    score = val;
    cutoff(cand, i, side);
    break;
  }

  // A bound from the table met by the opposite bound from the search is an
  // exact draw (t is 0, 2 or 4 here; 0 never matches).
  if (score == SCORE_FLIP - t) {
    score = SCORE_DRAW;
  }
  transtore(slot, nodelock, score, effort(posed - before));
  return score;
}

int solve() {
  msecs = 1;
  if (lastmoverwon()) {
    return SCORE_LOSS;
  }
  for (const int8_t h : height) {
    if (islegalhaswon(color[nplies & 1] | (uint64_t{1} << h))) {
      return SCORE_WIN;
    }
  }
  inithistory();
  const int64_t start = millisecs();
  const int score = ab(SCORE_LOSS, SCORE_WIN);
  msecs = static_cast<int32_t>(millisecs() - start + 1);
  return score;
}

}  // namespace kelva
