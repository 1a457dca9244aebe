// Reading kelva-solve's input: its lines (program/lines.h), and the
// position word of each line.
#pragma once

#include <cstddef>
#include <string_view>

#include "program/lines.h"

namespace kelva {

// How kelva-solve reads its lines: LF, CR and CRLF each end a line, so
// files from any system keep their line numbers; blanks at a line's start
// go, and at most LINE_KEEP bytes of the rest are kept: enough for any
// valid position and for the first fault of any invalid one, however long
// the line, which is read to its end.
constexpr size_t LINE_KEEP = 256;
void forpositions(linereader& in);

// The first whitespace-separated token of a line; empty for a blank line or
// a comment (first token starting with '#').
std::string_view firsttoken(std::string_view line);

}  // namespace kelva
