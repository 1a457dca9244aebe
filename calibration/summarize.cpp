#include "calibration/summarize.h"

#include <cerrno>
#include <cstring>

#include "benchmark/workload.h"
#include "calibration/calibrate.h"
#include "program/program.h"

namespace {

// The times given, handed out one a run.
std::vector<int32_t> given;
size_t next = 0;

bool givenrun(outcome& o) {
  o = outcome{};
  if (next == given.size()) {
    o.none = true;
    return true;
  }
  // The defined workload's, which the times are taken to be of.
  o.score = WORKLOAD_SCORE;
  o.stores = WORKLOAD_STORES;
  o.r.ms = given[next++];
  return true;
}

machine unknownmachine() { return machine{}; }

readiness unknownconditions() { return readiness{}; }

// A time's line is short: a longer one is not a time, and reading stops.
constexpr size_t LONGEST_TIME_LINE = 64;

// The text of a file (or of standard input, "-"), read to its end, or ""
// and why not in problem; bounded, since only short lines are read.
std::string textof(const std::string& path, std::string& problem) {
  FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
  if (f == nullptr) {
    problem = "cannot read " + path + ": " + strerror(errno);
    return "";
  }
  std::string text;
  size_t line = 0;
  long number = 1;
  for (int ch = 0; (ch = fgetc(f)) != EOF;) {
    if (ch == '\n') {
      line = 0;
      number++;
    } else if (++line > LONGEST_TIME_LINE) {
      problem = path + ": line " + std::to_string(number) + ": not a time in milliseconds";
      break;
    }
    text += static_cast<char>(ch);
  }
  if (problem.empty() && ferror(f) != 0) {
    problem = "cannot read " + path + ": " + strerror(errno);
  }
  if (f != stdin) {
    fclose(f);
  }
  return text;
}

}  // namespace

std::string readtimes(const std::string& text, const std::string& where, std::vector<int32_t>& ms) {
  size_t at = 0;
  for (long number = 1; at < text.size(); number++) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    const bool digits =
        line.size() <= 10 && line.find_first_not_of("0123456789") == std::string::npos;
    const int64_t t = digits ? std::stoll(line) : 0;
    if (!digits || t < 1 || t > INT32_MAX) {
      std::string problem = where + ": line " + std::to_string(number);
      problem += ": not a time in milliseconds: '" + line + "'";
      return problem;
    }
    ms.push_back(static_cast<int32_t>(t));
  }
  return ms.empty() ? where + ": no times in it" : "";
}

int summarize(const options& o, FILE* out, FILE* err) {
  const std::string path = o.files.empty() ? "-" : o.files[0];
  const std::string where = path == "-" ? "standard input" : path;
  std::string problem;
  const std::string text = textof(path, problem);
  given.clear();
  next = 0;
  if (problem.empty()) {
    problem = readtimes(text, where, given);
  }
  if (!problem.empty()) {
    say(err, problem);
    return STATUS_FAILED;
  }
  return calibrate(o, {givenrun, unknownmachine, unknownconditions, nullptr}, out, err);
}
