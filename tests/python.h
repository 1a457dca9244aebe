// Checks by an independent implementation: Debian's Python 3 with its
// jsonschema (records against their JSON Schema, records/record.schema.json
// and run/run.schema.json) and scipy (statistics), and other programs of the
// system (xmllint).
#pragma once

#include <string>
#include <vector>

#include "failure/failure.h"

namespace kelva {

// Why Python with the module cannot run here, or nullptr.
const char* cannotrun(const char* module);

// No failure when the JSON file at path is valid by the record's schema
// (or the JSON Schema at schema), else what the validator says is wrong.
failure validate(const std::string& path);
failure validate(const std::string& path, const std::string& schema);

// validate for each of the paths at once: no failure for a valid one, else
// what is wrong ("not JSON" for a file that is not JSON at all).
std::vector<failure> validateall(const std::vector<std::string>& paths);
std::vector<failure> validateall(const std::vector<std::string>& paths, const std::string& schema);

// What a Python program prints, given arguments (sys.argv[1:]), with its
// errors; its exit status in status.
std::string python(const std::string& program, const std::vector<std::string>& args, int& status);

// Why the program (a name found on PATH) cannot run here, naming the
// Debian package that has it, or nullptr.
const char* cannotrun(const char* program, const char* package);

// What a program of the system prints, given arguments, with its errors;
// its exit status in status.
std::string tool(const std::string& program, const std::vector<std::string>& args, int& status);

}  // namespace kelva
