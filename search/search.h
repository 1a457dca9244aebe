// Exact game-value search: the alpha-beta node procedure and the timed root.
#pragma once

#include <cstdint>

// Scores, always for the side to move. SCORE_FLIP - s is s seen by the
// other side (loss <-> win, at most draw <-> at least draw, draw <-> draw).
constexpr int SCORE_NONE = 0;  // nothing known; only a table probe gives it
constexpr int SCORE_LOSS = 1;
constexpr int SCORE_AT_MOST_DRAW = 2;
constexpr int SCORE_DRAW = 3;
constexpr int SCORE_AT_LEAST_DRAW = 4;
constexpr int SCORE_WIN = 5;
constexpr int SCORE_FLIP = SCORE_LOSS + SCORE_WIN;

// User CPU milliseconds the last solve's search took, plus one; 1 when the
// last solve returned without searching.
inline int32_t msecs;

// User CPU time consumed by the process so far, in milliseconds.
int64_t millisecs();

// Score of the current position under the window alpha < beta, failing soft.
// Preconditions: no four in a line on the board, no immediate win for the
// side to move, nplies <= 41. Leaves the board as it found it.
int ab(int alpha, int beta);

// Exact value of the current position for the side to move; times the
// search into msecs. The board must not be full.
int solve();
