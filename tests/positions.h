// Test helpers: setting up positions from move text and reading the fixture
// of positions with known game values.
#pragma once

#include <string>
#include <vector>

// Empties the transposition table, seeds the history table, resets the
// board and plays the columns of text ('1'..'7'), as a solve would start. The table is allocated
// once for the whole test run.
void play(const std::string& text);

struct known_position {
  std::string text;
  int score;  // SCORE_WIN, SCORE_DRAW or SCORE_LOSS for the side to move
};

// All positions of the shared fixture; fails the calling test if the file
// cannot be read or a line is malformed.
std::vector<known_position> loadpositions();
