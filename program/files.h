// The files a program is given, checked before its work begins, so that
// minutes of work never end in an output that cannot be written or in an
// input overwritten: each check returns no failure or the one line to say.
// The checks of an option's value return "" or that line instead, the text
// that a CLI11 validator returns.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "failure/failure.h"

namespace kelva {

// Why path, an option's value, cannot name a file: "an empty file name"
// (an unset variable), or a name that begins with "-" ("'--wall' looks
// like an option, not a FILE (write ./--wall for a file of that name)":
// the option before it took the next one for its value), or "". "-" alone
// names standard input or output, where stream allows it. A usage error
// (STATUS_USAGE).
[[nodiscard]] std::string badfilename(const std::string& path, bool stream = true);

// Why value, given to an option that takes a what ("number", "note"), is
// an option instead: it begins with "-" and is no negative number ("-1",
// "-0.5", which the number's own check refuses with its range): "'--wall'
// looks like an option, not a number", or "". A usage error
// (STATUS_USAGE).
[[nodiscard]] std::string optionlike(const std::string& value, const std::string& what);

// Why path cannot be written as an output (program/program.h's outfile or
// appendfile), found without changing anything: "cannot DOING PATH:
// reason" ("cannot write the record r.json: Is a directory"), or no
// failure. The program then fails (STATUS_FAILED).
failure outputproblem(const std::string& path, const std::string& doing = "write");

// Whether the output path is where the standard stream f already goes
// (platform/places.h's samestream: the same file of any kind, a pipe through
// /dev/stdout; never the null device): "the record r.json and standard
// output are one file", or no failure. stream names f ("standard
// output"). The program then fails (STATUS_FAILED).
failure streamproblem(const std::string& path, const std::string& what, FILE* f,
                      const char* stream);

// Whether one file is given as an input and an output, or as two outputs
// (the same regular file, whatever links lead to it, or the same name of a
// file to be made): "the input h.jsonl and the output h.jsonl are one
// file", or no failure. Among the inputs "-" is in, among the outputs out;
// empty names are none. Devices, FIFOs and terminals may be named twice.
// The program then fails (STATUS_FAILED).
failure sameproblem(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                    FILE* out = stdout, FILE* in = stdin);

}  // namespace kelva
