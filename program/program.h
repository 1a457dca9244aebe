// What every program does at start and on failure: the one line that says
// what failed, and output that is delivered whole or reported as not
// delivered. Its exit statuses are in program/status.h, the checks of its
// files before its work in program/files.h.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/outputs.h"
#include "platform/streams.h"
#include "program/status.h"

namespace kelva {

// Sets the process up for the program name, the prefix of its messages:
// standard streams that carry bytes unchanged on every system, a write to a
// reader that went away or past a file-size limit reported as a failure
// instead of ending the process silently, and an interrupt or termination
// request ending it with 128 + the signal's number on every system.
void startprogram(const char* name);

// The name startprogram was given.
const char* programname();

// "NAME: text\n" on err: a failure, or a line for someone watching. The
// text is shown (program/text.h): whatever it quotes from outside, no
// control character or broken UTF-8 reaches err raw.
void say(FILE* err, std::string_view text);

// A usage error on err, in one line, the same for every program:
// "NAME: what; see NAME --help".
void sayusage(FILE* err, std::string_view what);

// Writes text to out as one piece (a file or pipe gets all of it or none).
// When it could not, says "NAME: cannot write WHAT: reason" on err and
// returns false.
[[nodiscard]] bool deliver(FILE* out, std::string_view text, const char* what, FILE* err = stderr);

// Ends a text written in pieces (piecewriter): the same, for all of its
// pieces.
bool deliver(piecewriter& text, const char* what, FILE* err = stderr);

// Writes text to o and puts it in place (commitout), or adds it to a as a
// line that never continues another (appendline); says "NAME: cannot
// write WHAT: reason" on err and returns false when it could not.
[[nodiscard]] bool deliver(outfile& o, std::string_view text, const char* what, FILE* err = stderr);
[[nodiscard]] bool deliver(appendfile& a, std::string_view text, const char* what,
                           FILE* err = stderr);

}  // namespace kelva
