// Test helpers: the transposition table, setting up positions from move
// text, and the files of positions with known game values in tests/data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelva {

// The transposition table is allocated before the first test of a program
// that links this; without the memory for it no test runs, and the program
// fails saying why.

// As a solve would start: the table allocated and empty, the history table
// seeded, the board holding text (which must be valid move text).
void play(const std::string& text);

// The move text of the mirror image: column c becomes column 8 - c.
std::string mirrored(const std::string& text);

struct known_position {
  std::string text;
  int score;       // SCORE_WIN, SCORE_DRAW or SCORE_LOSS for the side to move
  int64_t stores;  // table stores of the solve, -1 where the file gives none
};

// The positions of tests/data/NAME, lines of "<moves> <value> [<stores>]";
// fails the calling test if the file cannot be read or a line is malformed.
std::vector<known_position> loadfixture(const std::string& name);

}  // namespace kelva
