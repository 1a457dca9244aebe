// Reading kelva-solve's input: lines, and the position word of each line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The first whitespace-separated token of a line; empty for a blank line or
// a comment (first token starting with '#').
std::string_view firsttoken(std::string_view line);

// Reads one line of in into line, without its newline and leading blanks,
// keeping at most LINE_KEEP bytes: enough for any valid position and for
// the first fault of any invalid one, however long the line. Returns false
// at the end of the input.
constexpr size_t LINE_KEEP = 256;
bool readline(FILE* in, std::string& line);
