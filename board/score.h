// Game values of a position, always for the side to move. The search
// computes them and the transposition table stores them.
#pragma once

namespace kelva {

// SCORE_FLIP - s is s seen by the other side (loss <-> win, at most draw <->
// at least draw, draw <-> draw).
constexpr int SCORE_NONE = 0;  // nothing known; only a table probe gives it
constexpr int SCORE_LOSS = 1;
constexpr int SCORE_AT_MOST_DRAW = 2;
constexpr int SCORE_DRAW = 3;
constexpr int SCORE_AT_LEAST_DRAW = 4;
constexpr int SCORE_WIN = 5;
constexpr int SCORE_FLIP = SCORE_LOSS + SCORE_WIN;

static_assert(SCORE_FLIP - SCORE_AT_MOST_DRAW == SCORE_AT_LEAST_DRAW,
              "bounds flip into each other");
static_assert(SCORE_FLIP - SCORE_DRAW == SCORE_DRAW, "a draw is a draw for both sides");

// The word for an exact game value, as the programs print it; a bound or
// SCORE_NONE has none.
constexpr const char* valuename(int score) {
  return score == SCORE_WIN    ? "win"
         : score == SCORE_DRAW ? "draw"
         : score == SCORE_LOSS ? "loss"
                               : "unknown";
}

}  // namespace kelva
