// Reading positions for kelva-solve: move text from the empty board, checked
// strictly so that a typo never becomes another position.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Resets the board and plays text, each character a column '1'..'7'.
// Returns "" when every move was legal, otherwise the reason the first bad
// move is refused (the board then holds the moves before it).
std::string setposition(std::string_view text);

// The first whitespace-separated token of a line; empty for a blank line or
// a comment (first token starting with '#').
std::string_view firsttoken(std::string_view line);

// Reads one line of in into line, without its newline and leading blanks,
// keeping at most LINE_KEEP bytes: enough for any valid position and for
// the first fault of any invalid one, however long the line. Returns false
// at the end of the input.
constexpr size_t LINE_KEEP = 256;
bool readline(FILE* in, std::string& line);
