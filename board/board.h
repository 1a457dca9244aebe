// The one game position of the process: two bitboards, column heights and
// the move list, with the bit tricks that play, take back and test moves.
#pragma once

#include <cstdint>

namespace kelva {

// Geometry. A bitboard holds the board column by column, seven bits per
// column: rows 0..5 (0 = bottom) and one sentinel bit above the top row that
// never holds a stone. Cell (c, r) is bit 7*c + r.
//
//   6 13 20 27 34 41 48   <- sentinel row
//   5 12 19 26 33 40 47
//   4 11 18 25 32 39 46
//   3 10 17 24 31 38 45
//   2  9 16 23 30 37 44
//   1  8 15 22 29 36 43
//   0  7 14 21 28 35 42   <- bottom row
constexpr int COLUMNS = 7;
constexpr int ROWS = 6;
constexpr int COLUMN_BITS = ROWS + 1;
constexpr int CELLS = COLUMNS * ROWS;
constexpr int BOARD_BITS = COLUMNS * COLUMN_BITS;

constexpr uint64_t row_bits(int r) {
  uint64_t b = 0;
  for (int c = 0; c < COLUMNS; c++) {
    b |= uint64_t{1} << (COLUMN_BITS * c + r);
  }
  return b;
}

constexpr uint64_t BOTTOM_BITS = row_bits(0);
constexpr uint64_t SENTINEL_BITS = row_bits(ROWS);

static_assert(CELLS == 42 && BOARD_BITS == 49, "7 x 6 board with one sentinel row");
static_assert(BOTTOM_BITS == 0x40810204081, "bit 7c of every column");
static_assert(SENTINEL_BITS == 0x1020408102040, "bit 7c + 6 of every column");
static_assert(BOARD_BITS < 64, "a bitboard and a position code fit in 64 bits");

// Board state. color[0] holds the stones of the player who moved first,
// color[1] those of the other player. height[c] is the cell index of the
// lowest empty cell of column c (its sentinel when the column is full).
// moves[k] is the column played at ply k; nplies & 1 is the side to move.
inline uint64_t color[2];
inline int8_t height[COLUMNS];
inline int32_t moves[CELLS];
inline int32_t nplies;

inline void reset() {
  nplies = 0;
  color[0] = 0;
  color[1] = 0;
  for (int c = 0; c < COLUMNS; c++) {
    height[c] = static_cast<int8_t>(COLUMN_BITS * c);
  }
}

// Plays column c for the side to move. The caller guarantees that the column
// and the board have room.
inline void makemove(int c) {
  color[nplies & 1] ^= uint64_t{1} << height[c];
  height[c]++;
  moves[nplies++] = c;
}

// Takes back the last move; the caller guarantees nplies > 0.
inline void backmove() {
  const int c = moves[--nplies];
  height[c]--;
  color[nplies & 1] ^= uint64_t{1} << height[c];
}

// A stone pattern is legal when it stays below every column's sentinel:
// x | (1 << height[c]) is therefore legal exactly when column c has room.
inline bool islegal(uint64_t b) { return (b & SENTINEL_BITS) == 0; }

// Four in a line: b & (b >> d) marks stones whose neighbour d bits up is
// also set; doing it again with 2d finds four in a row. The steps are
// 1 (vertical), 7 (horizontal), 6 and 8 (the two diagonals). The empty
// sentinel row keeps a line from running across a column boundary.
inline uint64_t haswon(uint64_t b) {
  const uint64_t diag1 = b & (b >> 6);
  const uint64_t hori = b & (b >> 7);
  const uint64_t diag2 = b & (b >> 8);
  const uint64_t vert = b & (b >> 1);
  return (diag1 & (diag1 >> 12)) | (hori & (hori >> 14)) | (diag2 & (diag2 >> 16)) |
         (vert & (vert >> 2));
}

inline bool islegalhaswon(uint64_t b) { return islegal(b) && haswon(b) != 0; }

// True when the player who made the last move has four in a line: the game
// is over and the side to move has lost.
inline bool lastmoverwon() { return haswon(color[(nplies & 1) ^ 1]) != 0; }

// The stones of both players plus the bottom row carry, in every column, to
// a single marker bit at height[c]; adding the side to move's stones again
// sets them below that marker. The result identifies the position and the
// side to move, is below 2^49 and has no empty 7-bit column group.
inline uint64_t positioncode() { return color[nplies & 1] + color[0] + color[1] + BOTTOM_BITS; }

}  // namespace kelva
