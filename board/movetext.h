// Move text: the columns played from the empty board, one character a move,
// '1' (leftmost) to '7'. Read strictly, so that a typo never becomes another
// position.
#pragma once

#include <string_view>

#include "failure/failure.h"

namespace kelva {

// Resets the board and plays text. Returns no failure when every move was
// legal, otherwise the reason the first bad move is refused, naming it
// ("move 3: 'a' is not a column (1-7)"); the board then holds the moves
// before it.
// A move after the game was won is refused; a game won by the last move is
// accepted.
failure setposition(std::string_view text);

}  // namespace kelva
