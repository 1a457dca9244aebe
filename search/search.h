// Exact game-value search: the alpha-beta node procedure and the timed root.
#pragma once

#include <cstdint>

#include "board/score.h"

namespace kelva {

// User CPU milliseconds the last solve's search took, plus one; 1 when the
// last solve returned without searching.
inline int32_t msecs;

// Score of the current position under the window alpha < beta, failing soft.
// Preconditions: no four in a line on the board, no immediate win for the
// side to move, nplies <= 41. Leaves the board as it found it.
int ab(int alpha, int beta);

// Exact value of the current position for the side to move; times the
// search into msecs. The board must not be full.
int solve();

}  // namespace kelva
