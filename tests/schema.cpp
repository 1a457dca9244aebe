/*
 * Runs Python's jsonschema through the shell and turns its output into a result string. Tests call
 * cannotvalidate() first, since validate() reports a missing module as if it were an error in the
 * record. On Windows both return a fixed message.
 */
#include "schema.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Debian's python3-jsonschema belongs to the system's Python.
const char* const PYTHON = "/usr/bin/python3";

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

const char* cannotvalidate() {
#ifdef _WIN32
  return "the validator is a Linux program";
#else
  // Static, so Python starts once per process and later calls reuse the answer.
  static const bool has = std::system((std::string(PYTHON) +
                                       " -c 'import jsonschema' >/dev/null 2>&1")
                                          .c_str()) == 0;
  return has ? nullptr : "no /usr/bin/python3 with jsonschema (Debian: python3-jsonschema)";
#endif
}

std::string validate(const std::string& path) {
#ifdef _WIN32
  return "the validator is a Linux program: " + path;
#else
  // The shell holds the script in single quotes, so the Python uses only double ones. 2>&1 puts
  // tracebacks in the returned text.
  const std::string command =
      std::string(PYTHON) +
      " -c 'import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))), key=str)\n"
      "print(\"\\n\".join(\"%s: %s\" % (list(e.absolute_path), e.message) for e in errors))' " +
      quoted(KELVA_SCHEMA) + " " + quoted(path) + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    return "cannot run " + std::string(PYTHON);
  }
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    text.append(buf, n);
  }
  const int status = pclose(p);
  // A silent failure must not pass as "", which means valid.
  if (status != 0 && text.empty()) {
    text = "the validator failed";
  }
  // With no errors print still writes "\n", which becomes "" here.
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
#endif
}
