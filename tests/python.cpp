/*
 * Runs Python and other programs through the shell for the tests, and checks JSON files against a
 * schema with Python's jsonschema. A test asks cannotrun() first: it returns null if the program
 * or module is there, otherwise a reason. validate() and validateall() pass a short script to
 * python(), which hands it to tool(); tool() returns the output and sets the status, and the
 * validators turn these into failure values, an empty one meaning valid. On Windows the same
 * functions exist, but report that nothing can be run.
 */
#include "python.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace kelva {

namespace {

// Debian's python3-jsonschema and python3-scipy belong to the system's
// Python, whatever else is first on PATH.
const char* const PYTHON = "/usr/bin/python3";

}  // namespace

#ifdef _WIN32

const char* cannotrun(const char* /*module*/) { return "the checks run Linux's Python"; }

failure validate(const std::string& path) { return failure::because("no validator for " + path); }

std::vector<failure> validateall(const std::vector<std::string>& paths,
                                 const std::string& /*schema*/) {
  // One verdict per path, as in the other build, so callers can index the result by path.
  return std::vector<failure>(paths.size(), failure::because("no validator"));
}

failure validate(const std::string& path, const std::string& /*schema*/) { return validate(path); }

std::vector<failure> validateall(const std::vector<std::string>& paths) {
  return validateall(paths, "");
}

std::string python(const std::string& /*program*/, const std::vector<std::string>& /*args*/,
                   int& status) {
  status = -1;
  return "";
}

const char* cannotrun(const char* /*program*/, const char* /*package*/) {
  return "the checks run Linux's programs";
}

std::string tool(const std::string& /*program*/, const std::vector<std::string>& /*args*/,
                 int& status) {
  status = -1;
  return "";
}

#else

namespace {

// A word for a POSIX shell, in single quotes.
std::string quoted(const std::string& word) {
  std::string q = "'";
  for (const char ch : word) {
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  }
  return q + "'";
}

}  // namespace

const char* cannotrun(const char* module) {
  // Each answer costs a Python start, so it is kept for the rest of the run, keyed by the module's
  // name.
  static std::map<std::string, bool> found;
  if (found.count(module) == 0) {
    const std::string command =
        std::string(PYTHON) + " -c " + quoted(std::string("import ") + module) + " >/dev/null 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): the system's own Python, on purpose
    found[module] = std::system(command.c_str()) == 0;
  }
  return found[module]
             ? nullptr
             : "no /usr/bin/python3 with the module (Debian: python3-jsonschema, python3-scipy)";
}

std::string tool(const std::string& program, const std::vector<std::string>& args, int& status) {
  std::string command = quoted(program);
  for (const std::string& a : args) {
    command += " " + quoted(a);
  }
  // NOLINTNEXTLINE(cert-env33-c): the system's own programs, on purpose
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return "cannot run " + program;
  }
  std::string text;
  char buf[4096];
  size_t n = 0;
  // Reads to the end before pclose(), so the program can finish writing however much it prints.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    text.append(buf, n);
  }
  // This is a wait status, not an exit code: on Linux, exit 1 arrives here as 256. Compare it with
  // 0 only, or decode it first.
  status = pclose(p);
  return text;
}

std::string python(const std::string& program, const std::vector<std::string>& args, int& status) {
  // After -c and the program, the arguments start at sys.argv[1].
  std::vector<std::string> all = {"-c", program};
  all.insert(all.end(), args.begin(), args.end());
  return tool(PYTHON, all, status);
}

const char* cannotrun(const char* program, const char* package) {
  // Holds the strings whose c_str() is returned: the map is static and its entries are neither
  // moved nor changed later, so the pointers stay valid. The key is the program alone, so the
  // package named is that of the first call.
  static std::map<std::string, std::string> why;
  if (why.count(program) == 0) {
    const std::string command = "command -v " + quoted(program) + " >/dev/null 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): likewise
    why[program] = std::system(command.c_str()) == 0
                       ? ""
                       : std::string("no ") + program + " here (Debian: " + package + ")";
  }
  return why[program].empty() ? nullptr : why[program].c_str();
}

// One Python process checks the whole batch, with the schema as sys.argv[1] and the files after
// it. Verdicts are matched to files by position alone, so the script must print exactly one line
// per file; that is why it turns line breaks inside messages into blanks.
std::vector<failure> validateall(const std::vector<std::string>& paths, const std::string& schema) {
  std::vector<std::string> args = {schema};
  args.insert(args.end(), paths.begin(), paths.end());
  int status = 0;
  // A line per file: "ok", or what is wrong on one line.
  const std::string text = python(
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "check = jsonschema.Draft202012Validator(schema)\n"
      "for path in sys.argv[2:]:\n"
      "    try:\n"
      "        record = json.load(open(path, encoding='utf-8'))\n"
      "    except (ValueError, RecursionError):\n"
      "        print('not JSON')\n"
      "        continue\n"
      "    errors = sorted('%s: %s' % (list(e.absolute_path), e.message) for e in "
      "check.iter_errors(record))\n"
      "    print(' / '.join(errors).replace('\\n', ' ') if errors else 'ok')\n",
      args, status);
  std::vector<failure> verdicts;
  size_t at = 0;
  // Takes each line up to its newline: "ok\nnot JSON\n" gives an empty failure, then one saying
  // "not JSON". A tail without a newline is not counted.
  for (size_t end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    verdicts.push_back(line == "ok" ? failure() : failure::because(line));
  }
  // A file that cannot be opened, or a bad schema, ends the script early. The lines can then no
  // longer be matched to files, so every path gets the whole output as its failure.
  if (status != 0 || verdicts.size() != paths.size()) {
    return {paths.size(), failure::because("the validator failed: " + text)};
  }
  return verdicts;
}

failure validate(const std::string& path) { return validate(path, KELVA_SCHEMA); }

std::vector<failure> validateall(const std::vector<std::string>& paths) {
  return validateall(paths, KELVA_SCHEMA);
}

failure validate(const std::string& path, const std::string& schema) {
  int status = 0;
  // Unlike the batch script, this one doesn't catch a file that isn't JSON: the traceback becomes
  // the reason.
  std::string text = python(
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "errors = jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2])))\n"
      "print('\\n'.join(sorted('%s: %s' % (list(e.absolute_path), e.message) for e in errors)))\n",
      {schema, path}, status);
  // With no errors the script still prints a newline; only once that is removed does empty text
  // mean valid.
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  // A run that failed without a word must not pass as valid.
  if (status != 0 && text.empty()) {
    text = "the validator failed";
  }
  return text.empty() ? failure() : failure::because(text);
}

#endif

}  // namespace kelva
