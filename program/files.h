// The files a program is given, checked before its work begins, so that
// minutes of work never end in an output that cannot be written or in an
// input overwritten: each check returns "" or the one line to say.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Why path cannot name a file: "an empty file name", or "". For an
// option's value, a usage error (STATUS_USAGE).
std::string badfilename(const std::string& path);

// Why path cannot be written as an output (program/program.h's outfile or
// appendfile), found without changing anything: "cannot DOING PATH:
// reason" ("cannot write the record r.json: Is a directory"), or "". A
// failure (STATUS_FAILED).
std::string outputproblem(const std::string& path, const std::string& doing = "write");

// Whether one file is given as an input and an output, or as two outputs
// (the same regular file, whatever links lead to it, or the same name of a
// file to be made): "the input h.jsonl and the output h.jsonl are one
// file", or "". Among the inputs "-" is in, among the outputs out; empty
// names are none. Devices, FIFOs and terminals may be named twice. A
// failure (STATUS_FAILED).
std::string sameproblem(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, FILE* out = stdout,
                        FILE* in = stdin);
